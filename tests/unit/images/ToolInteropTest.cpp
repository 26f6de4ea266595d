// Our codecs against the real AVR toolchain: HEX and EEP files made by avr-gcc / avr-objcopy /
// srec_cat (tests/fixtures, remade by scripts/make-fixtures.sh) load to exactly the bytes that
// avr-objcopy -O binary gives, and the files we write read back identically in avr-objcopy and
// srec_cat. Also the command line's "image info" and "image convert".
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <ostream>
#include <string>
#include <vector>

#include "cli/ImageCommands.h"
#include "core/images/MemoryImage.h"
#include "core/images/ImageFiles.h"
#include "core/workspace/Workspace.h"
#include "support/Fixtures.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"

namespace vantor {
namespace {

using test::Fixture;
using test::HaveTool;
using test::ReadBytes;

using Bytes = std::vector<std::uint8_t>;

struct FixtureCase {
  const char* name;
  const char* hexFile;
  const char* binFile;
  bool eeprom;
  std::size_t atLeast;  // the fixture's point (e.g. data above 64 KiB)
};

void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.name; }

class ToolchainFixture : public ::testing::TestWithParam<FixtureCase> {
 protected:
  test::ScriptedHost host;
  Workspace workspace;
  Reporter reporter{host, Language::English, &workspace};
};

TEST_P(ToolchainFixture, LoadsToTheBytesOfObjcopyBinary) {
  const FixtureCase& c = GetParam();
  // EEPROM cases load into the workspace's EEPROM image and all others into flash, and the
  // comparison below reads that same image.
  MemoryImage& image = c.eeprom ? workspace.eeprom : workspace.flash;
  ASSERT_TRUE(workspace.LoadFile(reporter, image, Fixture(c.hexFile)));
  // Any message the host received counts as a failure, so a load that only warns still fails.
  EXPECT_TRUE(host.messages.empty());
  Bytes expected = ReadBytes(Fixture(c.binFile));
  // Guards the fixture itself: a mega2560 binary shorter than 0x10001 (65537) bytes would no
  // longer reach past 64 KiB, and the case would pass without touching the high addresses.
  ASSERT_GE(expected.size(), c.atLeast);
  // A flash image is expected to end on a whole 2-byte word padded with 0xFF, so a 5-byte binary
  // is compared as those 5 bytes plus FF. EEPROM is compared unpadded.
  if (!c.eeprom && expected.size() % 2 != 0) expected.push_back(0xFF);
  EXPECT_EQ(image.Bytes(), expected);
}

// The segment and linear variants of the mega2560 file share one binary, so both addressing styles
// must load to identical bytes.
INSTANTIATE_TEST_SUITE_P(
    Toolchain, ToolchainFixture,
    ::testing::Values(FixtureCase{"Mega2560SegmentRecords", "mega2560.hex", "mega2560.bin", false, 0x10001},
                      FixtureCase{"Mega2560LinearRecords", "mega2560-linear.hex", "mega2560.bin", false, 0x10001},
                      FixtureCase{"Mega8Flash", "mega8.hex", "mega8.bin", false, 2},
                      FixtureCase{"Mega8Eeprom", "mega8.eep", "mega8-eep.bin", true, 2}),
    [](const auto& tp) { return std::string(tp.param.name); });

// ---- our files in other tools ---------------------------------------------------------------

struct WriteCase {
  const char* name;
  bool eeprom;
  std::size_t length;       // random bytes of this length, or the fixture below when 0
  const char* fixtureBin;
  const char* extension;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

struct ReadBack {
  const char* tool;
  const char* command;  // %1 = our HEX file, %2 = the binary it writes
};

void PrintTo(const ReadBack& c, std::ostream* os) { *os << c.tool; }

// Combine runs every write case through every reading tool: five cases by two tools.
class ToolReadsOurHex : public ::testing::TestWithParam<std::tuple<WriteCase, ReadBack>> {
 protected:
  test::TempDir dir;
  test::ScriptedHost host;
  Workspace workspace;
  Reporter reporter{host, Language::English, &workspace};
};

TEST_P(ToolReadsOurHex, Identically) {
  const auto& [w, r] = GetParam();
  if (!HaveTool(r.tool)) GTEST_SKIP() << r.tool << " is not installed";
  MemoryImage& image = w.eeprom ? workspace.eeprom : workspace.flash;
  Bytes data;
  if (w.fixtureBin != nullptr) {
    data = ReadBytes(Fixture(w.fixtureBin));
  } else {
    // Seeding with the length makes each random case reproducible and gives each size its own
    // bytes. Only the low 8 bits of each 32-bit draw are kept.
    std::mt19937 random(static_cast<unsigned>(w.length));
    data.resize(w.length);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
  }
  image.Assign(data, kUnspecified);
  const std::string ours = dir.File(std::string("ours") + w.extension);
  const std::string back = dir.File("back.bin");
  ASSERT_TRUE(workspace.SaveFile(reporter, image, ours));

  std::string command = r.command;
  // Both placeholders must occur in the command, or find returns npos and replace throws
  // std::out_of_range.
  command.replace(command.find("%1"), 2, ours);
  command.replace(command.find("%2"), 2, back);
  // The tool's shell exit status must be 0, and a failure prints the full command that ran.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  // The tool's binary must equal the input exactly, with no padding or trimming, so every written
  // byte makes the round trip.
  EXPECT_EQ(ReadBytes(back), data);
}

INSTANTIATE_TEST_SUITE_P(
    Toolchain, ToolReadsOurHex,
    ::testing::Combine(
        ::testing::Values(WriteCase{"Mega2560Program", false, 0, "mega2560.bin", ".hex"},
                          WriteCase{"Eeprom167Bytes", true, 0, "mega8-eep.bin", ".eep"},
                          WriteCase{"Random70000", false, 70000, nullptr, ".hex"},
                          WriteCase{"RandomExactly1MiB", false, 1u << 20, nullptr, ".hex"},
                          WriteCase{"RandomOver1MiB", false, (3u << 19) + 2, nullptr, ".hex"}),
        ::testing::Values(ReadBack{"avr-objcopy", "avr-objcopy -I ihex -O binary %1 %2"},
                          ReadBack{"srec_cat", "srec_cat %1 -intel -o %2 -binary"})),
    [](const auto& tp) {
      // Test names allow only letters, digits and underscores, so avr-objcopy becomes avr_objcopy,
      // giving names such as Random70000_avr_objcopy.
      std::string tool = std::get<1>(tp.param).tool;
      for (char& ch : tool) if (ch == '-') ch = '_';
      return std::string(std::get<0>(tp.param).name) + "_" + tool;
    });

// ---- vantor-cli image ------------------------------------------------------------------------

class CliImage : public ::testing::Test {
 protected:
  // Runs one command line against this fixture's workspace and reporter and returns its exit code.
  // The tests below expect 0 for success, 1 for a failed file and 2 for bad usage.
  int Run(const std::vector<std::string>& args) { return cli::RunImageCommand(workspace, reporter, args); }
  test::TempDir dir;
  test::ScriptedHost host;
  Workspace workspace;
  Reporter reporter{host, Language::English, &workspace};
};

TEST_F(CliImage, InfoReportsLengthAndChecksum) {
  EXPECT_EQ(Run({"info", Fixture("mega8.eep"), "--eeprom"}), 0);
  const Bytes eep = ReadBytes(Fixture("mega8-eep.bin"));
  unsigned sum = 0;
  // The expected checksum is the plain sum of all bytes, kept to its low 16 bits by the mask
  // below.
  for (const auto b : eep) sum += b;
  char expected[128];
  // The size prints in decimal and then in hex, so a 167-byte image reads "Eeprom length: 167
  // (0xA7) bytes".
  std::snprintf(expected, sizeof expected, "Eeprom length: %zu (0x%zX) bytes, Checksum = 0x%04X", eep.size(),
                eep.size(), sum & 0xFFFF);
  // Exactly two status lines, in this order: the detected format, then the length and checksum.
  EXPECT_EQ(host.statusTexts, (std::vector<std::string>{"Format: Intel HEX", expected}));
}

TEST_F(CliImage, ConvertWritesTheFormatOfTheName) {
  const std::string out = dir.File("m.bin");
  // The output format follows the extension of the name, so m.bin must hold the same raw bytes as
  // avr-objcopy's binary.
  ASSERT_EQ(Run({"convert", Fixture("mega2560.hex"), out}), 0);
  EXPECT_EQ(ReadBytes(out), ReadBytes(Fixture("mega2560.bin")));
  const std::string hex = dir.File("m.hex");
  ASSERT_EQ(Run({"convert", out, hex}), 0);
  // Closing the flash image first makes what follows a fresh load of m.hex alone.
  workspace.flash.Close();
  ASSERT_TRUE(workspace.LoadFile(reporter, workspace.flash, hex));
  EXPECT_EQ(workspace.flash.Bytes(), ReadBytes(Fixture("mega2560.bin")));
}

TEST_F(CliImage, FailuresAndUsage) {
  // A missing input file and an output in a directory that does not exist both end with 1.
  EXPECT_EQ(Run({"info", dir.File("missing.hex")}), 1);
  EXPECT_EQ(Run({"convert", Fixture("mega8.hex"), dir.File("no/dir/x.bin")}), 1);
  // Usage errors end with 2: no verb, a verb without its files, or an unknown verb.
  EXPECT_EQ(Run({}), 2);
  EXPECT_EQ(Run({"info"}), 2);
  EXPECT_EQ(Run({"convert", "a"}), 2);
  EXPECT_EQ(Run({"shrink", "a"}), 2);
}

}  // namespace
}  // namespace vantor
