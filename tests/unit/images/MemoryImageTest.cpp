// MemoryImage: loading, saving, reloading and closing files, the marks, the messages and the
// Flash / Eeprom menu commands, through a Session and a scripted host.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/images/ImageMenu.h"
#include "core/images/MemoryImage.h"
#include "core/session/Session.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"

namespace vantor {
namespace {

using test::ScriptedHost;
using test::TempDir;
using Bytes = std::vector<std::uint8_t>;

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}
void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
Bytes ReadBytes(const std::string& path) {
  const std::string t = ReadText(path);
  return {t.begin(), t.end()};
}
Bytes Seq(std::size_t n, std::uint8_t first = 0) {
  Bytes v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(first + i);
  return v;
}

class ImageTest : public ::testing::Test {
 protected:
  MemoryImage& Image(bool eeprom) { return eeprom ? session.eeprom : session.flash; }
  std::string File(const std::string& name) { return dir.File(name); }
  // Texts of the boxes shown, in order.
  std::vector<std::string> Boxes() const { return host.MessageTexts(); }
  std::vector<std::string> TempFilesLeft() const {
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      if (e.path().filename().string().find(".tmp-") != std::string::npos) left.push_back(e.path().string());
    }
    return left;
  }

  TempDir dir;
  ScriptedHost host;
  Session session{host};
};

// ---- loading -------------------------------------------------------------------------------

struct PaddingCase {
  bool eeprom;
  std::size_t fileLength;
  std::size_t imageLength;
};

class ImagePadding : public ImageTest, public ::testing::WithParamInterface<PaddingCase> {};

TEST_P(ImagePadding, OddFlashLengthGetsOneFF) {
  const auto& c = GetParam();
  WriteFile(File("x.bin"), Seq(c.fileLength, 1));
  MemoryImage& image = Image(c.eeprom);
  ASSERT_TRUE(image.LoadFile(File("x.bin")));
  ASSERT_EQ(image.data.size(), c.imageLength);
  Bytes expected = Seq(c.fileLength, 1);
  expected.resize(c.imageLength, 0xFF);
  EXPECT_EQ(image.data, expected);
  EXPECT_EQ(image.byteState, Bytes(c.imageLength, kMarkFromFile));
}

INSTANTIATE_TEST_SUITE_P(Images, ImagePadding,
                         ::testing::Values(PaddingCase{false, 3, 4}, PaddingCase{true, 3, 3}, PaddingCase{false, 4, 4},
                                           PaddingCase{false, 0, 0}, PaddingCase{true, 0, 0}));

TEST_F(ImageTest, BinaryLargerThan8MiBIsCut) {
  Bytes big(9u << 20, 0x00);
  big[(8u << 20) - 1] = 0x77;
  WriteFile(File("big.bin"), big);
  ASSERT_TRUE(session.flash.LoadFile(File("big.bin")));
  EXPECT_EQ(session.flash.data.size(), 8u << 20);
  EXPECT_EQ(session.flash.data.back(), 0x77);
}

// HEX text is nearly three times its data: a file for 4 MiB of data is longer than 8 MiB and
// still loads whole, while a binary file is cut at 8 MiB whatever its name.
TEST_F(ImageTest, HexTextLongerThan8MiBLoadsWhole) {
  std::string text;
  text.reserve(12u << 20);
  const unsigned records = (4u << 20) / 16;
  char line[64];
  for (unsigned r = 0; r < records; ++r) {
    const unsigned address = r * 16;
    if ((address & 0xFFFF) == 0) {
      const unsigned upper = address >> 16;
      std::snprintf(line, sizeof line, ":02000004%04X%02X\n", upper, (0x100 - ((6 + upper) & 0xFF)) & 0xFF);
      text += line;
    }
    const unsigned byte = r & 0xFF;
    unsigned sum = 16 + ((address >> 8) & 0xFF) + (address & 0xFF) + 16 * byte;
    std::string data;
    for (int i = 0; i < 16; ++i) {
      std::snprintf(line, sizeof line, "%02X", byte);
      data += line;
    }
    std::snprintf(line, sizeof line, ":10%04X00", address & 0xFFFF);
    text += line + data;
    std::snprintf(line, sizeof line, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    text += line;
  }
  text += ":00000001FF\n";
  ASSERT_GT(text.size(), 8u << 20);
  WriteFile(File("long.hex"), text);
  ASSERT_TRUE(session.flash.LoadFile(File("long.hex")));
  EXPECT_TRUE(host.messages.empty());
  ASSERT_EQ(session.flash.data.size(), 4u << 20);
  EXPECT_EQ(session.flash.data[(4u << 20) - 1], ((4u << 20) / 16 - 1) & 0xFF);
  EXPECT_EQ(session.flash.data[0x10010], (0x10010 / 16) & 0xFF);

  Bytes big(9u << 20, 0x20);
  WriteFile(File("big.hex"), big);  // not HEX: binary, cut
  ASSERT_TRUE(session.flash.LoadFile(File("big.hex")));
  EXPECT_EQ(session.flash.data.size(), 8u << 20);
}

TEST_F(ImageTest, ChecksumIsTheSumModulo65536) {
  WriteFile(File("ff.bin"), Bytes(256, 0xFF));
  ASSERT_TRUE(session.eeprom.LoadFile(File("ff.bin")));
  EXPECT_EQ(session.eeprom.Checksum(), 0xFF00);
  WriteFile(File("wrap.bin"), Bytes(300, 0xFF));  // 76500 = 65536 + 0x2AD4
  ASSERT_TRUE(session.eeprom.LoadFile(File("wrap.bin")));
  EXPECT_EQ(session.eeprom.Checksum(), 0x2AD4);
  session.eeprom.Close();
  EXPECT_EQ(session.eeprom.Checksum(), 0);
}

TEST_F(ImageTest, ChecksumOfLargeImagesMatchesTheByteSum) {
  std::mt19937 random(7);
  for (const std::size_t n : {1u, 7u, 8u, 9u, 1023u, 1024u, 1025u, 100003u, 3u << 20}) {
    Bytes bytes(n);
    unsigned sum = 0;
    for (auto& b : bytes) {
      b = static_cast<std::uint8_t>(random() | 0xF0);  // high values: the lanes fill up fastest
      sum += b;
    }
    session.eeprom.CreateBlank(0);
    session.eeprom.data = bytes;
    EXPECT_EQ(session.eeprom.Checksum(), sum & 0xFFFF) << n << " bytes";
  }
  session.eeprom.data.assign(3u << 20, 0xFF);
  EXPECT_EQ(session.eeprom.Checksum(), ((3u << 20) * 0xFFu) & 0xFFFF);
}

TEST_F(ImageTest, StatusTexts) {
  WriteFile(File("ff.bin"), Bytes(256, 0xFF));
  ASSERT_TRUE(session.flash.LoadFile(File("ff.bin")));
  ASSERT_TRUE(session.eeprom.LoadFile(File("ff.bin")));
  EXPECT_EQ(session.flash.ImageStatusText(), "Flash length: 256 (0x100) bytes, Checksum = 0xFF00");
  EXPECT_EQ(session.eeprom.ImageStatusText(), "Eeprom length: 256 (0x100) bytes, Checksum = 0xFF00");
}

TEST_F(ImageTest, LoadClearsMarksAndNamesTheImage) {
  session.flash.CreateBlank(8);
  EXPECT_TRUE(session.flash.modified);
  EXPECT_TRUE(session.project.modified);
  WriteFile(File("a.hex"), ":040000000C94340028\n:00000001FF\n");
  ASSERT_TRUE(session.flash.LoadFile(File("a.hex")));
  EXPECT_EQ(session.flash.data, (Bytes{0x0C, 0x94, 0x34, 0x00}));
  EXPECT_FALSE(session.flash.modified);
  EXPECT_FALSE(session.project.modified);  // neither image is modified any more
  EXPECT_EQ(session.flash.fileName, File("a.hex"));
  EXPECT_EQ(host.imageLabels.back(), File("a.hex"));
  EXPECT_EQ(session.flash.byteState, Bytes(4, kMarkFromFile));
}

TEST_F(ImageTest, MissingFileFailsAndLeavesTheImage) {
  WriteFile(File("a.bin"), Seq(6));
  ASSERT_TRUE(session.flash.LoadFile(File("a.bin")));
  EXPECT_FALSE(session.flash.LoadFile(File("gone.hex")));
  EXPECT_EQ(session.flash.data, Seq(6));
  EXPECT_EQ(session.flash.fileName, File("a.bin"));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "Cannot read file '" + File("gone.hex") + "'");
  EXPECT_EQ(host.messages[0].caption, "Vantor Program 11.70");
  EXPECT_EQ(host.messages[0].icon, MessageIcon::Error);
}

TEST_F(ImageTest, BrokenHexIsRefusedNotLoadedAsText) {
  WriteFile(File("a.bin"), Seq(6));
  ASSERT_TRUE(session.flash.LoadFile(File("a.bin")));
  WriteFile(File("broken.hex"), ":040000000C94340028\n");  // no end record
  EXPECT_FALSE(session.flash.LoadFile(File("broken.hex")));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Error in HEX file", "Cannot load file"}));
  EXPECT_EQ(session.flash.data, Seq(6));
  EXPECT_EQ(session.flash.fileName, File("a.bin"));
}

TEST_F(ImageTest, NoToTheChecksumQuestionLoadsTheFileAsBinary) {
  const std::string text = ":040000000C94340029\n:040004000C94340024\n:00000001FF\n";  // both sums wrong
  WriteFile(File("sum.hex"), text);
  host.answers = {MessageAnswer::No};
  ASSERT_TRUE(session.eeprom.LoadFile(File("sum.hex")));
  ASSERT_EQ(host.messages.size(), 1u);  // asked once
  EXPECT_EQ(host.messages[0].buttons, MessageButtons::YesNo);
  EXPECT_EQ(host.messages[0].icon, MessageIcon::Question);
  EXPECT_EQ(session.eeprom.data, Bytes(text.begin(), text.end()));
}

TEST_F(ImageTest, NonHexWithoutBinExtensionLoadsAsBinary) {
  const Bytes raw{0x0C, 0x94, 0x34, 0x00, 0x3A};
  WriteFile(File("raw.dat"), raw);
  ASSERT_TRUE(session.eeprom.LoadFile(File("raw.dat")));
  EXPECT_EQ(session.eeprom.data, raw);
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(ImageTest, BinExtensionNeverDecodesHex) {
  const std::string text = ":040000000C94340028\n:00000001FF\n";
  WriteFile(File("text.BIN"), text);
  ASSERT_TRUE(session.eeprom.LoadFile(File("text.BIN")));
  EXPECT_EQ(session.eeprom.data, Bytes(text.begin(), text.end()));
}

TEST_F(ImageTest, UnspecifiedPathClosesTheImage) {
  session.flash.CreateBlank(4);
  EXPECT_TRUE(session.flash.LoadFile(kUnspecified));
  EXPECT_EQ(session.flash.length(), 0);
  EXPECT_FALSE(session.flash.hasData);
}

// ---- reload ---------------------------------------------------------------------------------

TEST_F(ImageTest, ReloadOfAnImageReadFromTheDeviceEmptiesItAndSucceeds) {
  session.flash.CreateBlank(64);
  OnFlashReload(session);
  EXPECT_EQ(session.lastOperationStatus, 0);
  EXPECT_EQ(session.flash.length(), 0);
  EXPECT_EQ(host.LastStatus(), "Flash length: 0 (0x0) bytes, Checksum = 0x0000");
}

TEST_F(ImageTest, ReloadPicksUpTheChangedFile) {
  WriteFile(File("e.bin"), Seq(4));
  ASSERT_TRUE(session.eeprom.LoadFile(File("e.bin")));
  WriteFile(File("e.bin"), Seq(5, 10));
  OnEepromReload(session);
  EXPECT_EQ(session.lastOperationStatus, 0);
  EXPECT_EQ(session.eeprom.data, Seq(5, 10));
  EXPECT_EQ(host.LastStatus(), "Eeprom length: 5 (0x5) bytes, Checksum = 0x003C");
}

// A file that went away makes Reload fail: the auto-program sequence must not go on.
TEST_F(ImageTest, ReloadOfAVanishedFileFails) {
  WriteFile(File("f.bin"), Seq(4));
  ASSERT_TRUE(session.flash.LoadFile(File("f.bin")));
  std::filesystem::remove(File("f.bin"));
  host.Clear();
  OnFlashReload(session);
  EXPECT_EQ(session.lastOperationStatus, -1);
  EXPECT_TRUE(host.statusTexts.empty());
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Cannot read file '" + File("f.bin") + "'"});
  EXPECT_EQ(session.flash.fileName, File("f.bin"));  // Reload may be tried again
}

TEST_F(ImageTest, ReloadOfAFileThatBecameBrokenHexFails) {
  WriteFile(File("f.hex"), ":040000000C94340028\n:00000001FF\n");
  ASSERT_TRUE(session.flash.LoadFile(File("f.hex")));
  WriteFile(File("f.hex"), ":040000000C943400");  // cut off mid-write by another tool
  OnFlashReload(session);
  EXPECT_EQ(session.lastOperationStatus, -1);
  EXPECT_TRUE(host.SawMessage("Error in HEX file"));
}

// ---- saving ---------------------------------------------------------------------------------

struct SaveFormatCase {
  const char* name;
  std::string fileName;
  std::vector<MessageAnswer> answers;
  bool hex;  // else raw bytes
  int questions;
};

class ImageSaveFormat : public ImageTest, public ::testing::WithParamInterface<SaveFormatCase> {};

TEST_P(ImageSaveFormat, ChosenByName) {
  const auto& c = GetParam();
  session.flash.CreateBlank(4);
  session.flash.data = {0x0C, 0x94, 0x34, 0x00};
  host.answers.assign(c.answers.begin(), c.answers.end());
  ASSERT_TRUE(session.flash.SaveFile(File(c.fileName)));
  EXPECT_EQ(static_cast<int>(host.messages.size()), c.questions);
  if (c.questions > 0) {
    EXPECT_EQ(host.messages[0].text, "Would you like to save '" + File(c.fileName) + "' in Intel HEX format?");
  }
  if (c.hex) {
    EXPECT_EQ(ReadText(File(c.fileName)), ":040000000C94340028\r\n:00000001FF\r\n");
  } else {
    EXPECT_EQ(ReadBytes(File(c.fileName)), (Bytes{0x0C, 0x94, 0x34, 0x00}));
  }
  EXPECT_TRUE(TempFilesLeft().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Images, ImageSaveFormat,
    ::testing::Values(SaveFormatCase{"Bin", "a.bin", {}, false, 0}, SaveFormatCase{"BinUpper", "a.BIN", {}, false, 0},
                      SaveFormatCase{"Hex", "a.hex", {}, true, 0}, SaveFormatCase{"Eep", "a.Eep", {}, true, 0},
                      SaveFormatCase{"TxtYes", "a.txt", {MessageAnswer::Yes}, true, 1},
                      SaveFormatCase{"TxtNo", "a.txt", {MessageAnswer::No}, false, 1}),
    [](const auto& tp) { return std::string(tp.param.name); });

// Save, then Reload: every byte comes back, in each format, for both images, across the 64 KiB
// and 1 MiB boundaries.
struct RoundTripCase {
  const char* name;
  bool eeprom;
  const char* fileName;
  std::size_t length;
};

class ImageRoundTrip : public ImageTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(ImageRoundTrip, SaveThenReloadKeepsEveryByte) {
  const auto& c = GetParam();
  MemoryImage& image = Image(c.eeprom);
  std::mt19937 random(static_cast<unsigned>(c.length));
  Bytes bytes(c.length);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  if (!bytes.empty()) bytes.back() = 0xFF;  // trailing 0xFF bytes belong to the image too
  image.CreateBlank(static_cast<int>(c.length));
  image.data = bytes;
  ASSERT_TRUE(image.SaveFile(File(c.fileName)));
  image.fileName = File(c.fileName);
  image.data.assign(3, 0);  // whatever is in memory now
  ASSERT_TRUE(image.Reload());
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(image.data, bytes);
  EXPECT_FALSE(image.modified);
}

INSTANTIATE_TEST_SUITE_P(
    Images, ImageRoundTrip,
    ::testing::Values(RoundTripCase{"FlashHex", false, "f.hex", 4096}, RoundTripCase{"FlashBin", false, "f.bin", 4096},
                      RoundTripCase{"FlashEep", false, "f.eep", 70000}, RoundTripCase{"EepromEep", true, "e.eep", 4097},
                      RoundTripCase{"EepromHexOdd", true, "e.hex", 167}, RoundTripCase{"EepromBinOdd", true, "e.bin", 167},
                      RoundTripCase{"FlashHexExactly64KiB", false, "k.hex", 65536},
                      RoundTripCase{"FlashHexPast1MiB", false, "m.hex", (1u << 20) + 16},
                      RoundTripCase{"FlashBin3MiB", false, "b.bin", 3u << 20}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(ImageTest, SaveMarksEveryByteSavedAndDropsTheStar) {
  WriteFile(File("a.bin"), Seq(4));
  ASSERT_TRUE(session.flash.LoadFile(File("a.bin")));
  session.flash.data[1] = 0x55;
  session.flash.MarkModified();
  EXPECT_EQ(host.imageLabels.back(), File("a.bin") + "*");
  OnFlashSave(session);
  EXPECT_EQ(host.imageLabels.back(), File("a.bin"));
  EXPECT_EQ(session.flash.byteState, Bytes(4, kMarkSaved));
  EXPECT_FALSE(session.flash.modified);
  EXPECT_EQ(ReadBytes(File("a.bin")), (Bytes{0, 0x55, 2, 3}));
  EXPECT_EQ(host.LastStatus(), "Flash length: 4 (0x4) bytes, Checksum = 0x005A");
}

TEST_F(ImageTest, SaveWithoutAFileOpensTheSaveDialog) {
  session.eeprom.CreateBlank(4);
  host.fileAnswers = {File("new.eep")};
  OnEepromSave(session);
  ASSERT_EQ(host.fileDialogs.size(), 1u);
  EXPECT_TRUE(host.fileDialogs[0].save);
  EXPECT_EQ(host.fileDialogs[0].defaultExtension, "EEP");
  EXPECT_EQ(session.eeprom.fileName, File("new.eep"));
  EXPECT_EQ(ReadText(File("new.eep")), ":04000000FFFFFFFF00\r\n:00000001FF\r\n");
}

TEST_F(ImageTest, SaveOfAnEmptyImageOnlyReports) {
  OnFlashSave(session);
  EXPECT_TRUE(host.fileDialogs.empty());
  EXPECT_EQ(host.statusTexts, std::vector<std::string>{"Flash length: 0 (0x0) bytes, Checksum = 0x0000"});
}

TEST_F(ImageTest, SaveAsCancelledChangesNothing) {
  session.flash.CreateBlank(4);
  host.fileAnswers = {std::nullopt};
  OnFlashSaveAs(session);
  EXPECT_EQ(session.flash.fileName, kUnspecified);
  EXPECT_TRUE(session.flash.modified);
  EXPECT_TRUE(host.statusTexts.empty());
}

TEST_F(ImageTest, SaveIntoAMissingDirectoryReportsAndKeepsTheMarks) {
  session.flash.CreateBlank(4);
  EXPECT_FALSE(session.flash.SaveFile(File("no/such/dir/a.bin")));
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Cannot save file"});
  EXPECT_TRUE(session.flash.modified);
  EXPECT_EQ(session.flash.byteState, Bytes(4, kMarkPending));
}

TEST_F(ImageTest, SaveKeepsThePermissionsOfTheFileItReplaces) {
  WriteFile(File("p.bin"), Seq(2));
  ASSERT_EQ(::chmod(File("p.bin").c_str(), 0640), 0);
  session.flash.CreateBlank(2);
  ASSERT_TRUE(session.flash.SaveFile(File("p.bin")));
  struct stat st {};
  ASSERT_EQ(::stat(File("p.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(ReadBytes(File("p.bin")), Bytes(2, 0xFF));
}

TEST_F(ImageTest, SaveThroughASymbolicLinkReplacesTheLinkedFile) {
  std::filesystem::create_directory(File("real"));
  WriteFile(File("real/t.bin"), Seq(2));
  std::filesystem::create_symlink(File("real/t.bin"), File("link.bin"));
  session.flash.CreateBlank(2);
  ASSERT_TRUE(session.flash.SaveFile(File("link.bin")));
  EXPECT_TRUE(std::filesystem::is_symlink(File("link.bin")));
  EXPECT_EQ(ReadBytes(File("real/t.bin")), Bytes(2, 0xFF));
}

// A write that fails part-way (here: the file size limit) leaves the old file whole and no
// temporary file behind, and the save reports failure.
TEST_F(ImageTest, AFailedWriteNeverLeavesATruncatedFile) {
  const Bytes old = Seq(100);
  WriteFile(File("keep.bin"), old);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    session.flash.CreateBlank(64 * 1024);
    const bool saved = session.flash.SaveFile(File("keep.bin"));
    const bool reported = host.SawMessage("Cannot save file");
    ::_exit(!saved && reported && session.flash.modified ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadBytes(File("keep.bin")), old);
  EXPECT_TRUE(TempFilesLeft().empty());
}

// ---- close ----------------------------------------------------------------------------------

TEST_F(ImageTest, CloseOfAModifiedImageShowsNoStarAndALaterLoadClearsTheMark) {
  session.flash.CreateBlank(4);
  ASSERT_TRUE(session.flash.modified);
  OnFlashClose(session);
  EXPECT_EQ(host.imageLabels.back(), "[Unspecified]");
  EXPECT_TRUE(session.flash.modified);  // Close leaves the mark
  EXPECT_FALSE(session.flash.hasData);
  WriteFile(File("a.bin"), Seq(2));
  ASSERT_TRUE(session.flash.LoadFile(File("a.bin")));
  EXPECT_FALSE(session.flash.modified);
}

TEST_F(ImageTest, LoadCommandReportsOnlyWhenSomethingLoaded) {
  WriteFile(File("a.bin"), Seq(4));
  host.fileAnswers = {File("a.bin"), std::nullopt};
  OnFlashLoad(session);
  EXPECT_EQ(host.statusTexts, std::vector<std::string>{"Flash length: 4 (0x4) bytes, Checksum = 0x0006"});
  EXPECT_EQ(host.fileDialogs[0].filters.size(), 3u);
  EXPECT_EQ(host.fileDialogs[0].filters[0].caption, "HEX Files");
  OnFlashLoad(session);  // cancelled
  EXPECT_EQ(host.statusTexts.size(), 1u);
}

TEST(ImageMenu, IdsMapBothWays) {
  const int ids[] = {1006, 32790, 32776, 32774, 32771, 32908, 1007, 32791, 32772, 32775, 32773, 32909};
  for (const int id : ids) {
    const auto item = ImageMenuItemForId(id);
    ASSERT_TRUE(item.has_value()) << id;
    EXPECT_EQ(ImageMenuId(item->eeprom, item->command), id);
  }
  EXPECT_FALSE(ImageMenuItemForId(32800).has_value());
  EXPECT_TRUE(ImageMenuItemForId(32909)->eeprom);
  EXPECT_EQ(ImageMenuItemForId(32774)->command, ImageCommand::kSaveAs);
}

}  // namespace
}  // namespace vantor
