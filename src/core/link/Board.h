// One programmer board: its serial link, which port it is on and how fast to talk to it, the
// user's delays, and the signature the last command read. One per board; several boards can run
// side by side, each on its own thread, against one workspace.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/devices/DeviceCatalogue.h"
#include "core/link/Clock.h"
#include "core/link/SerialLink.h"

namespace vantor {

// Per-user board delays, in milliseconds (0..1000).
struct BoardDelays {
  int preReadDelay = 0;   // wait before every block read is asked for (read, verify, blank check)
  int pageReadDelay = 0;  // wait after every block read (read, verify, blank check)
  int pageWriteDelay = 0; // wait after every block or page written
  int postSendDelay = 0;  // wait between sending a block to write and reading its acknowledgement
};

// COM port numbers and device paths: COM n is /dev/ttyS<n-1>; 0 means none.
std::string DevicePathForCom(int comPort);
// n + 1 for /dev/ttyS<n>, else 0 (the path is kept in Connect/Port instead).
int ComNumberForDevicePath(std::string_view path);

// Which port the board is on and how fast to talk to it.
struct ConnectionParameters {
  int comPort = 0;        // settings Connect/COM; 1-based; 0 = none chosen
  std::string portPath;   // settings Connect/Port; when empty, COM n means /dev/ttyS<n-1>
  int baudCode = 0;       // settings Connect/HighSpeed; 0..4
  BoardDelays delays;     // settings Connect/Special1..4

  bool PortChosen() const { return comPort != 0 || !portPath.empty(); }
  std::string DevicePath() const;
};

class Board {
 public:
  explicit Board(Clock& clock = DefaultClock()) : clock_(clock) {}
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  Clock& clock() const { return clock_; }

  SerialLink link;
  ConnectionParameters connection;

  // The signature the last command read from the chip.
  Signature lastSignature = kNoSignature;

 private:
  Clock& clock_;
};

}  // namespace vantor
