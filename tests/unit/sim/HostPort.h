// The host's side of the line for the simulator's tests, in plain POSIX calls: opens the pty
// slave the way a program opens a serial port (raw, 8N1, a chosen speed), writes requests and
// reads replies with a deadline.
#pragma once

#include <termios.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/Fd.h"
#include "sim/Simulator.h"

namespace tamko::sim::test {

using Bytes = std::vector<std::uint8_t>;

Bytes B(std::initializer_list<int> values);
std::string Hex(const Bytes& bytes);

class HostPort {
 public:
  HostPort() = default;
  HostPort(const std::string& path, unsigned baud) { Open(path, baud); }
  HostPort(const HostPort&) = delete;
  HostPort& operator=(const HostPort&) = delete;

  bool Open(const std::string& path, unsigned baud);
  void Close();
  bool IsOpen() const { return static_cast<bool>(fd_); }
  bool SetSpeed(unsigned baud);  // without closing, as a careless host might

  bool Write(const Bytes& bytes);
  // Up to `count` bytes, waiting at most `timeoutMs` in all.
  Bytes Read(std::size_t count, int timeoutMs = 1000);
  // Writes the request and reads `replyCount` bytes.
  Bytes Exchange(const Bytes& request, std::size_t replyCount, int timeoutMs = 1000);
  // Whatever arrives within `ms`.
  Bytes Drain(int ms);

 private:
  vantor::common::Fd fd_;
};

// The first two steps every target command takes: identify, version, device class, address
// counter, configuration (baud code 0), reset strobe or '+', Programming Enable. True when every
// reply was as expected.
bool ConnectAt19200(HostPort& port, int deviceClass, bool avr);

// A board that is started, with its slave path at hand.
struct StartedBoard {
  explicit StartedBoard(BoardConfig config);
  PtyBoard board;
  std::string path;
};

}  // namespace tamko::sim::test
