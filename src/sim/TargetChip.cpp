#include "sim/TargetChip.h"

#include <algorithm>
#include <string_view>

#include "core/devices/DeviceCatalogue.h"
#include "core/devices/FuseLockTable.h"

// How the chip stores its configuration:
//
// AVR: the lock byte is the chip's own (LB1 bit 0, LB2 bit 1, boot-lock bits where the part has
// them; 0 = programmed; bits the part lacks read 1). Lock bits only go from 1 to 0; Chip Erase
// sets them back to 1. LB1 programmed stops Flash and EEPROM writes, LB2 programmed makes reads of
// both return 0xFF, and any programmed lock bit makes the signature read 00 01 02. Fuse bytes keep
// only the bits the part implements; the others read 1. A fuse byte the part lacks reads 0xFF and
// ignores writes.
//
// AT89S: the lock byte holds LB1..LB3 in bits 0..2 (0 = programmed) and 1 elsewhere; the same
// rules for write and read protection and for the signature apply.
//   AT89S2051/4051 and AT89S8253 return LB1..LB3 in bits 0..2 of the lock read (24 xx xx).
//   AT89S8253 writes them with AC 111xx L3 L2 L1: a 0 programs that bit.
//   AT89S2051/4051 take AC 1110 01nn with the complement of nn naming the one lock bit to
//   program (E6 -> LB1, E5 -> LB2, E4 -> LB3); the program steps through them in that order.
//   AT89S51/52 take AC 1110 00 B1 B2, the binary number B1B2 naming the lock bit to program
//   (00 nothing, 01 LB1, 10 LB2, 11 LB3), and return LB1..LB3 in bits 2..4 of the lock read with
//   a programmed bit reading 1 (the other bits read 0) -- the opposite of the other AT89S parts.
//   AT89S8253's user fuses sit in the low nibble (write AC 0001 F4 F3 F2 F1, read 21 xx xx).

namespace tamko::sim {

namespace {

constexpr std::uint8_t kUnlocked = 0xFF;

std::size_t Wrap(std::size_t address, std::size_t size) { return size == 0 ? 0 : address % size; }

}  // namespace

TargetChip::TargetChip(int deviceIndex, const BoardConfig& config)
    : device_(vantor::Device(deviceIndex)), stuckFlashByte_(config.stuckFlashByte) {
  if (device_.algorithm == vantor::kAlgorithmAt89S8253) {
    family_ = Family::At89S8253;
  } else if (device_.algorithm != vantor::kAlgorithmAvr) {
    family_ = Family::At89S;
  }
  mem_.flash.assign(static_cast<std::size_t>(device_.flashSize), 0xFF);
  mem_.eeprom.assign(static_cast<std::size_t>(device_.eepromSize), 0xFF);
  mem_.signature = config.altSignature ? device_.altSignature : device_.signature;
  if (config.signature) mem_.signature = *config.signature;
  for (int i = 0; i < device_.calibrationCount; ++i) {
    mem_.calibration.push_back(static_cast<std::uint8_t>(0x9C + 0x0B * i));  // distinct per frequency
  }
  pageBuffer_.assign(static_cast<std::size_t>(device_.FlashPageBytes()), 0xFF);

  const int descriptionIndex = vantor::FuseDescriptionIndex(deviceIndex, &mem_.signature);
  if (descriptionIndex >= 0 && static_cast<std::size_t>(descriptionIndex) < vantor::FuseLockTable().size()) {
    description_ = &vantor::FuseLockDescription(descriptionIndex);
  }
  at89s51Lock_ = family_ == Family::At89S && description_ != nullptr && description_->lockWrite.code[1] == 0xE0;

  if (family_ == Family::Avr) {
    lockMask_ = 0x03;
    if (description_ != nullptr) {
      for (int i = 0; i < description_->bootLockCount; ++i) {
        const int bit = description_->bootLockPos[static_cast<std::size_t>(i)];
        if (bit >= 0 && bit < 8) lockMask_ = static_cast<std::uint8_t>(lockMask_ | (1u << bit));
      }
    }
  } else {
    lockMask_ = 0x07;
  }
  DefaultFuses();
  mem_.lockByte = kUnlocked;
  if (config.locked) mem_.lockByte = static_cast<std::uint8_t>(kUnlocked & ~0x03u);  // LB1 + LB2
}

void TargetChip::DefaultFuses() {
  fuseMask_ = {0, 0, 0};
  mem_.fuseLow = mem_.fuseHigh = mem_.fuseExt = 0xFF;
  if (description_ == nullptr) return;
  const vantor::FuseLockInfo& d = *description_;
  if (family_ == Family::At89S8253) {
    fuseMask_[0] = 0x0F;
  } else if (family_ == Family::Avr) {
    const bool present[3] = {d.fuseCount > 0, d.highPresent, d.extPresent};
    for (int i = 0; i < d.fuseCount && i < 24; ++i) {
      if (d.fuseNames[static_cast<std::size_t>(i)] == vantor::kEmptyFuseName) continue;
      if (!present[i / 8]) continue;
      fuseMask_[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(1u << (i % 8));
    }
  }
  // Factory-like values: the usual clock choice (internal RC, divided by 8 where the part can),
  // the longest start-up, serial programming enabled, the largest boot section, and every bit
  // the part must keep programmed; everything else unprogrammed. ATmega8 gives E1 D9.
  bool hasClockDivider = false;
  for (int i = 0; i < d.fuseCount; ++i) hasClockDivider |= d.fuseNames[static_cast<std::size_t>(i)] == "CKDIV8";
  std::array<std::uint8_t, 3> value{0xFF, 0xFF, 0xFF};
  for (int i = 0; i < d.fuseCount && i < 24; ++i) {
    const std::string_view name = d.fuseNames[static_cast<std::size_t>(i)];
    if (name == "EESAVE") eesaveFuse_ = i;
    bool programmed = name == "SPIEN" || name == "SerialPrgEn" || name == "CKDIV8" || name == "BOOTSZ0" ||
                      name == "BOOTSZ1" || name == "SUT0" || d.fuseSafety[static_cast<std::size_t>(i)] == 1;
    if (name.size() == 6 && name.substr(0, 5) == "CKSEL") {
      const int k = name[5] - '0';
      programmed = hasClockDivider ? k != 1 : k != 0;
    }
    if (programmed) value[static_cast<std::size_t>(i / 8)] &= static_cast<std::uint8_t>(~(1u << (i % 8)));
  }
  mem_.fuseLow = static_cast<std::uint8_t>(value[0] | ~fuseMask_[0]);
  mem_.fuseHigh = static_cast<std::uint8_t>(value[1] | ~fuseMask_[1]);
  mem_.fuseExt = static_cast<std::uint8_t>(value[2] | ~fuseMask_[2]);
}

std::uint8_t& TargetChip::FuseByte(int which) {
  return which == 0 ? mem_.fuseLow : which == 1 ? mem_.fuseHigh : mem_.fuseExt;
}

void TargetChip::HoldInReset(bool held) {
  held_ = held;
  if (!held) {
    programming_ = false;
    extendedAddress_ = 0;
  }
}

bool TargetChip::WriteProtected() const { return (mem_.lockByte & 0x01) == 0; }
bool TargetChip::ReadProtected() const { return (mem_.lockByte & 0x02) == 0; }
bool TargetChip::Locked() const {
  const std::uint8_t lockBits = family_ == Family::Avr ? 0x03 : 0x07;  // LB1, LB2 (, LB3)
  return (mem_.lockByte & lockBits) != lockBits;
}

std::uint8_t TargetChip::SignatureByte(int index) const {
  if (index < 0 || index > 2) return 0xFF;
  if (Locked()) return static_cast<std::uint8_t>(index);  // a locked chip answers 00 01 02
  return mem_.signature[static_cast<std::size_t>(index)];
}

void TargetChip::Erase() {
  std::fill(mem_.flash.begin(), mem_.flash.end(), 0xFF);
  const bool keepEeprom = family_ == Family::Avr && eesaveFuse_ >= 0 &&
                          (FuseByte(eesaveFuse_ / 8) & (1u << (eesaveFuse_ % 8))) == 0;
  if (!keepEeprom) std::fill(mem_.eeprom.begin(), mem_.eeprom.end(), 0xFF);
  mem_.lockByte = kUnlocked;
  std::fill(pageBuffer_.begin(), pageBuffer_.end(), 0xFF);
}

TargetChip::Result TargetChip::Execute(const std::array<std::uint8_t, 4>& in) {
  // Programming Enable is the only instruction a chip in reset listens to; a chip that is not
  // in programming mode leaves its data line high.
  if (in[0] == 0xAC && in[1] == 0x53) {
    if (held_) programming_ = true;
    return {};
  }
  if (!programming_) return {};
  return family_ == Family::Avr ? ExecuteAvr(in) : ExecuteAt89S(in);
}

TargetChip::Result TargetChip::ExecuteAvr(const std::array<std::uint8_t, 4>& in) {
  Result r;
  const std::size_t flashSize = mem_.flash.size();
  const std::size_t pageBytes = pageBuffer_.size();
  // Word address of the Flash instructions; the extended address supplies bits 16 and up on
  // parts with more than 64 K words and is ignored by the others.
  const std::size_t highWords = flashSize > 0x20000 ? static_cast<std::size_t>(extendedAddress_) << 16 : 0;
  const std::size_t word = highWords | (static_cast<std::size_t>(in[1]) << 8) | in[2];
  const std::size_t byteAddress = static_cast<std::size_t>(in[1]) << 8 | in[2];
  switch (in[0]) {
    case 0xAC: {
      const std::uint8_t op = in[1];
      if ((op & 0xE0) == 0x80) {
        Erase();
      } else if ((op & 0xE0) == 0xE0) {
        WriteAvrLock(in);
      } else if (op == 0xA0 || op == 0xA8 || op == 0xA4) {
        const int which = op == 0xA0 ? 0 : op == 0xA8 ? 1 : 2;
        if (fuseMask_[static_cast<std::size_t>(which)] != 0) {
          FuseByte(which) = static_cast<std::uint8_t>((in[3] & fuseMask_[static_cast<std::size_t>(which)]) |
                                                      ~fuseMask_[static_cast<std::size_t>(which)]);
        }
      }
      break;
    }
    case 0x30:  // signature byte 30 00 i
      r.out = SignatureByte(in[2] & 0x03);
      break;
    case 0x38:  // calibration byte 38 00 i
      r.out = in[2] < mem_.calibration.size() ? mem_.calibration[in[2]] : 0xFF;
      break;
    case 0x58:  // 58 00 00 lock byte, 58 08 00 high fuse
      if ((in[1] & 0x08) != 0) {
        r.out = mem_.fuseHigh;
      } else {
        r.out = (description_ != nullptr && !description_->lockReadPresent) ? 0xFF
                                                                           : static_cast<std::uint8_t>(mem_.lockByte | ~lockMask_);
      }
      break;
    case 0x50:  // 50 00 00 low fuse, 50 08 00 extended fuse
      r.out = (in[1] & 0x08) != 0 ? mem_.fuseExt : mem_.fuseLow;
      break;
    case 0x20:
    case 0x28:  // read Flash low / high byte of a word
      if (flashSize != 0 && !ReadProtected()) r.out = mem_.flash[Wrap(word * 2 + (in[0] == 0x28 ? 1 : 0), flashSize)];
      break;
    case 0x40:
    case 0x48: {  // load the page buffer; on a part without pages, write the byte itself
      const std::size_t high = in[0] == 0x48 ? 1 : 0;
      if (pageBytes != 0) {
        pageBuffer_[(word * 2 + high) % pageBytes] = in[3];
      } else if (flashSize != 0) {
        r.timedWrite = true;
        if (!WriteProtected()) ProgramFlashByte(Wrap(word * 2 + high, flashSize), in[3]);
      }
      break;
    }
    case 0x4C:  // write the page buffer to the page holding this word address
      if (pageBytes != 0 && flashSize != 0) {
        r.timedWrite = true;
        const std::size_t base = (word * 2) / pageBytes * pageBytes;
        if (!WriteProtected()) {
          for (std::size_t i = 0; i < pageBytes; ++i) ProgramFlashByte(Wrap(base + i, flashSize), pageBuffer_[i]);
        }
        std::fill(pageBuffer_.begin(), pageBuffer_.end(), 0xFF);
      }
      break;
    case 0x4D:  // load extended address 4D 00 x 00
      extendedAddress_ = in[2];
      break;
    case 0xA0:  // read EEPROM byte
      if (!mem_.eeprom.empty() && !ReadProtected()) r.out = mem_.eeprom[Wrap(byteAddress, mem_.eeprom.size())];
      break;
    case 0xC0:  // write EEPROM byte
      if (!mem_.eeprom.empty()) {
        r.timedWrite = true;
        if (!WriteProtected()) mem_.eeprom[Wrap(byteAddress, mem_.eeprom.size())] = in[3];
      }
      break;
    default:
      break;
  }
  return r;
}

void TargetChip::WriteAvrLock(const std::array<std::uint8_t, 4>& in) {
  // LB1 and LB2 sit where the part's description puts them (the fourth byte on most parts, the
  // second on AT86RF401); boot-lock bits in the fourth byte. A 0 programs the bit.
  std::uint8_t programmed = 0;
  for (int k = 0; k < 2; ++k) {
    int byte = 3;
    int bit = k;
    if (description_ != nullptr) {
      const vantor::BitPosition& p = description_->lockWrite.pos[static_cast<std::size_t>(k)];
      if (p.byte >= 0 && p.byte < 4 && p.bit >= 0 && p.bit < 8) {
        byte = p.byte;
        bit = p.bit;
      }
    }
    if ((in[static_cast<std::size_t>(byte)] & (1u << bit)) == 0) programmed = static_cast<std::uint8_t>(programmed | (1u << k));
  }
  const std::uint8_t bootBits = static_cast<std::uint8_t>(lockMask_ & ~0x03u);
  programmed = static_cast<std::uint8_t>(programmed | (~in[3] & bootBits));
  mem_.lockByte = static_cast<std::uint8_t>(mem_.lockByte & ~programmed);
}

void TargetChip::ProgramAt89SLockBit(int number) {
  if (number >= 1 && number <= 3) mem_.lockByte = static_cast<std::uint8_t>(mem_.lockByte & ~(1u << (number - 1)));
}

TargetChip::Result TargetChip::ExecuteAt89S(const std::array<std::uint8_t, 4>& in) {
  Result r;
  const std::size_t address = static_cast<std::size_t>(in[1]) << 8 | in[2];
  const bool is8253 = family_ == Family::At89S8253;
  switch (in[0]) {
    case 0xAC: {
      const std::uint8_t op = in[1];
      if ((op & 0xE0) == 0x80) {
        Erase();
      } else if ((op & 0xE0) == 0xE0) {
        if (is8253) {
          mem_.lockByte = static_cast<std::uint8_t>(mem_.lockByte & (op | 0xF8));
        } else if (at89s51Lock_) {
          ProgramAt89SLockBit(op & 0x03);
        } else {
          ProgramAt89SLockBit(~op & 0x03);
        }
      } else if (is8253 && (op & 0xF0) == 0x10) {
        mem_.fuseLow = static_cast<std::uint8_t>(0xF0 | (op & 0x0F));
      }
      break;
    }
    case 0x40:  // write a Flash byte
      if (!mem_.flash.empty()) {
        r.timedWrite = true;
        if (!WriteProtected()) ProgramFlashByte(Wrap(address, mem_.flash.size()), in[3]);
      }
      break;
    case 0x20:  // read a Flash byte
      if (!mem_.flash.empty() && !ReadProtected()) r.out = mem_.flash[Wrap(address, mem_.flash.size())];
      break;
    case 0x28: {  // signature byte: 28 00 i, on AT89S8253 28 00 30+i
      const int index = is8253 ? in[2] - 0x30 : in[2];
      r.out = SignatureByte(index);
      break;
    }
    case 0x24:  // lock bits
      // AT89S51/52 report a programmed lock bit as 1 at bits 2..4 (the others read 0).
      r.out = at89s51Lock_ ? static_cast<std::uint8_t>((~mem_.lockByte & 0x07) << 2)
                           : static_cast<std::uint8_t>(0xF8 | (mem_.lockByte & 0x07));
      break;
    case 0x21:  // AT89S8253 user fuses
      if (is8253) r.out = static_cast<std::uint8_t>(0xF0 | (mem_.fuseLow & 0x0F));
      break;
    case 0xA0:  // AT89S8253 data EEPROM read
      if (is8253 && !mem_.eeprom.empty() && !ReadProtected()) r.out = mem_.eeprom[Wrap(address, mem_.eeprom.size())];
      break;
    case 0xC0:  // AT89S8253 data EEPROM write
      if (is8253 && !mem_.eeprom.empty()) {
        r.timedWrite = true;
        if (!WriteProtected()) mem_.eeprom[Wrap(address, mem_.eeprom.size())] = in[3];
      }
      break;
    default:
      break;
  }
  return r;
}

// A cell that no longer programs keeps its erased 0xFF, whatever is written to it; the page's
// other cells take their bytes as usual, and nothing tells the board that one did not.
void TargetChip::ProgramFlashByte(std::size_t address, std::uint8_t value) {
  if (stuckFlashByte_ >= 0 && address == static_cast<std::size_t>(stuckFlashByte_)) return;
  mem_.flash[address] &= value;
}

void TargetChip::SetFlash(const std::vector<std::uint8_t>& bytes) {
  std::copy_n(bytes.begin(), std::min(bytes.size(), mem_.flash.size()), mem_.flash.begin());
  // Preloaded contents cannot hold anything else in the stuck cell either.
  if (stuckFlashByte_ >= 0 && static_cast<std::size_t>(stuckFlashByte_) < mem_.flash.size()) {
    mem_.flash[static_cast<std::size_t>(stuckFlashByte_)] = 0xFF;
  }
}

void TargetChip::SetEeprom(const std::vector<std::uint8_t>& bytes) {
  std::copy_n(bytes.begin(), std::min(bytes.size(), mem_.eeprom.size()), mem_.eeprom.begin());
}

void TargetChip::SetFuses(std::uint8_t low, std::uint8_t high, std::uint8_t ext) {
  mem_.fuseLow = low;
  mem_.fuseHigh = high;
  mem_.fuseExt = ext;
}

void TargetChip::SetLockByte(std::uint8_t lockByte) { mem_.lockByte = lockByte; }

}  // namespace tamko::sim
