// A port named "sim:DEVICE" (for example "sim:ATmega8/8A") is a simulated board with that chip,
// served by this process on a fresh pseudo-terminal: the front end starts it and gives the
// terminal's path to the board as its port. The core never knows the difference.
#pragma once

#include <memory>
#include <string>

namespace tamko::sim {
class PtyBoard;
}

namespace vantor {

bool IsSimulatedPort(const std::string& port);

class SimulatedPort {
 public:
  SimulatedPort();
  ~SimulatedPort();  // stops the simulated board
  SimulatedPort(SimulatedPort&&) noexcept;
  SimulatedPort& operator=(SimulatedPort&&) noexcept;

  // Starts the board `port` names. Returns an error text, or empty on success.
  std::string Start(const std::string& port);
  // The pseudo-terminal to open; empty before a successful Start.
  std::string path() const;
  tamko::sim::PtyBoard* board() const { return board_.get(); }

 private:
  std::unique_ptr<tamko::sim::PtyBoard> board_;
};

}  // namespace vantor
