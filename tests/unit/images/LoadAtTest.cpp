// Load At: the start-address conversion of the "Load Address" dialog and the merge of a second
// file into an image.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "core/workspace/ImageCommands.h"
#include "core/images/LoadAddress.h"
#include "core/images/MemoryImage.h"
#include "core/images/ImageFiles.h"
#include "core/workspace/Workspace.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"

namespace vantor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// `value` is std::nullopt when the text is refused outright.
struct AddressCase {
  std::string text;
  bool decimal;
  std::optional<int> value;
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << '"' << c.text << '"' << (c.decimal ? " decimal" : " hex"); }

class LoadAddressParse : public ::testing::TestWithParam<AddressCase> {};

// ParseLoadAddress returns the address, or std::nullopt for a refusal.
TEST_P(LoadAddressParse, Converts) {
  EXPECT_EQ(ParseLoadAddress(GetParam().text, GetParam().decimal), GetParam().value)
      << "'" << GetParam().text << "' " << (GetParam().decimal ? "decimal" : "hex");
}

// Text with no digits converts to 0 rather than being refused, and so does "-0". Only a minus
// before a nonzero value is refused. Hex reads at most six characters, so "FFFFFFF" gives
// 0xFFFFFF.
INSTANTIATE_TEST_SUITE_P(
    LoadAt, LoadAddressParse,
    ::testing::Values(AddressCase{"0100", false, 0x100}, AddressCase{"0100", true, 100},
                      AddressCase{"1A", true, 1},            // decimal stops at the first letter
                      AddressCase{"ab", false, 0xAB}, AddressCase{"AbC", false, 0xABC},
                      AddressCase{"FFFFFF", false, 0xFFFFFF}, AddressCase{"999999", true, 999999},
                      AddressCase{"FFFFFFF", false, 0xFFFFFF},  // the edit holds six characters
                      AddressCase{"0x10", false, 0x10}, AddressCase{"  20", false, 0x20},
                      AddressCase{"+12", true, 12}, AddressCase{"", false, 0}, AddressCase{"xyz", false, 0},
                      AddressCase{"G1", false, 0}, AddressCase{"-0", false, 0},
                      AddressCase{"-10", false, std::nullopt}, AddressCase{"-1", true, std::nullopt}));

// Zero-padded to four uppercase digits, with more digits when the value needs them.
TEST(LoadAddressFormat, FourUpperCaseDigitsAtLeast) {
  EXPECT_EQ(FormatLoadAddress(0x100), "0100");
  EXPECT_EQ(FormatLoadAddress(0), "0000");
  EXPECT_EQ(FormatLoadAddress(0xABCDE), "ABCDE");
}

class LoadAtTest : public ::testing::Test {
 protected:
  // Flash starts as a 256-byte image whose byte i is i. The host is cleared so that messages from
  // this load don't count in the tests.
  void SetUp() override {
    Bytes base(256);
    for (std::size_t i = 0; i < base.size(); ++i) base[i] = static_cast<std::uint8_t>(i);
    Write("base.bin", base);
    ASSERT_TRUE(workspace.LoadFile(reporter, workspace.flash, dir.File("base.bin")));
    host.Clear();
  }
  void Write(const std::string& name, const Bytes& bytes) {
    std::ofstream(dir.File(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void WriteText(const std::string& name, const std::string& text) {
    std::ofstream(dir.File(name), std::ios::binary) << text;
  }
  // Load At through the menu command, choosing `name` and answering the address dialog.
  void LoadAt(const std::string& name, std::optional<LoadAddressInput> address) {
    host.fileAnswers = {dir.File(name)};
    host.loadAddressAnswers = {address};
    // `false` runs the command on the flash image; AsksForAnEepromFileToLoad passes true for the
    // EEPROM one.
    RunImageCommand(workspace, reporter, false, ImageCommand::kLoadAt);
  }

  test::TempDir dir;
  test::ScriptedHost host;
  Workspace workspace;
  // Declared after `host` and `workspace`, so both exist when the reporter is built from them.
  Reporter reporter{host, Language::English, &workspace};
};

struct MergeCase {
  const char* name;
  std::string address;
  bool decimal;
  std::vector<bool> answers;
  std::size_t fileLength;  // a binary file of bytes 0xA0, 0xA1 ...
  bool merged;
  std::size_t length;      // image length afterwards
  std::size_t fileAt;      // where the file's bytes are
  bool askedOverlap;
};

void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class LoadAtMerge : public LoadAtTest, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(LoadAtMerge, Case) {
  const MergeCase& c = GetParam();
  Bytes file(c.fileLength);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(0xA0 + i);
  Write("part.bin", file);
  const Bytes before = workspace.flash.Bytes();
  host.answers.assign(c.answers.begin(), c.answers.end());
  LoadAt("part.bin", LoadAddressInput{c.address, c.decimal});

  // The dialog is opened with the image's current length, 256, formatted as "0100".
  ASSERT_EQ(host.loadAddressRequests, std::vector<std::string>{"0100"});  // opens on the image's length
  EXPECT_EQ(host.SawMessage("Warning: file will overlap exsisting and this operation may lost some data. Continue?"),
            c.askedOverlap);
  if (!c.merged) {
    EXPECT_EQ(workspace.flash.Bytes(), before);
    EXPECT_EQ(workspace.flash.fileName(), dir.File("base.bin"));
    EXPECT_TRUE(host.SawMessage("Cannot load file"));
    EXPECT_TRUE(host.statusTexts.empty());
    return;
  }
  ASSERT_EQ(workspace.flash.Bytes().size(), c.length);
  // The expected image: the file's bytes where they were placed, the old bytes elsewhere, and 0xFF
  // past the old end. In GapFilledWithFF, bytes 0x100 to 0x3FF are 0xFF.
  for (std::size_t i = 0; i < c.length; ++i) {
    std::uint8_t expected;
    if (i >= c.fileAt && i < c.fileAt + c.fileLength) expected = file[i - c.fileAt];
    else if (i < before.size()) expected = before[i];
    else expected = 0xFF;
    ASSERT_EQ(workspace.flash.Bytes()[i], expected) << "byte " << i;
  }
  // No file holds the merge (a Save asks for one) and it is unsaved, every byte marked as from a
  // file.
  EXPECT_EQ(workspace.flash.fileName(), kUnspecified);
  EXPECT_TRUE(workspace.flash.modified());
  EXPECT_TRUE(workspace.modified());
  // The whole merged image, including the 0xFF gap and padding, is marked as from a file.
  EXPECT_EQ(workspace.flash.Marks(), Bytes(c.length, kMarkFromFile));
  EXPECT_EQ(host.statusTexts.size(), 1u);
}

// OddEndIsPadded: 9 bytes at 256 would end at 265, but the length is 266, so byte 265 is 0xFF.
// OverlapPastTheEnd: 0xF8 + 10 = 0x102 = 258. DecimalText: "0100" read as decimal is 100, inside
// the 256 bytes, so the overlap question is asked.
INSTANTIATE_TEST_SUITE_P(
    LoadAt, LoadAtMerge,
    ::testing::Values(
        MergeCase{"DefaultAppends", "0100", false, {}, 10, true, 266, 256, false},
        MergeCase{"OddEndIsPadded", "0100", false, {}, 9, true, 266, 256, false},
        MergeCase{"OverlapYes", "0080", false, {true}, 10, true, 256, 0x80, true},
        MergeCase{"OverlapPastTheEnd", "00F8", false, {true}, 10, true, 258, 0xF8, true},
        MergeCase{"OverlapNo", "0080", false, {false}, 10, false, 256, 0, true},
        MergeCase{"GapFilledWithFF", "400", false, {}, 10, true, 0x40A, 0x400, false},
        MergeCase{"DecimalText", "0100", true, {true}, 10, true, 256, 100, true},
        MergeCase{"NegativeRefusedLikeCancel", "-10", false, {}, 10, false, 256, 0, false},
        MergeCase{"NegativeDecimalRefused", "-1", true, {}, 10, false, 256, 0, false}),
    [](const auto& tp) { return std::string(tp.param.name); });

// std::nullopt stands for Cancel in the address dialog, which is reported as "Cannot load file".
TEST_F(LoadAtTest, CancelInTheAddressDialogLeavesTheImage) {
  Write("part.bin", Bytes(4, 0x11));
  const Bytes before = workspace.flash.Bytes();
  LoadAt("part.bin", std::nullopt);
  EXPECT_EQ(workspace.flash.Bytes(), before);
  EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"Cannot load file"});
  EXPECT_TRUE(host.statusTexts.empty());
}

// The HEX file's own addresses count from the load address: 0x200 + 0x10 = 0x210. The image
// becomes 0x214 bytes, with 0x100 to 0x20F filled with 0xFF.
TEST_F(LoadAtTest, HexFileKeepsItsLeadingGap) {
  WriteText("part.hex", ":04001000DEADBEEFB4\n:00000001FF\n");  // first record at 0x0010
  LoadAt("part.hex", LoadAddressInput{"0200", false});
  EXPECT_TRUE(host.messages.empty());
  ASSERT_EQ(workspace.flash.Bytes().size(), 0x214u);
  for (std::size_t i = 0x100; i < 0x210; ++i) ASSERT_EQ(workspace.flash.Bytes()[i], 0xFF) << i;
  EXPECT_EQ(workspace.flash.Bytes()[0x210], 0xDE);
  EXPECT_EQ(workspace.flash.Bytes()[0x213], 0xEF);
}

// With the image closed, the command returns before asking for an address or showing anything.
TEST_F(LoadAtTest, EmptyImageDoesNothing) {
  workspace.flash.Close();
  Write("part.bin", Bytes(4, 0x11));
  LoadAt("part.bin", LoadAddressInput{"0", false});
  EXPECT_TRUE(host.loadAddressRequests.empty());
  EXPECT_TRUE(host.messages.empty());
  EXPECT_TRUE(host.statusTexts.empty());
  EXPECT_EQ(workspace.flash.length(), 0);
}

// A file that cannot be read fails before the address dialog is opened.
TEST_F(LoadAtTest, UnreadableFileFails) {
  const Bytes before = workspace.flash.Bytes();
  LoadAt("missing.bin", LoadAddressInput{"0", false});
  EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"Cannot read file '" + dir.File("missing.bin") + "'"});
  EXPECT_TRUE(host.loadAddressRequests.empty());
  EXPECT_EQ(workspace.flash.Bytes(), before);
  EXPECT_TRUE(host.statusTexts.empty());
}

// Answering the file dialog with std::nullopt cancels it, so the command ends as kCancelled after
// making exactly one file request.
TEST_F(LoadAtTest, AsksForAnEepromFileToLoad) {
  Write("e.bin", Bytes(4, 1));
  ASSERT_TRUE(workspace.LoadFile(reporter, workspace.eeprom, dir.File("e.bin")));
  host.fileAnswers = {std::nullopt};
  EXPECT_EQ(RunImageCommand(workspace, reporter, true, ImageCommand::kLoadAt).status, Status::kCancelled);
  // An EEPROM image to load (the window's dialog offers its files: tests/gui/FileDialogsTest).
  ASSERT_EQ(host.fileRequests.size(), 1u);
  EXPECT_EQ(host.fileRequests[0].role, FileRole::kLoadImage);
  EXPECT_TRUE(host.fileRequests[0].eeprom);
}

}  // namespace
}  // namespace vantor
