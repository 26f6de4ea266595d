// Loading and saving images by the file's name: ELF programs and S-records next to HEX and binary,
// through the workspace as the program does it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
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

// Where the bytes of a file come from in the cases below: a file of that name, or a pipe.
constexpr const char* kPipe = nullptr;

// A file handed over as the program meets it: under `name` in `dir`, or (kPipe) through a pipe
// named /dev/fd/N that a thread fills, as `program flash <(...)` or /dev/stdin does.
class Source {
 public:
  Source(const TempDir& dir, const char* name, const Bytes& bytes) {
    if (name != kPipe) {
      path_ = dir.File(name);
      std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
      return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    read_ = fds[0];
    path_ = "/dev/fd/" + std::to_string(read_);
    writer_ = std::thread([bytes, fd = fds[1]] {
      std::size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
  }
  ~Source() {
    if (read_ >= 0) ::close(read_);
    if (writer_.joinable()) writer_.join();
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int read_ = -1;
  std::thread writer_;
};

// The content decides the format before the name does, under any name and through a pipe; binary
// only when the content is none of the others; a forced format is taken whatever the file holds.
struct ContentCase {
  const char* name;
  const char* fixture;
  const char* as;  // the file's name, or kPipe
  bool eeprom;
  std::optional<ImageFormat> forced;
  ImageFormat read;      // the format the file is read in
  const char* expected;  // a fixture with the image's bytes; nullptr: the file's own bytes
};

void PrintTo(const ContentCase& c, std::ostream* os) { *os << c.name; }

class ContentBeforeName : public ImageFileFormats, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(ContentBeforeName, ReadsWhatTheFileHolds) {
  const ContentCase& c = GetParam();
  const Bytes file = ReadBytes(Fixture(c.fixture));
  ASSERT_FALSE(file.empty());
  const Source source(dir, c.as, file);
  MemoryImage& image = workspace.Image(c.eeprom);
  ImageFormat read = c.read == ImageFormat::kBinary ? ImageFormat::kElf : ImageFormat::kBinary;  // not the answer
  ASSERT_TRUE(workspace.LoadFile(reporter, image, source.path(), c.forced, &read))
      << ::testing::PrintToString(host.MessageTexts());
  EXPECT_EQ(read, c.read);
  Bytes expected = c.expected != nullptr ? ReadBytes(Fixture(c.expected)) : file;
  if (!c.eeprom) PadFlashImage(expected);
  EXPECT_EQ(image.Bytes(), expected);
  EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(host.MessageTexts());
}

INSTANTIATE_TEST_SUITE_P(
    Files, ContentBeforeName,
    ::testing::Values(
        ContentCase{"elf_without_extension", "mega8.elf", "main", false, {}, ImageFormat::kElf, "mega8.bin"},
        ContentCase{"elf_named_hex", "mega8.elf", "main.hex", false, {}, ImageFormat::kElf, "mega8.bin"},
        ContentCase{"elf_through_a_pipe", "mega2560.elf", kPipe, false, {}, ImageFormat::kElf, "mega2560.bin"},
        ContentCase{"elf_eeprom_through_a_pipe", "fuses328.elf", kPipe, true, {}, ImageFormat::kElf,
                    "fuses328-eeprom.bin"},
        ContentCase{"srec_named_mot", "mega8.srec", "main.mot", false, {}, ImageFormat::kSRecord, "mega8.bin"},
        ContentCase{"s3_records_without_extension", "mega8-s3.srec", "firmware", false, {}, ImageFormat::kSRecord,
                    "mega8.bin"},
        ContentCase{"srec_through_a_pipe", "mega2560.srec", kPipe, false, {}, ImageFormat::kSRecord, "mega2560.bin"},
        ContentCase{"hex_named_bin", "mega8.hex", "main.bin", false, {}, ImageFormat::kIntelHex, "mega8.bin"},
        ContentCase{"hex_through_a_pipe", "mega2560.hex", kPipe, false, {}, ImageFormat::kIntelHex, "mega2560.bin"},
        ContentCase{"eep_through_a_pipe", "mega8.eep", kPipe, true, {}, ImageFormat::kIntelHex, "mega8-eep.bin"},
        ContentCase{"binary_without_extension", "mega8.bin", "main", false, {}, ImageFormat::kBinary, nullptr},
        ContentCase{"binary_through_a_pipe", "mega2560.bin", kPipe, false, {}, ImageFormat::kBinary, nullptr},
        ContentCase{"forced_binary_on_hex_text", "mega8.hex", "main.hex", false, ImageFormat::kBinary,
                    ImageFormat::kBinary, nullptr},
        ContentCase{"forced_binary_on_an_elf_pipe", "mega8.elf", kPipe, false, ImageFormat::kBinary,
                    ImageFormat::kBinary, nullptr},
        ContentCase{"forced_srec", "mega8.srec", "main.hex", false, ImageFormat::kSRecord, ImageFormat::kSRecord,
                    "mega8.bin"}),
    [](const auto& param) { return std::string(param.param.name); });

// A file that is not what it is taken for is refused, and the image keeps what it had.
struct RefusedCase {
  const char* name;
  const char* fixture;
  const char* as;
  std::optional<ImageFormat> forced;
  const char* mustSay;  // in the last box
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class NotWhatItIsTakenFor : public ImageFileFormats, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(NotWhatItIsTakenFor, IsRefused) {
  const RefusedCase& c = GetParam();
  ASSERT_TRUE(workspace.LoadFile(reporter, workspace.flash, Fixture("mega8.hex")));
  const Bytes before = workspace.flash.Bytes();
  const Source source(dir, c.as, ReadBytes(Fixture(c.fixture)));
  EXPECT_FALSE(workspace.LoadFile(reporter, workspace.flash, source.path(), c.forced));
  ASSERT_FALSE(host.messages.empty());
  EXPECT_NE(host.messages.back().text.find("Cannot load file"), std::string::npos) << host.messages.back().text;
  EXPECT_NE(host.messages.back().text.find(c.mustSay), std::string::npos) << host.messages.back().text;
  EXPECT_EQ(workspace.flash.Bytes(), before);
  EXPECT_EQ(workspace.flash.fileName(), Fixture("mega8.hex"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, NotWhatItIsTakenFor,
    ::testing::Values(
        RefusedCase{"srec_forced_as_hex", "mega8.srec", "main.srec", ImageFormat::kIntelHex, "not an Intel HEX file"},
        RefusedCase{"binary_forced_as_hex_through_a_pipe", "mega8.bin", kPipe, ImageFormat::kIntelHex,
                    "not an Intel HEX file"},
        RefusedCase{"hex_forced_as_elf", "mega8.hex", "main.elf", ImageFormat::kElf, "not an ELF file"},
        RefusedCase{"hex_forced_as_srec", "mega8.hex", "main", ImageFormat::kSRecord, "not an S-record file"},
        RefusedCase{"binary_named_srec", "mega8.bin", "main.s19", std::nullopt, "not an S-record file"},
        RefusedCase{"binary_named_elf", "mega8.bin", "main.elf", std::nullopt, "not an ELF file"}),
    [](const auto& param) { return std::string(param.param.name); });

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
