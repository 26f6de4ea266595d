// Broken Intel HEX files as a person meets them: loading one is refused with "Error in HEX file",
// the line and what is wrong with it, then "Cannot load file", and the image keeps what it had.
// Whatever the file's name, a file that begins like HEX is never loaded in part or as binary.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "core/images/ImageFiles.h"
#include "core/workspace/Workspace.h"
#include "support/Fixtures.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"

namespace vantor {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test::HexRecord;

Bytes Seq(std::size_t n, std::uint8_t first = 0) {
  Bytes v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(first + i);
  return v;
}

std::string WrongChecksum(std::string record) {
  record.back() = record.back() == '0' ? '1' : '0';
  return record;
}

const std::string kEnd = ":00000001FF";
const std::string kLine1 = HexRecord(0x00, Seq(16, 0x10));
const std::string kLine2 = HexRecord(0x10, Seq(16, 0x20));

// A data record whose type went from 00 to 01 (one bit): its checksum no longer matches.
std::string TypedAsEnd() {
  std::string r = HexRecord(0x20, Seq(16, 0x30));
  r[8] = '1';
  return r;
}

struct FaultCase {
  const char* name;
  std::string text;
  std::string reason;        // after "Error in HEX file, "
  std::deque<bool> answers;  // to the checksum question
  int questions = 0;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

std::vector<FaultCase> FaultCases() {
  return {
      {"CharacterThatIsNoDigit", kLine1 + "\n" + kLine2 + "\n:010000000G00\n" + kEnd + "\n",
       "line 3: 'G' is not a hex digit", {}, 0},
      {"NoDigitInTheType", kLine1 + "\n:1000100G" + HexRecord(0x10, Seq(16)).substr(9) + "\n" + kEnd + "\n",
       "line 2: 'G' is not a hex digit", {}, 0},
      {"SpaceInsideTheData", kLine1 + "\n:02001000AA BB33\n" + kEnd + "\n", "line 2: byte 0x20 is not a hex digit", {}, 0},
      {"TabAfterTheChecksum", kLine1 + "\t\n" + kEnd + "\n", "line 1: byte 0x09 is not a hex digit", {}, 0},
      {"CarriageReturnInsideTheRecord", kLine1.substr(0, 20) + "\r" + kLine1.substr(20) + "\n" + kEnd + "\n",
       "line 1: byte 0x0D is not a hex digit", {}, 0},
      {"UnknownRecordType", kLine1 + "\n" + kLine2 + "\n" + HexRecord(0x20, {1, 2}, 0x06) + "\n" + kEnd + "\n",
       "line 3: unknown record type 06", {}, 0},
      {"RecordTypeFF", HexRecord(0x20, {1, 2}, 0xFF) + "\n" + kEnd + "\n", "line 1: unknown record type FF", {}, 0},
      // A flipped type bit must not end the file early: the lines after it are not silently lost.
      {"DataRecordTypedAsEnd", kLine1 + "\n" + kLine2 + "\n" + TypedAsEnd() + "\n" + kLine1 + "\n" + kEnd + "\n",
       "line 3: the end record's checksum does not match", {}, 0},
      {"EndRecordChecksumWrong", kLine1 + "\n:00000001FE\n", "line 2: the end record's checksum does not match", {}, 0},
      {"EndRecordChecksumWrongAfterYes", WrongChecksum(kLine1) + "\n" + kLine2 + "\n:00000001FE\n",
       "line 3: the end record's checksum does not match", {true}, 1},
      {"NoEndRecord", kLine1 + "\n" + kLine2 + "\n", "line 2: the file ends after this line without an end record", {}, 0},
      {"NoEndRecordNorLineFeed", kLine1 + "\n" + kLine2,
       "line 2: the file ends after this line without an end record", {}, 0},
      {"RecordCutShort", kLine1 + "\n:10002000AABB\n" + kEnd + "\n",
       "line 2: the record is cut short: 12 hex digits after ':' where its count of 16 bytes needs 42", {}, 0},
      {"RecordWithoutChecksum", kLine1 + "\n" + kLine2.substr(0, kLine2.size() - 2) + "\n" + kEnd + "\n",
       "line 2: the record is cut short: 40 hex digits after ':' where its count of 16 bytes needs 42", {}, 0},
      {"RecordWithoutCount", kLine1 + "\n:\n" + kEnd + "\n",
       "line 2: the record is cut short: 0 hex digits after ':' where a record has at least 10", {}, 0},
      {"MoreAfterTheChecksum", kLine1 + "\n" + kLine2 + "FF\n" + kEnd + "\n",
       "line 2: the line goes on after the checksum: 44 hex digits after ':' where its count of 16 bytes needs 42", {}, 0},
      {"LineTooLong", kLine1 + "\n" + HexRecord(0, Seq(40)) + "\n" + kEnd + "\n",
       "line 2: the line is too long (a record has at most 80 characters after ':')", {}, 0},
      {"EmptyLine", kLine1 + "\n\n" + kEnd + "\n", "line 2: an empty line where a record belongs", {}, 0},
      {"LineOfText", kLine1 + "\n" + kLine2 + "\n; checksum 1234\n" + kEnd + "\n",
       "line 3: the line does not begin with ':'", {}, 0},
      {"DataBeyond8MiB", ":0200000400807A\n" + HexRecord(0, {0x5A}) + "\n" + kEnd + "\n",
       "line 2: data at 0x800000, beyond the 8 MiB limit", {}, 0},
      {"DataAcross8MiB", ":02000004007F7B\n" + HexRecord(0xFFF8, Seq(16)) + "\n" + kEnd + "\n",
       "line 2: data at 0x7FFFF8 to 0x800007, beyond the 8 MiB limit", {}, 0},
      {"LinearAddressOfThreeBytes", HexRecord(0, {0, 1, 0}, 0x04) + "\n" + kLine1 + "\n" + kEnd + "\n",
       "line 1: an extended linear address record (type 04) holds 2 bytes, not 3", {}, 0},
      {"SegmentAddressOfOneByte", kLine1 + "\n" + HexRecord(0, {0x10}, 0x02) + "\n" + kEnd + "\n",
       "line 2: an extended segment address record (type 02) holds 2 bytes, not 1", {}, 0},
      // A data record whose type went to 03 is not skipped as a start address.
      {"DataRecordTypedAsStart", kLine1 + "\n" + HexRecord(0x10, Seq(16), 0x03) + "\n" + kEnd + "\n",
       "line 2: a start segment address record (type 03) holds 4 bytes, not 16", {}, 0},
      {"EmptyDataRecordAtZero", ":0000000000\n" + kEnd + "\n", "line 1: a data record of no bytes at address 0", {}, 0},
  };
}

class HexFileFaults : public ::testing::TestWithParam<FaultCase> {
 protected:
  test::TempDir dir;
  test::ScriptedHost host;
  Workspace workspace;
  Reporter reporter{host, Language::English, &workspace};
};

TEST_P(HexFileFaults, AreRefusedWithTheLineAndTheReason) {
  const FaultCase& c = GetParam();
  // ".hex" says the format; ".dat" says none, and a file that begins with ':' is then read as HEX.
  for (const char* name : {"f.hex", "f.dat"}) {
    const std::string old = dir.File("old.bin");
    std::ofstream(old, std::ios::binary) << "\x0C\x94\x34\x00";
    ASSERT_TRUE(workspace.LoadFile(reporter, workspace.flash, old));
    const Bytes before = workspace.flash.Bytes();
    host.Clear();
    const std::string path = dir.File(name);
    std::ofstream(path, std::ios::binary) << c.text;
    host.answers = c.answers;

    EXPECT_FALSE(workspace.LoadFile(reporter, workspace.flash, path)) << name;

    std::vector<std::string> notices;
    int questions = 0;
    for (const auto& box : host.messages) {
      if (box.question()) {
        ++questions;
      } else {
        notices.push_back(box.text);
      }
    }
    EXPECT_EQ(questions, c.questions) << name;
    EXPECT_EQ(notices, (std::vector<std::string>{"Error in HEX file, " + c.reason, "Cannot load file"})) << name;
    EXPECT_EQ(workspace.flash.Bytes(), before) << name;
    EXPECT_EQ(workspace.flash.fileName(), old) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Images, HexFileFaults, ::testing::ValuesIn(FaultCases()),
                         [](const auto& tp) { return std::string(tp.param.name); });

// A reporter in Russian (the window's, when the window speaks Russian) says the same fault in
// Russian, the S-record one as well.
TEST(HexFileFaultsInRussian, AreSaidInRussian) {
  test::TempDir dir;
  test::ScriptedHost host;
  Workspace workspace;
  Reporter reporter{host, Language::Russian, &workspace};
  const struct {
    const char* name;
    std::string text;
    std::string fault;
  } cases[] = {
      {"f.hex", kLine1 + "\n" + kLine2 + "\n",
       "Ошибка в HEX-файле, строка 2: файл заканчивается после этой строки без записи конца файла"},
      {"f.srec", "S1130000FFFF\n", "Ошибка в файле S-записей, строка 1: длина записи не совпадает с её счётчиком"},
  };
  for (const auto& c : cases) {
    host.Clear();
    const std::string path = dir.File(c.name);
    std::ofstream(path, std::ios::binary) << c.text;
    EXPECT_FALSE(workspace.LoadFile(reporter, workspace.flash, path)) << c.name;
    std::vector<std::string> notices;
    for (const auto& box : host.messages) notices.push_back(box.text);
    EXPECT_EQ(notices, (std::vector<std::string>{c.fault, "Невозможно загрузить файл"})) << c.name;
  }
}

// The checksum question stays as it was: asked once, for the first data or address record whose
// checksum is wrong, naming its line; No refuses the file with that line, Yes loads it all.
TEST(HexChecksumQuestion, NoRefusesTheFileNamingTheLineYesLoadsIt) {
  const std::string text = kLine1 + "\n:020000040000FB\n" + WrongChecksum(kLine2) + "\n" + kEnd + "\n";
  for (const bool yes : {false, true}) {
    test::TempDir dir;
    test::ScriptedHost host;
    Workspace workspace;
    const Reporter reporter{host, Language::English, &workspace};
    const std::string path = dir.File("q.hex");
    std::ofstream(path, std::ios::binary) << text;
    host.answers = {yes};
    EXPECT_EQ(workspace.LoadFile(reporter, workspace.flash, path), yes);
    ASSERT_FALSE(host.messages.empty());
    EXPECT_EQ(host.messages[0].topic, Topic::kChecksumError);
    if (yes) {
      EXPECT_EQ(host.messages.size(), 1u);
      Bytes expected = Seq(16, 0x10);
      const Bytes second = Seq(16, 0x20);
      expected.insert(expected.end(), second.begin(), second.end());
      EXPECT_EQ(workspace.flash.Bytes(), expected);
    } else {
      ASSERT_EQ(host.messages.size(), 2u);
      EXPECT_EQ(host.messages[1].text, "Cannot load file\n\n" + path +
                                           ": line 2: the checksum does not match (answer Yes to load it all the same)");
      EXPECT_FALSE(workspace.flash.hasData());
    }
  }
}

}  // namespace
}  // namespace vantor
