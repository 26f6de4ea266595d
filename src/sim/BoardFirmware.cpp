#include "sim/BoardFirmware.h"

#include <algorithm>

// The address counter.
//
// ':' hi lo loads the counter (the program sends 00 00 at every connect and again before paged
// Flash programming). The counter counts bytes and moves on by one for every byte that a block
// command ('{', '>', '}', '<') carries. Nothing else changes it.
//
// AVR device classes address Flash by 16-bit words: for the byte at counter c the board shifts
// out the word address c >> 1 in the instruction's two address bytes (counter bits 1..16) and
// picks the word's low or high byte with bit 0 (instructions 20/28 to read, 40/48 to load the page
// buffer or, on parts without pages, to write). Counter bits 17 and up never reach the chip: a part
// with more than 64 K words takes the word address bits from 16 up from its extended address
// register, which the program sets with Load Extended Address (4D 00 x 00, x = a >> 17 for the
// byte address a) before every block it reads. Reads run in 64-byte blocks from 0 upward without
// gaps, so at each block the counter equals a, (c >> 1) & 0xFFFF supplies the low 16 bits of the
// word address a / 2 and x its high bits, and a block never straddles a multiple of 0x20000.
//
// For paged programming the counter only positions bytes in the chip's page buffer, which uses
// the low bits of the word address. The page is written where Write Page (4C aH aL 00) puts it,
// the word address a / 2 the program computes. Erased pages that the program skips leave the
// counter behind the page address, harmlessly: every page that is sent is sent whole, in four
// quarters, so the counter stays a multiple of the page size and each quarter lands at its place.
//
// EEPROM ('>' and '<': instructions C0 / A0) and the AT89S device classes (1 and 12, whose Flash
// instructions 40 / 20 take byte addresses) use the counter's low 16 bits as the byte address.

namespace tamko::sim {

namespace {

constexpr std::uint8_t kAck = '\r';
constexpr std::uint8_t kEsc = 27;

bool IsLoaderVersion(const std::array<char, 3>& v) { return v[0] == 'l' && v[1] == 'd' && (v[2] == 'r' || v[2] == '2'); }

}  // namespace

unsigned BaudRateForBoardCode(int code) {
  switch (code) {
    case 1: return 115200;
    case 2: return 230400;
    case 3: return 460800;
    case 4: return 921600;
    default: return 19200;
  }
}

BoardFirmware::BoardFirmware(const BoardConfig& config, TargetChip* chip)
    : config_(config), chip_(chip) {
  loader_ = config.bootLoader || IsLoaderVersion(config.firmwareVersion);
  version_ = loader_ ? (IsLoaderVersion(config.firmwareVersion) ? config.firmwareVersion : std::array<char, 3>{'l', 'd', 'r'})
                     : config.firmwareVersion;
  identifyAnswer_ = config.identifyAnswer;
  identificationText_ = loader_ ? std::string("Bootloader") : config.identificationText;
}

void BoardFirmware::SetChip(TargetChip* chip) {
  chip_ = chip;
  if (chip_ != nullptr) chip_->HoldInReset(resetHeld_);
}

TargetChip::Result BoardFirmware::Target(const std::array<std::uint8_t, 4>& instruction) {
  return chip_ != nullptr ? chip_->Execute(instruction) : TargetChip::Result{};
}

void BoardFirmware::DriveReset(bool held) {
  resetHeld_ = held;
  if (chip_ != nullptr) chip_->HoldInReset(held);
}

BoardStatus BoardFirmware::Status() const {
  BoardStatus s;
  s.bootLoader = loader_;
  s.silent = silent_;
  s.baud = baud_;
  s.deviceClass = deviceClass_;
  s.spiCode = spiCode_;
  s.polling = polling_;
  s.timingCode = timingCode_;
  s.addressCounter = counter_;
  s.programmingMode = chip_ != nullptr && chip_->ProgrammingMode();
  s.bytesReceived = bytesReceived_;
  s.writeBlocks = writeBlocks_;
  return s;
}

bool BoardFirmware::ByteAddressing() const { return deviceClass_ == 1 || deviceClass_ == 12; }

int BoardFirmware::OperandCount(std::uint8_t command) const {
  if (loader_) {
    switch (command) {
      case '%': case '@': case '?': case 'N': case 'v': case '^': case 27: return 0;
      default: return -1;
    }
  }
  switch (command) {
    case '%': case '@': case 'Q': case 'L': case 'U': case '+': case '-':
    case '?': case 'N': case 'v': case '^': case 27:
      return 0;
    case '&': case 'W': case '{': case '>': case '}': case '<':
      return 1;  // a block write's data follows its count
    case ':':
      return 2;
    case '#': case '5':
      return 3;
    case '4': case '3':
      return 4;
    default:
      return -1;  // not a command: ignored
  }
}

// The boot loader starts an image only when its last four bytes hold the 32-bit little-endian sum
// of the bytes before them; a damaged or foreign image leaves the board without firmware.
bool ImageChecksumHolds(const std::vector<std::uint8_t>& image) {
  if (image.size() < 4) return false;
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 4 < image.size(); ++i) sum += image[i];
  const std::size_t n = image.size();
  const std::uint32_t stored = static_cast<std::uint32_t>(image[n - 4]) | static_cast<std::uint32_t>(image[n - 3]) << 8 |
                               static_cast<std::uint32_t>(image[n - 2]) << 16 | static_cast<std::uint32_t>(image[n - 1]) << 24;
  return sum == stored;
}

bool BoardFirmware::Receive(std::uint8_t byte, Reply& reply) {
  ++bytesReceived_;
  if (config_.silentAfterByte >= 0 && bytesReceived_ > config_.silentAfterByte) silent_ = true;
  if (silent_) return false;

  if (receivingFirmware_) {
    firmware_.push_back(byte);
    if (firmware_.size() % 4 != 0) return false;
    reply = Reply{{kAck}};
    if (firmware_.size() == static_cast<std::size_t>(kFirmwareGroups) * 4) {
      // The image is complete: the new firmware starts.
      receivingFirmware_ = false;
      loader_ = false;
      version_ = {'1', '0', 'c'};
      identifyAnswer_ = config_.rejectFirmware || !ImageChecksumHolds(firmware_) ? '-' : '+';
      identificationText_ = config_.identificationText;
    }
    return true;
  }

  if (!inCommand_) {
    const int count = OperandCount(byte);
    if (count < 0) return false;
    const int seen = ++occurrences_[byte];
    if (byte == config_.silentAtCommand && seen == config_.silentAtOccurrence) {
      silent_ = true;
      return false;
    }
    wrongReplyPending_ = byte == config_.wrongReplyCommand && seen == config_.wrongReplyOccurrence;
    strayPending_ = byte == config_.strayAfterCommand && seen == config_.strayAfterOccurrence;
    command_ = byte;
    operands_.clear();
    need_ = static_cast<std::size_t>(count);
    inCommand_ = true;
  } else {
    operands_.push_back(byte);
    if ((command_ == '{' || command_ == '>') && operands_.size() == 1) need_ = 1 + static_cast<std::size_t>(byte);
  }
  if (operands_.size() < need_) return false;

  inCommand_ = false;
  Reply r;
  bool answered = loader_ ? ExecuteLoader(command_, r) : Execute(command_, operands_, r);
  if (wrongReplyPending_) {
    if (r.bytes.empty()) {
      r.bytes.push_back(config_.wrongReplyByte);
    } else {
      r.bytes[0] = config_.wrongReplyByte;
    }
    answered = true;
    wrongReplyPending_ = false;
  }
  if (answered && strayPending_) r.bytes.push_back(config_.floodByte);
  strayPending_ = false;
  if (answered) reply = std::move(r);
  return answered;
}

bool BoardFirmware::ExecuteLoader(std::uint8_t command, Reply& reply) {
  switch (command) {
    case '%':
      reply.bytes = {static_cast<std::uint8_t>(identifyAnswer_)};
      if (config_.onIdentify) config_.onIdentify();
      return true;
    case '@':
      reply.bytes = {static_cast<std::uint8_t>(version_[0]), static_cast<std::uint8_t>(version_[1]),
                     static_cast<std::uint8_t>(version_[2])};
      return true;
    case '?': {
      const std::size_t n = std::min<std::size_t>(identificationText_.size(), 255);
      reply.bytes.push_back(static_cast<std::uint8_t>(n));
      reply.bytes.insert(reply.bytes.end(), identificationText_.begin(), identificationText_.begin() + static_cast<long>(n));
      reply.bytes.push_back(kAck);
      return true;
    }
    case 'N':
      reply.bytes.assign(config_.serialNumber.begin(), config_.serialNumber.end());
      reply.bytes.push_back(kAck);
      return true;
    case 'v':
      reply.bytes.assign(config_.voltage.begin(), config_.voltage.end());
      return true;
    case '^':
      // Ready for the image; it starts over after a partial one.
      receivingFirmware_ = true;
      firmware_.clear();
      reply.bytes = {'+'};
      return true;
    default:  // ESC ends an information exchange without an answer
      return false;
  }
}

bool BoardFirmware::Execute(std::uint8_t command, const std::vector<std::uint8_t>& op, Reply& reply) {
  switch (command) {
    case '%':
      if (!prefixSent_) {
        reply.bytes = config_.identifyPrefix;
        prefixSent_ = true;
      }
      reply.bytes.push_back(static_cast<std::uint8_t>(identifyAnswer_));
      if (config_.onIdentify) config_.onIdentify();
      return true;
    case '@':
    case '?':
    case 'N':
    case 'v':
      return ExecuteLoader(command, reply);  // the same answers as the loader's, with the firmware's texts
    case '^':
      reply.bytes = {'-'};  // a running firmware does not take an image
      return true;
    case 27:
      return false;
    case '&':
      deviceClass_ = op[0];
      break;
    case ':':
      counter_ = static_cast<std::uint32_t>(op[0]) << 8 | op[1];
      break;
    case '#':
      spiCode_ = op[1];
      polling_ = op[2];
      baud_ = BaudRateForBoardCode(op[0]);
      reply.rateAfter = baud_;  // the '\r' still leaves at the old rate
      break;
    case 'Q':
      break;
    case 'L':
      DriveReset(true);
      break;
    case 'U':
      DriveReset(false);
      break;
    case '+':  // the 8051's RST goes high for programming
      DriveReset(true);
      break;
    case '-':
      DriveReset(false);
      break;
    case '4': {
      const TargetChip::Result r = Target({op[0], op[1], op[2], op[3]});
      if (r.timedWrite) reply.delayMs = config_.pageWriteMs;
      break;
    }
    case '5':
      reply.bytes = {Target({op[0], op[1], op[2], 0x00}).out};
      return true;
    case '3':
      // The AT89S erase: the board runs the chip's erase with its own timing.
      Target({0xAC, 0x80, 0x00, 0x00});
      break;
    case 'W':
      timingCode_ = op[0];
      break;
    case '{':
    case '>':
      WriteBlock(command == '{', op, reply);
      return true;
    case '}':
    case '<':
      ReadBlock(command == '}', op[0], reply);
      return true;
    default:
      return false;
  }
  reply.bytes.insert(reply.bytes.begin(), kAck);
  return true;
}

void BoardFirmware::WriteBlock(bool flash, const std::vector<std::uint8_t>& op, Reply& reply) {
  bool timed = false;
  for (std::size_t i = 1; i < op.size(); ++i, ++counter_) {
    std::array<std::uint8_t, 4> instruction{};
    if (!flash) {
      instruction = {0xC0, static_cast<std::uint8_t>(counter_ >> 8), static_cast<std::uint8_t>(counter_), op[i]};
    } else if (ByteAddressing()) {
      instruction = {0x40, static_cast<std::uint8_t>(counter_ >> 8), static_cast<std::uint8_t>(counter_), op[i]};
    } else {
      instruction = {static_cast<std::uint8_t>((counter_ & 1) != 0 ? 0x48 : 0x40),
                     static_cast<std::uint8_t>(counter_ >> 9), static_cast<std::uint8_t>(counter_ >> 1), op[i]};
    }
    timed |= Target(instruction).timedWrite;
  }
  if (timed) reply.delayMs = config_.pageWriteMs;
  const bool polling = writeBlocks_ == config_.escOnWriteBlock;
  ++writeBlocks_;
  reply.bytes = {polling ? kEsc : kAck};
}

void BoardFirmware::ReadBlock(bool flash, int count, Reply& reply) {
  reply.bytes.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i, ++counter_) {
    std::array<std::uint8_t, 4> instruction{};
    if (!flash) {
      instruction = {0xA0, static_cast<std::uint8_t>(counter_ >> 8), static_cast<std::uint8_t>(counter_), 0};
    } else if (ByteAddressing()) {
      instruction = {0x20, static_cast<std::uint8_t>(counter_ >> 8), static_cast<std::uint8_t>(counter_), 0};
    } else {
      instruction = {static_cast<std::uint8_t>((counter_ & 1) != 0 ? 0x28 : 0x20),
                     static_cast<std::uint8_t>(counter_ >> 9), static_cast<std::uint8_t>(counter_ >> 1), 0};
    }
    reply.bytes.push_back(Target(instruction).out);
  }
}

}  // namespace tamko::sim
