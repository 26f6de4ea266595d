// MemoryImage: loading, saving, reloading and closing files, the marks, the messages and the
// Flash / Eeprom menu commands, through a Session and a scripted host.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <ostream>
#include <string>
#include <vector>

#include "core/workspace/ImageCommands.h"
#include "core/images/MemoryImage.h"
#include "core/images/ImageFiles.h"
#include "core/workspace/Workspace.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"

namespace vantor {
namespace {

using test::ScriptedHost;
using test::TempDir;
using Bytes = std::vector<std::uint8_t>;

// Opens, truncates and writes in binary mode, and the unnamed stream closes at the end of the
// statement, so the file is complete before the next line reads it. Text fixtures therefore keep
// their bare "\n" line ends, while the saved HEX files checked below end their lines in "\r\n".
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}
// Raw overload for contents that must land byte for byte, zeros included, such as binary images.
void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}
// Reads the whole file as bytes, with no line-end translation. A file that cannot be opened gives
// an empty string, not an error.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
Bytes ReadBytes(const std::string& path) {
  const std::string t = ReadText(path);
  return {t.begin(), t.end()};
}
// n bytes counting up from first and wrapping at 256. Seq(4) is 0,1,2,3 (sum 6, checksum 0x0006),
// and Seq(5, 10) is 10..14 (sum 60, checksum 0x003C).
Bytes Seq(std::size_t n, std::uint8_t first = 0) {
  Bytes v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(first + i);
  return v;
}

// Each test gets a fresh temporary directory, a scripted host that records the boxes, status lines
// and file requests, and a new workspace.
class ImageTest : public ::testing::Test {
 protected:
  // true selects the EEPROM image, false the Flash image.
  MemoryImage& Image(bool eeprom) { return eeprom ? workspace.eeprom : workspace.flash; }
  std::string File(const std::string& name) { return dir.File(name); }
  // Texts of the boxes shown, in order.
  std::vector<std::string> Boxes() const { return host.MessageTexts(); }
  // Scans only the top level of the test directory for names containing ".tmp-". The save tests
  // expect none to be left after a save, whether it succeeded or failed.
  std::vector<std::string> TempFilesLeft() const {
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      if (e.path().filename().string().find(".tmp-") != std::string::npos) left.push_back(e.path().string());
    }
    return left;
  }

  TempDir dir;
  ScriptedHost host;
  Workspace workspace;
  // Declared after host and workspace so that both are already constructed when the reporter is
  // given references to them.
  Reporter reporter{host, Language::English, &workspace};
};

// ---- loading -------------------------------------------------------------------------------

struct PaddingCase {
  // Chooses the image: Flash pads an odd length, EEPROM does not.
  bool eeprom;
  std::size_t fileLength;
  // Length the image must have after loading.
  std::size_t imageLength;
};

// Names each parameter in gtest's failure output, e.g. "Flash 3 bytes".
void PrintTo(const PaddingCase& c, std::ostream* os) { *os << (c.eeprom ? "EEPROM " : "Flash ") << c.fileLength << " bytes"; }

class ImagePadding : public ImageTest, public ::testing::WithParamInterface<PaddingCase> {};

// Loads a file of fileLength bytes starting at 1. The image must hold those bytes followed by 0xFF
// up to imageLength, and every byte, padding included, is marked as read from the file.
TEST_P(ImagePadding, OddFlashLengthGetsOneFF) {
  const auto& c = GetParam();
  WriteFile(File("x.bin"), Seq(c.fileLength, 1));
  MemoryImage& image = Image(c.eeprom);
  ASSERT_TRUE(workspace.LoadFile(reporter, image, File("x.bin")));
  ASSERT_EQ(image.Bytes().size(), c.imageLength);
  Bytes expected = Seq(c.fileLength, 1);
  // The expected padding: Flash 3 bytes become 1,2,3,0xFF.
  expected.resize(c.imageLength, 0xFF);
  EXPECT_EQ(image.Bytes(), expected);
  EXPECT_EQ(image.Marks(), Bytes(c.imageLength, kMarkFromFile));
}

// Odd Flash length gains one byte (3 to 4), odd EEPROM length stays (3), even Flash length stays
// (4), and empty files give empty images for both.
INSTANTIATE_TEST_SUITE_P(Images, ImagePadding,
                         ::testing::Values(PaddingCase{false, 3, 4}, PaddingCase{true, 3, 3}, PaddingCase{false, 4, 4},
                                           PaddingCase{false, 0, 0}, PaddingCase{true, 0, 0}));

// A binary file is read whole up to 8 MiB; one byte more and it is refused, saying its size and
// the limit, and the image stays as it was (never a cut file loaded as if whole).
TEST_F(ImageTest, BinaryOf8MiBLoadsWholeAndALongerOneIsRefused) {
  // Exactly 8 MiB, 8388608 bytes; the 0x77 in the last byte shows the tail was read and not cut
  // off.
  Bytes big(8u << 20, 0x00);
  big.back() = 0x77;
  WriteFile(File("max.bin"), big);
  ASSERT_TRUE(workspace.LoadFile(reporter, workspace.flash, File("max.bin")));
  EXPECT_EQ(workspace.flash.Bytes().size(), 8u << 20);
  EXPECT_EQ(workspace.flash.Bytes().back(), 0x77);

  // One byte over the limit, and well over it; each must be refused the same way.
  for (const std::size_t size : {(8u << 20) + 1, 9u << 20}) {
    // Cleared so Boxes() holds only this load's message.
    host.messages.clear();
    const std::string name = "big" + std::to_string(size) + ".bin";
    WriteFile(File(name), Bytes(size, 0x11));
    EXPECT_FALSE(workspace.LoadFile(reporter, workspace.flash, File(name)));
    // The box names the path, the file's exact size and the limit in both units.
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Cannot load file\n\n" + File(name) + ": " + std::to_string(size) +
                                                " bytes: more than the 8 MiB (8388608 bytes) a binary image file may hold"});
    // A refused load leaves the previously loaded 8 MiB image and its name in place.
    EXPECT_EQ(workspace.flash.fileName(), File("max.bin"));
    EXPECT_EQ(workspace.flash.Bytes().size(), 8u << 20);
  }
}

// HEX text is nearly three times its data: a file for 4 MiB of data is longer than 8 MiB and
// still loads whole, while a binary file over 8 MiB is refused whatever its name.
TEST_F(ImageTest, HexTextLongerThan8MiBLoadsWhole) {
  // Builds Intel HEX for 4 MiB of data: 262144 records of 16 bytes. At 44 characters each the text
  // comes to more than 11 MiB.
  std::string text;
  text.reserve(12u << 20);
  const unsigned records = (4u << 20) / 16;
  char line[64];
  for (unsigned r = 0; r < records; ++r) {
    const unsigned address = r * 16;
    // At each 64 KiB boundary an extended linear address record (type 04) gives the upper 16
    // address bits. Its checksum is the two's complement of 2+0+0+4+upper, e.g. upper 1 gives 7
    // and so 0xF9.
    if ((address & 0xFFFF) == 0) {
      const unsigned upper = address >> 16;
      std::snprintf(line, sizeof line, ":02000004%04X%02X\n", upper, (0x100 - ((6 + upper) & 0xFF)) & 0xFF);
      text += line;
    }
    // All 16 bytes of record r hold r modulo 256, so a byte's value shows which record it came
    // from.
    const unsigned byte = r & 0xFF;
    // The record's byte sum: count 16, address high and low bytes, type 0, and 16 copies of the
    // data byte.
    unsigned sum = 16 + ((address >> 8) & 0xFF) + (address & 0xFF) + 16 * byte;
    std::string data;
    for (int i = 0; i < 16; ++i) {
      std::snprintf(line, sizeof line, "%02X", byte);
      data += line;
    }
    // Only the low 16 address bits go in the data record; the last type-04 record supplies the
    // rest.
    std::snprintf(line, sizeof line, ":10%04X00", address & 0xFFFF);
    text += line + data;
    // Checksum byte: the two's complement of the sum's low byte, so all bytes of the record add to
    // 0 modulo 256.
    std::snprintf(line, sizeof line, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    text += line;
  }
  // End-of-file record; without it the load is refused, as BrokenHexIsRefusedNotLoadedAsText
  // shows.
  text += ":00000001FF\n";
  // Guards the point of the test: the text itself must be larger than the binary limit.
  ASSERT_GT(text.size(), 8u << 20);
  WriteFile(File("long.hex"), text);
  ASSERT_TRUE(workspace.LoadFile(reporter, workspace.flash, File("long.hex")));
  EXPECT_TRUE(host.messages.empty());
  ASSERT_EQ(workspace.flash.Bytes().size(), 4u << 20);
  // The last byte comes from record 262143, whose low byte is 0xFF.
  EXPECT_EQ(workspace.flash.Bytes()[(4u << 20) - 1], ((4u << 20) / 16 - 1) & 0xFF);
  // 0x10010 lies in record 0x1001, after the first type-04 record, so this checks that the upper
  // address was applied: the value is 0x01.
  EXPECT_EQ(workspace.flash.Bytes()[0x10010], (0x10010 / 16) & 0xFF);

  // 9 MiB of spaces: not HEX text, so the binary size limit applies.
  Bytes big(9u << 20, 0x20);
  WriteFile(File("big.img"), big);  // not HEX, and its name names no format: binary, refused
  EXPECT_FALSE(workspace.LoadFile(reporter, workspace.flash, File("big.img")));
  EXPECT_EQ(workspace.flash.Bytes().size(), 4u << 20);
  EXPECT_TRUE(host.SawMessage("Cannot load file\n\n" + File("big.img") +
                              ": 9437184 bytes: more than the 8 MiB (8388608 bytes) a binary image file may hold"));
}

// 256 bytes of 0xFF sum to 65280 = 0xFF00. 300 of them sum to 76500, which wraps modulo 65536 to
// 0x2AD4. Closing the image gives a checksum of 0.
TEST_F(ImageTest, ChecksumIsTheSumModulo65536) {
  WriteFile(File("ff.bin"), Bytes(256, 0xFF));
  ASSERT_TRUE(workspace.LoadFile(reporter, workspace.eeprom, File("ff.bin")));
  EXPECT_EQ(workspace.eeprom.Checksum(), 0xFF00);
  WriteFile(File("wrap.bin"), Bytes(300, 0xFF));  // 76500 = 65536 + 0x2AD4
  ASSERT_TRUE(workspace.LoadFile(reporter, workspace.eeprom, File("wrap.bin")));
  EXPECT_EQ(workspace.eeprom.Checksum(), 0x2AD4);
  workspace.eeprom.Close();
  EXPECT_EQ(workspace.eeprom.Checksum(), 0);
}

// Lengths just below, at and above 8 and 1024, plus large ones. Each is compared with a plain
// running sum, taken modulo 65536 only at the end.
TEST_F(ImageTest, ChecksumOfLargeImagesMatchesTheByteSum) {
  std::mt19937 random(7);
  for (const std::size_t n : {1u, 7u, 8u, 9u, 1023u, 1024u, 1025u, 100003u, 3u << 20}) {
    Bytes bytes(n);
    // An unsigned sum cannot overflow here: 3 MiB of bytes at most 0xFF is about 802 million.
    unsigned sum = 0;
    for (auto& b : bytes) {
      b = static_cast<std::uint8_t>(random() | 0xF0);  // high values: the lanes fill up fastest
      sum += b;
    }
    workspace.eeprom.Replace(bytes, {});
    EXPECT_EQ(workspace.eeprom.Checksum(), sum & 0xFFFF) << n << " bytes";
  }
  // 3 MiB is 48 times 65536, so 3 MiB of 0xFF sums to a multiple of 65536 and the expected
  // checksum is 0x0000.
  workspace.eeprom.Replace(Bytes(3u << 20, 0xFF), {});
  EXPECT_EQ(workspace.eeprom.Checksum(), ((3u << 20) * 0xFFu) & 0xFFFF);
}

// Status line format: name, decimal length, hexadecimal length, and a four-digit upper-case
// checksum. The same 256-byte file is loaded into both images.
TEST_F(ImageTest, StatusTexts) {
  WriteFile(File("ff.bin"), Bytes(256, 0xFF));
  ASSERT_TRUE(workspace.LoadFile(reporter, workspace.flash, File("ff.bin")));
  ASSERT_TRUE(workspace.LoadFile(reporter, workspace.eeprom, File("ff.bin")));
  EXPECT_EQ(ImageStatusText(workspace.flash, Language::English), "Flash length: 256 (0x100) bytes, Checksum = 0xFF00");
  EXPECT_EQ(ImageStatusText(workspace.eeprom, Language::English), "Eeprom length: 256 (0x100) bytes, Checksum = 0xFF00");
}

// CreateBlank marks the image and the workspace modified. A successful load clears both flags,
// names the image after the file, and marks each loaded byte as read from the file.
TEST_F(ImageTest, LoadClearsMarksAndNamesTheImage) {
  workspace.CreateBlank(workspace.flash, 8);
  EXPECT_TRUE(workspace.flash.modified());
  EXPECT_TRUE(workspace.modified());
  WriteFile(File("a.hex"), ":040000000C94340028\n:00000001FF\n");
  ASSERT_TRUE(workspace.LoadFile(reporter, workspace.flash, File("a.hex")));
  // The extra parentheses keep the commas of the braced list from splitting the macro's arguments.
  EXPECT_EQ(workspace.flash.Bytes(), (Bytes{0x0C, 0x94, 0x34, 0x00}));
  EXPECT_FALSE(workspace.flash.modified());
  EXPECT_FALSE(workspace.modified());  // neither image is modified any more
  EXPECT_EQ(workspace.flash.fileName(), File("a.hex"));
  EXPECT_EQ(Image(false).LabelText(), File("a.hex"));
  EXPECT_EQ(workspace.flash.Marks(), Bytes(4, kMarkFromFile));
}

// A file that does not exist makes LoadFile return false and show one error box, and the image
// keeps its bytes and its name.
TEST_F(ImageTest, MissingFileFailsAndLeavesTheImage) {
  WriteFile(File("a.bin"), Seq(6));
  ASSERT_TRUE(workspace.LoadFile(reporter, workspace.flash, File("a.bin")));
  EXPECT_FALSE(workspace.LoadFile(reporter, workspace.flash, File("gone.hex")));
  EXPECT_EQ(workspace.flash.Bytes(), Seq(6));
  EXPECT_EQ(workspace.flash.fileName(), File("a.bin"));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "Cannot read file '" + File("gone.hex") + "'");
  // Every box carries the program's fixed caption.
  EXPECT_EQ(host.messages[0].caption, "Vantor Program 11.70");
  EXPECT_EQ(host.messages[0].severity, Severity::kError);
}

// A file named .hex that fails to decode is refused; it is never loaded as raw text. The specific
// HEX error comes first, then the general "Cannot load file" box, and the old image stays.
TEST_F(ImageTest, BrokenHexIsRefusedNotLoadedAsText) {
  WriteFile(File("a.bin"), Seq(6));
  ASSERT_TRUE(workspace.LoadFile(reporter, workspace.flash, File("a.bin")));
  WriteFile(File("broken.hex"), ":040000000C94340028\n");  // no end record
  EXPECT_FALSE(workspace.LoadFile(reporter, workspace.flash, File("broken.hex")));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         "Error in HEX file, line 1: the file ends after this line without an end record",
                         "Cannot load file"}));
  EXPECT_EQ(workspace.flash.Bytes(), Seq(6));
  EXPECT_EQ(workspace.flash.fileName(), File("a.bin"));
}

// A file whose name names no format but whose content is Intel HEX is HEX too: a No to the
// checksum question refuses it, the text never becomes program bytes.
TEST_F(ImageTest, NoToTheChecksumQuestionRefusesAnUnnamedHexFile) {
  const std::string text = ":040000000C94340029\n:040004000C94340024\n:00000001FF\n";  // both sums wrong
  WriteFile(File("old.bin"), Seq(4));
  ASSERT_TRUE(workspace.LoadFile(reporter, workspace.eeprom, File("old.bin")));
  host.Clear();
  WriteFile(File("sum.dat"), text);
  // The host answers No to the one question the load is expected to ask.
  host.answers = {false};
  EXPECT_FALSE(workspace.LoadFile(reporter, workspace.eeprom, File("sum.dat")));
  ASSERT_EQ(host.messages.size(), 2u);  // asked once, then refused
  EXPECT_EQ(host.messages[0].topic, Topic::kChecksumError);
  EXPECT_NE(host.messages[1].text.find("line 1: the checksum does not match"), std::string::npos) << host.messages[1].text;
  EXPECT_EQ(workspace.eeprom.Bytes(), Seq(4));  // unchanged
}

// A file that says it is Intel HEX never becomes program bytes as text: a No to the checksum
// question, or text that is not HEX at all, is refused, naming the line.
struct NamedHexCase {
  const char* name;
  const char* fileName;
  const char* text;
  bool asked;             // the checksum question comes first
  const char* mustSay;    // in the last box
};

// Test names and failure output use the case's name.
void PrintTo(const NamedHexCase& c, std::ostream* os) { *os << c.name; }

class NamedHex : public ImageTest, public ::testing::WithParamInterface<NamedHexCase> {};

// Loads four known bytes first, then tries the HEX-named file with a No ready. The image must stay
// as it was. The first box is a question only when the case expects one, and the last box must say
// "Cannot load file" together with the case's detail.
TEST_P(NamedHex, IsRefusedNotLoadedAsBinary) {
  const NamedHexCase& c = GetParam();
  WriteFile(File("old.bin"), Seq(4));
  ASSERT_TRUE(workspace.LoadFile(reporter, workspace.flash, File("old.bin")));
  host.Clear();
  WriteFile(File(c.fileName), std::string(c.text));
  host.answers = {false};
  EXPECT_FALSE(workspace.LoadFile(reporter, workspace.flash, File(c.fileName)));
  EXPECT_EQ(workspace.flash.Bytes(), Seq(4));  // unchanged
  ASSERT_FALSE(host.messages.empty());
  EXPECT_EQ(host.messages.front().question(), c.asked);
  EXPECT_NE(host.messages.back().text.find("Cannot load file"), std::string::npos) << host.messages.back().text;
  EXPECT_NE(host.messages.back().text.find(c.mustSay), std::string::npos) << host.messages.back().text;
}

INSTANTIATE_TEST_SUITE_P(
    Files, NamedHex,
    ::testing::Values(
        NamedHexCase{"bad_sum_in_line_2", "sum.hex", ":040000000C94340028\n:040004000C94340025\n:00000001FF\n", true,
                     "line 2"},
        NamedHexCase{"eep", "sum.eep", ":040000000C94340029\n:00000001FF\n", true, "line 1"},
        NamedHexCase{"ihx_upper_case", "SUM.IHX", ":040000000C94340029\n:00000001FF\n", true, "line 1"},
        NamedHexCase{"text", "notes.hex", "this is not HEX\n", false, "does not begin with ':'"}),
    [](const auto& param) { return std::string(param.param.name); });

// The trailing 0x3A is ':', but the file does not begin with one, so it is not HEX. The five bytes
// load as they are, and the odd length is kept because this is the EEPROM image.
TEST_F(ImageTest, NonHexWithoutBinExtensionLoadsAsBinary) {
  const Bytes raw{0x0C, 0x94, 0x34, 0x00, 0x3A};
  WriteFile(File("raw.dat"), raw);
  ASSERT_TRUE(workspace.LoadFile(reporter, workspace.eeprom, File("raw.dat")));
  EXPECT_EQ(workspace.eeprom.Bytes(), raw);
  EXPECT_TRUE(host.messages.empty());
}

// The content decides before the name: HEX text in a ".bin" file is decoded, not programmed as
// its characters.
TEST_F(ImageTest, BinExtensionHoldingHexIsDecoded) {
  // The upper-case ".BIN" name does not stop the HEX content from being decoded.
  const std::string text = ":040000000C94340028\n:00000001FF\n";
  WriteFile(File("text.BIN"), text);
  ASSERT_TRUE(workspace.LoadFile(reporter, workspace.eeprom, File("text.BIN")));
  EXPECT_EQ(workspace.eeprom.Bytes(), (Bytes{0x0C, 0x94, 0x34, 0x00}));
}

// Loading kUnspecified is not a failure: it returns true and leaves the image empty.
TEST_F(ImageTest, UnspecifiedPathClosesTheImage) {
  workspace.CreateBlank(workspace.flash, 4);
  EXPECT_TRUE(workspace.LoadFile(reporter, workspace.flash, kUnspecified));
  EXPECT_EQ(workspace.flash.length(), 0);
  EXPECT_FALSE(workspace.flash.hasData());
}

// ---- reload ---------------------------------------------------------------------------------

TEST_F(ImageTest, ReloadOfAnImageReadFromTheDeviceEmptiesItAndSucceeds) {
  // The blank image has no file name, so Reload has nothing to read. It empties the image,
  // succeeds, and reports a zero status.
  workspace.CreateBlank(workspace.flash, 64);
  EXPECT_TRUE(RunImageCommand(workspace, reporter, false, ImageCommand::kReload).ok());
  EXPECT_EQ(workspace.flash.length(), 0);
  EXPECT_EQ(host.LastStatus(), "Flash length: 0 (0x0) bytes, Checksum = 0x0000");
}

// The file is rewritten with 10..14 between the load and the Reload, so the status must show 5
// bytes and checksum 60 = 0x003C.
TEST_F(ImageTest, ReloadPicksUpTheChangedFile) {
  WriteFile(File("e.bin"), Seq(4));
  ASSERT_TRUE(workspace.LoadFile(reporter, workspace.eeprom, File("e.bin")));
  WriteFile(File("e.bin"), Seq(5, 10));
  EXPECT_TRUE(RunImageCommand(workspace, reporter, true, ImageCommand::kReload).ok());
  EXPECT_EQ(workspace.eeprom.Bytes(), Seq(5, 10));
  EXPECT_EQ(host.LastStatus(), "Eeprom length: 5 (0x5) bytes, Checksum = 0x003C");
}

// A file that went away makes Reload fail: the auto-program sequence must not go on.
TEST_F(ImageTest, ReloadOfAVanishedFileFails) {
  // Reload fails with reason kFile. It shows the read error but no status line, and keeps the file
  // name so another Reload can be tried.
  WriteFile(File("f.bin"), Seq(4));
  ASSERT_TRUE(workspace.LoadFile(reporter, workspace.flash, File("f.bin")));
  std::filesystem::remove(File("f.bin"));
  host.Clear();
  EXPECT_EQ(RunImageCommand(workspace, reporter, false, ImageCommand::kReload).reason, Reason::kFile);
  EXPECT_TRUE(host.statusTexts.empty());
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Cannot read file '" + File("f.bin") + "'"});
  EXPECT_EQ(workspace.flash.fileName(), File("f.bin"));  // Reload may be tried again
}

// The cut record has 8 bytes after ':', which is 16 digits, while a count of 4 needs count, two
// address bytes, type, 4 data bytes and a checksum: 9 bytes, so 18 digits.
TEST_F(ImageTest, ReloadOfAFileThatBecameBrokenHexFails) {
  WriteFile(File("f.hex"), ":040000000C94340028\n:00000001FF\n");
  ASSERT_TRUE(workspace.LoadFile(reporter, workspace.flash, File("f.hex")));
  WriteFile(File("f.hex"), ":040000000C943400");  // cut off mid-write by another tool
  EXPECT_EQ(RunImageCommand(workspace, reporter, false, ImageCommand::kReload).reason, Reason::kFile);
  EXPECT_TRUE(host.SawMessage(
      "Error in HEX file, line 1: the record is cut short: 16 hex digits after ':' where its count of 4 bytes needs 18"));
}

// ---- saving ---------------------------------------------------------------------------------

struct SaveFormatCase {
  const char* name;
  std::string fileName;
  // Answers queued for the host, one for each question about saving in Intel HEX format.
  std::vector<bool> answers;
  bool hex;  // else raw bytes
  // Number of boxes the save must show; only the question, never an error.
  int questions;
};

void PrintTo(const SaveFormatCase& c, std::ostream* os) { *os << c.name; }

class ImageSaveFormat : public ImageTest, public ::testing::WithParamInterface<SaveFormatCase> {};

// Fills a four-byte Flash image and saves it under the case's name. The name alone decides between
// HEX and raw bytes, or leads to a question. Each save must leave no temporary file behind.
TEST_P(ImageSaveFormat, ChosenByName) {
  const auto& c = GetParam();
  workspace.CreateBlank(workspace.flash, 4);
  workspace.flash.Replace({0x0C, 0x94, 0x34, 0x00}, {});
  host.answers.assign(c.answers.begin(), c.answers.end());
  ASSERT_TRUE(workspace.SaveFile(reporter, workspace.flash, File(c.fileName)));
  EXPECT_EQ(static_cast<int>(host.messages.size()), c.questions);
  if (c.questions > 0) {
    EXPECT_EQ(host.messages[0].text, "Would you like to save '" + File(c.fileName) + "' in Intel HEX format?");
  }
  if (c.hex) {
    // HEX is written with CRLF line ends. The data record's checksum is 0x100 - (4+0x0C+0x94+0x34)
    // mod 256 = 0x28.
    EXPECT_EQ(ReadText(File(c.fileName)), ":040000000C94340028\r\n:00000001FF\r\n");
  } else {
    EXPECT_EQ(ReadBytes(File(c.fileName)), (Bytes{0x0C, 0x94, 0x34, 0x00}));
  }
  EXPECT_TRUE(TempFilesLeft().empty());
}

// .bin in any case is saved raw and .hex or .Eep as HEX, all without asking. .txt asks, and the
// answer decides the format.
INSTANTIATE_TEST_SUITE_P(
    Images, ImageSaveFormat,
    ::testing::Values(SaveFormatCase{"Bin", "a.bin", {}, false, 0}, SaveFormatCase{"BinUpper", "a.BIN", {}, false, 0},
                      SaveFormatCase{"Hex", "a.hex", {}, true, 0}, SaveFormatCase{"Eep", "a.Eep", {}, true, 0},
                      SaveFormatCase{"TxtYes", "a.txt", {true}, true, 1},
                      SaveFormatCase{"TxtNo", "a.txt", {false}, false, 1}),
    [](const auto& tp) { return std::string(tp.param.name); });

// Save, then Reload: every byte comes back, in each format, for both images, across the 64 KiB
// and 1 MiB boundaries.
struct RoundTripCase {
  const char* name;
  bool eeprom;
  const char* fileName;
  // Number of random bytes saved and reloaded.
  std::size_t length;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class ImageRoundTrip : public ImageTest, public ::testing::WithParamInterface<RoundTripCase> {};

// Fills the image with random bytes seeded by the length, saves them, and replaces memory with
// three zeros. Reload must then restore every byte exactly, silently, and leave the image
// unmodified.
TEST_P(ImageRoundTrip, SaveThenReloadKeepsEveryByte) {
  const auto& c = GetParam();
  MemoryImage& image = Image(c.eeprom);
  std::mt19937 random(static_cast<unsigned>(c.length));
  Bytes bytes(c.length);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  if (!bytes.empty()) bytes.back() = 0xFF;  // trailing 0xFF bytes belong to the image too
  workspace.CreateBlank(image, static_cast<int>(c.length));
  image.Replace(bytes, {});
  ASSERT_TRUE(workspace.SaveFile(reporter, image, File(c.fileName)));
  // The name is set here so ReloadFile reads the file that was just written.
  image.SetFileName(File(c.fileName));
  // Three zeros stand in memory so that a Reload which read nothing, or only part of the file,
  // shows up as a mismatch.
  image.Replace(Bytes(3, 0), {});  // whatever is in memory now
  ASSERT_TRUE(workspace.ReloadFile(reporter, image));
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(image.Bytes(), bytes);
  EXPECT_FALSE(image.modified());
}

// Covers odd EEPROM lengths (167, 4097), which are not padded, HEX past 64 KiB and 1 MiB, exactly
// 64 KiB, and a 3 MiB binary.
INSTANTIATE_TEST_SUITE_P(
    Images, ImageRoundTrip,
    ::testing::Values(RoundTripCase{"FlashHex", false, "f.hex", 4096}, RoundTripCase{"FlashBin", false, "f.bin", 4096},
                      RoundTripCase{"FlashEep", false, "f.eep", 70000}, RoundTripCase{"EepromEep", true, "e.eep", 4097},
                      RoundTripCase{"EepromHexOdd", true, "e.hex", 167}, RoundTripCase{"EepromBinOdd", true, "e.bin", 167},
                      RoundTripCase{"FlashHexExactly64KiB", false, "k.hex", 65536},
                      RoundTripCase{"FlashHexPast1MiB", false, "m.hex", (1u << 20) + 16},
                      RoundTripCase{"FlashBin3MiB", false, "b.bin", 3u << 20}),
    [](const auto& tp) { return std::string(tp.param.name); });

// Loads 0..3, changes byte 1 to 0x55 with a changed mark, and flags the image so its label gains a
// star. Save writes 0,0x55,2,3, drops the star, marks every byte saved and clears the flag. The
// checksum is 0+0x55+2+3 = 0x5A.
TEST_F(ImageTest, SaveMarksEveryByteSavedAndDropsTheStar) {
  WriteFile(File("a.bin"), Seq(4));
  ASSERT_TRUE(workspace.LoadFile(reporter, workspace.flash, File("a.bin")));
  const std::uint8_t edited = 0x55;
  workspace.flash.WriteBytes(1, std::span<const std::uint8_t>(&edited, 1), kMarkChanged);
  workspace.MarkImageModified(workspace.flash);
  EXPECT_EQ(Image(false).LabelText(), File("a.bin") + "*");
  RunImageCommand(workspace, reporter, false, ImageCommand::kSave);
  EXPECT_EQ(Image(false).LabelText(), File("a.bin"));
  EXPECT_EQ(workspace.flash.Marks(), Bytes(4, kMarkSaved));
  EXPECT_FALSE(workspace.flash.modified());
  EXPECT_EQ(ReadBytes(File("a.bin")), (Bytes{0, 0x55, 2, 3}));
  EXPECT_EQ(host.LastStatus(), "Flash length: 4 (0x4) bytes, Checksum = 0x005A");
}

// With no file name, Save asks the host for a save path for the EEPROM image and adopts the
// answer. The four blank bytes are 0xFF, written as HEX because of the .eep name; the checksum is
// 0x100 - (4+4*0xFF) mod 256 = 0x00.
TEST_F(ImageTest, SaveWithoutAFileOpensTheSaveDialog) {
  workspace.CreateBlank(workspace.eeprom, 4);
  host.fileAnswers = {File("new.eep")};
  RunImageCommand(workspace, reporter, true, ImageCommand::kSave);
  ASSERT_EQ(host.fileRequests.size(), 1u);
  EXPECT_EQ(host.fileRequests[0].role, FileRole::kSaveImage);
  EXPECT_TRUE(host.fileRequests[0].eeprom);
  EXPECT_EQ(workspace.eeprom.fileName(), File("new.eep"));
  EXPECT_EQ(ReadText(File("new.eep")), ":04000000FFFFFFFF00\r\n:00000001FF\r\n");
}

// An empty Flash image is not saved: no dialog opens, and only the zero status line appears.
TEST_F(ImageTest, SaveOfAnEmptyImageOnlyReports) {
  RunImageCommand(workspace, reporter, false, ImageCommand::kSave);
  EXPECT_TRUE(host.fileRequests.empty());
  EXPECT_EQ(host.statusTexts, std::vector<std::string>{"Flash length: 0 (0x0) bytes, Checksum = 0x0000"});
}

// A cancelled Save As dialog, given as nullopt, leaves the name unspecified, the image modified,
// and no status line.
TEST_F(ImageTest, SaveAsCancelledChangesNothing) {
  workspace.CreateBlank(workspace.flash, 4);
  host.fileAnswers = {std::nullopt};
  RunImageCommand(workspace, reporter, false, ImageCommand::kSaveAs);
  EXPECT_EQ(workspace.flash.fileName(), kUnspecified);
  EXPECT_TRUE(workspace.flash.modified());
  EXPECT_TRUE(host.statusTexts.empty());
}

// The save fails with the system's error text, and the bytes keep their pending marks and the
// modified flag, so nothing claims to be saved.
TEST_F(ImageTest, SaveIntoAMissingDirectoryReportsAndKeepsTheMarks) {
  workspace.CreateBlank(workspace.flash, 4);
  EXPECT_FALSE(workspace.SaveFile(reporter, workspace.flash, File("no/such/dir/a.bin")));
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Cannot save file\n\ncannot write '" + File("no/such/dir/a.bin") +
                                              "': No such file or directory"});
  EXPECT_TRUE(workspace.flash.modified());
  EXPECT_EQ(workspace.flash.Marks(), Bytes(4, kMarkPending));
}

// After replacing a file with mode 0640, the new file has mode 0640 and holds the blank image's
// two 0xFF bytes.
TEST_F(ImageTest, SaveKeepsThePermissionsOfTheFileItReplaces) {
  WriteFile(File("p.bin"), Seq(2));
  ASSERT_EQ(::chmod(File("p.bin").c_str(), 0640), 0);
  workspace.CreateBlank(workspace.flash, 2);
  ASSERT_TRUE(workspace.SaveFile(reporter, workspace.flash, File("p.bin")));
  struct stat st {};
  ASSERT_EQ(::stat(File("p.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(ReadBytes(File("p.bin")), Bytes(2, 0xFF));
}

// Saving through a link writes the file it points to, and the link itself stays a symbolic link.
TEST_F(ImageTest, SaveThroughASymbolicLinkReplacesTheLinkedFile) {
  std::filesystem::create_directory(File("real"));
  WriteFile(File("real/t.bin"), Seq(2));
  std::filesystem::create_symlink(File("real/t.bin"), File("link.bin"));
  workspace.CreateBlank(workspace.flash, 2);
  ASSERT_TRUE(workspace.SaveFile(reporter, workspace.flash, File("link.bin")));
  EXPECT_TRUE(std::filesystem::is_symlink(File("link.bin")));
  EXPECT_EQ(ReadBytes(File("real/t.bin")), Bytes(2, 0xFF));
}

// A write that fails part-way (here: the file size limit) leaves the old file whole and no
// temporary file behind, and the save reports failure.
TEST_F(ImageTest, AFailedWriteNeverLeavesATruncatedFile) {
  // The file size limit is applied only in a forked child, so the test process keeps its normal
  // limits.
  const Bytes old = Seq(100);
  WriteFile(File("keep.bin"), old);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of killing the child.
    std::signal(SIGXFSZ, SIG_IGN);
    // 4096 bytes is far below the 64 KiB the save needs to write.
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The child checks that the save failed, that it reported EFBIG, and that the image stays
    // modified. _exit returns the verdict without running destructors or exit handlers, and
    // without returning into the test framework.
    workspace.CreateBlank(workspace.flash, 64 * 1024);
    const bool saved = workspace.SaveFile(reporter, workspace.flash, File("keep.bin"));
    const bool reported = host.SawMessage("Cannot save file\n\ncannot write '" + File("keep.bin") + "': " +
                                          std::strerror(EFBIG));
    ::_exit(!saved && reported && workspace.flash.modified() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Guards against the child having been killed by a signal rather than having exited.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The old 100 bytes are still whole, and no temporary file is left behind.
  EXPECT_EQ(ReadBytes(File("keep.bin")), old);
  EXPECT_TRUE(TempFilesLeft().empty());
}

// ---- close ----------------------------------------------------------------------------------

TEST_F(ImageTest, CloseOfAModifiedImageShowsNoStarAndALaterLoadClearsTheMark) {
  // Close empties the image and resets its label to "[Unspecified]" with no star, yet keeps the
  // modified flag. Only the later successful load clears that flag.
  workspace.CreateBlank(workspace.flash, 4);
  ASSERT_TRUE(workspace.flash.modified());
  RunImageCommand(workspace, reporter, false, ImageCommand::kClose);
  EXPECT_EQ(Image(false).LabelText(), "[Unspecified]");
  EXPECT_TRUE(workspace.flash.modified());  // Close leaves the mark
  EXPECT_FALSE(workspace.flash.hasData());
  WriteFile(File("a.bin"), Seq(2));
  ASSERT_TRUE(workspace.LoadFile(reporter, workspace.flash, File("a.bin")));
  EXPECT_FALSE(workspace.flash.modified());
}

// The first Load command gets a.bin and reports its status (4 bytes, checksum 6); the request asks
// to load a Flash image. The second gets a cancel and adds no status line.
TEST_F(ImageTest, LoadCommandReportsOnlyWhenSomethingLoaded) {
  WriteFile(File("a.bin"), Seq(4));
  host.fileAnswers = {File("a.bin"), std::nullopt};
  RunImageCommand(workspace, reporter, false, ImageCommand::kLoad);
  EXPECT_EQ(host.statusTexts, std::vector<std::string>{"Flash length: 4 (0x4) bytes, Checksum = 0x0006"});
  EXPECT_EQ(host.fileRequests[0].role, FileRole::kLoadImage);
  EXPECT_FALSE(host.fileRequests[0].eeprom);
  RunImageCommand(workspace, reporter, false, ImageCommand::kLoad);  // cancelled
  EXPECT_EQ(host.statusTexts.size(), 1u);
}

}  // namespace
}  // namespace vantor
