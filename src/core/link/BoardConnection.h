// One short-lived connection with the board: open at 19200, identify the board, check its
// firmware, configure device class, SPI clock and polling, switch to the working baud rate, put
// the target into programming mode; and the way back. It speaks only to the wire: a failure comes
// back as a ConnectFailure (with what the board said), and the caller decides what to tell whom.
//
// A connection is released exactly once: Disconnect after a release (or after a failed connect
// that released the board) only hands back the first answer. A port the connection opened and
// never released is closed when the object goes, without a word to the board.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "core/link/BoardProtocol.h"

namespace vantor {

// What the set-up frames tell the board about the target and how to reach it.
struct TargetSetup {
  std::uint8_t deviceClass = 0;  // the board's code for the chip's programming algorithm
  std::uint8_t spiCode = 0;      // the SPI clock period code
  bool polling = false;
  bool avr = true;               // AVR chips get the reset strobe, AT89S chips the '+' preparation
  int resetStrobeMs = 0;
};

// Why a connection (or a probe) did not come about. Where the board was left open, released or
// closed is the connection's business; the caller only learns why.
enum class ConnectFailure {
  kNone,
  kNoPort,           // no device path
  kCannotOpen,       // the port could not be opened (openError)
  kNotSent,          // a request could not be written
  kSilent,           // nothing answered the identification
  kNoFirmware,       // the board answered '-': no firmware runs
  kSyncError,        // the firmware answered "err" to the version request
  kBootLoader,       // the boot loader answered the version request
  kOtherFirmware,    // another firmware version answered (version)
  kNoVersion,        // nothing answered the version request
  kSetupRefused,     // device class, address reset or configuration not acknowledged
  kRateChange,       // the port could not change to the working rate (openError)
  kResetStrobe,      // the reset strobe was not acknowledged
  kNotEnabled,       // the target did not answer the preparation or Programming Enable
  kKeepsTalking,     // the board kept sending, unasked, for longer than a time-out
};

struct ConnectResult {
  ConnectFailure failure = ConnectFailure::kNone;
  int openError = 0;                         // errno of kCannotOpen / kRateChange
  std::array<std::uint8_t, 3> version{};     // what the version request brought (kOtherFirmware ...)

  bool ok() const { return failure == ConnectFailure::kNone; }
};

class BoardConnection {
 public:
  BoardConnection(SerialLink& link, Clock& clock) : link_(link), clock_(clock), protocol_(link, clock) {}
  ~BoardConnection();
  BoardConnection(const BoardConnection&) = delete;
  BoardConnection& operator=(const BoardConnection&) = delete;

  BoardProtocol& protocol() { return protocol_; }
  // The chip a release switches back with, for a connection that did not Connect (its own
  // Connect sets it).
  void UseTarget(const TargetSetup& target) { target_ = target; }

  // Opens `path`, identifies the board and checks its firmware, sets the target up, switches to
  // `baudCode` and enables programming. `beforeResetStrobe` (when set) is called just before an AVR
  // target's reset strobe. After a failure the board has been released where the sequence got far
  // enough to need it; a board that did not answer is left open for Release.
  ConnectResult Connect(const std::string& path, int baudCode, const TargetSetup& target,
                        const std::function<void()>& beforeResetStrobe = {});
  // Release after a failed Connect that left the port open (the step every target command takes
  // before it reports a failed connection).
  void ReleaseIfOpen();
  // True only when the board acknowledged the release and the return to 19200. Closes the port.
  bool Disconnect();
  // ESC without waiting for a reply, then close. True when the ESC went out.
  bool EndQuery();
  // Opens `path` at 19200 and, unless `openOnly`, identifies the board and checks its version.
  // After a failure of the version the query has been ended.
  ConnectResult Probe(const std::string& path, bool openOnly);

  // The '#' block for `baudCode`.
  static ConfigurationBlock Configuration(int baudCode, const TargetSetup& target) {
    return MakeConfigurationBlock(baudCode, target.spiCode, target.polling);
  }

 private:
  // Opens at 19200 and waits for the board; false (state closed) when the port cannot be opened.
  ConnectResult Open(const std::string& path);
  // '%' (asking once more after a stray byte), then '@' with `versionWaitMs`, and the version check.
  ConnectResult Identify(int versionWaitMs);
  ConnectResult Failed(ConnectFailure failure);  // Disconnect, then the failure

  enum class State { kClosed, kOpen, kReleased };
  SerialLink& link_;
  Clock& clock_;
  BoardProtocol protocol_;
  State state_ = State::kClosed;
  bool released_ = false;  // the answer of the release
  TargetSetup target_;     // the chip set up by the last Connect (the release switches back with it)
};

// Whether a version the board gave is the one this program needs, and if not, why.
ConnectFailure CheckFirmwareVersion(const std::array<std::uint8_t, 3>& version);

}  // namespace vantor
