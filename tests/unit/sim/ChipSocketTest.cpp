// The target socket: a chip taken out answers nothing, a chip put in comes fresh from the reel,
// and a board whose socket has a Flash cell that no longer programs.
#include <optional>

#include "SimChipFixture.h"

namespace tamko::sim::test {
namespace {

const Bytes kAck = B({'\r'});

Bytes Pattern(std::size_t n, int seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 5 + static_cast<std::size_t>(seed)) % 0xF0);
  return b;
}

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t n) {
  if (from + n > bytes.size()) return {};
  return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + n));
}

class SimSocket : public SimChip {
 protected:
  const vantor::DeviceInfo& Row() const { return vantor::Device(board->board.DeviceIndex()); }
  int SignatureOpcode() const { return Row().IsAvr() ? 0x30 : 0x28; }

  // Writes `bytes` to Flash from byte address `a` as the host does: the counter, one block, and
  // on a paged part Write Page for the page at `a` (`bytes` is then that whole page).
  void ProgramFlash(std::size_t a, const Bytes& bytes) {
    ASSERT_EQ(port.Exchange(B({':', static_cast<int>(a >> 8), static_cast<int>(a & 0xFF)}), 1), kAck);
    Bytes block = B({'{', static_cast<int>(bytes.size())});
    block.insert(block.end(), bytes.begin(), bytes.end());
    ASSERT_EQ(port.Exchange(block, 1), kAck);
    if (Row().IsAvr() && Row().FlashPageBytes() != 0) {
      ASSERT_EQ(static_cast<int>(bytes.size()), Row().FlashPageBytes());
      ASSERT_TRUE(Write(0x4C, static_cast<int>((a >> 9) & 0xFF), static_cast<int>((a >> 1) & 0xFF), 0x00));
    }
  }

  // Flash from byte address `a`, read back over the line.
  Bytes ReadFlash(std::size_t a, std::size_t n) {
    EXPECT_EQ(port.Exchange(B({':', static_cast<int>(a >> 8), static_cast<int>(a & 0xFF)}), 1), kAck);
    return port.Exchange(B({'}', static_cast<int>(n)}), n);
  }

  bool EnableProgramming() { return Write(0xAC, 0x53, 0x00, 0x00); }
};

// The same writes and reads with the chip in and with the socket empty: an empty socket answers
// FF to everything and keeps nothing, while the board acknowledges as usual.
TEST_F(SimSocket, EmptySocketAnswersFFAndKeepsNoWrite) {
  const struct {
    const char* device;
    std::size_t address;  // a page boundary on the paged parts
    const char* signature;
    bool lowFuse;  // the part has a low fuse byte to write
  } rows[] = {
      {"ATmega8/8A", 0x40, "1E 93 07", true},  // paged AVR
      {"AT86RF401", 0x21, "1E 91 81", false},  // AVR written byte by byte
      {"AT89S52", 0x105, "1E 52 06", false},   // byte-addressed AT89S
  };
  for (const auto& row : rows) {
    for (const bool present : {true, false}) {
      SCOPED_TRACE(std::string(row.device) + (present ? " with its chip" : " without a chip"));
      BoardConfig config;
      config.device = row.device;
      config.chipPresent = present;
      Connect(config);
      EXPECT_EQ(board->board.ChipPresent(), present);
      EXPECT_EQ(board->board.Status().programmingMode, present);
      EXPECT_EQ(Hex(Signature(SignatureOpcode())), present ? row.signature : "FF FF FF");

      const Bytes data = Pattern(64, 3);
      ProgramFlash(row.address, data);
      EXPECT_EQ(Hex(ReadFlash(row.address, data.size())), Hex(present ? data : Bytes(64, 0xFF)));
      if (row.lowFuse) {
        ASSERT_TRUE(Write(0xAC, 0xA0, 0xFF, 0x00));
        EXPECT_EQ(Read(0x50, 0x00, 0x00), present ? 0x00 : 0xFF);
      }
      // Nothing to inspect or preload without a chip.
      board->board.SetFlash(Bytes(16, 0x00));
      EXPECT_EQ(Chip().flash.empty(), !present);
      port.Close();
    }
  }
}

// Out and in again while the host stays connected, as a production station polls for the next
// part: the new chip sits in the reset the board drives and listens after Programming Enable.
TEST_F(SimSocket, ChipOutAndANewOneInWhileConnected) {
  Connect("ATmega8/8A");
  board->board.SetFlash(Bytes(100, 0x12));
  board->board.SetEeprom(Bytes(10, 0x34));
  board->board.SetFuses(0x00, 0x00, 0x00);
  board->board.SetLockByte(0xFC);
  ASSERT_EQ(Hex(Signature()), "00 01 02");  // the old chip, locked

  board->board.RemoveChip();
  EXPECT_FALSE(board->board.ChipPresent());
  EXPECT_FALSE(board->board.Status().programmingMode);
  EXPECT_EQ(Hex(Signature()), "FF FF FF");
  EXPECT_TRUE(EnableProgramming());  // acknowledged by the board, taken by nobody
  EXPECT_EQ(Hex(Signature()), "FF FF FF");

  board->board.InsertChip();
  EXPECT_TRUE(board->board.ChipPresent());
  EXPECT_FALSE(board->board.Status().programmingMode);
  EXPECT_EQ(Hex(Signature()), "FF FF FF");  // in reset, not yet enabled
  ASSERT_TRUE(EnableProgramming());
  EXPECT_TRUE(board->board.Status().programmingMode);
  EXPECT_EQ(Hex(Signature()), "1E 93 07");
  EXPECT_EQ(Hex(ReadFlash(0, 4)), "FF FF FF FF");

  // A board that let the target go before the chip went in: Programming Enable alone is not
  // enough, the reset has to come first.
  ASSERT_EQ(port.Exchange(B({'U'}), 1), kAck);
  board->board.RemoveChip();
  board->board.InsertChip();
  ASSERT_TRUE(EnableProgramming());
  EXPECT_EQ(Hex(Signature()), "FF FF FF");
  ASSERT_EQ(port.Exchange(B({'L'}), 1), kAck);
  ASSERT_TRUE(EnableProgramming());
  EXPECT_EQ(Hex(Signature()), "1E 93 07");
}

// Whatever the old chip held, the new one is erased, at the part's default fuses, unlocked, and
// answers the signature the board is configured for.
TEST_F(SimSocket, InsertedChipIsFresh) {
  using Sig = std::array<std::uint8_t, 3>;
  const struct {
    const char* device;
    std::optional<Sig> signature;
    bool locked;
    const char* before;  // the first chip's signature
    const char* after;   // the new chip's
  } cases[] = {
      {"ATmega8/8A", std::nullopt, false, "1E 93 07", "1E 93 07"},
      {"ATmega8/8A", std::nullopt, true, "00 01 02", "1E 93 07"},
      {"ATmega328P", std::nullopt, false, "1E 95 0F", "1E 95 0F"},  // the row's second chip
      {"ATmega8/8A", Sig{0x1E, 0x99, 0x42}, false, "1E 99 42", "1E 99 42"},
      {"AT89S52", std::nullopt, false, "1E 52 06", "1E 52 06"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " after " + c.before);
    BoardConfig config;
    config.device = c.device;
    config.signature = c.signature;
    config.locked = c.locked;
    Connect(config);
    EXPECT_EQ(Hex(Signature(SignatureOpcode())), c.before);
    const ChipMemory factory = Chip();
    const std::size_t flashBytes = static_cast<std::size_t>(Row().flashSize);
    const std::size_t eepromBytes = static_cast<std::size_t>(Row().eepromSize);
    board->board.SetFlash(Bytes(flashBytes, 0x00));
    board->board.SetEeprom(Bytes(eepromBytes, 0x00));
    board->board.SetFuses(0x00, 0x00, 0x00);
    board->board.SetLockByte(0xF8);

    board->board.RemoveChip();
    board->board.InsertChip();
    ASSERT_TRUE(EnableProgramming());
    EXPECT_EQ(Hex(Signature(SignatureOpcode())), c.after);
    const ChipMemory m = Chip();
    EXPECT_EQ(m.flash, Bytes(flashBytes, 0xFF));
    EXPECT_EQ(m.eeprom, Bytes(eepromBytes, 0xFF));
    EXPECT_EQ(m.lockByte, 0xFF);
    EXPECT_EQ(Hex(B({m.fuseLow, m.fuseHigh, m.fuseExt})), Hex(B({factory.fuseLow, factory.fuseHigh, factory.fuseExt})));
    EXPECT_EQ(Hex(ReadFlash(0, 8)), Hex(Bytes(8, 0xFF)));
    port.Close();
  }
}

TEST_F(SimSocket, NewChipHasTheDefaultFusesOfItsPart) {
  Connect("ATmega8/8A");
  board->board.SetFuses(0x00, 0x00, 0x00);
  board->board.InsertChip();  // in place of the one there
  ASSERT_TRUE(EnableProgramming());
  EXPECT_EQ(Read(0x50, 0x00, 0x00), 0xE1);
  EXPECT_EQ(Read(0x58, 0x08, 0x00), 0xD9);
}

// The stuck cell keeps 0xFF while the board acknowledges the write and the rest of the block
// programs; reading back shows the one difference. Every chip put in this board has it.
TEST_F(SimSocket, StuckFlashByteKeepsFFWhileTheRestPrograms) {
  const struct {
    const char* device;
    std::size_t address;  // where the 64 bytes go
    long stuck;
  } cases[] = {
      {"ATmega8/8A", 0x40, 0x47},   // in a page, through the page buffer and Write Page
      {"ATmega8/8A", 0x40, 0x40},   // the page's first byte
      {"AT86RF401", 0x20, 0x5F},    // byte writes of an AVR without pages, the block's last byte
      {"AT89S52", 0x100, 0x105},    // byte-addressed AT89S writes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " stuck at " + std::to_string(c.stuck));
    BoardConfig config;
    config.device = c.device;
    config.stuckFlashByte = c.stuck;
    Connect(config);
    const Bytes data = Pattern(64, 7);
    Bytes expected = data;
    expected[static_cast<std::size_t>(c.stuck) - c.address] = 0xFF;

    for (int chip = 0; chip < 2; ++chip) {
      SCOPED_TRACE(chip == 0 ? "first chip" : "a chip put in later");
      ProgramFlash(c.address, data);
      EXPECT_EQ(Hex(Slice(Chip().flash, c.address, 64)), Hex(expected));
      EXPECT_EQ(Hex(ReadFlash(c.address, 64)), Hex(expected));
      EXPECT_EQ(Hex(Slice(Chip().flash, c.address + 64, 4)), "FF FF FF FF");  // nothing beyond
      board->board.RemoveChip();
      board->board.InsertChip();
      ASSERT_TRUE(EnableProgramming());
    }
    // Preloaded contents do not hold there either.
    board->board.SetFlash(Bytes(c.address + 64, 0x00));
    EXPECT_EQ(Chip().flash[static_cast<std::size_t>(c.stuck)], 0xFF);
    EXPECT_EQ(Chip().flash[static_cast<std::size_t>(c.stuck) - 1], 0x00);
    port.Close();
  }
}

}  // namespace
}  // namespace tamko::sim::test
