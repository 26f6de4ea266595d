// Every way an Intel HEX or S-record file can be broken is said in Russian as well as in English:
// a text of its own in each language, with the line and the values filled in.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "core/images/IntelHex.h"
#include "core/images/SRecord.h"

namespace vantor {
namespace {

// True when `text` holds a Cyrillic letter (UTF-8 lead bytes 0xD0 and 0xD1).
bool HasCyrillic(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0xD0 || byte == 0xD1) return true;
  }
  return false;
}

struct HexCase {
  const char* name;
  HexFileFault fault;
  const char* englishHas;  // a piece of the English text, so that the case shows the fault it means
  const char* russianHas;  // the same in Russian, with the values filled in
};

// Every HexFault, with each of the forms its text takes.
const HexCase kHexCases[] = {
    {"NotARecord", {HexFault::kNotARecord, 7, -1, 'x'}, "does not begin with ':'", "не начинается с ':'"},
    {"EmptyLine", {HexFault::kNotARecord, 7, -1, '\n'}, "an empty line", "пустая строка"},
    {"LineTooLong", {HexFault::kLineTooLong, 7}, "at most 80 characters", "не больше 80 символов"},
    {"BadDigit", {HexFault::kBadDigit, 7, -1, 'G'}, "'G' is not a hex digit", "'G' - не шестнадцатеричная цифра"},
    {"BadByte", {HexFault::kBadDigit, 7, -1, 0x01}, "byte 0x01", "байт 0x01"},
    {"NoCount", {HexFault::kShortRecord, 7, -1, 1, 10}, "1 hex digit after", "- 1, а в записи их не меньше 10"},
    {"ShortRecord", {HexFault::kShortRecord, 7, -1, 12, 14}, "count of 2 bytes needs 14", "в 2 байт(а) нужно 14"},
    {"LongRecord", {HexFault::kLongRecord, 7, -1, 16, 14}, "goes on after the checksum", "после контрольной суммы"},
    {"UnknownType", {HexFault::kUnknownType, 7, 6, 6}, "unknown record type 06", "неизвестный тип записи 06"},
    {"WrongCount", {HexFault::kWrongCount, 7, 4, 4, 2}, "(type 04) holds 2 bytes, not 4",
     "расширенного линейного адреса (тип 04) содержит 2 байт(а), а не 4"},
    {"EndChecksum", {HexFault::kEndChecksum, 7, 1}, "end record's checksum", "записи конца файла"},
    {"EmptyAtZero", {HexFault::kEmptyAtZero, 7, 0}, "no bytes at address 0", "по адресу 0"},
    {"Past8MiB", {HexFault::kPast8MiB, 7, 0, 0x7FFFF8, 0x800008}, "0x7FFFF8 to 0x800007",
     "0x7FFFF8 - 0x800007, за пределом в 8 МиБ"},
    {"Past8MiBOneByte", {HexFault::kPast8MiB, 7, 0, 0x800000, 0x800001}, "data at 0x800000,",
     "по адресу 0x800000, за пределом"},
    {"NoEndRecord", {HexFault::kNoEndRecord, 7}, "without an end record", "без записи конца файла"},
};

TEST(HexFaultTexts, EveryFaultHasARussianText) {
  std::set<int> kinds;
  std::set<std::string> english;
  std::set<std::string> russian;
  for (const HexCase& c : kHexCases) {
    SCOPED_TRACE(c.name);
    kinds.insert(static_cast<int>(c.fault.fault));
    const std::string en = HexFaultText(c.fault, Language::English);
    const std::string ru = HexFaultText(c.fault, Language::Russian);
    EXPECT_EQ(HexFaultText(c.fault), en);  // English unless asked otherwise
    EXPECT_EQ(en.rfind("line 7: ", 0), 0u) << en;
    EXPECT_EQ(ru.rfind("строка 7: ", 0), 0u) << ru;
    EXPECT_NE(en.find(c.englishHas), std::string::npos) << en;
    EXPECT_NE(ru.find(c.russianHas), std::string::npos) << ru;
    EXPECT_TRUE(HasCyrillic(ru.substr(std::string_view("строка 7: ").size()))) << ru;
    EXPECT_FALSE(HasCyrillic(en)) << en;
    english.insert(en);
    russian.insert(ru);
  }
  // The table names every fault, and no two of its cases read alike in either language.
  for (int kind = static_cast<int>(HexFault::kNotARecord); kind <= static_cast<int>(HexFault::kNoEndRecord); ++kind) {
    EXPECT_EQ(kinds.count(kind), 1u) << "no case for HexFault " << kind;
  }
  EXPECT_EQ(english.size(), std::size(kHexCases));
  EXPECT_EQ(russian.size(), std::size(kHexCases));
}

TEST(SRecordFaultTexts, EveryFaultHasARussianText) {
  std::set<std::string> english;
  std::set<std::string> russian;
  const int last = static_cast<int>(SRecordFault::kCountMismatch);
  for (int kind = static_cast<int>(SRecordFault::kNotARecord); kind <= last; ++kind) {
    const auto fault = static_cast<SRecordFault>(kind);
    const std::string en = SRecordFaultText(fault, Language::English);
    const std::string ru = SRecordFaultText(fault, Language::Russian);
    EXPECT_EQ(SRecordFaultText(fault), en);
    EXPECT_FALSE(HasCyrillic(en)) << kind << ": " << en;
    EXPECT_TRUE(HasCyrillic(ru)) << kind << ": " << ru;
    english.insert(en);
    russian.insert(ru);
  }
  EXPECT_EQ(english.size(), static_cast<std::size_t>(last + 1));
  EXPECT_EQ(russian.size(), static_cast<std::size_t>(last + 1));
  // Nothing that is no fault reads as one of them.
  EXPECT_EQ(english.count(SRecordFaultText(static_cast<SRecordFault>(last + 1))), 0u);
}

}  // namespace
}  // namespace vantor
