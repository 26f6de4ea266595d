// The Motorola S-record decoder and encoder on byte buffers, without files or windows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/images/SRecord.h"

namespace vantor {
namespace {

// Records every call the decoder makes, so a test can compare the errors reported and the lines
// questioned with the expected ones.
struct RecordingListener final : SRecordDecodeListener {
  std::vector<std::pair<int, SRecordFault>> errors;
  std::vector<int> questionLines;
  int outOfMemory = 0;
  std::deque<bool> answers;  // answers to the checksum question; Yes when empty
  void SRecordFileError(int line, SRecordFault fault) override { errors.emplace_back(line, fault); }
  // Records the line of each checksum question and answers it from the queue.
  bool LoadDespiteBadChecksum(int line) override {
    questionLines.push_back(line);
    if (answers.empty()) return true;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
  void OutOfMemory() override { ++outOfMemory; }
};

// A view over the string's characters with no copy; the string must outlive the span.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A record with a correct count and checksum, built here byte by byte.
std::string Rec(int type, std::uint32_t address, const std::vector<std::uint8_t>& data = {}) {
  // Address bytes for each record type, indexed 0 to 9: 2 for S0, S1, S5 and S9, 3 for S2 and S8,
  // 4 for S3 and S7. type must be 0..9.
  static const int kAddressBytes[] = {2, 2, 3, 4, 2, 2, 3, 4, 3, 2};
  const int addressBytes = kAddressBytes[type];
  // The count covers the address, the data and the checksum byte, e.g. Rec(1, 0, {1,2,3}) has
  // count 2+3+1 = 6.
  std::vector<unsigned> bytes{static_cast<unsigned>(addressBytes + data.size() + 1)};
  // Address bytes are written most significant first.
  for (int i = addressBytes - 1; i >= 0; --i) bytes.push_back((address >> (8 * i)) & 0xFF);
  for (const auto b : data) bytes.push_back(b);
  unsigned sum = 0;
  std::string line = "S" + std::to_string(type);
  char buf[4];
  for (const unsigned b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    line += buf;
    sum += b;
  }
  // Checksum: the one's complement of the low byte of the sum of count, address and data. For
  // "S9030000FC", 3+0+0 = 3 and ~3 = 0xFC.
  std::snprintf(buf, sizeof buf, "%02X", ~sum & 0xFF);
  return line + buf;
}

// Changes the checksum's last digit ('0' to '1', anything else to '0'), so the line keeps its
// length and stays valid hex but has a wrong sum.
std::string WrongChecksum(std::string record) {
  record.back() = record.back() == '0' ? '1' : '0';
  return record;
}

std::vector<std::uint8_t> Seq(std::size_t n, std::uint8_t first = 0) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(first + i);
  return v;
}

// Deterministic for a given seed, so a failing length repeats the same bytes.
std::vector<std::uint8_t> Random(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(random());
  return v;
}

// End record with a 16-bit start address of 0, matching S1 data.
const std::string kS9 = "S9030000FC";

// ---- decoder ------------------------------------------------------------------------------

struct DecodeCase {
  const char* name;
  std::string text;
  // Answers to the checksum question, in order.
  std::deque<bool> answers;
  SRecordDecodeStatus status;
  std::vector<std::pair<int, SRecordFault>> errors;
  // Lines on which the checksum question must be asked.
  std::vector<int> questionLines;
  std::size_t length;                               // when kOk
  // Address and the byte expected there, checked only for kOk cases.
  std::vector<std::pair<std::size_t, int>> probes;  // address, byte
  std::string header;                               // when kOk
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

std::vector<DecodeCase> DecodeCases() {
  using enum SRecordDecodeStatus;
  using enum SRecordFault;
  // Header record carrying "HDR"; the decoder returns its data as the header.
  const std::string hdr = Rec(0, 0, {'H', 'D', 'R'});
  // Three data bytes at 0, so length 3.
  const std::string d0 = Rec(1, 0, {1, 2, 3});
  // Two bytes at 0x10, so with d0 the length becomes 0x12 and 3..0xF are a gap.
  const std::string d1 = Rec(1, 0x10, {4, 5});
  std::string lower = Rec(1, 0, {0xAB, 0xCD, 0xEF});
  // Only 'S' is put back in upper case; the hex digits stay lower case.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  lower[0] = 'S';
  // A count byte can describe at most 255 bytes, which is 2 + 510 = 512 characters, so this
  // 516-character line can only be refused as too long.
  std::string tooLong = "S3FF00000000" + std::string(2 * 251, 'A');
  tooLong += "00";  // 2 + 2 + 8 + 502 + 2 = 516 characters
  // In GapsHoldFF, a later record at 6 overwrites byte 6 to 9, and the untouched gaps read 0xFF.
  // DataEndingAt8MiB fills exactly 8 MiB, while DataPast8MiB goes one byte over. An empty record
  // counts towards S5 but adds no length, and the header record is never counted, so
  // CountRecordCountsOnlyDataRecords mismatches.
  return {
      {"HeaderDataEnd", hdr + "\n" + d0 + "\n" + kS9 + "\n", {}, kOk, {}, {}, 3, {{0, 1}, {2, 3}}, "HDR"},
      {"CrLfLines", hdr + "\r\n" + d0 + "\r\n" + kS9 + "\r\n", {}, kOk, {}, {}, 3, {{1, 2}}, "HDR"},
      {"NoHeader", d0 + "\n" + kS9 + "\n", {}, kOk, {}, {}, 3, {}, ""},
      {"LastLineWithoutLineFeed", d0 + "\n" + kS9, {}, kOk, {}, {}, 3, {}, ""},
      {"LastLineEndsInCarriageReturn", d0 + "\r\n" + kS9 + "\r", {}, kOk, {}, {}, 3, {}, ""},
      // Written without an end record (no start address to give): the data is all there.
      {"NoEndRecord", hdr + "\n" + d0 + "\n" + d1 + "\n", {}, kOk, {}, {}, 0x12, {{0x11, 5}}, "HDR"},
      {"NoEndRecordNoLineFeed", d0 + "\n" + d1, {}, kOk, {}, {}, 0x12, {}, ""},
      {"TextAfterEndIgnored", d0 + "\n" + kS9 + "\nS1 rubbish\x01", {}, kOk, {}, {}, 3, {}, ""},
      {"LowerCaseDigits", lower + "\n" + kS9 + "\n", {}, kOk, {}, {}, 3, {{0, 0xAB}, {2, 0xEF}}, ""},
      {"GapsHoldFFAndLaterRecordsWin", Rec(1, 0x20, {1}) + "\n" + Rec(1, 5, {2, 3}) + "\n" + Rec(1, 6, {9}) + "\n" + kS9,
       {}, kOk, {}, {}, 0x21, {{0, 0xFF}, {4, 0xFF}, {5, 2}, {6, 9}, {7, 0xFF}, {0x20, 1}}, ""},
      {"S2Above64KiB", Rec(2, 0x10000, {0x42}) + "\n" + Rec(8, 0) + "\n", {}, kOk, {}, {}, 0x10001,
       {{0xFFFF, 0xFF}, {0x10000, 0x42}}, ""},
      {"S3Addresses", Rec(3, 0x100, {7, 8}) + "\n" + Rec(7, 0) + "\n", {}, kOk, {}, {}, 0x102, {{0x101, 8}}, ""},
      {"EndRecordOfAnotherWidth", Rec(2, 0x20000, {1}) + "\n" + kS9 + "\n", {}, kOk, {}, {}, 0x20001, {}, ""},
      {"DataEndingAt8MiB", Rec(2, 0x7FFFFF, {0x5A}) + "\n" + Rec(8, 0) + "\n", {}, kOk, {}, {}, 8u << 20,
       {{(8u << 20) - 1, 0x5A}}, ""},
      {"ZeroLengthRecordCountedButEmpty", d0 + "\n" + Rec(1, 0x40) + "\n" + Rec(5, 2) + "\n" + kS9, {}, kOk, {}, {},
       3, {}, ""},
      {"S5CountMatches", hdr + "\n" + d0 + "\n" + d1 + "\n" + Rec(5, 2) + "\n" + kS9 + "\n", {}, kOk, {}, {}, 0x12, {},
       "HDR"},
      {"S6CountMatches", d0 + "\n" + d1 + "\n" + Rec(6, 2) + "\n" + kS9 + "\n", {}, kOk, {}, {}, 0x12, {}, ""},
      {"StartAddressIgnored", d0 + "\n" + Rec(9, 0x1234) + "\n", {}, kOk, {}, {}, 3, {}, ""},
      {"BinaryHeaderKept", Rec(0, 0, {0, 0xFF, 'x'}) + "\n" + kS9, {}, kOk, {}, {}, 0, {}, std::string("\0\xFFx", 3)},
      // The checksum question: once per file, naming the first wrong record's line, whatever
      // its type.
      {"BadChecksumYes", hdr + "\n" + WrongChecksum(d0) + "\n" + kS9, {true}, kOk, {}, {2}, 3, {{0, 1}}, "HDR"},
      {"BadChecksumNo", hdr + "\n" + WrongChecksum(d0) + "\n" + kS9, {false}, kRefused, {}, {2}, 0, {}, ""},
      {"TwoBadChecksumsAskOnce", d0 + "\n" + WrongChecksum(d1) + "\n" + WrongChecksum(d0) + "\n" + kS9, {true}, kOk,
       {}, {2}, 0x12, {}, ""},
      {"BadHeaderChecksum", WrongChecksum(hdr) + "\n" + d0 + "\n" + kS9, {false}, kRefused, {}, {1}, 0, {}, ""},
      {"BadCountChecksum", d0 + "\n" + WrongChecksum(Rec(5, 1)) + "\n" + kS9, {false}, kRefused, {}, {2}, 0, {}, ""},
      {"BadEndChecksum", d0 + "\r\n" + WrongChecksum(kS9) + "\r\n", {false}, kRefused, {}, {2}, 0, {}, ""},
      // Not S-records at all: nothing said, the caller tries another format.
      {"EmptyFile", "", {}, kNotSRecord, {}, {}, 0, {}, ""},
      {"LeadingBlankLine", "\n" + d0 + "\n" + kS9, {}, kNotSRecord, {}, {}, 0, {}, ""},
      {"LeadingSpace", " " + d0 + "\n" + kS9, {}, kNotSRecord, {}, {}, 0, {}, ""},
      {"IntelHex", ":0400000001020304F2\n:00000001FF\n", {}, kNotSRecord, {}, {}, 0, {}, ""},
      {"SNotFollowedByDigit", "Some text\n", {}, kNotSRecord, {}, {}, 0, {}, ""},
      {"JustS", "S", {}, kNotSRecord, {}, {}, 0, {}, ""},
      // Broken: one error naming the line and what is wrong.
      {"BlankLineInside", d0 + "\n\n" + kS9, {}, kBroken, {{2, kNotARecord}}, {}, 0, {}, ""},
      {"OtherTextInside", d0 + "\n" + ":00000001FF\n" + kS9, {}, kBroken, {{2, kNotARecord}}, {}, 0, {}, ""},
      {"S4Record", d0 + "\n" + "S4030000FC\n", {}, kBroken, {{2, kUnknownType}}, {}, 0, {}, ""},
      {"TypeNotADigit", d0 + "\nSX030000FC\n", {}, kBroken, {{2, kNotARecord}}, {}, 0, {}, ""},
      {"NotAHexDigit", "S1060000010G03F3\n", {}, kBroken, {{1, kBadDigit}}, {}, 0, {}, ""},
      {"TrailingSpace", d0 + "  \n" + kS9, {}, kBroken, {{1, kBadDigit}}, {}, 0, {}, ""},
      {"OddNumberOfDigits", d0 + "0\n" + kS9, {}, kBroken, {{1, kWrongLength}}, {}, 0, {}, ""},
      {"CountSaysMore", "S1070000010203F2\n" + kS9, {}, kBroken, {{1, kWrongLength}}, {}, 0, {}, ""},
      {"CountSaysLess", "S1050000010203F4\n" + kS9, {}, kBroken, {{1, kWrongLength}}, {}, 0, {}, ""},
      {"CountTooSmallForAddress", "S2030000FC\n", {}, kBroken, {{1, kWrongLength}}, {}, 0, {}, ""},
      {"OnlyTheType", d0 + "\nS1\n", {}, kBroken, {{2, kWrongLength}}, {}, 0, {}, ""},
      {"LineCutShort", d0 + "\n" + d1.substr(0, 9), {}, kBroken, {{2, kWrongLength}}, {}, 0, {}, ""},
      {"LineTooLong", d0 + "\n" + tooLong + "\n" + kS9, {}, kBroken, {{2, kLineTooLong}}, {}, 0, {}, ""},
      {"DataPast8MiB", Rec(2, 0x7FFFFF, {1, 2}) + "\n" + Rec(8, 0), {}, kBroken, {{1, kPast8MiB}}, {}, 0, {}, ""},
      {"AddressPast16MiB", d0 + "\n" + Rec(3, 0x1000000, {1}) + "\n" + Rec(7, 0), {}, kBroken, {{2, kPast8MiB}}, {}, 0,
       {}, ""},
      {"CountRecordDisagrees", d0 + "\n" + d1 + "\n" + Rec(5, 3) + "\n" + kS9, {}, kBroken, {{3, kCountMismatch}}, {},
       0, {}, ""},
      {"CountRecordCountsOnlyDataRecords", hdr + "\n" + d0 + "\n" + Rec(5, 2) + "\n" + kS9, {}, kBroken,
       {{3, kCountMismatch}}, {}, 0, {}, ""},
  };
}

class SRecordDecode : public ::testing::TestWithParam<DecodeCase> {};

// Decodes the case and checks status, errors, question lines and that memory never ran out. Any
// status other than kOk must come with no bytes. For kOk, the header, the length and each probed
// byte are compared.
TEST_P(SRecordDecode, Case) {
  const DecodeCase& c = GetParam();
  RecordingListener listener;
  listener.answers = c.answers;
  const SRecordDecodeResult r = DecodeSRecord(Bytes(c.text), listener);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(listener.errors, c.errors);
  EXPECT_EQ(listener.questionLines, c.questionLines);
  EXPECT_EQ(listener.outOfMemory, 0);
  if (c.status != SRecordDecodeStatus::kOk) {
    EXPECT_TRUE(r.bytes.empty());
    return;
  }
  EXPECT_EQ(r.header, c.header);
  ASSERT_EQ(r.bytes.size(), c.length);
  for (const auto& [address, value] : c.probes) {
    // Stops before reading out of range if a probe lies past the decoded length.
    ASSERT_LT(address, r.bytes.size());
    EXPECT_EQ(r.bytes[address], value) << "address 0x" << std::hex << address;
  }
}

INSTANTIATE_TEST_SUITE_P(SRecord, SRecordDecode, ::testing::ValuesIn(DecodeCases()),
                         [](const auto& tp) { return std::string(tp.param.name); });

// A count record counts modulo its width: a writer with more records than S5 can hold keeps the
// low 16 bits.
TEST(SRecordDecodeCount, S5WrapsAt65536Records) {
  // 65537 one-byte S2 records. An S5 count of 1 is 65537 modulo 65536 and is accepted, 0xFFFF is
  // refused, and the 24-bit S6 holds 65537 itself. The third text has no end record, which is
  // allowed.
  std::string text;
  for (unsigned i = 0; i < 65537; ++i) text += Rec(2, i, {static_cast<std::uint8_t>(i)}) + "\n";
  RecordingListener listener;
  const auto r = DecodeSRecord(Bytes(text + Rec(5, 1) + "\n" + Rec(8, 0) + "\n"), listener);
  EXPECT_EQ(r.status, SRecordDecodeStatus::kOk);
  EXPECT_EQ(r.bytes.size(), 65537u);
  // A separate listener, because this decode reports an error.
  RecordingListener wrong;
  EXPECT_EQ(DecodeSRecord(Bytes(text + Rec(5, 0xFFFF) + "\n"), wrong).status, SRecordDecodeStatus::kBroken);
  EXPECT_EQ(DecodeSRecord(Bytes(text + Rec(6, 65537) + "\n"), listener).status, SRecordDecodeStatus::kOk);
}

// ---- encoder -------------------------------------------------------------------------------

std::string Encode(const std::vector<std::uint8_t>& data, const SRecordEncodeOptions& options = {}) {
  std::string out;
  EncodeSRecord(data, out, options);
  return out;
}

// Splits on CRLF. A tail without CRLF is kept with "<no CRLF>" added, so a missing final line end
// shows up in the comparison.
std::vector<std::string> Lines(const std::string& text) {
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

// Texts checked against srec_cat's for the same bytes.
TEST(SRecordEncode, FourBytes) {
  // An empty S0, then one S1 record with count 7 and checksum ~(7+0x0C+0x94+0x34) = 0x24, then an
  // S5 counting 1 record, then S9.
  EXPECT_EQ(Encode({0x0C, 0x94, 0x34, 0x00}), "S0030000FC\r\nS10700000C94340024\r\nS5030001FB\r\nS9030000FC\r\n");
}

TEST(SRecordEncode, HeaderText) {
  // "HDR" is 48 44 52, so the count is 6 and the checksum is ~(6+0xE4-6+6)... the bytes sum to
  // 0xE4, giving 0x1B. With no data the S5 count is 0.
  const auto lines = Lines(Encode({}, {.header = "HDR"}));
  EXPECT_EQ(lines, (std::vector<std::string>{"S00600004844521B", "S5030000FC", "S9030000FC"}));
  const std::string longName(300, 'n');
  // A 300-character header is cut to 252 bytes, since 2 address bytes + 252 + 1 checksum byte fill
  // the maximum count of 255.
  EXPECT_EQ(Lines(Encode({1}, {.header = longName})).front(), Rec(0, 0, std::vector<std::uint8_t>(252, 'n')));
}

struct WidthCase {
  std::size_t length;
  const char* dataType;
  std::string lastDataRecordStart;  // type, count, address
  std::string countRecord;
  std::string endRecord;
};

void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.length << " bytes"; }

class SRecordEncodeWidth : public ::testing::TestWithParam<WidthCase> {};

// The address width follows the highest address, the count record the number of records.
TEST_P(SRecordEncodeWidth, ChosenByTheLastAddress) {
  // Encodes length bytes of 0xA5. Every line except the first and the last two must be a data
  // record of the expected type.
  const WidthCase& c = GetParam();
  const std::string text = Encode(std::vector<std::uint8_t>(c.length, 0xA5));
  // The lines one by one (the longest text has a million of them).
  std::vector<std::string_view> lastThree;
  std::size_t count = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    const std::string_view line(text.data() + start, end - start);
    if (count == 0) {
      EXPECT_EQ(line, "S0030000FC");
    }
    // Keeps a window of the last three lines, which end as the last data record, the count record
    // and the end record.
    lastThree.push_back(line);
    if (lastThree.size() > 3) lastThree.erase(lastThree.begin());
    if (count > 0 && line.substr(0, 2) != "S5" && line.substr(0, 2) != "S6" && line != c.endRecord) {
      ASSERT_EQ(line.substr(0, 2), c.dataType) << "line " << count + 1;
    }
    ++count;
    start = end + 2;
  }
  // One S0, one data record per 16 bytes rounded up, one count record and one end record; 65537
  // bytes give 4097 + 3 lines.
  ASSERT_EQ(count, 3 + (c.length + 15) / 16);
  if (c.length > 0) {
    EXPECT_EQ(lastThree[0].substr(0, c.lastDataRecordStart.size()), c.lastDataRecordStart);
  }
  EXPECT_EQ(lastThree[1], c.countRecord);
  EXPECT_EQ(lastThree[2], c.endRecord);
}

// 65536 bytes still fit S1, whose last record starts at 0xFFF0; one more byte needs S2 with S8.
// The count switches from S5 to S6 at 65536 records, and 16 MiB + 1 byte needs S3 with S7.
INSTANTIATE_TEST_SUITE_P(
    SRecord, SRecordEncodeWidth,
    ::testing::Values(WidthCase{0, "S1", "", "S5030000FC", "S9030000FC"},
                      WidthCase{1, "S1", "S1040000", "S5030001FB", "S9030000FC"},
                      WidthCase{65536, "S1", "S113FFF0", "S5031000EC", "S9030000FC"},
                      WidthCase{65537, "S2", "S205010000", "S5031001EB", "S804000000FB"},
                      WidthCase{65535 * 16, "S2", "S2140FFFE0", "S503FFFFFE", "S804000000FB"},
                      WidthCase{65536 * 16, "S2", "S2140FFFF0", "S60401000" "0FA", "S804000000FB"},
                      WidthCase{16u << 20, "S2", "S214FFFFF0", "S6041000" "00EB", "S804000000FB"},
                      WidthCase{(16u << 20) + 1, "S3", "S30601000000", "S6041000" "01EA", "S70500000000FA"}));

// 100 bytes at 32 per record give records of 32, 32, 32 and 4, so 7 lines with an S5 counting 4.
TEST(SRecordEncode, ThirtyTwoBytesPerRecord) {
  const auto data = Seq(100);
  const auto lines = Lines(Encode(data, {.header = {}, .bytesPerRecord = 32}));
  ASSERT_EQ(lines.size(), 7u);  // S0, 4 data records, S5, S9
  EXPECT_EQ(lines[1], Rec(1, 0, Seq(32)));
  EXPECT_EQ(lines[2], Rec(1, 32, Seq(32, 32)));
  EXPECT_EQ(lines[4], Rec(1, 96, Seq(4, 96)));
  EXPECT_EQ(lines[5], Rec(5, 4));
}

// The writer gets whole lines in pieces of about 64 KiB, and the pieces make the same text.
TEST(SRecordEncode, WrittenInPieces) {
  // 300000 random bytes, fed to a writer callback. Each piece must be whole lines ending in CRLF
  // and at most about 64 KiB, and the pieces together must equal the one-string encoding.
  const auto data = Random(300000, 7);
  std::vector<std::string> pieces;
  ASSERT_TRUE(EncodeSRecord(data, [&](std::string_view piece) {
    pieces.emplace_back(piece);
    return true;
  }));
  ASSERT_GT(pieces.size(), 5u);
  std::string joined;
  for (const auto& p : pieces) {
    EXPECT_LE(p.size(), 64u * 1024 + 600);
    EXPECT_EQ(p.substr(p.size() - 2), "\r\n");
    joined += p;
  }
  EXPECT_EQ(joined, Encode(data));

  int calls = 0;
  // The callback accepts its first piece and refuses its second. The encoder must then return
  // false and make no further calls.
  EXPECT_FALSE(EncodeSRecord(data, [&](std::string_view) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);  // nothing more after the refusal
}

// Everything the encoder writes the decoder reads back byte for byte, without a question.
struct RoundTripCase {
  std::size_t length;
  std::size_t perRecord;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.length << " bytes, " << c.perRecord << " a record"; }

class SRecordRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Random bytes seeded by the length, with a header, must decode to the same bytes and header
// without any checksum question.
TEST_P(SRecordRoundTrip, KeepsEveryByte) {
  const auto data = Random(GetParam().length, static_cast<unsigned>(GetParam().length));
  const std::string text = Encode(data, {.header = "vantor", .bytesPerRecord = GetParam().perRecord});
  RecordingListener listener;
  const auto r = DecodeSRecord(Bytes(text), listener);
  ASSERT_EQ(r.status, SRecordDecodeStatus::kOk);
  EXPECT_TRUE(listener.questionLines.empty());
  EXPECT_EQ(r.header, "vantor");
  EXPECT_EQ(r.bytes, data);
}

// Includes exactly 8 MiB and 250 bytes per record, whose S1 count of 253 is close to the 255
// maximum.
INSTANTIATE_TEST_SUITE_P(SRecord, SRecordRoundTrip,
                         ::testing::Values(RoundTripCase{0, 16}, RoundTripCase{1, 16}, RoundTripCase{17, 16},
                                           RoundTripCase{65536, 16}, RoundTripCase{65537, 32},
                                           RoundTripCase{1u << 20, 16}, RoundTripCase{(1u << 20) + 16, 16},
                                           RoundTripCase{(3u << 20) + 7, 32}, RoundTripCase{8u << 20, 32},
                                           RoundTripCase{1000, 250}));

// ---- streaming ------------------------------------------------------------------------------

SRecordDecodeResult DecodeInPieces(const std::string& text, std::size_t piece, RecordingListener& listener) {
  // The decoder is told the total size up front. Unused bytes of each call stay in pending and are
  // offered again with the next piece, and end is set only with the last piece.
  SRecordStreamDecoder decoder(listener, text.size());
  std::string pending;
  std::size_t next = 0;
  for (;;) {
    const std::size_t take = std::min(piece, text.size() - next);
    pending.append(text, next, take);
    next += take;
    const bool end = next == text.size();
    std::size_t used = 0;
    const auto state = decoder.Decode(Bytes(pending), end, used);
    // The decoder must reach kDone at the latest on the call with end set.
    if (state == SRecordStreamDecoder::State::kDone) break;
    EXPECT_FALSE(end);
    EXPECT_LE(pending.size() - used, kSRecordMaxLineChars + 1);  // never more than a partial line
    pending.erase(0, used);
  }
  return decoder.TakeResult();
}

// Fed piece by piece, the way a file is read, the decoder gives what it gives on the whole text,
// wherever the pieces are cut (inside a record, between CR and LF, inside the first two bytes).
TEST(SRecordStreamDecode, AnyCutGivesTheSameResult) {
  // Texts covering a header with S2, S1 and S5, a file with no end record, a checksum question, a
  // count mismatch, an over-long line, and two non-S-record texts.
  const std::string texts[] = {
      Rec(0, 0, {'h'}) + "\r\n" + Rec(2, 0x10000, Seq(16)) + "\r\n" + Rec(1, 0x10, Seq(35)) + "\r\n" + Rec(5, 2) +
          "\r\n" + Rec(8, 0) + "\r\n",
      Rec(1, 0, Seq(16)) + "\n" + Rec(1, 0x20, {1, 2, 3}),                            // no end record, no line feed
      Rec(1, 0, Seq(16)) + "\n" + WrongChecksum(Rec(1, 0x20, {1})) + "\n" + kS9,      // the question on line 2
      Rec(1, 0, Seq(16)) + "\n" + Rec(1, 0x20, {1}) + "\n" + Rec(5, 3) + "\n" + kS9,  // count mismatch
      Rec(1, 0, Seq(16)) + "\nS3FF" + std::string(600, '0') + "\n" + kS9,             // line too long
      "SQ not records",
      "x",
  };
  for (const std::string& text : texts) {
    RecordingListener whole;
    const auto expected = DecodeSRecord(Bytes(text), whole);
    // Every piece size from one byte to the whole text. Result, header, errors and question lines
    // must all match the whole-text decode.
    for (std::size_t piece = 1; piece <= text.size(); ++piece) {
      RecordingListener listener;
      const auto r = DecodeInPieces(text, piece, listener);
      ASSERT_EQ(r.status, expected.status) << "pieces of " << piece;
      ASSERT_EQ(r.bytes, expected.bytes) << "pieces of " << piece;
      ASSERT_EQ(r.header, expected.header) << "pieces of " << piece;
      ASSERT_EQ(listener.errors, whole.errors) << "pieces of " << piece;
      ASSERT_EQ(listener.questionLines, whole.questionLines) << "pieces of " << piece;
    }
  }
}

// Mangled files never make the decoder read or write outside its buffers (run under the
// sanitizers), whatever it accepts stays within 8 MiB, and it says at most one thing of each kind.
TEST(SRecordDecodeRobustness, MangledFiles) {
  // A fixed seed so every run makes the same mutations. The base places data so it ends exactly at
  // 0x7FFFFF, so small edits can push it past 8 MiB, and its S5 matches its three data records.
  std::mt19937 random(2025);
  const std::string base = Rec(0, 0, {'a', 'b'}) + "\n" + Rec(1, 0, Seq(32)) + "\r\n" + Rec(2, 0x7FFFF0, Seq(16)) +
                           "\n" + Rec(3, 0x40, Seq(7)) + "\n" + Rec(5, 3) + "\n" + Rec(7, 0) + "\n";
  const std::string alphabet = "S0123456789ABCDEFabcdefG\r\n ";
  for (int i = 0; i < 3000; ++i) {
    std::string text = base;
    // One to four edits each: replace a character from an alphabet of likely record characters,
    // erase one to three characters, or cut the text short.
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % text.size();
      switch (random() % 3) {
        case 0: text[at] = alphabet[random() % alphabet.size()]; break;
        case 1: text.erase(at, 1 + random() % 3); break;
        default: text.resize(at); break;
      }
    }
    RecordingListener listener;
    const auto r = DecodeSRecord(Bytes(text), listener);
    EXPECT_LE(r.bytes.size(), kSRecordImageLimit);
    EXPECT_LE(listener.errors.size(), 1u);
    EXPECT_LE(listener.questionLines.size(), 1u);
    // kBroken must come with exactly one error report, and no other status with any.
    EXPECT_EQ(r.status == SRecordDecodeStatus::kBroken, listener.errors.size() == 1);
  }
}

}  // namespace
}  // namespace vantor
