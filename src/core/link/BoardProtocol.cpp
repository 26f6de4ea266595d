/*
 * Builds each frame the host sends to the board and reads its reply over a SerialLink. Replies are
 * turned into Reply values, optional bytes or small ints that use negative sentinels. Free
 * functions build the four- and three-byte target instructions that Execute ('4') and Read ('5')
 * wrap. Each member sends its frame, may wait through the Clock, then receives. Receive pointers
 * come straight from the link and are valid only until the next receive. IdentifyTakingLast and
 * DrainLateBytes limit their loops with the link's time-out measured on steady_clock rather than
 * the Clock, so that limit stays in real time even under a scaled test clock.
 */
#include "core/link/BoardProtocol.h"

#include <algorithm>
#include <chrono>

#include "core/link/BoardCommands.h"

namespace vantor {

ConfigurationBlock MakeConfigurationBlock(int baudCode, std::uint8_t spiCode, bool polling) {
  // The polling flag becomes 1 or 0. The baud code keeps only its low byte.
  return {board::kConfigure, static_cast<std::uint8_t>(baudCode), spiCode, static_cast<std::uint8_t>(polling ? 1 : 0)};
}

Instruction ProgrammingEnableInstruction() {
  return {board::kProgrammingEnable[0], board::kProgrammingEnable[1], board::kProgrammingEnable[2],
          board::kProgrammingEnable[3]};
}

Instruction ChipEraseInstruction() {
  return {board::kChipErase[0], board::kChipErase[1], board::kChipErase[2], board::kChipErase[3]};
}

Instruction LoadExtendedAddressInstruction(int byteAddress) {
  // The byte address shifted by 17 is the word address's bits from 16 up. Byte address 0x20000
  // gives 0x01.
  return {board::kLoadExtendedAddress, 0x00, static_cast<std::uint8_t>(byteAddress >> 17), 0x00};
}

// The byte address is halved to a word address and split into high and low bytes. Byte address
// 0x1234 is word 0x091A, so the bytes are 0x09 and 0x1A. Word-address bits above 16 are dropped
// here; LoadExtendedAddress carries them.
Instruction WritePageInstruction(int byteAddress) {
  return {board::kWritePage, static_cast<std::uint8_t>((byteAddress >> 9) & 0xFF),
          static_cast<std::uint8_t>((byteAddress >> 1) & 0xFF), 0x00};
}

Instruction At89SWriteByteInstruction(int address, std::uint8_t value) {
  // The high byte comes first, then the low byte, then the value. Address 0x0123 gives 01 23.
  return {board::kAt89SWriteByte, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address & 0xFF),
          value};
}

ReadInstruction At89SReadByteInstruction(int address) {
  return {board::kAt89SReadByte, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address & 0xFF)};
}

ReadInstruction SignatureInstruction(int index) {
  return {board::kReadSignature, 0x00, static_cast<std::uint8_t>(index)};
}

ReadInstruction At89SSignatureInstruction(std::uint8_t address) { return {board::kAt89SReadSignature, 0x00, address}; }

ReadInstruction CalibrationInstruction(int index) {
  return {board::kReadCalibration, 0x00, static_cast<std::uint8_t>(index)};
}

// A failed send is checked first, then a missing reply, then the byte's value.
Reply BoardProtocol::InstructionResult::AsReply() const {
  if (!sent) return Reply::kNotSent;
  if (!reply) return Reply::kNone;
  if (*reply == board::kAck) return Reply::kAck;
  if (*reply == board::kEsc) return Reply::kEsc;
  return Reply::kOther;
}

void BoardProtocol::Wait(int ms) {
  // kNoWait skips the clock entirely, while 0 still calls Sleep(0), which ScaledClock returns from
  // at once.
  if (ms != kNoWait) clock_.Sleep(ms);
}

Reply BoardProtocol::ExpectAck() {
  // ESC is kept apart from other bytes because the board sends it for a write the target did not
  // finish.
  const std::uint8_t* reply = link_.Receive(1);
  if (reply == nullptr) return Reply::kNone;
  if (reply[0] == board::kAck) return Reply::kAck;
  if (reply[0] == board::kEsc) return Reply::kEsc;
  return Reply::kOther;
}

int BoardProtocol::Identify(int waitBeforeReplyMs) {
  // The sentinels -2 and -1 cannot be confused with a reply byte, which is always 0..255.
  if (!link_.SendByte(board::kIdentify)) return -2;
  Wait(waitBeforeReplyMs);
  const std::uint8_t* reply = link_.Receive(1);
  return reply != nullptr ? reply[0] : -1;
}

int BoardProtocol::IdentifyTakingLast(int* bytesSeen) {
  if (!link_.SendByte(board::kIdentify)) return -2;
  // The deadline is real time taken from the link's read time-out, not the Clock.
  const auto deadline = std::chrono::steady_clock::now() + link_.timeout();
  int answer = -1;
  // The loop ends when a receive times out. Each byte overwrites the answer, so the last one wins:
  // 'x' then '+' gives '+', and *bytesSeen grows by 2. The count is added to, never reset.
  while (const std::uint8_t* more = link_.Receive(1)) {
    answer = more[0];
    if (bytesSeen != nullptr) ++*bytesSeen;
    // The check comes after each byte, so a board that never pauses yields kKeepsTalking once the
    // deadline passes instead of holding the loop forever.
    if (std::chrono::steady_clock::now() >= deadline) return kKeepsTalking;
  }
  return answer;
}

std::optional<std::array<std::uint8_t, 3>> BoardProtocol::Version(int waitBeforeReplyMs) {
  // A failed send and a short reply both give nullopt, so the caller cannot tell them apart.
  if (!link_.SendByte(board::kVersion)) return std::nullopt;
  Wait(waitBeforeReplyMs);
  const std::uint8_t* v = link_.Receive(3);
  if (v == nullptr) return std::nullopt;
  return std::array<std::uint8_t, 3>{v[0], v[1], v[2]};
}

Reply BoardProtocol::SetDeviceClass(std::uint8_t boardDeviceCode) {
  const std::uint8_t frame[2] = {board::kDeviceClass, boardDeviceCode};
  if (!link_.Send(frame, 2)) return Reply::kNotSent;
  return ExpectAck();
}

Reply BoardProtocol::ResetAddress() {
  const std::uint8_t frame[3] = {board::kAddressReset, 0x00, 0x00};
  if (!link_.Send(frame, 3)) return Reply::kNotSent;
  return ExpectAck();
}

Reply BoardProtocol::Configure(const ConfigurationBlock& block, int waitBeforeReplyMs) {
  if (!link_.Send(block.data(), block.size())) return Reply::kNotSent;
  Wait(waitBeforeReplyMs);
  return ExpectAck();
}

Reply BoardProtocol::ResetLine(std::uint8_t command) {
  if (!link_.SendByte(command)) return Reply::kNotSent;
  // This path uses ReceiveByte (negative when nothing came) and does not single out ESC; ESC
  // counts as kOther.
  const int reply = link_.ReceiveByte();
  if (reply < 0) return Reply::kNone;
  return reply == board::kAck ? Reply::kAck : Reply::kOther;
}

// The result is true when the '+' went out and any byte came back.
bool BoardProtocol::At89SPrepare() { return link_.SendByte(board::kAt89SPrepare) && link_.Receive(1) != nullptr; }

Reply BoardProtocol::Release() {
  if (!link_.SendByte(board::kRelease)) return Reply::kNotSent;
  return ExpectAck();
}

bool BoardProtocol::SendEsc() { return link_.SendByte(board::kEsc); }

BoardProtocol::InstructionResult BoardProtocol::Execute(const Instruction& instruction, int waitBeforeReplyMs) {
  const std::uint8_t frame[5] = {board::kInstruction, instruction[0], instruction[1], instruction[2], instruction[3]};
  InstructionResult result;
  result.sent = link_.Send(frame, 5);
  if (!result.sent) return result;
  Wait(waitBeforeReplyMs);
  // The reply stays empty when nothing arrived within the time-out.
  if (const std::uint8_t* reply = link_.Receive(1)) result.reply = reply[0];
  return result;
}

// Unlike Execute, Read has no wait before the reply.
BoardProtocol::InstructionResult BoardProtocol::Read(const ReadInstruction& instruction) {
  const std::uint8_t frame[4] = {board::kReadInstruction, instruction[0], instruction[1], instruction[2]};
  InstructionResult result;
  result.sent = link_.Send(frame, 4);
  if (!result.sent) return result;
  if (const std::uint8_t* reply = link_.Receive(1)) result.reply = reply[0];
  return result;
}

Reply BoardProtocol::At89SErase() {
  const std::uint8_t frame[5] = {board::kAt89SErase, 0xAC, 0x04, 0x00, 0x00};
  if (!link_.Send(frame, 5)) return Reply::kNotSent;
  return ExpectAck();
}

Reply BoardProtocol::SetTiming(std::uint8_t code) {
  const std::uint8_t frame[2] = {board::kTiming, code};
  if (!link_.Send(frame, 2)) return Reply::kNotSent;
  return ExpectAck();
}

Reply BoardProtocol::WriteBlock(std::uint8_t command, std::span<const std::uint8_t> bytes, int waitBeforeReplyMs) {
  // Room is kept for the command, the count and 256 bytes, but the one-byte count limits the copy
  // to 255. Bytes past the 255th of a longer span are not sent. An empty span sends only the
  // command and a count of 0.
  std::array<std::uint8_t, 2 + 256> frame;
  const std::size_t n = std::min<std::size_t>(bytes.size(), 255);
  frame[0] = command;
  frame[1] = static_cast<std::uint8_t>(n);
  std::copy_n(bytes.begin(), n, frame.begin() + 2);
  if (!link_.Send(frame.data(), 2 + n)) return Reply::kNotSent;
  Wait(waitBeforeReplyMs);
  return ExpectAck();
}

const std::uint8_t* BoardProtocol::ReadBlock(std::uint8_t command, int count) {
  const std::uint8_t request[2] = {command, static_cast<std::uint8_t>(count)};
  if (!link_.Send(request, 2)) return nullptr;
  // The receive waits for all `count` bytes and returns nullptr when any is missing.
  return link_.Receive(static_cast<std::size_t>(count));
}

bool BoardProtocol::LoadExtendedAddress(int byteAddress) {
  // Only whether the frame was written is reported; the board's reply byte is ignored.
  const InstructionResult r = Execute(LoadExtendedAddressInstruction(byteAddress));
  return r.sent;
}

int BoardProtocol::RequestIdentification(int waitBeforeReplyMs) {
  if (!link_.SendByte(board::kIdentification)) return -2;
  Wait(waitBeforeReplyMs);
  const std::uint8_t* length = link_.Receive(1);
  return length != nullptr ? length[0] : -1;
}

const std::uint8_t* BoardProtocol::ReceiveIdentificationText(std::size_t length) {
  // The text and its '\r' come in one receive. The terminator sits at text[length], and the text
  // is not NUL-terminated.
  const std::uint8_t* text = link_.Receive(length + 1);
  if (text == nullptr || text[length] != board::kAck) return nullptr;
  return text;
}

const std::uint8_t* BoardProtocol::SerialNumber(bool& sent) {
  sent = link_.SendByte(board::kSerialNumber);
  if (!sent) return nullptr;
  const std::uint8_t* serial = link_.Receive(6);
  // The five serial bytes must be followed by '\r' at index 5.
  if (serial == nullptr || serial[5] != board::kAck) return nullptr;
  return serial;
}

const std::uint8_t* BoardProtocol::Voltage() {
  if (!link_.SendByte(board::kVoltage)) return nullptr;
  // The two raw bytes are returned as they came, with no terminator checked.
  return link_.Receive(2);
}

int BoardProtocol::StartBootLoader(int waitBeforeMs, int waitAfterMs) {
  // Both waits call the clock directly, without the kNoWait check that Wait makes.
  clock_.Sleep(waitBeforeMs);
  if (!link_.SendByte(board::kBootLoader)) return -2;
  clock_.Sleep(waitAfterMs);
  const std::uint8_t* ready = link_.Receive(1);
  return ready != nullptr ? ready[0] : -1;
}

bool BoardProtocol::SendFirmwareGroup(std::span<const std::uint8_t, 4> group, int waitBeforeReplyMs) {
  // The four bytes go out as four separate single-byte sends.
  for (std::uint8_t byte : group) {
    if (!link_.SendByte(byte)) return false;
  }
  Wait(waitBeforeReplyMs);
  return link_.Receive(1) != nullptr;  // its value is not examined
}

bool BoardProtocol::DrainLateBytes() {
  const auto deadline = std::chrono::steady_clock::now() + link_.timeout();
  // The result is true as soon as one receive times out. It is false when bytes are still arriving
  // at the deadline, and the rest stay unread.
  while (link_.Receive(1) != nullptr) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
  return true;
}

}  // namespace vantor
