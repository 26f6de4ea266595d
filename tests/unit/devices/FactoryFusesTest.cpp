// The factory fuse bytes, checked against the fuse defaults the AVR C library's device headers give
// (asked of avr-gcc, which scripts/deps.sh installs with avr-libc), and the fuse safety rules that
// a factory state and a few well-known dangerous bytes meet.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/devices/DeviceCatalogue.h"
#include "core/devices/FactoryFuses.h"
#include "core/devices/FuseLockTable.h"
#include "core/devices/FuseSafety.h"
#include "core/operations/LockFuse.h"

namespace vantor {
namespace {

constexpr int kMissing = 0x1FF;  // the header names no default for that byte

// LFUSE_DEFAULT, HFUSE_DEFAULT and EFUSE_DEFAULT of the C library's header for `chip`, from the
// words the compiler emits for an array of them; nothing when the compiler does not know the chip.
std::optional<std::array<int, 3>> LibraryDefaults(const std::string& chip) {
  const std::string source =
      "#include <avr/io.h>\n"
      "#ifndef LFUSE_DEFAULT\n#define LFUSE_DEFAULT 0x1FF\n#endif\n"
      "#ifndef HFUSE_DEFAULT\n#define HFUSE_DEFAULT 0x1FF\n#endif\n"
      "#ifndef EFUSE_DEFAULT\n#define EFUSE_DEFAULT 0x1FF\n#endif\n"
      "int v[3] = {(LFUSE_DEFAULT) & 0x1FF, (HFUSE_DEFAULT) & 0x1FF, "
      "(EFUSE_DEFAULT) & 0x1FF};\n";
  const std::string command = "printf '%s' '" + source + "' | avr-gcc -mmcu=" + chip + " -x c -S -o - - 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::vector<int> words;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream in(line);
    std::string directive;
    in >> directive;
    int value = 0;
    if ((directive == ".word" || directive == ".short") && (in >> value)) words.push_back(value);
  }
  const int status = ::pclose(pipe);
  if (status != 0 || words.size() != 3) return std::nullopt;
  // A header whose bit names are plain ints gives 0x1xx for a byte: the low eight bits are meant.
  std::array<int, 3> bytes{};
  for (int b = 0; b < 3; ++b) bytes[b] = words[b] == kMissing ? kMissing : (words[b] & 0xFF);
  return bytes;
}

bool CompilerPresent() { return std::system("avr-gcc --version >/dev/null 2>&1") == 0; }

// The bits of fuse byte `byteIndex` that description `info` places (a 1 for each).
unsigned PlacedBits(const FuseLockInfo& info, int byteIndex) {
  const BitInstruction& instr = byteIndex == 0 ? info.lowWrite : byteIndex == 1 ? info.highWrite : info.extWrite;
  unsigned mask = 0;
  for (int i = 0; i < info.fuseCount; ++i) {
    const BitPosition pos = instr.pos[static_cast<std::size_t>(i)];
    if (pos.byte == 3 && pos.bit >= 0 && info.fuseNames[static_cast<std::size_t>(i)] != kEmptyFuseName) {
      mask |= 1u << pos.bit;
    }
  }
  return mask;
}

// Bytes where a header contradicts the chip it shares a die with: the chip whose header holds the
// value the table uses instead.
const std::map<std::string, std::string> kCorrectedFrom = {
    {"attiny2313a", "attiny2313"}, {"attiny4313", "attiny2313"},   {"atmega16a", "atmega16"},
    {"atmega8535", "atmega8515"},  {"atmega164a", "atmega164pa"},  {"atmega324pa", "atmega324a"},
    {"atmega644a", "atmega164pa"}, {"atmega644pa", "atmega164pa"}, {"atmega1284p", "atmega1284"},
    {"atmega8u2", "at90usb162"},   {"atmega16u2", "at90usb162"},   {"atmega32u2", "at90usb162"},
};

// The description each chip of the table is read with.
int DescriptionOf(const std::string& chip) {
  for (int row = 0; row < kDeviceCount; ++row) {
    for (const std::string& name : CoveredChipNames(Device(row).name)) {
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower != chip) continue;
      const bool u2 = lower.size() > 2 && lower.compare(lower.size() - 2, 2, "u2") == 0;
      return u2 ? kUsbU2FuseDescription : Device(row).fuseTableIndex;
    }
  }
  return -1;
}

TEST(FactoryFuses, AgreeWithTheCLibraryHeaders) {
  ASSERT_TRUE(CompilerPresent()) << "avr-gcc is missing: scripts/deps.sh installs gcc-avr and avr-libc";
  int compared = 0;
  for (const FactoryFuseBytes& entry : FactoryFuseTable()) {
    const std::string chip(entry.chip);
    SCOPED_TRACE(chip);
    int description = DescriptionOf(chip);
    if (description < 0) {  // a chip standing for a row named by its family ("AT90USB64x")
      for (int row = 0; row < kDeviceCount; ++row) {
        if (FactoryFusesFor(row, Device(row).fuseTableIndex) == &entry) description = Device(row).fuseTableIndex;
      }
    }
    ASSERT_GE(description, 0) << "no catalogue row uses it";
    const FuseLockInfo& info = FuseLockDescription(description);
    const auto corrected = kCorrectedFrom.find(chip);
    const std::string source = corrected == kCorrectedFrom.end() ? chip : corrected->second;
    const auto library = LibraryDefaults(source);
    ASSERT_TRUE(library.has_value()) << "avr-gcc does not know " << source;
    const int ours[3] = {entry.low, entry.high, entry.ext};
    bool differsFromOwnHeader = false;
    const auto own = corrected == kCorrectedFrom.end() ? library : LibraryDefaults(chip);
    for (int b = 0; b < 3; ++b) {
      const unsigned mask = PlacedBits(info, b);
      if (mask == 0) continue;
      ASSERT_NE((*library)[b], kMissing) << "byte " << b;
      EXPECT_EQ(ours[b] & mask, (*library)[b] & mask) << "byte " << b << " of " << source;
      if (own && (*own)[b] != kMissing && ((*own)[b] & mask) != (ours[b] & mask)) differsFromOwnHeader = true;
    }
    // A correction stays only while the chip's own header still says otherwise.
    if (corrected != kCorrectedFrom.end()) {
      EXPECT_TRUE(differsFromOwnHeader) << "no longer needs correcting";
    }
    ++compared;
  }
  EXPECT_EQ(compared, static_cast<int>(FactoryFuseTable().size()));
}

TEST(FactoryFuses, EveryRowFindsItsChipOrIsKnownNotTo) {
  const std::vector<std::string_view> unknown = {
      "ATmega16M1",  "ATmega32C1/32M1", "ATmega64C1/64M1", "ATmega16U2/16U4", "ATmega32U2/32U4", "ATmega324PB",
      "ATmega328PB", "ATmega128RFA1",   "AT86RF401",       "ATA6602/6612",    "ATA6603/6613"};
  for (int row = 0; row < kDeviceCount; ++row) {
    const DeviceInfo& device = Device(row);
    SCOPED_TRACE(std::string(device.name));
    if (!device.IsAvr()) {
      EXPECT_EQ(FactoryFusesFor(row, device.fuseTableIndex), nullptr);
      continue;
    }
    const bool known = std::find(unknown.begin(), unknown.end(), device.name) == unknown.end();
    EXPECT_EQ(FactoryFusesFor(row, device.fuseTableIndex) != nullptr, known);
  }
  // The rows a U2 and a U4 chip share take the U2 chip's bytes in the U2 layout.
  const FactoryFuseBytes* u2 = FactoryFusesFor(32, kUsbU2FuseDescription);
  ASSERT_NE(u2, nullptr);
  EXPECT_EQ(u2->chip, "atmega16u2");
}

// ---- what the factory state and some bytes mean to the safety check ----------------------------

int RowNamed(std::string_view name) {
  for (int row = 0; row < kDeviceCount; ++row) {
    if (Device(row).name == name) return row;
  }
  return -1;
}

struct FuseBytesCase {
  const char* what;
  std::string_view row;
  int low, high, ext;  // -1: the factory byte
  bool debugWire;
  int slowOscillatorKHz;
};

void PrintTo(const FuseBytesCase& c, std::ostream* os) { *os << c.what; }

class FuseBytesSafety : public ::testing::TestWithParam<FuseBytesCase> {};

TEST_P(FuseBytesSafety, FindsDebugWireAndTooSlowAClock) {
  const FuseBytesCase& c = GetParam();
  const int row = RowNamed(c.row);
  ASSERT_GE(row, 0);
  const int description = Device(row).fuseTableIndex;
  const FuseLockInfo& info = FuseLockDescription(description);
  const FactoryFuseBytes* factory = FactoryFusesFor(row, description);
  ASSERT_NE(factory, nullptr);
  LockFuseState state = *FactoryLockFuseState(row, description);
  if (c.low >= 0) SetFuseByte(info, 0, static_cast<std::uint8_t>(c.low), state);
  if (c.high >= 0) SetFuseByte(info, 1, static_cast<std::uint8_t>(c.high), state);
  if (c.ext >= 0) SetFuseByte(info, 2, static_cast<std::uint8_t>(c.ext), state);
  const FuseSafetyFinding finding = CheckFuseSafety(info, state, row);
  EXPECT_EQ(finding.debugWire, c.debugWire);
  EXPECT_EQ(finding.slowOscillatorKHz, c.slowOscillatorKHz);
  const bool anyExpected = c.debugWire || c.slowOscillatorKHz != 0;
  EXPECT_EQ(finding.Any(), anyExpected);
  // The rule knows the chip: without a row the slow clock is not judged.
  EXPECT_EQ(CheckFuseSafety(info, state, -1).slowOscillatorKHz, 0);
  // Forcing the safe values takes debugWIRE back.
  ForceSafeValues(info, state);
  EXPECT_FALSE(CheckFuseSafety(info, state, row).debugWire);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FuseBytesSafety,
    ::testing::Values(FuseBytesCase{"ATmega328P as it leaves the factory", "ATmega328/328P", -1, -1, -1, false, 0},
                      FuseBytesCase{"ATmega328P high 0x99 turns on debugWIRE", "ATmega328/328P", -1, 0x99, -1, true, 0},
                      FuseBytesCase{"ATmega328P 128 kHz divided by 8", "ATmega328/328P", 0x63, -1, -1, false, 128},
                      FuseBytesCase{"ATmega328P 128 kHz undivided is served", "ATmega328/328P", 0xE3, -1, -1, false, 0},
                      FuseBytesCase{"ATmega328P 8 MHz divided by 8 is served", "ATmega328/328P", 0x62, -1, -1, false,
                                    0},
                      FuseBytesCase{"ATmega328P both at once", "ATmega328/328P", 0x63, 0x99, -1, true, 128},
                      FuseBytesCase{"ATtiny13 128 kHz divided by 8", "ATtiny13/13A", 0x6B, -1, -1, false, 128},
                      FuseBytesCase{"ATtiny13 DWEN in the high byte", "ATtiny13/13A", -1, 0xF7, -1, true, 0},
                      FuseBytesCase{"ATtiny85 128 kHz divided by 8", "ATtiny85", 0x64, -1, -1, false, 128},
                      FuseBytesCase{"ATtiny841 32 kHz divided by 8", "ATtiny841", 0x44, -1, -1, false, 32},
                      FuseBytesCase{"ATtiny48 128 kHz divided by 8", "ATtiny48", 0x63, -1, -1, false, 128},
                      FuseBytesCase{"ATmega2560 128 kHz divided by 8", "ATmega2560/2561", 0x63, -1, -1, false, 128},
                      FuseBytesCase{"ATmega8 has neither", "ATmega8/8A", 0xE4, -1, -1, false, 0}));

TEST(FactoryFuses, StateOfAnAtmega8) {
  const int row = RowNamed("ATmega8/8A");
  const int description = Device(row).fuseTableIndex;
  const auto state = FactoryLockFuseState(row, description);
  ASSERT_TRUE(state.has_value());
  const FuseLockInfo& info = FuseLockDescription(description);
  // Low 0xE1: CKSEL0 unprogrammed, CKSEL1..3 programmed; SUT0 unprogrammed, SUT1 programmed.
  EXPECT_EQ(FuseWriteInstruction(info, 0, *state)[3], 0xE1);
  EXPECT_EQ(FuseWriteInstruction(info, 1, *state)[3], 0xD9);
  EXPECT_EQ(state->lockMode, 0);
  EXPECT_TRUE(state->valid);
  EXPECT_FALSE(CheckFuseSafety(info, *state, row).Any());
  EXPECT_FALSE(FactoryLockFuseState(RowNamed("AT89S51"), Device(RowNamed("AT89S51")).fuseTableIndex).has_value());
}

}  // namespace
}  // namespace vantor
