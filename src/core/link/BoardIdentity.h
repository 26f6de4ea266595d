// What the board says about itself (identification text, serial number, supply voltage), read over
// a connection that has been opened (and, for a board that runs its firmware, probed), and the
// quick question "what answers on this port?" that the board search and the port list ask.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/link/BoardConnection.h"
#include "core/link/Clock.h"

namespace vantor {

struct BoardIdentity {
  std::string text;                                   // identification text
  std::optional<std::array<std::uint8_t, 5>> serial;  // only when the board sent one
  std::optional<double> voltage;                      // only when measured (and not 0 0)
};

enum class IdentityFailure {
  kNone,
  kNotSent,       // the '?' request could not be written
  kNoText,        // no identification text came (or an empty one)
  kTextBroken,    // the text did not arrive whole
  kBootLoader,    // the text says the board runs its boot loader
  kSerialBroken,  // the serial number did not arrive whole
};

struct IdentityRead {
  IdentityFailure failure = IdentityFailure::kNone;
  BoardIdentity identity;
  bool serialNotSent = false;   // the serial-number request could not be written (the read went on)
  bool voltageMissing = false;  // the voltage was asked for and did not come (the read went on)
  bool ended = false;           // the ESC that ends the query went out

  bool ok() const { return failure == IdentityFailure::kNone; }
};

// Hardware revision: the last two characters of the identification text read as a leading
// decimal number (0 when they do not start with a digit).
int HardwareRevision(const std::string& idText);

// '?' and the text, 'N' (the serial number), 'v' (the voltage, when wanted), then ESC. A text that
// names the boot loader ends the query unless `acceptBootLoader`.
IdentityRead ReadBoardIdentity(BoardConnection& connection, Clock& clock, bool wantVoltage, bool acceptBootLoader);

// What answers on a port, asked without a word to anyone.
struct PortAnswer {
  enum class Kind {
    kBoard,          // a board with the firmware this program needs
    kNoFirmware,     // a board without firmware
    kBootLoader,     // a board in its boot loader
    kOtherFirmware,  // a board with another firmware version
    kNoBoard,        // the port opened, but nothing (or nothing sensible) answered
    kCannotOpen,     // missing, busy or not permitted (error)
  } kind = Kind::kNoBoard;
  std::string identification;  // kBoard with the identity asked for: the board's identification text
  std::optional<std::array<std::uint8_t, 5>> serial;  // and its serial number, when it gave one
  int error = 0;               // kCannotOpen: errno
};

struct PortQuestion {
  Clock* clock = nullptr;  // the protocol's fixed waits; real time when null
  std::chrono::milliseconds timeout = SerialLink::kDefaultTimeout;  // of every read from the port
  bool identity = false;   // also read the board's identification text
};

// Opens `path`, identifies the board and checks its firmware version (and reads its identity when
// asked), then releases the port.
PortAnswer AskPort(const std::string& path, const PortQuestion& question = {});
// The same over a link of the caller's (a board's own, so that its trace sees the exchange).
PortAnswer AskPort(SerialLink& link, const std::string& path, const PortQuestion& question);

}  // namespace vantor
