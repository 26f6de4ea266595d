/*
 * Reads what a board says about itself over an open connection, and tells what kind of device
 * answers on a port. ReadBoardIdentity asks '?' for a length, takes that many text bytes, then
 * asks 'N' for the serial number and, when wanted, 'v' for the voltage, and ends with the ESC of
 * the connection's EndQuery. A broken text, a boot-loader text or a broken serial number ends the
 * query at once. AskPort builds a short-lived BoardConnection, probes it, maps the probe's failure
 * onto a PortAnswer kind, and reads the identity only when the question asks for it.
 */
#include "core/link/BoardIdentity.h"

#include <algorithm>
#include <cctype>

#include "core/link/Board.h"

namespace vantor {

namespace {

// The search ignores case because it runs on a lowered copy, so "BootLoader" and "BOOTLOADER" both
// match.
bool ContainsBootloader(const std::string& text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("bootloader") != std::string::npos;
}

}  // namespace

int HardwareRevision(const std::string& idText) {
  if (idText.size() < 2) return 0;
  const std::string tail = idText.substr(idText.size() - 2);
  int value = 0;
  // Digits are read left to right and stop at the first non-digit: "...12" gives 12, "...3x" gives
  // 3 and "...x3" gives 0.
  for (char c : tail) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    value = value * 10 + (c - '0');
  }
  return value;
}

IdentityRead ReadBoardIdentity(BoardConnection& connection, Clock& clock, bool wantVoltage, bool acceptBootLoader) {
  BoardProtocol& protocol = connection.protocol();
  IdentityRead read;
  // -2 means the '?' could not be written. -1 (nothing came) and 0 (an empty text) both lead to
  // kNoText below.
  const int length = protocol.RequestIdentification(/*waitBeforeReplyMs=*/50);
  if (length == -2) {
    read.failure = IdentityFailure::kNotSent;
    return read;
  }
  if (length <= 0) {
    read.failure = IdentityFailure::kNoText;
    return read;
  }
  // This fixed pause goes through the clock, so a scaled test clock shortens it.
  clock.Sleep(50);
  const std::uint8_t* text = protocol.ReceiveIdentificationText(static_cast<std::size_t>(length));
  // The pointer is null when fewer than length + 1 bytes came or when the byte after the text was
  // not '\r'.
  if (text == nullptr) {
    read.failure = IdentityFailure::kTextBroken;
    connection.EndQuery();
    return read;
  }
  // The text is copied now because the receive calls that follow reuse the link's buffer.
  const std::string idText(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
  if (!acceptBootLoader && ContainsBootloader(idText)) {
    read.failure = IdentityFailure::kBootLoader;
    connection.EndQuery();
    return read;
  }
  read.identity.text = idText;

  // A serial request that could not be written is only noted, and the read goes on. A request that
  // was written but answered short ends the read.
  bool serialSent = false;
  const std::uint8_t* serial = protocol.SerialNumber(serialSent);
  if (!serialSent) {
    read.serialNotSent = true;
  } else if (serial == nullptr) {
    read.failure = IdentityFailure::kSerialBroken;
    connection.EndQuery();
    return read;
  } else {
    read.identity.serial = std::array<std::uint8_t, 5>{serial[0], serial[1], serial[2], serial[3], serial[4]};
  }
  if (wantVoltage) {
    const std::uint8_t* volts = protocol.Voltage();
    if (volts == nullptr) {
      read.voltageMissing = true;
    } else {
      // For example, the bytes 0x02 0x00 give 510 and about 2.41. A 0 0 reply leaves the voltage
      // empty instead of dividing by zero.
      const int divisor = volts[0] * 255 + volts[1];  // the board's factor is 255, not 256
      if (divisor != 0) read.identity.voltage = 1228.8 / divisor;
    }
  }
  // The read stays ok even when this ESC could not be sent; `ended` only records it.
  read.ended = connection.EndQuery();
  return read;
}

PortAnswer AskPort(const std::string& path, const PortQuestion& question) {
  SerialLink link(question.timeout);
  return AskPort(link, path, question);
}

PortAnswer AskPort(SerialLink& link, const std::string& path, const PortQuestion& question) {
  SystemClock realTime;
  // realTime is used only when the question brings no clock. It is declared before the connection,
  // so it outlives it.
  Clock& clock = question.clock != nullptr ? *question.clock : static_cast<Clock&>(realTime);
  BoardConnection connection(link, clock);
  PortAnswer answer;
  // After a failed version check, Probe has already ended the query.
  const ConnectResult probed = connection.Probe(path, /*openOnly=*/false);
  switch (probed.failure) {
    case ConnectFailure::kNone:
      break;
    case ConnectFailure::kNoPort:
    case ConnectFailure::kCannotOpen:
      answer.kind = PortAnswer::Kind::kCannotOpen;
      answer.error = probed.openError;
      return answer;
    case ConnectFailure::kNoFirmware:
      answer.kind = PortAnswer::Kind::kNoFirmware;
      return answer;
    case ConnectFailure::kBootLoader:
      answer.kind = PortAnswer::Kind::kBootLoader;
      return answer;
    case ConnectFailure::kOtherFirmware:
      answer.kind = PortAnswer::Kind::kOtherFirmware;
      return answer;
    // Every other failure, such as silence, a sync error, no version, a failed send or a board
    // that keeps talking, counts as no board.
    default:
      answer.kind = PortAnswer::Kind::kNoBoard;
      return answer;
  }
  // Without an identity read, the query is ended here. ReadBoardIdentity sends its own ESC.
  if (!question.identity) {
    connection.EndQuery();
    answer.kind = PortAnswer::Kind::kBoard;
    return answer;
  }
  const IdentityRead read = ReadBoardIdentity(connection, clock, /*wantVoltage=*/false, /*acceptBootLoader=*/false);
  // A boot-loader text found at this point is reported as kNoFirmware.
  if (read.failure == IdentityFailure::kBootLoader) {
    answer.kind = PortAnswer::Kind::kNoFirmware;
  } else if (!read.ok()) {
    answer.kind = PortAnswer::Kind::kNoBoard;
  } else {
    answer.kind = PortAnswer::Kind::kBoard;
    answer.identification = read.identity.text;
    answer.serial = read.identity.serial;
  }
  return answer;
}

}  // namespace vantor
