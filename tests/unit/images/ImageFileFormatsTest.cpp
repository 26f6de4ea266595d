// Loading and saving images by the file's name: ELF programs and S-records next to HEX and binary,
// through the workspace as the program does it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/ImageCommands.h"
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
using test::ScriptedHost;
using test::TempDir;

class ImageFileFormats : public ::testing::Test {
 protected:
  TempDir dir;
  ScriptedHost host;
  Workspace workspace;
  Reporter reporter{host, Language::English, &workspace};
};

struct LoadCase {
  const char* name;
  const char* file;      // a fixture
  bool eeprom;
  const char* expected;  // the bytes avr-objcopy gave for it
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadByName : public ImageFileFormats, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadByName, GivesTheBytesOfTheToolchain) {
  const LoadCase& c = GetParam();
  MemoryImage& image = workspace.Image(c.eeprom);
  ASSERT_TRUE(workspace.LoadFile(reporter, image, Fixture(c.file))) << ::testing::PrintToString(host.MessageTexts());
  Bytes expected = ReadBytes(Fixture(c.expected));
  if (!c.eeprom) PadFlashImage(expected);
  EXPECT_EQ(image.Bytes(), expected);
  EXPECT_EQ(image.fileName(), Fixture(c.file));
  EXPECT_TRUE(host.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, LoadByName,
    ::testing::Values(LoadCase{"elf_flash", "mega8.elf", false, "mega8.bin"},
                      LoadCase{"elf_flash_past_64k", "mega2560.elf", false, "mega2560.bin"},
                      LoadCase{"elf_eeprom", "fuses328.elf", true, "fuses328-eeprom.bin"},
                      LoadCase{"elf_flash_with_data", "fuses328.elf", false, "fuses328-flash.bin"},
                      LoadCase{"srec_s1", "mega8.srec", false, "mega8.bin"},
                      LoadCase{"srec_s3", "mega8-s3.srec", false, "mega8.bin"},
                      LoadCase{"srec_s2", "mega2560.srec", false, "mega2560.bin"}),
    [](const auto& param) { return std::string(param.param.name); });

// Fuse and lock sections are named in a report, never taken into an image.
TEST_F(ImageFileFormats, ElfFuseSectionsAreReportedNotLoaded) {
  ASSERT_TRUE(workspace.LoadFile(reporter, workspace.flash, Fixture("fuses328.elf")));
  const Bytes fuse = ReadBytes(Fixture("fuses328-fuse.bin"));
  ASSERT_FALSE(fuse.empty());
  bool named = false;
  for (const std::string& line : host.statusTexts) {
    if (line.find("fuse bytes") != std::string::npos && line.find("are not written") != std::string::npos) named = true;
  }
  EXPECT_TRUE(named) << ::testing::PrintToString(host.statusTexts);
}

TEST_F(ImageFileFormats, ABrokenElfIsRefusedWithItsReason) {
  const std::string file = dir.File("cut.elf");
  Bytes elf = ReadBytes(Fixture("mega8.elf"));
  elf.resize(40);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(elf.data()),
                                              static_cast<std::streamsize>(elf.size()));
  ASSERT_TRUE(workspace.LoadFile(reporter, workspace.flash, Fixture("mega8.hex")));
  EXPECT_FALSE(workspace.LoadFile(reporter, workspace.flash, file));
  ASSERT_FALSE(host.messages.empty());
  EXPECT_EQ(host.messages.back().text.rfind("Cannot load file", 0), 0u);
  EXPECT_NE(host.messages.back().text.find(file), std::string::npos);
  EXPECT_EQ(workspace.flash.fileName(), Fixture("mega8.hex"));  // the image is unchanged
}

// Saving: S-records are written by name and read back to the same bytes; an ELF file is never
// written.
TEST_F(ImageFileFormats, SRecordsRoundTripAndElfIsNeverWritten) {
  ASSERT_TRUE(workspace.LoadFile(reporter, workspace.flash, Fixture("mega2560.hex")));
  const Bytes bytes = workspace.flash.Bytes();
  ASSERT_TRUE(workspace.SaveFile(reporter, workspace.flash, dir.File("out.s28")));
  EXPECT_TRUE(host.messages.empty());  // no question: the name says the format
  EXPECT_EQ(ReadBytes(dir.File("out.s28"))[0], 'S');
  MemoryImage back(false);
  ASSERT_TRUE(LoadImageFile(reporter, back, dir.File("out.s28")));
  EXPECT_EQ(back.Bytes(), bytes);

  EXPECT_FALSE(workspace.SaveFile(reporter, workspace.flash, dir.File("out.elf")));
  EXPECT_FALSE(std::ifstream(dir.File("out.elf")).good());
  ASSERT_FALSE(host.messages.empty());
  EXPECT_EQ(host.messages.back().text.rfind("Cannot save file", 0), 0u);
}

TEST_F(ImageFileFormats, ConvertTakesAnElfProgram) {
  EXPECT_EQ(cli::RunImageCommand(workspace, reporter, {"convert", Fixture("mega8.elf"), dir.File("mega8.hex")}), 0);
  MemoryImage back(false);
  ASSERT_TRUE(LoadImageFile(reporter, back, dir.File("mega8.hex")));
  Bytes expected = ReadBytes(Fixture("mega8.bin"));
  PadFlashImage(expected);
  EXPECT_EQ(back.Bytes(), expected);
}

}  // namespace
}  // namespace vantor
