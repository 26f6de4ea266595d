// The lock and fuse descriptions: where every bit sits, the names, the safety rules, the chips
// whose layout differs from the common one, and the warning built from a safety finding.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "core/devices/DeviceCatalogue.h"
#include "core/devices/FuseLockTable.h"
#include "core/devices/FuseSafety.h"
#include "core/localisation/MessageFormat.h"
#include "core/localisation/Messages.h"
#include "core/operations/FuseSafetyWarning.h"

namespace vantor {
namespace {

using Bytes4 = std::array<std::uint8_t, 4>;
using Bytes3 = std::array<std::uint8_t, 3>;

bool IsAt89S(int description) { return description == 23 || description == 24 || description == 28; }

LockFuseState Programmed(std::initializer_list<int> fuses) {
  LockFuseState state;
  for (int i : fuses) state.fuse[static_cast<std::size_t>(i)] = 1;
  return state;
}

// The fuse write frame of one byte as the lock and fuse programming builds it from a
// description: a programmed bit clears its place in the instruction, an unprogrammed one sets it.
Bytes4 FuseFrame(const FuseLockInfo& info, const BitInstruction& instruction, const LockFuseState& state) {
  Bytes4 code = instruction.code;
  for (int i = 0; i < info.fuseCount; ++i) {
    const BitPosition p = instruction.pos[static_cast<std::size_t>(i)];
    if (p.byte < 0) continue;
    const auto mask = static_cast<std::uint8_t>(1u << p.bit);
    auto& b = code[static_cast<std::size_t>(p.byte)];
    b = state.fuse[static_cast<std::size_t>(i)] != 0 ? static_cast<std::uint8_t>(b & ~mask)
                                                     : static_cast<std::uint8_t>(b | mask);
  }
  return code;
}

// The AVR lock frame: LB1 set only for mode 0, LB2 set for modes 0 and 1, boot-lock bits cleared
// in the fourth byte when programmed.
Bytes4 AvrLockFrame(const FuseLockInfo& info, const LockFuseState& state) {
  Bytes4 code = info.lockWrite.code;
  auto place = [&code](BitPosition p, bool set) {
    const auto mask = static_cast<std::uint8_t>(1u << p.bit);
    auto& b = code[static_cast<std::size_t>(p.byte)];
    b = set ? static_cast<std::uint8_t>(b | mask) : static_cast<std::uint8_t>(b & ~mask);
  };
  place(info.lockWrite.pos[0], state.lockMode == 0);
  place(info.lockWrite.pos[1], state.lockMode <= 1);
  for (int i = 0; i < info.bootLockCount; ++i) {
    place({3, info.bootLockPos[static_cast<std::size_t>(i)]}, state.bootLock[static_cast<std::size_t>(i)] == 0);
  }
  return code;
}

// AT89S8253: entry 0 (LB3) cleared for mode 3, entry 1 (LB2) for modes 2 and 3, entry 2 (LB1)
// for modes 1..3.
Bytes4 At89S8253LockFrame(const FuseLockInfo& info, int mode) {
  Bytes4 code = info.lockWrite.code;
  const bool clear[3] = {mode == 3, mode >= 2, mode >= 1};
  for (int e = 0; e < 3; ++e) {
    const BitPosition p = info.lockWrite.pos[static_cast<std::size_t>(e)];
    const auto mask = static_cast<std::uint8_t>(1u << p.bit);
    auto& b = code[static_cast<std::size_t>(p.byte)];
    b = clear[e] ? static_cast<std::uint8_t>(b & ~mask) : static_cast<std::uint8_t>(b | mask);
  }
  return code;
}

std::vector<int> FlaggedBits(const FuseLockInfo& info, int flag) {
  std::vector<int> out;
  for (int i = 0; i < 32; ++i) {
    if (info.fuseSafety[static_cast<std::size_t>(i)] == flag) out.push_back(i);
  }
  return out;
}

// ---- the layout rule, checked on every description ------------------------------------------

TEST(FuseLockTable, EveryCatalogueRowPointsIntoTheTableAndNoneUsesThirtySix) {
  ASSERT_EQ(FuseLockTable().size(), static_cast<std::size_t>(kFuseDescriptionCount));
  for (const DeviceInfo& d : DeviceCatalogue()) {
    SCOPED_TRACE(std::string(d.name));
    EXPECT_GE(d.fuseTableIndex, 0);
    EXPECT_LT(d.fuseTableIndex, kFuseDescriptionCount);
    EXPECT_NE(d.fuseTableIndex, 36);
  }
  // Thirty-six still holds the common ATmega layout so that the indices after it stay put.
  EXPECT_EQ(FuseLockDescription(36).fuseCount, 19);
  EXPECT_EQ(FuseLockDescription(37).fuseNames[14], "RSTDISBL");
}

TEST(FuseLockTable, AvrFuseBitsSitInTheirByteAtBitIModEight) {
  for (int d = 0; d < kFuseDescriptionCount; ++d) {
    if (IsAt89S(d)) continue;
    SCOPED_TRACE(d);
    const FuseLockInfo& f = FuseLockDescription(d);
    const BitInstruction* writes[3] = {&f.lowWrite, &f.highWrite, &f.extWrite};
    const std::array<int, 32>* reads[3] = {&f.lowReadPos, &f.highReadPos, &f.extReadPos};
    const bool present[3] = {f.lowReadPresent, f.highPresent, f.extPresent};
    for (int i = 0; i < 32; ++i) {
      const auto u = static_cast<std::size_t>(i);
      for (int b = 0; b < 3; ++b) {
        const BitPosition p = writes[b]->pos[u];
        if (i < f.fuseCount && b == i / 8) {
          EXPECT_TRUE(present[b]) << "bit " << i;
          EXPECT_EQ(p.byte, 3) << "bit " << i;
          EXPECT_EQ(p.bit, i % 8) << "bit " << i;
          EXPECT_EQ((*reads[b])[u], i % 8) << "bit " << i;
        } else {
          EXPECT_EQ(p.byte, -1) << "bit " << i << " byte " << b;
          EXPECT_EQ((*reads[b])[u], -1) << "bit " << i << " byte " << b;
        }
      }
      if (i < f.fuseCount) {
        EXPECT_FALSE(f.fuseNames[u].empty()) << "bit " << i;
      } else {
        EXPECT_TRUE(f.fuseNames[u].empty()) << "bit " << i;
        EXPECT_EQ(f.fuseSafety[u], 0) << "bit " << i;
      }
    }
    EXPECT_EQ(f.lockReadPos, (std::array<int, 3>{0, 1, -1}));
    if (d != 7) {
      EXPECT_EQ(f.lockWrite.pos[0].byte, 3);
      EXPECT_EQ(f.lockWrite.pos[0].bit, 0);
      EXPECT_EQ(f.lockWrite.pos[1].byte, 3);
      EXPECT_EQ(f.lockWrite.pos[1].bit, 1);
    }
    if (f.bootLockCount != 0) {
      EXPECT_EQ(f.bootLockCount, 4);
      EXPECT_EQ(f.bootLockPos, (std::array<int, 4>{2, 3, 4, 5}));
      EXPECT_EQ(f.bootLockNames[0], "BLB01");
      EXPECT_EQ(f.bootLockNames[1], "BLB02");
      EXPECT_EQ(f.bootLockNames[2], "BLB11");
      EXPECT_EQ(f.bootLockNames[3], "BLB12");
    } else {
      EXPECT_EQ(f.bootLockPos, (std::array<int, 4>{-1, -1, -1, -1}));
    }
    for (int i = 2; i < 32; ++i) EXPECT_EQ(f.lockWrite.pos[static_cast<std::size_t>(i)].byte, -1) << i;
  }
}

TEST(FuseLockTable, SafetyRulesNeverSitOnEmptyPlaces) {
  for (int d = 0; d < kFuseDescriptionCount; ++d) {
    const FuseLockInfo& f = FuseLockDescription(d);
    for (int i = 0; i < f.fuseCount; ++i) {
      const auto u = static_cast<std::size_t>(i);
      if (f.fuseNames[u] == kEmptyFuseName) {
        EXPECT_EQ(f.fuseSafety[u], 0) << d << " bit " << i;
      }
      // ATtiny26 (8) is the one description without rules.
      if (f.fuseNames[u] == "SPIEN") {
        EXPECT_TRUE(f.fuseSafety[u] == 1 || d == 8) << d;
      }
      if (f.fuseNames[u] == "RSTDISBL") {
        EXPECT_TRUE(f.fuseSafety[u] == -1 || d == 8) << d;
      }
    }
  }
}

// ---- instruction codes of the layouts that differ -------------------------------------------

struct InstructionCase {
  int description;
  int fuseCount;
  Bytes4 lockWrite;
  bool lockRead;
  Bytes3 lockReadCode;
  Bytes4 lowWrite;
  Bytes4 highWrite;
  bool high;
  bool ext;
  int bootLockCount;
};

void PrintTo(const InstructionCase& c, std::ostream* os) { *os << "description " << c.description; }

class FuseLockInstructions : public ::testing::TestWithParam<InstructionCase> {};

TEST_P(FuseLockInstructions, MatchTheChip) {
  const InstructionCase& c = GetParam();
  const FuseLockInfo& f = FuseLockDescription(c.description);
  EXPECT_EQ(f.fuseCount, c.fuseCount);
  EXPECT_EQ(f.lockWrite.code, c.lockWrite);
  EXPECT_EQ(f.lockReadPresent, c.lockRead);
  if (c.lockRead) {
    EXPECT_EQ(f.lockReadCode, c.lockReadCode);
  }
  if (c.fuseCount > 0) {
    EXPECT_EQ(f.lowWrite.code, c.lowWrite);
  }
  EXPECT_EQ(f.highPresent, c.high);
  if (c.high) {
    EXPECT_EQ(f.highWrite.code, c.highWrite);
    EXPECT_EQ(f.highReadCode, (Bytes3{0x58, 0x08, 0x00}));
  }
  EXPECT_EQ(f.extPresent, c.ext);
  if (c.ext) {
    EXPECT_EQ(f.extReadCode, (Bytes3{0x50, 0x08, 0x00}));
  }
  EXPECT_EQ(f.bootLockCount, c.bootLockCount);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, FuseLockInstructions,
    ::testing::Values(
        // ATtiny13/13A: no extended byte, no boot-lock bits
        InstructionCase{0, 13, {0xAC, 0xFF, 0xFF, 0xFF}, true, {0x58, 0x00, 0x00}, {0xAC, 0xA0, 0xFF, 0xFF}, {0xAC, 0xA8, 0xFF, 0xFF}, true, false, 0},
        // ATtiny24 family: third byte 00 throughout
        InstructionCase{2, 17, {0xAC, 0xFF, 0x00, 0xFF}, true, {0x58, 0x00, 0x00}, {0xAC, 0xA0, 0x00, 0xFF}, {0xAC, 0xA8, 0x00, 0xFF}, true, true, 4},
        // ATtiny441/841: lock FF, fuses 00
        InstructionCase{3, 24, {0xAC, 0xFF, 0xFF, 0xFF}, true, {0x58, 0x00, 0x00}, {0xAC, 0xA0, 0x00, 0xFF}, {0xAC, 0xA8, 0x00, 0xFF}, true, true, 4},
        // ATtiny25/45/85: lock write AC E0
        InstructionCase{6, 17, {0xAC, 0xE0, 0xFF, 0xFF}, true, {0x58, 0x00, 0x00}, {0xAC, 0xA0, 0xFF, 0xFF}, {0xAC, 0xA8, 0xFF, 0xFF}, true, true, 4},
        // AT86RF401: lock write only, nothing to read
        InstructionCase{7, 0, {0xAC, 0xE0, 0x00, 0x00}, false, {}, {}, {}, false, false, 0},
        // ATtiny26: no extended byte, no boot-lock bits
        InstructionCase{8, 13, {0xAC, 0xFF, 0xFF, 0xFF}, true, {0x58, 0x00, 0x00}, {0xAC, 0xA0, 0xFF, 0xFF}, {0xAC, 0xA8, 0xFF, 0xFF}, true, false, 0},
        // ATmega48: high write AC A8 00 FF
        InstructionCase{10, 17, {0xAC, 0xFF, 0xFF, 0xFF}, true, {0x58, 0x00, 0x00}, {0xAC, 0xA0, 0xFF, 0xFF}, {0xAC, 0xA8, 0x00, 0xFF}, true, true, 4},
        // ATmega8/8A: two fuse bytes, boot-lock bits
        InstructionCase{12, 16, {0xAC, 0xFF, 0xFF, 0xFF}, true, {0x58, 0x00, 0x00}, {0xAC, 0xA0, 0xFF, 0xFF}, {0xAC, 0xA8, 0xFF, 0xFF}, true, false, 4},
        // AT89S2051/4051 and AT89S51/52: a lock byte only
        InstructionCase{23, 0, {0xAC, 0xE7, 0x00, 0x00}, true, {0x24, 0xFF, 0xFF}, {}, {}, false, false, 0},
        InstructionCase{24, 0, {0xAC, 0xE0, 0x00, 0x00}, true, {0x24, 0x00, 0x00}, {}, {}, false, false, 0},
        // ATmega88/168 family: high write AC A8 00 FF
        InstructionCase{25, 19, {0xAC, 0xFF, 0xFF, 0xFF}, true, {0x58, 0x00, 0x00}, {0xAC, 0xA0, 0xFF, 0xFF}, {0xAC, 0xA8, 0x00, 0xFF}, true, true, 4},
        // AT89S8253: one fuse byte of four bits
        InstructionCase{28, 4, {0xAC, 0xE7, 0xFF, 0xFF}, true, {0x24, 0xFF, 0xFF}, {0xAC, 0x1F, 0xFF, 0xFF}, {}, false, false, 0},
        // ATmega640 .. ATmega256xRFR2: AC E0 00 FF lock, 00 in every fuse write
        InstructionCase{35, 19, {0xAC, 0xE0, 0x00, 0xFF}, true, {0x58, 0x00, 0x00}, {0xAC, 0xA0, 0x00, 0xFF}, {0xAC, 0xA8, 0x00, 0xFF}, true, true, 4},
        // the U2 layout
        InstructionCase{39, 20, {0xAC, 0xFF, 0xFF, 0xFF}, true, {0x58, 0x00, 0x00}, {0xAC, 0xA0, 0xFF, 0xFF}, {0xAC, 0xA8, 0xFF, 0xFF}, true, true, 4}));

// ---- single chips ----------------------------------------------------------------------------

TEST(FuseLockTable, AtTiny13HasThirteenBitsOverTwoBytes) {
  const FuseLockInfo& f = FuseLockDescription(Device(FindDeviceByName("ATtiny13/13A")).fuseTableIndex);
  ASSERT_EQ(f.fuseCount, 13);
  EXPECT_EQ(f.fuseNames[8], "RSTDISBL");
  EXPECT_EQ(f.fuseNames[12], "SPMEN");
  for (int i = 8; i <= 12; ++i) {
    EXPECT_EQ(f.highReadPos[static_cast<std::size_t>(i)], i - 8);
    EXPECT_EQ(f.lowReadPos[static_cast<std::size_t>(i)], -1);
  }
  EXPECT_FALSE(f.extPresent);
  EXPECT_EQ(f.bootLockCount, 0);

  // CKSEL0 and SPIEN programmed, everything else unprogrammed.
  const LockFuseState state = Programmed({0, 7});
  EXPECT_EQ(FuseFrame(f, f.lowWrite, state), (Bytes4{0xAC, 0xA0, 0xFF, 0x7E}));
  EXPECT_EQ(FuseFrame(f, f.highWrite, state), (Bytes4{0xAC, 0xA8, 0xFF, 0xFF}));
  // RSTDISBL programmed clears bit 0 of the high byte, bits 5..7 stay as in the code.
  EXPECT_EQ(FuseFrame(f, f.highWrite, Programmed({8})), (Bytes4{0xAC, 0xA8, 0xFF, 0xFE}));
}

TEST(FuseLockTable, AtMega8LockFrames) {
  const FuseLockInfo& f = FuseLockDescription(Device(kDefaultDeviceIndex).fuseTableIndex);
  LockFuseState state;
  state.lockMode = 1;
  EXPECT_EQ(AvrLockFrame(f, state), (Bytes4{0xAC, 0xFF, 0xFF, 0xFE}));
  state.lockMode = 2;
  EXPECT_EQ(AvrLockFrame(f, state), (Bytes4{0xAC, 0xFF, 0xFF, 0xFC}));
  state.lockMode = 0;
  state.bootLock[2] = 1;  // BLB11
  EXPECT_EQ(AvrLockFrame(f, state), (Bytes4{0xAC, 0xFF, 0xFF, 0xEF}));
}

TEST(FuseLockTable, At89S8253BitsSitInTheSecondByte) {
  const FuseLockInfo& f = FuseLockDescription(Device(FindDeviceByName("AT89S8253")).fuseTableIndex);
  ASSERT_EQ(f.fuseCount, 4);
  EXPECT_EQ(f.fuseNames[0], "SerialPrgEn");
  EXPECT_EQ(f.fuseNames[1], "x2 Clock En");
  EXPECT_EQ(f.fuseNames[2], "UsrRowPrgEn");
  EXPECT_EQ(f.fuseNames[3], "Extern Clock En");
  EXPECT_EQ(FlaggedBits(f, 1), std::vector<int>{0});
  EXPECT_TRUE(FlaggedBits(f, -1).empty());
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(f.lowWrite.pos[static_cast<std::size_t>(i)].byte, 1);
    EXPECT_EQ(f.lowWrite.pos[static_cast<std::size_t>(i)].bit, i);
    EXPECT_EQ(f.lowReadPos[static_cast<std::size_t>(i)], i);
  }
  EXPECT_EQ(f.lowWrite.pos[4].byte, -1);
  EXPECT_TRUE(f.lowReadPresent);
  EXPECT_EQ(f.lowReadCode, (Bytes3{0x21, 0xFF, 0xFF}));
  // LB3, LB2, LB1 at bits 2, 1, 0 of the second byte.
  const int expected[3][2] = {{1, 2}, {1, 1}, {1, 0}};
  for (int e = 0; e < 3; ++e) {
    EXPECT_EQ(f.lockWrite.pos[static_cast<std::size_t>(e)].byte, expected[e][0]);
    EXPECT_EQ(f.lockWrite.pos[static_cast<std::size_t>(e)].bit, expected[e][1]);
  }
  EXPECT_EQ(At89S8253LockFrame(f, 2), (Bytes4{0xAC, 0xE4, 0xFF, 0xFF}));
  EXPECT_EQ(At89S8253LockFrame(f, 0), (Bytes4{0xAC, 0xE7, 0xFF, 0xFF}));
  // SerialPrgEn and x2 Clock En programmed: bits 0 and 1 of the second byte cleared.
  EXPECT_EQ(FuseFrame(f, f.lowWrite, Programmed({0, 1})), (Bytes4{0xAC, 0x1C, 0xFF, 0xFF}));
}

TEST(FuseLockTable, At86Rf401LocksInTheSecondByteAndReadsNothing) {
  const FuseLockInfo& f = FuseLockDescription(Device(FindDeviceByName("AT86RF401")).fuseTableIndex);
  EXPECT_EQ(f.fuseCount, 0);
  EXPECT_FALSE(f.lockReadPresent);
  EXPECT_FALSE(f.lowReadPresent);
  EXPECT_FALSE(f.highPresent);
  EXPECT_EQ(f.lockWrite.pos[0].byte, 1);
  EXPECT_EQ(f.lockWrite.pos[0].bit, 1);
  EXPECT_EQ(f.lockWrite.pos[1].byte, 1);
  EXPECT_EQ(f.lockWrite.pos[1].bit, 2);
  LockFuseState state;
  state.lockMode = 2;
  EXPECT_EQ(AvrLockFrame(f, state), (Bytes4{0xAC, 0xE0, 0x00, 0x00}));
  state.lockMode = 0;
  EXPECT_EQ(AvrLockFrame(f, state), (Bytes4{0xAC, 0xE6, 0x00, 0x00}));
}

TEST(FuseLockTable, OtherAt89SChipsHaveNoFuseBits) {
  for (std::string_view name : {"AT89S2051", "AT89S4051", "AT89S51", "AT89S52"}) {
    const FuseLockInfo& f = FuseLockDescription(Device(FindDeviceByName(name)).fuseTableIndex);
    EXPECT_EQ(f.fuseCount, 0) << name;
    EXPECT_FALSE(f.lowReadPresent) << name;
    EXPECT_TRUE(f.lockReadPresent) << name;
  }
}

struct EmptyPlacesCase {
  int description;
  std::vector<int> places;
};

TEST(FuseLockTable, EmptyPlacesAreExactlyTheChipsGaps) {
  const std::vector<EmptyPlacesCase> cases = {
      {3, {5}}, {4, {2, 3, 19}}, {5, {5}}, {19, {16}}, {31, {19}}, {38, {19}},
  };
  for (int d = 0; d < kFuseDescriptionCount; ++d) {
    std::vector<int> found;
    const FuseLockInfo& f = FuseLockDescription(d);
    for (int i = 0; i < 32; ++i) {
      if (f.fuseNames[static_cast<std::size_t>(i)] == kEmptyFuseName) found.push_back(i);
    }
    std::vector<int> expected;
    for (const EmptyPlacesCase& c : cases) {
      if (c.description == d) expected = c.places;
    }
    EXPECT_EQ(found, expected) << "description " << d;
  }
}

TEST(FuseLockTable, OutOfRangeIndexHasNothing) {
  for (int index : {-1, kFuseDescriptionCount, 1000}) {
    const FuseLockInfo& f = FuseLockDescription(index);
    EXPECT_EQ(f.fuseCount, 0);
    EXPECT_FALSE(f.lockReadPresent);
    EXPECT_FALSE(f.lowReadPresent);
    EXPECT_FALSE(f.highPresent);
    EXPECT_FALSE(f.extPresent);
    for (std::size_t i = 0; i < 32; ++i) {
      EXPECT_EQ(f.lowReadPos[i], -1);
      EXPECT_EQ(f.extReadPos[i], -1);
      EXPECT_EQ(f.lockWrite.pos[i].byte, -1);
      EXPECT_EQ(f.highWrite.pos[i].byte, -1);
    }
    EXPECT_EQ(f.bootLockPos, (std::array<int, 4>{-1, -1, -1, -1}));
  }
}

// ---- the USB chips that share rows -----------------------------------------------------------

TEST(FuseLockTable, UsbU4LayoutForcesNineBitsLessJtagen) {
  const FuseLockInfo& f = FuseLockDescription(kUsbU4FuseDescription);
  // CKSEL0, SUT1, CKDIV8, BOOTSZ0, BOOTSZ1, SPIEN, BODLEVEL2, HWBE; JTAGEN (14) carries no rule
  // because the same bit is RSTDISBL on the U2 chips.
  EXPECT_EQ(FlaggedBits(f, 1), (std::vector<int>{0, 5, 7, 9, 10, 13, 18, 19}));
  EXPECT_TRUE(FlaggedBits(f, -1).empty());
  EXPECT_EQ(f.fuseNames[14], "JTAGEN");
  EXPECT_EQ(f.fuseSafety[14], 0);

  for (std::uint8_t bit14 : {std::uint8_t{0}, std::uint8_t{1}}) {
    LockFuseState state;
    state.fuse[14] = bit14;
    ForceSafeValues(f, state);
    EXPECT_EQ(state.fuse[14], bit14);
    EXPECT_TRUE(state.valid);
    for (int i : {0, 5, 7, 9, 10, 13, 18, 19}) EXPECT_EQ(state.fuse[static_cast<std::size_t>(i)], 1) << i;
    for (int i : {1, 2, 3, 4, 6, 8, 11, 12, 15, 16, 17}) EXPECT_EQ(state.fuse[static_cast<std::size_t>(i)], 0) << i;
  }
}

TEST(FuseLockTable, UsbU2Layout) {
  const FuseLockInfo& f = FuseLockDescription(kUsbU2FuseDescription);
  const std::array<std::string_view, 20> names = {
      "CKSEL0",  "CKSEL1",  "CKSEL2",  "CKSEL3", "SUT0",  "SUT1",     "CKOUT",     "CKDIV8",    "BOOTRST",   "BOOTSZ0",
      "BOOTSZ1", "EESAVE", "WDTON",   "SPIEN",  "RSTDISBL", "DWEN", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "HWBE"};
  ASSERT_EQ(f.fuseCount, 20);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(f.fuseNames[i], names[i]) << i;
  EXPECT_EQ(FlaggedBits(f, 1), std::vector<int>{13});
  EXPECT_EQ(FlaggedBits(f, -1), std::vector<int>{14});
  EXPECT_EQ(f.extWrite.code, (Bytes4{0xAC, 0xA4, 0xFF, 0xFF}));
  EXPECT_EQ(f.extReadPos[19], 3);  // HWBE: bit 3 of the extended byte

  LockFuseState state = Programmed({14});
  ForceSafeValues(f, state);
  EXPECT_EQ(state.fuse[13], 1);
  EXPECT_EQ(state.fuse[14], 0);
}

struct DescriptionChoice {
  std::string_view row;
  bool hasSignature;
  Bytes3 signature;
  int expected;
};

void PrintTo(const DescriptionChoice& c, std::ostream* os) { *os << c.row; }

class FuseDescriptionChoice : public ::testing::TestWithParam<DescriptionChoice> {};

TEST_P(FuseDescriptionChoice, FollowsTheChipActuallyAttached) {
  const DescriptionChoice& c = GetParam();
  const int row = FindDeviceByName(c.row);
  ASSERT_GE(row, 0);
  EXPECT_EQ(FuseDescriptionIndex(row, c.hasSignature ? &c.signature : nullptr), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FuseDescriptionChoice,
    ::testing::Values(DescriptionChoice{"ATmega16U2/16U4", false, {}, 15},
                      DescriptionChoice{"ATmega16U2/16U4", true, {0x1E, 0x94, 0x89}, 39},
                      DescriptionChoice{"ATmega16U2/16U4", true, {0x1E, 0x94, 0x88}, 15},
                      DescriptionChoice{"ATmega16U2/16U4", true, {0xFF, 0xFF, 0xFF}, 15},
                      DescriptionChoice{"ATmega16U2/16U4", true, {0x1E, 0x95, 0x8A}, 39},
                      DescriptionChoice{"ATmega32U2/32U4", false, {}, 15},
                      DescriptionChoice{"ATmega32U2/32U4", true, {0x1E, 0x95, 0x8A}, 39},
                      DescriptionChoice{"ATmega32U2/32U4", true, {0x1E, 0x95, 0x87}, 15},
                      DescriptionChoice{"ATmega8U2", false, {}, 39},
                      DescriptionChoice{"ATmega8U2", true, {0x1E, 0x93, 0x89}, 39},
                      // any other row keeps its own description whatever was read
                      DescriptionChoice{"ATmega8/8A", true, {0x1E, 0x94, 0x89}, 12},
                      DescriptionChoice{"ATmega16/16A", false, {}, 13},
                      DescriptionChoice{"AT90USB82", true, {0x1E, 0x93, 0x82}, 37}));

TEST(FuseLockTable, DescriptionChoiceOutsideTheCatalogue) {
  EXPECT_EQ(FuseDescriptionIndex(-1, nullptr), -1);
  EXPECT_EQ(FuseDescriptionIndex(kDeviceCount, nullptr), -1);
}

TEST(FuseLockTable, NoSharedUsbRowEverForcesBitFourteenProgrammed) {
  // Whatever the signature, the description a U2/U4 row ends up with must not program bit 14,
  // which on the U2 disables the reset pin.
  const std::vector<Bytes3> signatures = {{0x1E, 0x94, 0x89}, {0x1E, 0x94, 0x88}, {0x1E, 0x95, 0x8A},
                                          {0x1E, 0x95, 0x87}, {0x00, 0x01, 0x02}};
  for (std::string_view name : {"ATmega8U2", "ATmega16U2/16U4", "ATmega32U2/32U4"}) {
    const int row = FindDeviceByName(name);
    std::vector<int> descriptions = {FuseDescriptionIndex(row, nullptr)};
    for (const Bytes3& s : signatures) descriptions.push_back(FuseDescriptionIndex(row, &s));
    for (int d : descriptions) {
      LockFuseState state;
      ForceSafeValues(FuseLockDescription(d), state);
      EXPECT_EQ(state.fuse[14], 0) << name << " description " << d;
    }
  }
}

// ---- the safety check ------------------------------------------------------------------------

struct SafetyCase {
  const char* what;
  int description;
  std::vector<int> programmed;
  std::vector<std::pair<int, bool>> bits;
  bool externalClock;
};

void PrintTo(const SafetyCase& c, std::ostream* os) { *os << c.what; }

class FuseSafetyCheck : public ::testing::TestWithParam<SafetyCase> {};

TEST_P(FuseSafetyCheck, FindsTheOffendingBits) {
  const SafetyCase& c = GetParam();
  LockFuseState state;
  for (int i : c.programmed) state.fuse[static_cast<std::size_t>(i)] = 1;
  const FuseSafetyFinding finding = CheckFuseSafety(FuseLockDescription(c.description), state, -1);
  EXPECT_EQ(finding.bits, c.bits);
  EXPECT_EQ(finding.externalClock, c.externalClock);
  EXPECT_EQ(finding.Any(), !c.bits.empty() || c.externalClock);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FuseSafetyCheck,
    ::testing::Values(
        SafetyCase{"ATtiny13 safe", 0, {7}, {}, false},
        SafetyCase{"ATtiny13 SPIEN off, RSTDISBL on", 0, {8}, {{7, true}, {8, false}}, false},
        // the first four names of ATtiny13 are CKSEL0, CKSEL1, SUT0, SUT1: never the clock line
        SafetyCase{"ATtiny13 first four programmed", 0, {0, 1, 2, 3, 7}, {}, false},
        SafetyCase{"ATmega8 all CKSEL programmed", 12, {0, 1, 2, 3, 13}, {}, true},
        SafetyCase{"ATmega8 three CKSEL programmed", 12, {0, 1, 2, 13}, {}, false},
        SafetyCase{"ATmega8 CKSEL and RSTDISBL", 12, {0, 1, 2, 3, 13, 15}, {{15, false}}, true},
        SafetyCase{"ATtiny26 has no rules", 8, {12}, {}, false},
        SafetyCase{"U4 all unprogrammed", 15, {},
                   {{0, true}, {5, true}, {7, true}, {9, true}, {10, true}, {13, true}, {18, true}, {19, true}}, false},
        SafetyCase{"U2 RSTDISBL", 39, {14}, {{13, true}, {14, false}}, false},
        SafetyCase{"AT89S8253 serial programming off", 28, {}, {{0, true}}, false},
        SafetyCase{"AT89S51 nothing", 24, {}, {}, false}));

TEST(FuseSafety, ForceSafeValuesSetsValidFromTheLockRead) {
  LockFuseState state;
  ForceSafeValues(FuseLockDescription(7), state);  // AT86RF401: no lock read
  EXPECT_FALSE(state.valid);
  state.valid = false;
  ForceSafeValues(FuseLockDescription(0), state);
  EXPECT_TRUE(state.valid);
  EXPECT_EQ(state.fuse[7], 1);  // SPIEN
  EXPECT_EQ(state.fuse[8], 0);  // RSTDISBL
  // The forced state passes its own check.
  EXPECT_TRUE(CheckFuseSafety(FuseLockDescription(0), state, -1).bits.empty());
}

// ---- the words -------------------------------------------------------------------------------

TEST(FuseSafetyWarning, EnglishTextInOrder) {
  const FuseLockInfo& f = FuseLockDescription(12);  // ATmega8/8A
  FuseSafetyFinding finding;
  finding.bits = {{15, false}, {13, true}};  // deliberately out of order
  finding.externalClock = true;
  EXPECT_EQ(FuseSafetyWarningText(f, finding, Language::English),
            "Warning: some of fuse bits you are going to program can make this device not programmable by "
            "serial programmer:"
            "\n  -  SPIEN should be programmed"
            "\n  -  RSTDISBL should be unprogrammed"
            "\nCKSELx: The clock selection fuses settings will allow the device to operate only with external "
            "clock source. Crystal resonator will not work."
            "\nContinue?");
}

TEST(FuseSafetyWarning, ClockLineAloneAndNothing) {
  const FuseLockInfo& f = FuseLockDescription(12);
  FuseSafetyFinding finding;
  EXPECT_EQ(FuseSafetyWarningText(f, finding, Language::English), "");
  finding.externalClock = true;
  const std::string text = FuseSafetyWarningText(f, finding, Language::English);
  EXPECT_EQ(text, std::string(GetMessageText(MessageId::kFuseWarningNotSerialProgrammable, Language::English)) +
                      std::string(GetMessageText(MessageId::kFuseWarningExternalClockOnly, Language::English)) +
                      std::string(GetMessageText(MessageId::kFuseWarningContinue, Language::English)));
}

TEST(FuseSafetyWarning, RussianTextCarriesTheBitNames) {
  const FuseLockInfo& f = FuseLockDescription(0);
  const FuseSafetyFinding finding = CheckFuseSafety(f, Programmed({8}), -1);
  const std::string text = FuseSafetyWarningText(f, finding, Language::Russian);
  const std::string head(GetMessageText(MessageId::kFuseWarningNotSerialProgrammable, Language::Russian));
  const std::string tail(GetMessageText(MessageId::kFuseWarningContinue, Language::Russian));
  ASSERT_FALSE(head.empty());
  EXPECT_EQ(text.rfind(head, 0), 0u);
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(text, head + FormatMessage(MessageId::kFuseWarningShouldBeProgrammed, Language::Russian, "SPIEN") +
                      FormatMessage(MessageId::kFuseWarningShouldBeUnprogrammed, Language::Russian, "RSTDISBL") +
                      tail);
  EXPECT_EQ(text.find("should"), std::string::npos);
}

TEST(LockModeCaptions, AvrAndAt89S) {
  const char* avr[4] = {"No", "LB1: Write protect", "LB1+LB2: R&&W protect", "LB1+LB2+LB3 (89S only)"};
  const char* at89s[4] = {"No locking", "LB1", "LB1+LB2", "LB1+LB2+LB3"};
  const MessageId avrIds[4] = {MessageId::kNo, MessageId::kLockModeWriteProtect, MessageId::kLockModeReadWriteProtect,
                               MessageId::kLockModeLb1Lb2Lb3For89SOnly};
  for (int mode = 0; mode < 4; ++mode) {
    EXPECT_EQ(LockModeCaption(mode, true, Language::English), avr[mode]);
    EXPECT_EQ(LockModeCaption(mode, false, Language::English), at89s[mode]);
    EXPECT_EQ(LockModeCaption(mode, true, Language::Russian), GetMessageText(avrIds[mode], Language::Russian));
  }
  EXPECT_EQ(LockModeCaption(2, true, Language::Russian), "LB1+LB2: Защита от Ч&&З");
  EXPECT_EQ(LockModeCaption(-1, true, Language::English), "");
  EXPECT_EQ(LockModeCaption(4, false, Language::English), "");
}

}  // namespace
}  // namespace vantor
