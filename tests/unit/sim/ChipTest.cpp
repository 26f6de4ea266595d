// The target chip behind the board: signature, programming mode, erase, lock and fuse bytes,
// calibration bytes.
#include <array>
#include <optional>

#include "SimChipFixture.h"

namespace tamko::sim::test {
namespace {

TEST_F(SimChip, SignaturesOfTheRowsAndTheirSecondChips) {
  const struct {
    const char* device;
    int opcode;
    int base;  // added to the index in the last instruction byte
    const char* expected;
  } cases[] = {
      {"ATmega8/8A", 0x30, 0, "1E 93 07"},
      {"ATtiny13/13A", 0x30, 0, "1E 90 07"},
      {"ATmega328", 0x30, 0, "1E 95 14"},
      {"ATmega328P", 0x30, 0, "1E 95 0F"},  // the row's second chip answers with altSignature
      {"ATmega2561", 0x30, 0, "1E 98 02"},
      {"AT89S51", 0x28, 0, "1E 51 06"},
      {"AT89S2051", 0x28, 0, "1E 23 FF"},
      {"AT89S8253", 0x28, 0x30, "1E 73 FF"},
      {"AT89S8253", 0x28, 0, "FF FF FF"},  // its signature sits at 30h..32h only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " base " + std::to_string(c.base));
    Connect(c.device);
    EXPECT_EQ(Hex(Signature(c.opcode, c.base)), c.expected);
    port.Close();
  }
}

// A given signature is what the chip answers, whatever the bytes (00 00 00 too); without one the
// chip answers the row's first or, asked to, its second.
TEST_F(SimChip, SignatureGivenOrTheRows) {
  using Sig = std::array<std::uint8_t, 3>;
  const struct {
    const char* device;
    std::optional<Sig> signature;
    bool alt;
    const char* expected;
  } cases[] = {
      {"ATmega8/8A", std::nullopt, false, "1E 93 07"},
      {"ATmega8/8A", Sig{0x1E, 0x99, 0x42}, false, "1E 99 42"},
      {"ATmega8/8A", Sig{0x00, 0x00, 0x00}, false, "00 00 00"},
      {"ATmega48A/48PA", std::nullopt, true, "1E 92 0A"},
      {"ATmega48A/48PA", Sig{0x00, 0x00, 0x00}, true, "00 00 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " expecting " + c.expected);
    BoardConfig config;
    config.device = c.device;
    config.signature = c.signature;
    config.altSignature = c.alt;
    Connect(config);
    EXPECT_EQ(Hex(Signature()), c.expected);
    port.Close();
  }
}

// Only a chip held in reset that has taken Programming Enable listens; releasing the target
// ends programming mode.
TEST_F(SimChip, InstructionsNeedProgrammingMode) {
  StartedBoard b(BoardConfig{});
  HostPort p(b.path, 19200);
  const Bytes ack = B({'\r'});
  EXPECT_EQ(Hex(p.Exchange(B({'5', 0x30, 0, 0}), 1)), "FF");      // not in reset, no enable
  EXPECT_EQ(p.Exchange(B({'4', 0xAC, 0x53, 0, 0}), 1), ack);       // enable without reset: ignored
  EXPECT_EQ(Hex(p.Exchange(B({'5', 0x30, 0, 0}), 1)), "FF");
  EXPECT_FALSE(b.board.Status().programmingMode);
  EXPECT_EQ(p.Exchange(B({'L'}), 1), ack);
  EXPECT_EQ(Hex(p.Exchange(B({'5', 0x30, 0, 0}), 1)), "FF");      // in reset, no enable yet
  EXPECT_EQ(p.Exchange(B({'4', 0xAC, 0x53, 0, 0}), 1), ack);
  EXPECT_TRUE(b.board.Status().programmingMode);
  EXPECT_EQ(Hex(p.Exchange(B({'5', 0x30, 0, 0}), 1)), "1E");
  EXPECT_EQ(p.Exchange(B({'-'}), 1), ack);
  EXPECT_FALSE(b.board.Status().programmingMode);
  EXPECT_EQ(p.Exchange(B({'4', 0xAC, 0x80, 0x04, 0x00}), 1), ack);  // erase while released: nothing
  EXPECT_EQ(Hex(p.Exchange(B({'5', 0x30, 0, 0}), 1)), "FF");
}

TEST_F(SimChip, ChipEraseClearsFlashEepromAndLocks) {
  BoardConfig config;
  config.locked = true;
  Connect(config);
  board->board.SetFlash(Bytes(100, 0x12));
  board->board.SetEeprom(Bytes(10, 0x34));
  EXPECT_EQ(Hex(Signature()), "00 01 02");  // a locked chip
  EXPECT_EQ(Read(0x20, 0, 0), 0xFF);        // and its Flash does not read back
  ASSERT_TRUE(Write(0xAC, 0x80, 0x04, 0x00));
  EXPECT_EQ(Hex(Signature()), "1E 93 07");
  const ChipMemory m = Chip();
  EXPECT_EQ(m.flash, Bytes(8192, 0xFF));
  EXPECT_EQ(m.eeprom, Bytes(512, 0xFF));
  EXPECT_EQ(m.lockByte, 0xFF);
  EXPECT_EQ(m.fuseLow, 0xE1);  // fuses are not erased
  EXPECT_EQ(m.fuseHigh, 0xD9);
}

TEST_F(SimChip, EesaveKeepsTheEepromThroughAnErase) {
  Connect("ATmega8/8A");
  board->board.SetEeprom(Bytes(4, 0x5A));
  ASSERT_TRUE(Write(0xAC, 0xA8, 0xFF, 0xD1));  // high fuse with EESAVE (bit 3) programmed
  ASSERT_TRUE(Write(0xAC, 0x80, 0x04, 0x00));
  const Bytes eeprom = Chip().eeprom;
  EXPECT_EQ(Hex(Bytes(eeprom.begin(), eeprom.begin() + 5)), "5A 5A 5A 5A FF");
  ASSERT_TRUE(Write(0xAC, 0xA8, 0xFF, 0xD9));
  ASSERT_TRUE(Write(0xAC, 0x80, 0x04, 0x00));
  EXPECT_EQ(Chip().eeprom[0], 0xFF);
}

TEST_F(SimChip, At89SEraseCommandAndPrepare) {
  Connect("AT89S52");
  board->board.SetFlash(Bytes(16, 0x00));
  ASSERT_TRUE(Write(0xAC, 0xE1, 0x00, 0xFF));  // LB1
  EXPECT_EQ(port.Exchange(B({'3', 0xAC, 0x04, 0x00, 0x00}), 1), B({'\r'}));
  EXPECT_EQ(Chip().flash[0], 0xFF);
  EXPECT_EQ(Chip().lockByte, 0xFF);
}

TEST_F(SimChip, DefaultFusesAreThePartsFactoryValues) {
  const struct {
    const char* device;
    int low, high, ext;
  } cases[] = {
      {"ATmega8/8A", 0xE1, 0xD9, 0xFF},
      {"ATtiny13/13A", 0x6A, 0xFF, 0xFF},
      {"ATmega328P", 0x62, 0xD9, 0xFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    Connect(c.device);
    EXPECT_EQ(Read(0x50, 0x00, 0x00), c.low);
    EXPECT_EQ(Read(0x58, 0x08, 0x00), c.high);
    EXPECT_EQ(Read(0x50, 0x08, 0x00), c.ext);
    EXPECT_EQ(Read(0x58, 0x00, 0x00), 0xFF);
    port.Close();
  }
}

// Write frames as the lock and fuse operations build them, and what the chip then answers to
// the read instructions of its description.
TEST_F(SimChip, LockAndFuseFrames) {
  struct Frame {
    std::array<int, 4> write;
    std::array<int, 3> read;
    int expected;
  };
  const struct {
    const char* device;
    std::vector<Frame> frames;
  } cases[] = {
      {"ATtiny13/13A",
       {{{0xAC, 0xA0, 0xFF, 0x7E}, {0x50, 0x00, 0x00}, 0x7E},
        {{0xAC, 0xA8, 0xFF, 0xFF}, {0x58, 0x08, 0x00}, 0xFF},
        {{0xAC, 0xA8, 0xFF, 0x1E}, {0x58, 0x08, 0x00}, 0xFE},   // bits 5..7 are not fuses: read 1
        {{0xAC, 0xA4, 0xFF, 0x00}, {0x50, 0x08, 0x00}, 0xFF}}},  // no extended byte
      {"ATmega8/8A",
       {{{0xAC, 0xA0, 0xFF, 0xE4}, {0x50, 0x00, 0x00}, 0xE4},
        {{0xAC, 0xFF, 0xFF, 0xEF}, {0x58, 0x00, 0x00}, 0xEF},   // BLB11
        {{0xAC, 0xFF, 0xFF, 0xFE}, {0x58, 0x00, 0x00}, 0xEE},   // + LB1
        {{0xAC, 0xFF, 0xFF, 0xFF}, {0x58, 0x00, 0x00}, 0xEE}}},  // lock bits only go 1 -> 0
      {"ATmega2560/2561",
       {{{0xAC, 0xA4, 0x00, 0xFD}, {0x50, 0x08, 0x00}, 0xFD},
        {{0xAC, 0xA4, 0x00, 0x00}, {0x50, 0x08, 0x00}, 0xF8},   // three extended bits
        {{0xAC, 0xE0, 0x00, 0xFC}, {0x58, 0x00, 0x00}, 0xFC}}},
      {"AT89S8253",
       {{{0xAC, 0x1E, 0xFF, 0xFF}, {0x21, 0xFF, 0xFF}, 0xFE},   // fuse 0 programmed
        {{0xAC, 0x10, 0xFF, 0xFF}, {0x21, 0xFF, 0xFF}, 0xF0},
        {{0xAC, 0xE6, 0xFF, 0xFF}, {0x24, 0xFF, 0xFF}, 0xFE},   // mode 1: LB1
        {{0xAC, 0xE4, 0xFF, 0xFF}, {0x24, 0xFF, 0xFF}, 0xFC}}},  // mode 2: LB1 + LB2
      {"AT89S2051",
       {{{0xAC, 0xE7, 0x00, 0xFF}, {0x24, 0xFF, 0xFF}, 0xFF},
        {{0xAC, 0xE6, 0x00, 0xFF}, {0x24, 0xFF, 0xFF}, 0xFE},   // step 1: LB1
        {{0xAC, 0xE5, 0x00, 0xFF}, {0x24, 0xFF, 0xFF}, 0xFC},   // step 2: LB2
        {{0xAC, 0xE4, 0x00, 0xFF}, {0x24, 0xFF, 0xFF}, 0xF8}}},  // step 3: LB3
      {"AT89S51",
       {{{0xAC, 0xE0, 0x00, 0xFF}, {0x24, 0x00, 0x00}, 0x00},   // mode bits 00: no protection
        {{0xAC, 0xE1, 0x00, 0xFF}, {0x24, 0x00, 0x00}, 0x04},   // 01: LB1 at bit 2, 1 = programmed
        {{0xAC, 0xE2, 0x00, 0xFF}, {0x24, 0x00, 0x00}, 0x0C},   // 10: LB2 at bit 3
        {{0xAC, 0xE3, 0x00, 0xFF}, {0x24, 0x00, 0x00}, 0x1C}}},  // 11: LB3 at bit 4
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    Connect(c.device);
    for (const Frame& f : c.frames) {
      SCOPED_TRACE(Hex(B({f.write[0], f.write[1], f.write[2], f.write[3]})));
      ASSERT_TRUE(Write(f.write[0], f.write[1], f.write[2], f.write[3]));
      EXPECT_EQ(Read(f.read[0], f.read[1], f.read[2]), f.expected);
    }
    port.Close();
  }
}

TEST_F(SimChip, At86rf401LockBitsSitInTheSecondByte) {
  Connect("AT86RF401");
  ASSERT_TRUE(Write(0xAC, 0xE4, 0x00, 0x00));  // bit 1 clear: LB1; bit 2 set: LB2 stays
  EXPECT_EQ(Chip().lockByte & 0x03, 0x02);
  EXPECT_EQ(Read(0x58, 0x00, 0x00), 0xFF);  // the part has no lock read instruction
  ASSERT_TRUE(Write(0xAC, 0xE0, 0x00, 0x00));
  EXPECT_EQ(Chip().lockByte & 0x03, 0x00);
}

TEST_F(SimChip, LockModesProtectWritesThenReads) {
  Connect("ATmega8/8A");
  board->board.SetFlash(B({0x11, 0x22}));
  board->board.SetEeprom(B({0x33}));
  ASSERT_TRUE(Write(0xAC, 0xFF, 0xFF, 0xFE));  // mode 1: write protect
  EXPECT_EQ(Read(0x20, 0, 0), 0x11);
  EXPECT_EQ(Read(0xA0, 0, 0), 0x33);
  ASSERT_TRUE(Write(0xC0, 0, 0, 0x00));
  ASSERT_TRUE(Write(0x40, 0, 0, 0x00));
  ASSERT_TRUE(Write(0x4C, 0, 0, 0x00));
  EXPECT_EQ(Chip().eeprom[0], 0x33);
  EXPECT_EQ(Chip().flash[0], 0x11);
  EXPECT_EQ(Hex(Signature()), "00 01 02");
  ASSERT_TRUE(Write(0xAC, 0xFF, 0xFF, 0xFC));  // mode 2: read protect as well
  EXPECT_EQ(Read(0x20, 0, 0), 0xFF);
  EXPECT_EQ(Read(0x28, 0, 0), 0xFF);
  EXPECT_EQ(Read(0xA0, 0, 0), 0xFF);
}

TEST_F(SimChip, CalibrationBytes) {
  for (const char* device : {"ATmega8/8A", "ATtiny13/13A", "ATmega328P", "AT86RF401"}) {
    SCOPED_TRACE(device);
    Connect(device);
    const int count = vantor::Device(board->board.DeviceIndex()).calibrationCount;
    Bytes values;
    for (int i = 0; i < count; ++i) values.push_back(static_cast<std::uint8_t>(Read(0x38, 0x00, i)));
    for (int i = 0; i < count; ++i) {
      EXPECT_NE(values[static_cast<std::size_t>(i)], 0xFF);
      for (int j = 0; j < i; ++j) EXPECT_NE(values[static_cast<std::size_t>(i)], values[static_cast<std::size_t>(j)]);
    }
    EXPECT_EQ(Read(0x38, 0x00, count), 0xFF);  // beyond the part's bytes
    EXPECT_EQ(Chip().calibration, values);
    port.Close();
  }
}

TEST_F(SimChip, SettersReachTheChip) {
  Connect("ATmega8/8A");
  board->board.SetFuses(0x12, 0x34, 0x56);
  EXPECT_EQ(Read(0x50, 0x00, 0x00), 0x12);
  EXPECT_EQ(Read(0x58, 0x08, 0x00), 0x34);
  board->board.SetLockByte(0xFC);
  EXPECT_EQ(Read(0x58, 0x00, 0x00), 0xFC);
  EXPECT_EQ(Hex(Signature()), "00 01 02");
}

}  // namespace
}  // namespace tamko::sim::test
