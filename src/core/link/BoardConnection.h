// One short-lived connection with the board for a command: open at 19200, identify the board,
// check its firmware, configure device class, SPI clock and polling, switch to the working baud
// rate, put the target into programming mode; and the way back. It reports as the command does
// (log, status line, notices); the frames themselves are the protocol layer's.
//
// A connection is released exactly once: Disconnect after a release (or after a failed connect
// that released the board) only hands back the first answer. A port the connection opened and
// never released is closed when the object goes, without a word to the board.
#pragma once

#include <cstdint>

#include "core/link/BoardProtocol.h"

namespace vantor {

class CommandContext;

class BoardConnection {
 public:
  explicit BoardConnection(CommandContext& context) : c_(context) {}
  ~BoardConnection();
  BoardConnection(const BoardConnection&) = delete;
  BoardConnection& operator=(const BoardConnection&) = delete;

  // False after reporting (log, status line, notice); the board may then still need releasing.
  bool Connect(int baudCode);
  // Connect; after a failure the board is released (when nothing released it yet). The step every
  // target command starts with.
  bool ConnectOrRelease(int baudCode);
  // True only when the board acknowledged the release and the return to 19200. Closes the port.
  bool Disconnect();
  // True for the required version; reports a mismatch itself.
  bool CheckFirmwareVersion(std::uint8_t c1, std::uint8_t c2, std::uint8_t c3);
  // ESC without waiting for a reply, then close. True when the ESC went out.
  bool EndQuery();
  // Open at 19200 and, unless openOnly, identify the board and check its version.
  bool Probe(bool openOnly);

  // The '#' block for `baudCode` with the command's chip and project.
  ConfigurationBlock Configuration(int baudCode) const;

 private:
  bool ConnectionError();  // Disconnect, notice + log + status kConnectionError, false
  void ReportOpenFailure();
  // Sends '%' and takes the board's answer, asking once more after a stray byte. True when a
  // firmware runs ('+' or '*'); otherwise it has reported why.
  bool IdentifyBoard();

  enum class State { kClosed, kOpen, kReleased };
  CommandContext& c_;
  State state_ = State::kClosed;
  bool released_ = false;  // the answer of the release
};

}  // namespace vantor
