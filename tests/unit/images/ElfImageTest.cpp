// The ELF reader against avr-gcc's output (tests/fixtures, remade by scripts/make-fixtures.sh):
// the Flash and EEPROM images are the bytes avr-objcopy -O binary takes out of the same files,
// fuse and lock bytes are reported, and damaged or foreign files are refused with a reason.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/images/ElfImage.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

namespace vantor {
namespace {

using test::Fixture;
using test::HaveTool;
using test::ReadBytes;

using Bytes = std::vector<std::uint8_t>;

struct FixtureCase {
  const char* name;
  const char* elf;
  const char* flashBin;      // avr-objcopy's Flash output, which starts at the lowest address:
  std::size_t flashAddress;  // this one
  const char* eepromBin;     // nullptr: no EEPROM contents
  const char* fuseBin;       // nullptr: no .fuse section
  const char* lockBin;
  // Added to "avr-objcopy -O binary -R .eeprom -R .fuse -R .lock" for the Flash: a signature
  // section to leave out too, a gap to fill with 0xFF rather than 0. (Not for the others:
  // --gap-fill also pads up to an empty .data section in RAM.)
  const char* moreFlashOptions;
};

void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.name; }

const FixtureCase kFixtures[] = {
    {"Mega2560InitialisedData", "mega2560.elf", "mega2560.bin", 0, nullptr, nullptr, nullptr, ""},
    {"Mega8Eeprom", "mega8.elf", "mega8.bin", 0, "mega8-eep.bin", nullptr, nullptr, ""},
    {"Fuses328", "fuses328.elf", "fuses328-flash.bin", 0, "fuses328-eeprom.bin", "fuses328-fuse.bin",
     "fuses328-lock.bin", " -R .signature --gap-fill 0xff"},
    {"Boot2560LinkedAt3E000", "boot2560.elf", "boot2560-flash.bin", 0x3E000, nullptr, nullptr, nullptr, ""},
};

// Our Flash image from address 0 against avr-objcopy's, which starts where the program does.
void ExpectFlash(const ElfImage& image, const Bytes& objcopy, std::size_t address) {
  ASSERT_EQ(image.flash.size(), address + objcopy.size());
  EXPECT_TRUE(std::all_of(image.flash.begin(), image.flash.begin() + static_cast<std::ptrdiff_t>(address),
                          [](std::uint8_t b) { return b == 0xFF; }));
  EXPECT_TRUE(std::equal(objcopy.begin(), objcopy.end(), image.flash.begin() + static_cast<std::ptrdiff_t>(address)));
}

void ExpectSameImage(const ElfImage& a, const ElfImage& b) {
  EXPECT_EQ(a.error, b.error);
  EXPECT_EQ(a.flash, b.flash);
  EXPECT_EQ(a.eeprom, b.eeprom);
  ASSERT_EQ(a.fuse.has_value(), b.fuse.has_value());
  if (a.fuse) {
    EXPECT_EQ(a.fuse->address, b.fuse->address);
    EXPECT_EQ(a.fuse->bytes, b.fuse->bytes);
  }
  ASSERT_EQ(a.lock.has_value(), b.lock.has_value());
  if (a.lock) {
    EXPECT_EQ(a.lock->address, b.lock->address);
    EXPECT_EQ(a.lock->bytes, b.lock->bytes);
  }
}

class ElfFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(ElfFixture, GivesTheBytesOfObjcopyBinary) {
  const FixtureCase& c = GetParam();
  const ElfImage image = ReadElfImage(Fixture(c.elf));
  ASSERT_TRUE(image.ok()) << image.errorText;
  EXPECT_TRUE(image.errorText.empty());
  ExpectFlash(image, ReadBytes(Fixture(c.flashBin)), c.flashAddress);
  EXPECT_EQ(image.eeprom, c.eepromBin != nullptr ? ReadBytes(Fixture(c.eepromBin)) : Bytes{});
  ASSERT_EQ(image.fuse.has_value(), c.fuseBin != nullptr);
  if (image.fuse) {
    EXPECT_EQ(image.fuse->address, kElfFuseAddress);
    EXPECT_EQ(image.fuse->bytes, ReadBytes(Fixture(c.fuseBin)));
  }
  ASSERT_EQ(image.lock.has_value(), c.lockBin != nullptr);
  if (image.lock) {
    EXPECT_EQ(image.lock->address, kElfLockAddress);
    EXPECT_EQ(image.lock->bytes, ReadBytes(Fixture(c.lockBin)));
  }
}

// The file read from memory gives what the file read from its path gives.
TEST_P(ElfFixture, BytesInMemoryReadAsTheFile) {
  const Bytes file = ReadBytes(Fixture(GetParam().elf));
  ExpectSameImage(ReadElfImage(file), ReadElfImage(Fixture(GetParam().elf)));
}

// The fixtures' avr-objcopy output made again now, with the commands a person would type.
TEST_P(ElfFixture, MatchesObjcopyRunNow) {
  if (!HaveTool("avr-objcopy")) GTEST_SKIP() << "avr-objcopy is not installed";
  const FixtureCase& c = GetParam();
  test::TempDir dir;
  const std::string elf = Fixture(c.elf);
  const std::string flash = dir.File("flash.bin");
  const std::string eeprom = dir.File("eeprom.bin");
  ASSERT_EQ(std::system(("avr-objcopy -O binary -R .eeprom -R .fuse -R .lock" + std::string(c.moreFlashOptions) +
                         " " + elf + " " + flash)
                            .c_str()),
            0);
  ASSERT_EQ(std::system(("avr-objcopy -O binary -j .eeprom --change-section-lma .eeprom=0 " + elf + " " + eeprom +
                         " 2>/dev/null")
                            .c_str()),
            0);
  const ElfImage image = ReadElfImage(elf);
  ASSERT_TRUE(image.ok()) << image.errorText;
  ExpectFlash(image, ReadBytes(flash), c.flashAddress);
  EXPECT_EQ(image.eeprom, ReadBytes(eeprom));
}

INSTANTIATE_TEST_SUITE_P(Elf, ElfFixture, ::testing::ValuesIn(kFixtures),
                         [](const auto& tp) { return std::string(tp.param.name); });

// What the fixtures are there for, so that a fixture made wrongly cannot pass unnoticed.
TEST(ElfFixtureContents, AreWhatTheirSourcesSay) {
  // mega2560.c: `uint16_t counter = 0x1234;` is the last initialised datum, after the code.
  const ElfImage mega2560 = ReadElfImage(Fixture("mega2560.elf"));
  ASSERT_GT(mega2560.flash.size(), 0x10000u);
  EXPECT_EQ(mega2560.flash[mega2560.flash.size() - 2], 0x34);
  EXPECT_EQ(mega2560.flash.back(), 0x12);
  // fuses328.c: the routine at 0x7000 leaves a gap of 0xFF after the program; the table of
  // initialised data (0x1111 ... 0x4444) is in the Flash; the EEPROM begins 5A 01 02 03.
  const ElfImage fuses = ReadElfImage(Fixture("fuses328.elf"));
  ASSERT_GT(fuses.flash.size(), 0x7000u);
  EXPECT_EQ(fuses.flash[0x6FFF], 0xFF);
  const Bytes table = {0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44};
  EXPECT_NE(std::search(fuses.flash.begin(), fuses.flash.end(), table.begin(), table.end()), fuses.flash.end());
  EXPECT_EQ(fuses.eeprom, (Bytes{0x5A, 0x01, 0x02, 0x03, 0xA5, 0xFF}));
  ASSERT_TRUE(fuses.fuse.has_value());
  EXPECT_EQ(fuses.fuse->bytes.size(), 3u);  // low, high, extended
  ASSERT_TRUE(fuses.lock.has_value());
  EXPECT_EQ(fuses.lock->bytes.size(), 1u);
}

// ---- damaged and foreign files ----------------------------------------------------------------

// Little helpers that change an AVR ELF file (32-bit, little-endian like this machine) in place.
Elf32_Ehdr Header(const Bytes& f) {
  Elf32_Ehdr h;
  std::memcpy(&h, f.data(), sizeof h);
  return h;
}

void SetHeader(Bytes& f, const Elf32_Ehdr& h) { std::memcpy(f.data(), &h, sizeof h); }

template <typename T>
T At(const Bytes& f, std::size_t offset) {
  T v;
  std::memcpy(&v, f.data() + offset, sizeof v);
  return v;
}

template <typename T>
void Put(Bytes& f, std::size_t offset, const T& v) {
  std::memcpy(f.data() + offset, &v, sizeof v);
}

std::size_t SectionHeaderOffset(const Bytes& f, const std::string& name) {
  const Elf32_Ehdr h = Header(f);
  const auto names = At<Elf32_Shdr>(f, h.e_shoff + h.e_shstrndx * h.e_shentsize);
  for (unsigned i = 0; i < h.e_shnum; ++i) {
    const std::size_t offset = h.e_shoff + i * h.e_shentsize;
    const auto sh = At<Elf32_Shdr>(f, offset);
    if (name == reinterpret_cast<const char*>(f.data() + names.sh_offset + sh.sh_name)) return offset;
  }
  ADD_FAILURE() << "no section " << name;
  return 0;
}

// The program header of the segment that holds section `name`.
std::size_t SegmentHeaderOffset(const Bytes& f, const std::string& name) {
  const Elf32_Ehdr h = Header(f);
  const auto sh = At<Elf32_Shdr>(f, SectionHeaderOffset(f, name));
  for (unsigned i = 0; i < h.e_phnum; ++i) {
    const std::size_t offset = h.e_phoff + i * h.e_phentsize;
    const auto ph = At<Elf32_Phdr>(f, offset);
    if (ph.p_type == PT_LOAD && sh.sh_offset >= ph.p_offset && sh.sh_offset < ph.p_offset + ph.p_filesz) return offset;
  }
  ADD_FAILURE() << "no segment holds " << name;
  return 0;
}

// Moves section `name` and the segment holding it to `address` (both its addresses).
void Move(Bytes& f, const std::string& name, std::uint32_t address) {
  const std::size_t s = SectionHeaderOffset(f, name);
  const std::size_t p = SegmentHeaderOffset(f, name);
  auto sh = At<Elf32_Shdr>(f, s);
  auto ph = At<Elf32_Phdr>(f, p);
  sh.sh_addr = address;
  ph.p_vaddr = ph.p_paddr = address;
  Put(f, s, sh);
  Put(f, p, ph);
}

struct DamageCase {
  const char* name;
  const char* fixture;
  std::function<void(Bytes&)> damage;
  ElfImageError error;
  const char* textHas;  // a word the error text must contain
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

std::vector<DamageCase> DamageCases() {
  using enum ElfImageError;
  return {
      {"Empty", "mega8.elf", [](Bytes& f) { f.clear(); }, kNotElf, "ELF"},
      {"MagicChanged", "mega8.elf", [](Bytes& f) { f[1] = 'e'; }, kNotElf, "ELF"},
      {"IntelHexText", "mega8.hex", [](Bytes&) {}, kNotElf, "ELF"},
      {"OnlyTheMagic", "mega8.elf", [](Bytes& f) { f.resize(4); }, kMalformed, ""},
      {"CutInTheHeader", "mega8.elf", [](Bytes& f) { f.resize(30); }, kMalformed, ""},
      {"CutBeforeTheSectionHeaders", "mega8.elf", [](Bytes& f) { f.resize(Header(f).e_shoff + 10); }, kMalformed,
       ""},
      {"OtherMachine", "mega8.elf",
       [](Bytes& f) {
         auto h = Header(f);
         h.e_machine = EM_ARM;
         SetHeader(f, h);
       },
       kNotAvr, "machine 40"},
      {"ObjectFile", "mega8.elf",
       [](Bytes& f) {
         auto h = Header(f);
         h.e_type = ET_REL;
         SetHeader(f, h);
       },
       kNotExecutable, "object file"},
      {"SectionPastTheEnd", "mega8.elf",
       [](Bytes& f) {
         const std::size_t s = SectionHeaderOffset(f, ".text");
         auto sh = At<Elf32_Shdr>(f, s);
         sh.sh_offset = static_cast<Elf32_Off>(f.size() - 4);
         Put(f, s, sh);
       },
       kMalformed, ".text"},
      {"FlashPast8MiB", "fuses328.elf", [](Bytes& f) { Move(f, ".bootloader", 0x7FFFFC); }, kOutOfRange,
       ".bootloader at 0x7ffffc"},
      {"FlashInRam", "fuses328.elf", [](Bytes& f) { Move(f, ".bootloader", kElfRamAddress + 0x100); }, kOutOfRange,
       ".bootloader at 0x800100"},
      {"EepromPast64KiB", "fuses328.elf", [](Bytes& f) { Move(f, ".eeprom", kElfEepromAddress + 0xFFFE); },
       kOutOfRange, ".eeprom at 0x81fffe"},
      {"EepromBelowItsSpace", "fuses328.elf", [](Bytes& f) { Move(f, ".eeprom", 0x100); }, kOutOfRange, ".eeprom"},
  };
}

class ElfDamaged : public ::testing::TestWithParam<DamageCase> {};

TEST_P(ElfDamaged, IsRefusedWithAReason) {
  const DamageCase& c = GetParam();
  Bytes file = ReadBytes(Fixture(c.fixture));
  ASSERT_FALSE(file.empty());
  c.damage(file);
  const ElfImage image = ReadElfImage(file);
  EXPECT_FALSE(image.ok());
  EXPECT_EQ(image.error, c.error) << image.errorText;
  EXPECT_FALSE(image.errorText.empty());
  EXPECT_NE(image.errorText.find(c.textHas), std::string::npos) << image.errorText;
  // Said in Russian as well: another text, in Cyrillic letters.
  const std::string& russian = image.ErrorText(Language::Russian);
  EXPECT_EQ(image.ErrorText(Language::English), image.errorText);
  EXPECT_NE(russian, image.errorText);
  EXPECT_NE(russian.find_first_of("\xD0\xD1"), std::string::npos) << russian;
  EXPECT_TRUE(image.flash.empty());
  EXPECT_TRUE(image.eeprom.empty());
  EXPECT_FALSE(image.fuse.has_value());

  // The same file read from its path.
  test::TempDir dir;
  const std::string path = dir.File("damaged.elf");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                               static_cast<std::streamsize>(file.size()));
  EXPECT_EQ(ReadElfImage(path).error, c.error);
}

INSTANTIATE_TEST_SUITE_P(Elf, ElfDamaged, ::testing::ValuesIn(DamageCases()),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST(ElfForeign, ThisTestProgramIsNoAvrProgram) {
  const ElfImage image = ReadElfImage(std::string("/proc/self/exe"));
  EXPECT_EQ(image.error, ElfImageError::kNotAvr) << image.errorText;
}

TEST(ElfForeign, MissingFileAndFolder) {
  test::TempDir dir;
  EXPECT_EQ(ReadElfImage(dir.File("missing.elf")).error, ElfImageError::kCannotRead);
  const ElfImage folder = ReadElfImage(dir.path().string());
  EXPECT_EQ(folder.error, ElfImageError::kCannotRead);
  EXPECT_NE(folder.errorText.find(dir.path().string()), std::string::npos) << folder.errorText;
}

TEST(ElfForeign, LooksLikeElf) {
  EXPECT_TRUE(LooksLikeElf(ReadBytes(Fixture("mega8.elf"))));
  EXPECT_FALSE(LooksLikeElf(ReadBytes(Fixture("mega8.hex"))));
  EXPECT_FALSE(LooksLikeElf(Bytes{0x7F, 'E', 'L'}));
  EXPECT_FALSE(LooksLikeElf(Bytes{}));
}

// Every cut of a file is refused: the section headers, at its end, are always lost.
TEST(ElfTruncated, EveryLengthIsRefused) {
  const Bytes whole = ReadBytes(Fixture("mega8.elf"));
  for (std::size_t length = 0; length < whole.size(); ++length) {
    const ElfImage image = ReadElfImage(std::span(whole.data(), length));
    ASSERT_FALSE(image.ok()) << "cut at " << length;
    ASSERT_TRUE(image.error == ElfImageError::kMalformed || image.error == ElfImageError::kNotElf)
        << "cut at " << length << ": " << image.errorText;
  }
}

// A file without section headers is read from its loadable segments, with the same result.
TEST(ElfWithoutSections, ReadFromItsSegments) {
  const Bytes whole = ReadBytes(Fixture("fuses328.elf"));
  Bytes stripped = whole;
  auto h = Header(stripped);
  h.e_shoff = 0;
  h.e_shnum = 0;
  h.e_shstrndx = SHN_UNDEF;
  SetHeader(stripped, h);
  const ElfImage fromSegments = ReadElfImage(stripped);
  ASSERT_TRUE(fromSegments.ok()) << fromSegments.errorText;
  ExpectSameImage(fromSegments, ReadElfImage(whole));
}

// Random damage never makes the reader crash or read out of bounds (run under the sanitizers),
// and whatever it accepts stays within the memories' sizes.
TEST(ElfRobustness, RandomlyDamagedFiles) {
  const Bytes whole = ReadBytes(Fixture("fuses328.elf"));
  // Mostly in the headers, where a change matters: the ELF and program headers at the start,
  // the section headers at the end.
  const std::size_t programHeadersEnd = Header(whole).e_phoff + Header(whole).e_phnum * sizeof(Elf32_Phdr);
  const std::size_t sectionHeaders = Header(whole).e_shoff;
  std::mt19937 random(83);
  int accepted = 0;
  for (int i = 0; i < 2000; ++i) {
    Bytes file = whole;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      std::size_t at;
      switch (random() % 3) {
        case 0: at = random() % programHeadersEnd; break;
        case 1: at = sectionHeaders + random() % (file.size() - sectionHeaders); break;
        default: at = random() % file.size(); break;
      }
      file[at] = static_cast<std::uint8_t>(random());
    }
    const ElfImage image = ReadElfImage(file);
    if (!image.ok()) {
      EXPECT_FALSE(image.errorText.empty());
      continue;
    }
    ++accepted;
    EXPECT_LE(image.flash.size(), kElfFlashLimit);
    EXPECT_LE(image.eeprom.size(), kElfEepromLimit);
  }
  // Changes in padding and unused fields leave a usable file: both outcomes were seen.
  EXPECT_GT(accepted, 0);
  EXPECT_LT(accepted, 2000);
}

}  // namespace
}  // namespace vantor
