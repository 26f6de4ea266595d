// Block transfers as the host drives them: paged Flash through the page buffer with Write Page,
// the extended address of the 256 KB parts, byte-wise Flash, EEPROM, and the AT89S classes.
#include <numeric>

#include "SimChipFixture.h"

namespace tamko::sim::test {
namespace {

const Bytes kAck = B({'\r'});

Bytes Head(const Bytes& bytes, std::size_t n) { return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n)); }

Bytes Pattern(std::size_t n, int seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(seed)) & 0xFF);
  return b;
}

class SimMemory : public SimChip {
 protected:
  // Paged programming as the host does it: the counter reset, then per page four quarter
  // blocks, Load Extended Address and Write Page with the word address; erased pages skipped.
  void ProgramPages(const Bytes& image, std::size_t pageBytes) {
    ASSERT_EQ(port.Exchange(B({':', 0, 0}), 1), kAck);
    for (std::size_t a = 0; a < image.size(); a += pageBytes) {
      Bytes page(pageBytes, 0xFF);
      std::copy_n(image.begin() + static_cast<long>(a), std::min(pageBytes, image.size() - a), page.begin());
      if (std::all_of(page.begin(), page.end(), [](std::uint8_t v) { return v == 0xFF; })) continue;
      const std::size_t quarter = pageBytes / 4;
      for (std::size_t q = 0; q < 4; ++q) {
        Bytes block = B({'{', static_cast<int>(quarter)});
        block.insert(block.end(), page.begin() + static_cast<long>(q * quarter),
                     page.begin() + static_cast<long>((q + 1) * quarter));
        ASSERT_EQ(port.Exchange(block, 1), kAck) << "page " << a;
      }
      ASSERT_TRUE(Write(0x4D, 0x00, static_cast<int>(a >> 17), 0x00));
      ASSERT_TRUE(Write(0x4C, static_cast<int>((a >> 9) & 0xFF), static_cast<int>((a >> 1) & 0xFF), 0x00));
    }
  }

  // Reading as the host does it: from the counter (0 after the connection), blocks of `block`
  // bytes, each after Load Extended Address with a >> 17 unless `extended` is off.
  Bytes ReadBlocks(std::uint8_t command, std::size_t n, std::size_t block = 64, bool extended = true) {
    Bytes out;
    for (std::size_t a = 0; a < n; a += block) {
      const std::size_t m = std::min(block, n - a);
      if (extended) {
        EXPECT_TRUE(Write(0x4D, 0x00, static_cast<int>(a >> 17), 0x00));
      }
      const Bytes got = port.Exchange(B({command, static_cast<int>(m)}), m);
      EXPECT_EQ(got.size(), m) << "block at " << a;
      out.insert(out.end(), got.begin(), got.end());
    }
    return out;
  }

  void Reconnect() {
    port.Close();
    const vantor::DeviceInfo& d = vantor::Device(board->board.DeviceIndex());
    ASSERT_TRUE(port.Open(board->path, 19200));
    ASSERT_TRUE(ConnectAt19200(port, d.boardDeviceCode, d.IsAvr()));
  }
};

TEST_F(SimMemory, PagedFlashWithSkippedPagesReadsBack) {
  Connect("ATmega8/8A");
  Bytes image = Pattern(64 * 5 + 20, 3);
  std::fill(image.begin() + 64, image.begin() + 128, 0xFF);  // page 1 erased: skipped, counter behind
  ProgramPages(image, 64);
  Bytes expected(8192, 0xFF);
  std::copy(image.begin(), image.end(), expected.begin());
  EXPECT_EQ(Chip().flash, expected);
  Reconnect();
  const Bytes read = ReadBlocks('}', 512);
  EXPECT_EQ(Hex(read), Hex(Head(expected, 512)));
}

// Flash bits go from 1 to 0 only; a second write of the same page without an erase ANDs.
TEST_F(SimMemory, FlashWritesOnlyClearBits) {
  Connect("ATtiny13/13A");
  ProgramPages(Bytes(32, 0xF0), 32);
  ProgramPages(Bytes(32, 0x3C), 32);
  EXPECT_EQ(Chip().flash[0], 0x30);
  EXPECT_EQ(Chip().flash[31], 0x30);
  EXPECT_EQ(Chip().flash[32], 0xFF);
  ASSERT_TRUE(Write(0xAC, 0x80, 0x04, 0x00));
  ProgramPages(Bytes(32, 0x3C), 32);
  EXPECT_EQ(Chip().flash[0], 0x3C);
}

// The 256 KB parts: word addresses above 64 K words come from the extended address; the board's
// counter supplies only bits 1..16 of the word address.
TEST_F(SimMemory, ExtendedAddressOfThe256KParts) {
  Connect("ATmega2560/2561");
  Bytes image(0x40000, 0xFF);
  const Bytes low = Pattern(256, 1);
  const Bytes high = Pattern(256, 2);
  const Bytes top = Pattern(256, 9);
  std::copy(low.begin(), low.end(), image.begin() + 0x100);
  std::copy(high.begin(), high.end(), image.begin() + 0x20000);
  std::copy(top.begin(), top.end(), image.begin() + 0x3FF00);
  ProgramPages(image, 256);
  EXPECT_EQ(Chip().flash, image);

  Reconnect();
  const Bytes read = ReadBlocks('}', 0x40000, 128);
  ASSERT_EQ(read.size(), image.size());
  EXPECT_TRUE(read == image) << "first difference at "
                             << (std::mismatch(read.begin(), read.end(), image.begin()).first - read.begin());

  // Without Load Extended Address the counter wraps into the low half at 0x20000.
  Reconnect();
  const Bytes lowHalf = ReadBlocks('}', 0x20000, 255, false);
  ASSERT_EQ(lowHalf.size(), 0x20000u);
  const Bytes wrapped = port.Exchange(B({'}', 0x80}), 0x80);
  EXPECT_EQ(Hex(wrapped), Hex(Head(image, 0x80)));
}

TEST_F(SimMemory, ByteWiseFlashOfAt86rf401) {
  Connect("AT86RF401");
  ASSERT_EQ(port.Exchange(B({'W', 220}), 1), kAck);
  const Bytes image = Pattern(100, 5);
  for (std::size_t a = 0; a < image.size(); a += 64) {
    const std::size_t m = std::min<std::size_t>(64, image.size() - a);
    Bytes block = B({'{', static_cast<int>(m)});
    block.insert(block.end(), image.begin() + static_cast<long>(a), image.begin() + static_cast<long>(a + m));
    ASSERT_EQ(port.Exchange(block, 1), kAck);
  }
  EXPECT_EQ(Hex(Head(Chip().flash, 101)),
            Hex([&] { Bytes e = image; e.push_back(0xFF); return e; }()));
  EXPECT_EQ(board->board.Status().timingCode, 220);
  Reconnect();
  EXPECT_EQ(Hex(ReadBlocks('}', 100)), Hex(image));
}

TEST_F(SimMemory, EepromBlocksFromTheCounter) {
  Connect("ATmega8/8A");
  const Bytes image = Pattern(64 + 10, 11);
  for (std::size_t a = 0; a < image.size(); a += 64) {
    const std::size_t m = std::min<std::size_t>(64, image.size() - a);
    Bytes block = B({'>', static_cast<int>(m)});
    block.insert(block.end(), image.begin() + static_cast<long>(a), image.begin() + static_cast<long>(a + m));
    ASSERT_EQ(port.Exchange(block, 1), kAck);
  }
  EXPECT_EQ(board->board.Status().addressCounter, 74u);
  // EEPROM bytes are replaced, not ANDed.
  EXPECT_EQ(Hex(Head(Chip().eeprom, 74)), Hex(image));
  Reconnect();
  EXPECT_EQ(Hex(ReadBlocks('<', 74)), Hex(image));
  ASSERT_EQ(port.Exchange(B({':', 0, 0}), 1), kAck);
  ASSERT_EQ(port.Exchange(B({'>', 2, 0x00, 0xFF}), 1), kAck);
  EXPECT_EQ(Chip().eeprom[0], 0x00);
  EXPECT_EQ(Chip().eeprom[1], 0xFF);
}

TEST_F(SimMemory, At89SByteInstructions) {
  Connect("AT89S52");
  const Bytes image = Pattern(300, 4);  // crosses into the second address byte
  for (std::size_t i = 0; i < image.size(); ++i) {
    ASSERT_TRUE(Write(0x40, static_cast<int>(i >> 8), static_cast<int>(i & 0xFF), image[i]));
  }
  Bytes read;
  for (std::size_t i = 0; i < image.size(); ++i) {
    read.push_back(static_cast<std::uint8_t>(Read(0x20, static_cast<int>(i >> 8), static_cast<int>(i & 0xFF))));
  }
  EXPECT_EQ(Hex(read), Hex(image));
  EXPECT_EQ(Read(0x20, 0x01, 0x2C), 0xFF);  // 300: not written
}

TEST_F(SimMemory, At89S8253BlocksUseByteAddresses) {
  Connect("AT89S8253");
  const Bytes flash = Pattern(130, 6);
  const Bytes eeprom = Pattern(70, 8);
  for (std::size_t a = 0; a < flash.size(); a += 64) {
    const std::size_t m = std::min<std::size_t>(64, flash.size() - a);
    Bytes block = B({'{', static_cast<int>(m)});
    block.insert(block.end(), flash.begin() + static_cast<long>(a), flash.begin() + static_cast<long>(a + m));
    ASSERT_EQ(port.Exchange(block, 1), kAck);
  }
  EXPECT_EQ(Hex(Head(Chip().flash, 130)), Hex(flash));
  Reconnect();
  EXPECT_EQ(Hex(ReadBlocks('}', 130)), Hex(flash));
  Reconnect();
  for (std::size_t a = 0; a < eeprom.size(); a += 64) {
    const std::size_t m = std::min<std::size_t>(64, eeprom.size() - a);
    Bytes block = B({'>', static_cast<int>(m)});
    block.insert(block.end(), eeprom.begin() + static_cast<long>(a), eeprom.begin() + static_cast<long>(a + m));
    ASSERT_EQ(port.Exchange(block, 1), kAck);
  }
  Reconnect();
  EXPECT_EQ(Hex(ReadBlocks('<', 70)), Hex(eeprom));
}

TEST_F(SimMemory, CounterResetAndBlockEdges) {
  Connect("ATmega8/8A");
  board->board.SetFlash(Pattern(600, 1));
  EXPECT_EQ(port.Exchange(B({'}', 0}), 1, 50).size(), 0u);  // nothing asked, nothing sent
  const Bytes first = port.Exchange(B({'}', 255}), 255);
  const Bytes second = port.Exchange(B({'}', 255}), 255);
  EXPECT_EQ(board->board.Status().addressCounter, 510u);
  Bytes joined = first;
  joined.insert(joined.end(), second.begin(), second.end());
  EXPECT_EQ(Hex(joined), Hex(Head(Chip().flash, 510)));
  ASSERT_EQ(port.Exchange(B({':', 0, 0}), 1), kAck);
  EXPECT_EQ(board->board.Status().addressCounter, 0u);
  EXPECT_EQ(Hex(port.Exchange(B({'}', 2}), 2)), Hex(Head(first, 2)));
  // An empty write block is acknowledged and writes nothing.
  EXPECT_EQ(port.Exchange(B({'{', 0}), 1), kAck);
}

}  // namespace
}  // namespace tamko::sim::test
