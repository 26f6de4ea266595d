// One short-lived connection with the board: open at 19200, identify the board, check its
// firmware, configure device class, SPI clock and polling, switch to the working baud rate, put
// the target into programming mode; and the way back.
#pragma once

#include <cstdint>

namespace vantor {

class Session;
class ProjectSettings;
struct ConnectionParameters;

class BoardConnection {
 public:
  explicit BoardConnection(Session& session) : s_(session) {}

  // False after reporting (log, status line, notice); the caller then only calls Disconnect.
  bool Connect(const ProjectSettings& project, const ConnectionParameters& port, int baudCode);
  // True only when the board acknowledged the release and the return to 19200. Closes the port.
  bool Disconnect();
  // True for the required version; reports a mismatch itself.
  bool CheckFirmwareVersion(std::uint8_t c1, std::uint8_t c2, std::uint8_t c3);
  // ESC without waiting for a reply, then close. True when the ESC went out.
  bool EndQuery();
  // Open at 19200 and, unless openOnly, identify the board and check its version.
  bool Probe(bool openOnly, const ConnectionParameters& port);

  // The 4-byte configuration block ('#', baud code, SPI code, polling).
  static void ConfigurationBlock(const ProjectSettings& project, int baudCode, std::uint8_t out[4]);

 private:
  bool ConnectionError();                 // Disconnect, notice + log + status 1027, false
  void ReportOpenFailure();               // 1027 in log and status, notice 1173 (+ the fix)
  // Sends '%' and takes the board's answer, asking once more after a stray byte. True when a
  // firmware runs ('+' or '*'); otherwise it has reported why.
  bool IdentifyBoard();

  Session& s_;
};

}  // namespace vantor
