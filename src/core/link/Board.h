// One programmer board: its serial link, which port it is on and how fast to talk to it, the
// user's delays, and what the last connection learned. One per board; several boards can run
// side by side, each on its own thread, against one workspace.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/host/Clock.h"
#include "core/link/SerialLink.h"

namespace vantor {

// Per-user board delays, in milliseconds (0..1000).
struct BoardDelays {
  int preReadDelay = 0;   // stored and edited only
  int pageReadDelay = 0;  // wait after every block read (read, verify, blank check)
  int pageWriteDelay = 0; // wait after every block or page written
  int postSendDelay = 0;  // stored and edited only
};

// Which port the board is on and how fast to talk to it.
struct ConnectionParameters {
  int comPort = 0;        // settings Connect/COM; 1-based; 0 = none chosen
  std::string portPath;   // settings Connect/Port; when empty, COM n means /dev/ttyS<n-1>
  int baudCode = 0;       // settings Connect/HighSpeed; 0..4
  BoardDelays delays;     // settings Connect/Special1..4

  bool PortChosen() const { return comPort != 0 || !portPath.empty(); }
  std::string DevicePath() const;
};

// A chip signature as read: three bytes, 0xFF where a byte was not read.
using Signature = std::array<std::uint32_t, 3>;
inline constexpr Signature kNoSignature{0xFF, 0xFF, 0xFF};

class Board {
 public:
  explicit Board(Clock& clock = DefaultClock()) : clock_(clock) {}
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  Clock& clock() const { return clock_; }

  SerialLink link;
  ConnectionParameters connection;

  // What the last connection or probe found.
  bool bootLoaderDetected = false;
  bool firmwareVersionConflict = false;
  std::string programmerIdText;  // last identification text; empty until one was read
  Signature lastSignature = kNoSignature;

 private:
  Clock& clock_;
};

}  // namespace vantor
