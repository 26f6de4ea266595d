// The Intel HEX decoder and encoder on byte buffers, without files or windows.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/images/IntelHex.h"
#include "support/Fixtures.h"

namespace vantor {
namespace {

// Records every callback the decoder makes, so a test can compare counts, question lines and fault
// texts afterwards. A test fills `answers` before decoding, and each question takes the next
// answer in order.
struct RecordingListener final : HexDecodeListener {
  int errors = 0;
  int questions = 0;
  int outOfMemory = 0;
  std::deque<bool> answers;        // answers to the checksum question; Yes when empty
  std::vector<int> questionLines;  // the line each question named
  std::vector<std::string> faults;  // HexFaultText of each error
  // The fault is turned into its text here, so the piece-by-piece test can compare whole-text and
  // cut-up decodes by what the user would be told.
  void HexFileError(const HexFileFault& fault) override {
    ++errors;
    faults.push_back(HexFaultText(fault));
  }
  // The line is recorded before the answer is chosen, so a question that is answered No still
  // shows up in `questionLines`.
  bool LoadDespiteBadChecksum(int line) override {
    ++questions;
    questionLines.push_back(line);
    if (answers.empty()) return true;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
  void OutOfMemory() override { ++outOfMemory; }
};

// Views the string's characters as bytes without copying them, so the span is only valid while `s`
// lives. `Decode` passes the caller's own string, which outlives the call.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

HexDecodeResult Decode(const std::string& text, RecordingListener& listener) {
  return DecodeIntelHex(Bytes(text), listener);
}

using test::HexRecord;

// Gives n bytes counting up from `first`, wrapping at 256 through the cast. For example, Seq(16,
// 0x10) gives 0x10 to 0x1F, which is why a probe at address 15 expects 0x1F.
std::vector<std::uint8_t> Seq(std::size_t n, std::uint8_t first = 0) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(first + i);
  return v;
}

// The end-of-file record: count 00, address 0000, type 01. Its checksum FF is 0x100 minus the byte
// sum 0x01.
const std::string kEnd = ":00000001FF";

// `errors` and `questions` are the expected numbers of listener calls. `length` and `probes` are
// checked only when the status is kOk, and each probe pairs an address with the byte expected
// there.
struct DecodeCase {
  const char* name;
  std::string text;
  std::deque<bool> answers;
  HexDecodeStatus status;
  int errors;
  int questions;
  std::size_t length;                                   // when kOk
  std::vector<std::pair<std::size_t, int>> probes;      // address, byte
};

// A line this long is accepted when a line feed follows it. A carriage return before the line
// feed, or one more digit, makes the file broken (see the EightyCharacters and LastLineTooLong
// cases).
std::string Line80() {
  // 35 data bytes: 8 + 70 + 2 = 80 characters after the colon.
  return HexRecord(0, Seq(35));
}

// Damaged records are made by editing valid ones from HexRecord, so only the one intended field is
// wrong.
std::vector<DecodeCase> DecodeCases() {
  const std::string r0 = HexRecord(0, Seq(16, 0x10));
  std::string badSum = HexRecord(0, {0x01, 0x02});
  // Flipping the last checksum digit between '0' and '1' always changes it, while leaving every
  // character a valid hex digit.
  badSum.back() = badSum.back() == '0' ? '1' : '0';
  std::string badSum2 = HexRecord(0x10, {0x03});
  badSum2.back() = badSum2.back() == '0' ? '1' : '0';
  // A data record whose type went from 00 to 01: its checksum no longer matches.
  std::string typedAsEnd = HexRecord(0x10, Seq(16, 0x10));
  // Index 8 is the second digit of the type field (colon at 0, count at 1–2, address at 3–6, type
  // at 7–8), so type 00 becomes 01.
  typedAsEnd[8] = '1';
  std::string lower = HexRecord(0, {0xAB, 0xCD, 0xEF});
  // Every character is lowercased; the colon and the decimal digits are unaffected.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A length is one past the highest byte written. RecordsAt0000And0100 ends at 0x100 + 16 = 272.
  // SegmentRecord puts its byte at 0x1000 × 16 = 0x10000, giving 0x10001. LinearRecord puts its
  // byte at 0x0001 × 65536 + 0x10 = 0x10010. DataEndingAt8MiB writes at 0x007F × 65536 + 0xFFFF =
  // 0x7FFFFF, the last byte below 8 MiB.
  return {
      {"EndOnly", kEnd + "\n", {}, HexDecodeStatus::kOk, 0, 0, 0, {}},
      {"FourBytes", ":040000000C94340028\n" + kEnd + "\n", {}, HexDecodeStatus::kOk, 0, 0, 4,
       {{0, 0x0C}, {1, 0x94}, {2, 0x34}, {3, 0x00}}},
      {"CrLfLines", ":040000000C94340028\r\n" + kEnd + "\r\n", {}, HexDecodeStatus::kOk, 0, 0, 4, {{1, 0x94}}},
      {"EndRecordWithoutLineFeed", r0 + "\n" + kEnd, {}, HexDecodeStatus::kOk, 0, 0, 16, {{0, 0x10}, {15, 0x1F}}},
      {"EndRecordWithCarriageReturnOnly", r0 + "\r\n" + kEnd + "\r", {}, HexDecodeStatus::kOk, 0, 0, 16, {}},
      {"BytesAfterEndIgnored", r0 + "\n" + kEnd + "\nrubbish\x01\x02", {}, HexDecodeStatus::kOk, 0, 0, 16, {}},
      {"RecordsAt0000And0100", r0 + "\n" + HexRecord(0x100, Seq(16, 0xA0)) + "\n" + kEnd + "\n", {},
       HexDecodeStatus::kOk, 0, 0, 272, {{15, 0x1F}, {16, 0xFF}, {255, 0xFF}, {256, 0xA0}, {271, 0xAF}}},
      {"LaterRecordOverwrites", HexRecord(0, {1, 2, 3, 4}) + "\n" + HexRecord(2, {9}) + "\n" + kEnd + "\n", {},
       HexDecodeStatus::kOk, 0, 0, 4, {{1, 2}, {2, 9}, {3, 4}}},
      {"ZeroCountAtFiveGivesFiveBytes", ":00000500FB\n" + kEnd + "\n", {}, HexDecodeStatus::kOk, 0, 0, 5,
       {{0, 0xFF}, {4, 0xFF}}},
      {"LowerCaseDigits", lower + "\n" + kEnd + "\n", {}, HexDecodeStatus::kOk, 0, 0, 3, {{0, 0xAB}, {2, 0xEF}}},
      {"EightyCharactersThenLineFeed", Line80() + "\n" + kEnd + "\n", {}, HexDecodeStatus::kOk, 0, 0, 35, {{34, 34}}},
      {"SegmentRecord", ":020000021000EC\n" + HexRecord(0, {0x42}) + "\n" + kEnd + "\n", {}, HexDecodeStatus::kOk, 0,
       0, 0x10001, {{0, 0xFF}, {0xFFFF, 0xFF}, {0x10000, 0x42}}},
      {"LinearRecord", ":020000040001F9\n" + HexRecord(0x10, {0x42}) + "\n" + kEnd + "\n", {}, HexDecodeStatus::kOk, 0,
       0, 0x10011, {{0x10010, 0x42}, {0x10, 0xFF}}},
      {"LinearRecordOfZeroChangesNothing", ":020000040000FA\n" + r0 + "\n" + kEnd + "\n", {}, HexDecodeStatus::kOk, 0, 0,
       16, {{0, 0x10}}},
      // Each address record sets the base, replacing the other kind's: they never add up.
      {"LinearRecordReplacesSegment", ":020000021000EC\n:020000040001F9\n" + HexRecord(0, {0x42}) + "\n" + kEnd + "\n",
       {}, HexDecodeStatus::kOk, 0, 0, 0x10001, {{0x10000, 0x42}}},
      {"SegmentRecordReplacesLinear", ":020000040002F8\n:020000021000EC\n" + HexRecord(0, {0x42}) + "\n" + kEnd + "\n",
       {}, HexDecodeStatus::kOk, 0, 0, 0x10001, {{0x10000, 0x42}}},
      {"SegmentOfZeroAfterLinear", ":020000040001F9\n:020000020000FC\n" + HexRecord(0, {0x42}) + "\n" + kEnd + "\n", {},
       HexDecodeStatus::kOk, 0, 0, 1, {{0, 0x42}}},
      {"LinearSegmentLinear",
       ":020000040001F9\n" + HexRecord(0, {1}) + "\n:020000023000CC\n" + HexRecord(0, {2}) + "\n:020000040002F8\n" +
           HexRecord(0x10, {3}) + "\n" + kEnd + "\n",
       {}, HexDecodeStatus::kOk, 0, 0, 0x30001, {{0x10000, 1}, {0x20010, 3}, {0x30000, 2}}},
      {"StartRecordsSkipped", ":0400000300003800C1\n:04000005000000CD2A\n" + r0 + "\n" + kEnd + "\n", {},
       HexDecodeStatus::kOk, 0, 0, 16, {}},
      // A start address record's checksum is checked and asked about like any other.
      {"StartRecordBadChecksumYes", ":0400000300003800C2\n" + r0 + "\n" + kEnd + "\n", {true}, HexDecodeStatus::kOk,
       0, 1, 16, {{0, 0x10}}},
      {"StartRecordBadChecksumNo", ":04000005000000CD2B\n" + r0 + "\n" + kEnd + "\n", {false},
       HexDecodeStatus::kRefused, 0, 1, 0, {}},
      {"EndRecordWithAddress", r0 + "\n:00123401B9\n", {}, HexDecodeStatus::kOk, 0, 0, 16, {}},
      {"DataEndingAt8MiB", ":02000004007F7B\n" + HexRecord(0xFFFF, {0x5A}) + "\n" + kEnd + "\n", {},
       HexDecodeStatus::kOk, 0, 0, 8u * 1024 * 1024, {{8u * 1024 * 1024 - 1, 0x5A}}},
      {"BadChecksumYes", badSum + "\n" + kEnd + "\n", {true}, HexDecodeStatus::kOk, 0, 1, 2, {{0, 1}, {1, 2}}},
      {"TwoBadChecksumsAskOnce", badSum + "\n" + badSum2 + "\n" + kEnd + "\n", {true}, HexDecodeStatus::kOk, 0, 1,
       17, {{16, 3}}},
      {"BadChecksumNo", badSum + "\n" + kEnd + "\n", {false}, HexDecodeStatus::kRefused, 0, 1, 0, {}},
      // Address records carry a checksum too, and a wrong one is asked about like a data record's.
      {"SegmentRecordBadChecksumYes", ":020000021000ED\n" + HexRecord(0, {0x42}) + "\n" + kEnd + "\n", {true},
       HexDecodeStatus::kOk, 0, 1, 0x10001, {{0x10000, 0x42}}},
      {"SegmentRecordBadChecksumNo", ":020000021000ED\n" + HexRecord(0, {0x42}) + "\n" + kEnd + "\n", {false},
       HexDecodeStatus::kRefused, 0, 1, 0, {}},
      {"LinearRecordBadChecksumNo", ":020000040001F8\n" + HexRecord(0, {0x42}) + "\n" + kEnd + "\n", {false},
       HexDecodeStatus::kRefused, 0, 1, 0, {}},
      {"BadLinearThenBadDataAskOnce", ":020000040001F8\n" + badSum + "\n" + kEnd + "\n", {true}, HexDecodeStatus::kOk,
       0, 1, 0x10002, {{0x10000, 1}, {0x10001, 2}}},
      // The end record's checksum is never asked about, even after a Yes: a type 01 with a wrong
      // checksum may be a data record whose type was damaged, and must not end the file.
      {"BadEndChecksumAfterYes", badSum + "\n:00000001FE\n", {true}, HexDecodeStatus::kBroken, 1, 1, 0, {}},
      {"DataRecordTypedAsEnd", r0 + "\n" + typedAsEnd + "\n" + r0 + "\n" + kEnd + "\n", {}, HexDecodeStatus::kBroken, 1,
       0, 0, {}},
      {"UnknownTypeAfterYes", badSum + "\n" + HexRecord(0x10, {1, 2}, 6) + "\n" + kEnd + "\n", {true},
       HexDecodeStatus::kBroken, 1, 1, 0, {}},
      {"BadDigitAfterYes", badSum + "\n:010000000G00\n" + kEnd + "\n", {true}, HexDecodeStatus::kBroken, 1, 1, 0, {}},
      // Not HEX at all: silent, the caller loads the bytes as binary.
      {"EmptyFile", "", {}, HexDecodeStatus::kNotHex, 0, 0, 0, {}},
      {"LeadingBlankLine", "\n" + r0 + "\n" + kEnd + "\n", {}, HexDecodeStatus::kNotHex, 0, 0, 0, {}},
      {"ByteOrderMark", "\xEF\xBB\xBF" + r0 + "\n" + kEnd + "\n", {}, HexDecodeStatus::kNotHex, 0, 0, 0, {}},
      {"LeadingSpace", " " + r0 + "\n" + kEnd + "\n", {}, HexDecodeStatus::kNotHex, 0, 0, 0, {}},
      {"BinaryBytes", std::string("\x0C\x94\x34\x00", 4), {}, HexDecodeStatus::kNotHex, 0, 0, 0, {}},
      // Begins like HEX but is broken: "Error in HEX file", never a binary load.
      {"NoEndRecord", r0 + "\n", {}, HexDecodeStatus::kBroken, 1, 0, 0, {}},
      {"NoEndRecordNoLineFeed", r0, {}, HexDecodeStatus::kBroken, 1, 0, 0, {}},
      {"BlankLineInside", r0 + "\n\n" + kEnd + "\n", {}, HexDecodeStatus::kBroken, 1, 0, 0, {}},
      {"EightyCharactersThenCrLf", Line80() + "\r\n" + kEnd + "\n", {}, HexDecodeStatus::kBroken, 1, 0, 0, {}},
      {"LastLineTooLong", r0 + "\n" + Line80() + "0", {}, HexDecodeStatus::kBroken, 1, 0, 0, {}},
      {"ZeroCountAtZero", ":0000000000\n" + kEnd + "\n", {}, HexDecodeStatus::kBroken, 1, 0, 0, {}},
      {"DataPast8MiB", ":0200000400807A\n" + HexRecord(0, {0x5A}) + "\n" + kEnd + "\n", {}, HexDecodeStatus::kBroken, 1,
       0, 0, {}},
      {"NegativeCount", ":G0000000\n" + kEnd + "\n", {}, HexDecodeStatus::kBroken, 1, 0, 0, {}},
      {"NegativeStartAddress", ":02000G00AABB00\n" + kEnd + "\n", {}, HexDecodeStatus::kBroken, 1, 0, 0, {}},
      {"RecordShorterThanItsCount", ":10000000AABB\n" + kEnd + "\n", {}, HexDecodeStatus::kBroken, 1, 0, 0, {}},
      {"LineShorterThanItsFields", ":0000\n" + kEnd + "\n", {}, HexDecodeStatus::kBroken, 1, 0, 0, {}},
      {"SegmentRecordWithoutValue", ":02000002\n" + kEnd + "\n", {}, HexDecodeStatus::kBroken, 1, 0, 0, {}},
      {"CharacterThatIsNoDigit", ":010000000G00\n" + kEnd + "\n", {}, HexDecodeStatus::kBroken, 1, 0, 0, {}},
      {"UnknownType", r0 + "\n" + HexRecord(0x10, {1, 2}, 6) + "\n" + kEnd + "\n", {}, HexDecodeStatus::kBroken, 1, 0,
       0, {}},
      {"SpaceAfterChecksum", r0 + " \n" + kEnd + "\n", {}, HexDecodeStatus::kBroken, 1, 0, 0, {}},
      {"EndRecordChecksumWrong", r0 + "\n:00000001FE\n", {}, HexDecodeStatus::kBroken, 1, 0, 0, {}},
  };
}

// gtest prints a failing parameter through this overload, so a failure shows the case name instead
// of its raw fields.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class HexDecode : public ::testing::TestWithParam<DecodeCase> {};

// Each run copies the case's answers into a fresh listener, so no case can use up another case's
// queue of answers.
TEST_P(HexDecode, Case) {
  const DecodeCase& c = GetParam();
  RecordingListener listener;
  listener.answers = c.answers;
  const HexDecodeResult r = Decode(c.text, listener);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(listener.errors, c.errors);
  EXPECT_EQ(listener.questions, c.questions);
  // None of these inputs is large enough to run out of memory, so any call here counts as a
  // failure.
  EXPECT_EQ(listener.outOfMemory, 0);
  // A refused, broken or not-HEX result must carry no bytes, so the caller is never handed a
  // partial image.
  if (c.status != HexDecodeStatus::kOk) {
    EXPECT_TRUE(r.bytes.empty());
    return;
  }
  // ASSERT rather than EXPECT: a wrong length stops the test before the probes index into the
  // bytes.
  ASSERT_EQ(r.bytes.size(), c.length);
  for (const auto& [address, value] : c.probes) {
    ASSERT_LT(address, r.bytes.size());
    EXPECT_EQ(r.bytes[address], value) << "address 0x" << std::hex << address;
  }
}

// Test names come from the case names, which are unique and use only letters and digits, as gtest
// requires.
INSTANTIATE_TEST_SUITE_P(IntelHex, HexDecode, ::testing::ValuesIn(DecodeCases()),
                         [](const auto& tp) { return std::string(tp.param.name); });

// The checksum question names the line of the first record whose checksum is wrong, so that a
// person can find it; lines count from 1 whatever ends them.
struct QuestionLineCase {
  const char* name;
  std::string text;
  // The 1-based line the single checksum question must name.
  int line;
};

void PrintTo(const QuestionLineCase& c, std::ostream* os) { *os << c.name; }

// The same digit flip as in DecodeCases: the record stays hex but its checksum no longer matches.
std::string WrongChecksum(std::string record) {
  record.back() = record.back() == '0' ? '1' : '0';
  return record;
}

// AfterSkippedRecords shows that skipped start-address records still count as lines. LinearRecord
// and SegmentRecord show that an address record with a wrong checksum is named like a data record.
std::vector<QuestionLineCase> QuestionLineCases() {
  const std::string good = HexRecord(0, Seq(16));
  const std::string bad = WrongChecksum(HexRecord(0x10, {7, 8}));
  return {
      {"FirstLine", bad + "\n" + kEnd + "\n", 1},
      {"ThirdLine", good + "\n" + good + "\n" + bad + "\n" + kEnd + "\n", 3},
      {"ThirdLineCrLf", good + "\r\n" + good + "\r\n" + bad + "\r\n" + kEnd + "\r\n", 3},
      {"FirstOfTwo", good + "\n" + bad + "\n" + good + "\n" + bad + "\n" + kEnd + "\n", 2},
      {"AfterSkippedRecords", ":0400000300003800C1\n" + good + "\n" + bad + "\n" + kEnd + "\n", 3},
      {"LinearRecord", good + "\n:020000040001F8\n" + good + "\n" + kEnd + "\n", 2},
      {"SegmentRecord", ":020000021000ED\n" + bad + "\n" + kEnd + "\n", 1},
      {"LastLineBeforeEnd", good + "\n" + good + "\n" + good + "\n" + good + "\n" + bad + "\n" + kEnd, 5},
  };
}

class HexChecksumQuestion : public ::testing::TestWithParam<QuestionLineCase> {};

// No answers are queued, so the question is answered Yes and the decode reaches kOk. Comparing the
// whole vector also proves that two bad records (FirstOfTwo) bring exactly one question.
TEST_P(HexChecksumQuestion, NamesTheLine) {
  RecordingListener listener;
  const auto r = Decode(GetParam().text, listener);
  EXPECT_EQ(r.status, HexDecodeStatus::kOk);
  EXPECT_EQ(listener.questionLines, std::vector<int>{GetParam().line});
}

INSTANTIATE_TEST_SUITE_P(IntelHex, HexChecksumQuestion, ::testing::ValuesIn(QuestionLineCases()),
                         [](const auto& tp) { return std::string(tp.param.name); });

// A listener written before the question named its line still gets asked, through the form
// without the line.
TEST(HexChecksumQuestion, ListenerWithoutLineIsAsked) {
  // Overrides only the parameterless forms and answers No. The kRefused status then proves the
  // decoder acted on this override's answer.
  struct OldListener final : HexDecodeListener {
    int asked = 0;
    void HexFileError() override {}
    bool LoadDespiteBadChecksum() override {
      ++asked;
      return false;
    }
    void OutOfMemory() override {}
  } listener;
  const std::string text = WrongChecksum(HexRecord(0, {1})) + "\n" + kEnd + "\n";
  EXPECT_EQ(DecodeIntelHex(Bytes(text), listener).status, HexDecodeStatus::kRefused);
  EXPECT_EQ(listener.asked, 1);
}

// A listener that takes no details of a broken file is still told, once.
TEST(HexFileError, ListenerWithoutDetailsIsTold) {
  // Has no checksum override at all; the file below breaks on its second line.
  struct OldListener final : HexDecodeListener {
    int told = 0;
    void HexFileError() override { ++told; }
    void OutOfMemory() override {}
  } listener;
  // '?' sits in the type field, which is not a hex digit, so the file is broken after one good
  // record.
  const std::string text = HexRecord(0, {1}) + "\n:0000000?FF\n";
  EXPECT_EQ(DecodeIntelHex(Bytes(text), listener).status, HexDecodeStatus::kBroken);
  EXPECT_EQ(listener.told, 1);
}

// The records come out of address order. The image spans 0 to 0x20, giving 0x21 bytes, and every
// byte no record wrote is 0xFF.
TEST(HexDecodeGaps, GapsBetweenRecordsHoldFF) {
  RecordingListener listener;
  const std::string text = HexRecord(0x20, {1}) + "\n" + HexRecord(0x05, {2}) + "\n" + kEnd + "\n";
  const auto r = Decode(text, listener);
  ASSERT_EQ(r.status, HexDecodeStatus::kOk);
  std::vector<std::uint8_t> expected(0x21, 0xFF);
  expected[0x05] = 2;
  expected[0x20] = 1;
  EXPECT_EQ(r.bytes, expected);
}

// ---- encoder ----------------------------------------------------------------------------

std::vector<std::string> Lines(const std::string& text) {
  // Splits only on CRLF, since the encoder ends every line that way. A tail with no CRLF is kept
  // with a marker so that a missing line end makes the comparison fail.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no CRLF>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Collects the encoder's output into a string so tests can compare text directly.
std::string Encode(const std::vector<std::uint8_t>& data) {
  std::string out;
  EncodeIntelHex(data, out);
  return out;
}

TEST(HexEncode, FourBytes) {
  // Checksum worked: 04 + 0C + 94 + 34 = 0xD8, and 0x100 − 0xD8 = 0x28.
  EXPECT_EQ(Encode({0x0C, 0x94, 0x34, 0x00}), ":040000000C94340028\r\n:00000001FF\r\n");
}

// With no data there are no data records at all, only the end record.
TEST(HexEncode, EmptyImageIsTheEndRecord) { EXPECT_EQ(Encode({}), ":00000001FF\r\n"); }

// A data record holds at most 16 bytes. The 17th byte goes into its own record at 0010: 01 + 10 +
// 10 = 0x21, so the checksum is 0xDF.
TEST(HexEncode, SixteenAndSeventeenBytes) {
  const auto sixteen = Lines(Encode(Seq(16)));
  ASSERT_EQ(sixteen.size(), 2u);
  EXPECT_EQ(sixteen[0], ":10000000000102030405060708090A0B0C0D0E0F78");
  EXPECT_EQ(sixteen[1], kEnd);
  const auto seventeen = Lines(Encode(Seq(17)));
  ASSERT_EQ(seventeen.size(), 3u);
  EXPECT_EQ(seventeen[1], ":0100100010DF");
}

TEST(HexEncode, SegmentRecordsAt64KiBBoundaries) {
  const auto lines = Lines(Encode(std::vector<std::uint8_t>(70000, 0x11)));
  // An image of 64 KiB or more starts with a segment record of zero; the boundary cases below show
  // that 65535 bytes get none.
  EXPECT_EQ(lines.front(), ":020000020000FC");
  // 4096 data records below 64 KiB, then the segment record, then offset 0000 again.
  ASSERT_GT(lines.size(), 4099u);
  // Index 0 is the first segment record and indices 1–4096 are data, so index 4097 is the segment
  // record for 0x1000 × 16 = 0x10000.
  EXPECT_EQ(lines[4097], ":020000021000EC");
  EXPECT_EQ(lines[4098].substr(0, 9), ":10000000");
  EXPECT_EQ(lines.back(), kEnd);
}

struct BoundaryCase {
  std::size_t length;
  std::vector<std::string> addressRecords;  // in order
};

void PrintTo(const BoundaryCase& c, std::ostream* os) { *os << c.length << " bytes"; }

class HexEncodeAddressRecords : public ::testing::TestWithParam<BoundaryCase> {};

// Picks out the records whose type field (characters 7–8) is 02 (segment) or 04 (linear) and keeps
// them in file order.
TEST_P(HexEncodeAddressRecords, Written) {
  const auto lines = Lines(Encode(std::vector<std::uint8_t>(GetParam().length, 0xA5)));
  std::vector<std::string> records;
  for (const auto& l : lines) {
    if (l.substr(7, 2) == "02" || l.substr(7, 2) == "04") records.push_back(l);
  }
  EXPECT_EQ(records, GetParam().addressRecords);
}

// Segment records cover up to F000 × 16 + 0xFFFF = 0xFFFFF, exactly 1 MiB. One more byte makes the
// encoder use linear records throughout: 17 of them, 0000 to 0010, because byte 0x100000 lies in
// linear block 0x0010.
INSTANTIATE_TEST_SUITE_P(
    IntelHex, HexEncodeAddressRecords,
    ::testing::Values(BoundaryCase{65535, {}}, BoundaryCase{65536, {":020000020000FC"}},
                      BoundaryCase{65537, {":020000020000FC", ":020000021000EC"}},
                      BoundaryCase{1u << 20,
                                   {":020000020000FC", ":020000021000EC", ":020000022000DC", ":020000023000CC",
                                    ":020000024000BC", ":020000025000AC", ":0200000260009C", ":0200000270008C",
                                    ":0200000280007C", ":0200000290006C", ":02000002A0005C", ":02000002B0004C",
                                    ":02000002C0003C", ":02000002D0002C", ":02000002E0001C", ":02000002F0000C"}},
                      BoundaryCase{(1u << 20) + 1,
                                   {":020000040000FA", ":020000040001F9", ":020000040002F8", ":020000040003F7",
                                    ":020000040004F6", ":020000040005F5", ":020000040006F4", ":020000040007F3",
                                    ":020000040008F2", ":020000040009F1", ":02000004000AF0", ":02000004000BEF",
                                    ":02000004000CEE", ":02000004000DED", ":02000004000EEC", ":02000004000FEB",
                                    ":020000040010EA"}}));

// Everything the encoder writes the decoder reads back byte for byte, without a checksum question.
class HexRoundTrip : public ::testing::TestWithParam<std::size_t> {};

// Seeding from the size makes each case reproducible. The random data includes 0xFF bytes, which
// must survive as written.
TEST_P(HexRoundTrip, KeepsEveryByte) {
  std::mt19937 random(static_cast<unsigned>(GetParam()));
  std::vector<std::uint8_t> data(GetParam());
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  const std::string text = Encode(data);
  RecordingListener listener;
  const auto r = Decode(text, listener);
  ASSERT_EQ(r.status, HexDecodeStatus::kOk);
  EXPECT_EQ(listener.questions, 0);
  // Trailing 0xFF bytes are part of the image too: every byte is written, none skipped.
  EXPECT_EQ(r.bytes, data);
}

// The sizes sit at the 16-byte record edge, the 64 KiB segment edge and the 1 MiB switch from
// segment to linear records, and run up to 8 MiB.
INSTANTIATE_TEST_SUITE_P(IntelHex, HexRoundTrip,
                         ::testing::Values(0u, 1u, 15u, 16u, 17u, 65535u, 65536u, 65537u, 1u << 20, (1u << 20) + 1,
                                           (3u << 20) + 7, 8u << 20));

// The decoder fed piece by piece, the way a file is read, gives what it gives on the whole text,
// wherever the pieces happen to be cut (inside a record, between CR and LF, inside the end record).
HexDecodeResult DecodeInPieces(const std::string& text, std::size_t piece, RecordingListener& listener) {
  // The decoder is given the text's total size before any piece arrives.
  HexStreamDecoder decoder(listener, text.size());
  std::string pending;
  std::size_t next = 0;
  for (;;) {
    // The last piece may be shorter than `piece`. For an empty text, `take` is 0 and the first
    // call already has `end` set.
    const std::size_t take = std::min(piece, text.size() - next);
    pending.append(text, next, take);
    next += take;
    // `end` is true on the call that delivers the final byte; the decoder must finish on that
    // call, as line EXPECT_FALSE(end) checks.
    const bool end = next == text.size();
    std::size_t used = 0;
    // `used` reports how many bytes of `pending` were consumed. The rest is kept and has the next
    // piece appended to it, so a cut line is completed before it is decoded.
    const auto state = decoder.Decode(Bytes(pending), end, used);
    if (state == HexStreamDecoder::State::kDone) break;
    EXPECT_FALSE(end);
    EXPECT_LE(pending.size() - used, 82u);  // never more than a partial line is kept back
    pending.erase(0, used);
  }
  // The result is taken only after the decoder reports kDone.
  return decoder.TakeResult();
}

// Each text covers a different ending: success, no final line feed, no end record, an over-long
// line, binary, a bad digit, a bad end checksum, extra digits, and two bad checksums.
TEST(HexStreamDecode, AnyCutGivesTheSameResult) {
  const std::string texts[] = {
      ":020000040001F9\r\n" + HexRecord(0, Seq(16)) + "\r\n" + HexRecord(0x10, Seq(35)) + "\r\n" + kEnd + "\r\n",
      HexRecord(0, Seq(16)) + "\n" + HexRecord(0x20, {1, 2, 3}) + "\n" + kEnd,  // no final line feed
      HexRecord(0, Seq(16)) + "\n" + HexRecord(0x20, {1, 2, 3}) + "\n",         // no end record
      HexRecord(0, Seq(16)) + "\n" + Line80() + "0\n" + kEnd + "\n",         // line too long
      "\x01\x02:not hex",
      HexRecord(0, Seq(16)) + "\r\n" + HexRecord(0x10, Seq(16)) + "\r\n:010000000G00\r\n" + kEnd + "\r\n",  // no digit
      HexRecord(0, Seq(16)) + "\n" + HexRecord(0x10, Seq(16)) + "\n:00000001FE\n",  // the end record's checksum
      HexRecord(0, Seq(16)) + "\n" + HexRecord(0x10, Seq(16)) + "00\n" + kEnd + "\n",  // more after the checksum
      // wrong checksums on lines 3 and 4: the question names line 3
      HexRecord(0, Seq(16)) + "\r\n" + HexRecord(0x10, Seq(16)) + "\r\n" + WrongChecksum(HexRecord(0x20, {1})) + "\r\n" +
          WrongChecksum(":020000040001F9") + "\r\n" + kEnd + "\r\n",
  };
  for (const std::string& text : texts) {
    RecordingListener whole;
    // The whole-text decode is the reference that every cut-up decode must match.
    const auto expected = Decode(text, whole);
    // Trying every piece size from 1 to the whole length makes the cuts fall at every offset.
    // Fault texts and question lines are compared too, so line counting must survive a cut between
    // CR and LF.
    for (std::size_t piece = 1; piece <= text.size(); ++piece) {
      RecordingListener listener;
      const auto r = DecodeInPieces(text, piece, listener);
      ASSERT_EQ(r.status, expected.status) << "pieces of " << piece;
      ASSERT_EQ(r.bytes, expected.bytes) << "pieces of " << piece;
      ASSERT_EQ(listener.errors, whole.errors) << "pieces of " << piece;
      ASSERT_EQ(listener.faults, whole.faults) << "pieces of " << piece;
      ASSERT_EQ(listener.questionLines, whole.questionLines) << "pieces of " << piece;
    }
  }
}

// Mangled files never make the decoder read or write outside its buffers (run under the
// sanitizers), and whatever it accepts stays within 8 MiB.
TEST(HexDecodeRobustness, MangledFiles) {
  // A fixed seed makes any failing mangle reproducible.
  std::mt19937 random(2024);
  const std::string base =
      ":020000040000FA\n" + HexRecord(0, Seq(32)) + "\n" + HexRecord(0x40, Seq(7)) + "\r\n" + ":020000021000EC\n" +
      HexRecord(0xFFF0, Seq(16)) + "\n" + kEnd + "\n";
  // Mostly valid HEX characters, plus an invalid 'G', line ends and a space, so that mangled text
  // still looks like HEX and reaches the deeper checks.
  const std::string alphabet = ":0123456789ABCDEFabcdefG\r\n ";
  for (int i = 0; i < 3000; ++i) {
    std::string text = base;
    // One to four edits, each replacing one character, erasing 1 to 3 characters, or truncating
    // the text.
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = random() % text.size();
      switch (random() % 3) {
        case 0: text[at] = alphabet[random() % alphabet.size()]; break;
        case 1: text.erase(at, 1 + random() % 3); break;
        default: text.resize(at); break;
      }
      // Stops once the text is empty, since the next `random() % text.size()` would take a modulo
      // by zero.
      if (text.empty()) break;
    }
    RecordingListener listener;
    const auto r = Decode(text, listener);
    EXPECT_LE(r.bytes.size(), kHexImageLimit);
    // One decode asks the checksum question at most once and reports at most one error, so the sum
    // never exceeds 2.
    EXPECT_LE(listener.errors + listener.questions, 2);
  }
}

}  // namespace
}  // namespace vantor
