// The board's commands as typed calls: every frame the host sends is built here, once, and every
// reply is taken here. Nothing in this layer reports or asks anyone; callers decide what a
// failure means. Waits that sit between a request and its reply go through the clock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/link/Clock.h"
#include "core/link/SerialLink.h"

namespace vantor {

// How the board answered a request that expects '\r'.
enum class Reply {
  kAck,       // '\r'
  kEsc,       // ESC: the target did not finish a write (polling error)
  kOther,     // another byte
  kNone,      // nothing within the time-out
  kNotSent,   // the request could not be sent
};

// The four bytes of the '#' configuration block: '#', baud code, SPI period code, polling.
using ConfigurationBlock = std::array<std::uint8_t, 4>;
ConfigurationBlock MakeConfigurationBlock(int baudCode, std::uint8_t spiCode, bool polling);

using Instruction = std::array<std::uint8_t, 4>;      // a target instruction after '4'
using ReadInstruction = std::array<std::uint8_t, 3>;  // a target instruction after '5'

// Target instructions the host builds.
Instruction ProgrammingEnableInstruction();
Instruction ChipEraseInstruction();
Instruction LoadExtendedAddressInstruction(int byteAddress);  // 4D 00 (address >> 17) 00
Instruction WritePageInstruction(int byteAddress);            // 4C word address high, low, 00
Instruction At89SWriteByteInstruction(int address, std::uint8_t value);
ReadInstruction At89SReadByteInstruction(int address);
ReadInstruction SignatureInstruction(int index);
ReadInstruction At89SSignatureInstruction(std::uint8_t address);
ReadInstruction CalibrationInstruction(int index);

class BoardProtocol {
 public:
  // A wait between a request and its reply: none (kNoWait), or the clock's wait of that many
  // milliseconds (0 included).
  static constexpr int kNoWait = -1;

  BoardProtocol(SerialLink& link, Clock& clock) : link_(link), clock_(clock) {}

  SerialLink& link() const { return link_; }

  // ---- identification and set-up ------------------------------------------------------------
  // '%': the board's answer ('+' or '*' a firmware runs, '-' none), -1 when nothing came back,
  // -2 when the request could not be sent.
  int Identify(int waitBeforeReplyMs = kNoWait);
  // '%' again after a stray byte: the last byte of whatever the board sends, -1 for none,
  // kKeepsTalking when it is still sending after one time-out.
  // `bytesSeen` (when given) gets how many bytes came.
  int IdentifyTakingLast(int* bytesSeen = nullptr);
  static constexpr int kKeepsTalking = -3;
  // '@': the three version characters.
  std::optional<std::array<std::uint8_t, 3>> Version(int waitBeforeReplyMs = kNoWait);
  Reply SetDeviceClass(std::uint8_t boardDeviceCode);   // '&' code
  Reply ResetAddress();                                   // ':' 00 00
  Reply Configure(const ConfigurationBlock& block, int waitBeforeReplyMs = kNoWait);  // '#' ...
  Reply ResetLine(std::uint8_t command);                  // 'Q', 'L' or 'U'
  bool At89SPrepare();                                    // '+'; the reply's value is not examined
  Reply Release();                                        // '-'
  bool SendEsc();                                         // ESC, no reply

  // ---- target instructions ------------------------------------------------------------------
  // '4' + instruction. `reply` holds the board's byte when one came.
  struct InstructionResult {
    bool sent = false;
    std::optional<std::uint8_t> reply;
    Reply AsReply() const;
  };
  InstructionResult Execute(const Instruction& instruction, int waitBeforeReplyMs = kNoWait);
  // '5' + instruction: the target's answer byte in `reply` when one came.
  InstructionResult Read(const ReadInstruction& instruction);
  // '3' AC 04 00 00: erase before programming on the AT89S classes.
  Reply At89SErase();
  Reply SetTiming(std::uint8_t code);                     // 'W' code

  // ---- memory transfers ---------------------------------------------------------------------
  // '{' (Flash) or '>' (EEPROM), count, bytes: written from the board's address counter.
  Reply WriteBlock(std::uint8_t command, std::span<const std::uint8_t> bytes, int waitBeforeReplyMs = kNoWait);
  // '}' (Flash) or '<' (EEPROM), count: `count` bytes from the board's address counter, valid
  // until the next receive; nullptr when they did not all arrive.
  const std::uint8_t* ReadBlock(std::uint8_t command, int count);
  // Load Extended Address; the reply (or its absence) does not matter. False when not sent.
  bool LoadExtendedAddress(int byteAddress);

  // ---- board information and the boot loader -----------------------------------------------
  // '?': the identification text's length byte, -1 when none came, -2 when the request could not
  // be sent ...
  int RequestIdentification(int waitBeforeReplyMs = kNoWait);
  // ... then the text and its '\r' (length + 1 bytes).
  const std::uint8_t* ReceiveIdentificationText(std::size_t length);
  // 'N': five serial-number bytes and '\r'; nullptr when not all came. `sent` tells whether the
  // request went out.
  const std::uint8_t* SerialNumber(bool& sent);
  // 'v': two bytes.
  const std::uint8_t* Voltage();
  // '^' with the boot loader's waits around it: its answer, -1 when none, -2 when not sent.
  int StartBootLoader(int waitBeforeMs, int waitAfterMs);
  // Four bytes of a firmware image, one at a time, then the group's reply (its value is not
  // examined), after the wait given (the boot loader needs one after every 32nd group). False when a byte could not be sent or
  // no reply came.
  bool SendFirmwareGroup(std::span<const std::uint8_t, 4> group, int waitBeforeReplyMs);
  // Takes whatever the board still sends, until it is quiet for one time-out; false when it is
  // still sending after one time-out (then it is left talking).
  bool DrainLateBytes();

 private:
  Reply ExpectAck();
  void Wait(int ms);

  SerialLink& link_;
  Clock& clock_;
};

}  // namespace vantor
