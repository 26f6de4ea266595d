// The checked formats: which argument lists a catalogue text or a literal takes (decided while
// compiling), what the filled texts read, and the run-time check of FormatRuntime.
// That a refused call really does not compile is shown by the snippets in refusals/.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/localisation/MessageFormat.h"

namespace vantor {
namespace {

using P = FormatProblem;

// ---- argument lists the catalogue texts take ---------------------------------------------------

// %d takes any integer: counts are often std::size_t, board bytes std::uint8_t.
static_assert(FormatMatches<int>(MessageId::kFlashProgramDone));
static_assert(FormatMatches<const int&>(MessageId::kFlashProgramDone));
static_assert(FormatMatches<std::size_t>(MessageId::kFlashProgramDone));
static_assert(FormatMatches<std::uint8_t>(MessageId::kFlashProgramDone));
static_assert(FormatMatches<long long>(MessageId::kFlashProgramDone));
// %s takes every kind of narrow string.
static_assert(FormatMatches<const char*>(MessageId::kCannotReadImageFile));
static_assert(FormatMatches<char*>(MessageId::kCannotReadImageFile));
static_assert(FormatMatches<const char (&)[6]>(MessageId::kCannotReadImageFile));
static_assert(FormatMatches<std::string>(MessageId::kCannotReadImageFile));
static_assert(FormatMatches<const std::string&>(MessageId::kCannotReadImageFile));
static_assert(FormatMatches<std::string_view>(MessageId::kCannotReadImageFile));
// The longest lists of the catalogue.
static_assert(FormatMatches<std::string, int, int, int, int, int, double>(MessageId::kProgrammerInfoWithVoltage));
static_assert(FormatMatches<const char*, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, float>(
    MessageId::kProgrammerInfoWithVoltage));
static_assert(FormatMatches<char, char, char, char, char, char, char, char, char, char, char, char>(
    MessageId::kAskUpdateFirmwareFromVersion));
static_assert(FormatMatches<int, int, int, int, int, int, int, int>(MessageId::kFuseProgramCodes));
// "%d%%": the %% takes nothing; a text without conversions takes nothing.
static_assert(FormatMatches<int>(MessageId::kPercentCompleted));
static_assert(FormatMatches<>(MessageId::kProgramTitle));

// ---- argument lists they refuse, and why ---------------------------------------------------------

constexpr bool Is(FormatCheck check, P problem, std::size_t argument) {
  return check.problem == problem && check.argument == argument && !check.inRussian;
}

static_assert(Is(CheckFormat<double>(MessageId::kFlashProgramDone), P::kArgumentMismatch, 0));
static_assert(Is(CheckFormat<const char*>(MessageId::kFlashProgramDone), P::kArgumentMismatch, 0));
static_assert(Is(CheckFormat<std::string>(MessageId::kFlashProgramDone), P::kArgumentMismatch, 0));
static_assert(Is(CheckFormat<bool>(MessageId::kFlashProgramDone), P::kArgumentMismatch, 0));
static_assert(Is(CheckFormat<int*>(MessageId::kFlashProgramDone), P::kArgumentMismatch, 0));
static_assert(Is(CheckFormat<MessageId>(MessageId::kFlashProgramDone), P::kArgumentMismatch, 0));
static_assert(Is(CheckFormat<>(MessageId::kFlashProgramDone), P::kTooFewArguments, 0));
static_assert(Is(CheckFormat<int, int>(MessageId::kFlashProgramDone), P::kTooManyArguments, 1));
static_assert(Is(CheckFormat<int>(MessageId::kProgramTitle), P::kTooManyArguments, 0));
static_assert(Is(CheckFormat<int, int>(MessageId::kPercentCompleted), P::kTooManyArguments, 1));

static_assert(Is(CheckFormat<int>(MessageId::kCannotReadImageFile), P::kArgumentMismatch, 0));
static_assert(Is(CheckFormat<char>(MessageId::kCannotReadImageFile), P::kArgumentMismatch, 0));
static_assert(Is(CheckFormat<std::nullptr_t>(MessageId::kCannotReadImageFile), P::kArgumentMismatch, 0));
static_assert(Is(CheckFormat<const unsigned char*>(MessageId::kCannotReadImageFile), P::kArgumentMismatch, 0));
static_assert(Is(CheckFormat<const wchar_t*>(MessageId::kCannotReadImageFile), P::kArgumentMismatch, 0));

static_assert(Is(CheckFormat<std::string, int, int, int, int, int, int>(MessageId::kProgrammerInfoWithVoltage),
                 P::kArgumentMismatch, 6));  // an int for %.2lf
static_assert(Is(CheckFormat<std::string, int, int, int, int, int, long double>(MessageId::kProgrammerInfoWithVoltage),
                 P::kArgumentMismatch, 6));
static_assert(Is(CheckFormat<std::string, int, int, int, int, int, double>(MessageId::kProgrammerInfo),
                 P::kTooManyArguments, 6));  // the short form has no voltage
static_assert(Is(CheckFormat<int, int, int, int, int, int>(MessageId::kProgrammerInfo), P::kArgumentMismatch, 0));
static_assert(Is(CheckFormat<char, char, char, char, char, wchar_t>(MessageId::kFirmwareVersionConflict),
                 P::kArgumentMismatch, 5));
static_assert(Is(CheckFormat<int, const char*>(MessageId::kLockModeMismatch), P::kArgumentMismatch, 0));

// The Russian text is checked as well as the English one (the catalogue's rows agree, so made-up rows show it).
constexpr CatalogueEntry kRussianTakesAString{MessageId::kFlashProgramDone, "Done: %d bytes", "Готово: %s байт(а)"};
constexpr CatalogueEntry kRussianTakesMore{MessageId::kFlashProgramDone, "Done: %d bytes", "Готово: %d из %d байт(а)"};
static_assert(CheckFormat<int>(kRussianTakesAString) ==
              FormatCheck{P::kArgumentMismatch, 0, std::string_view("Готово: ").size(), true});
static_assert(CheckFormat<int>(kRussianTakesMore).problem == P::kTooFewArguments && CheckFormat<int>(kRussianTakesMore).inRussian);
static_assert(CheckFormat<double>(kRussianTakesAString) == FormatCheck{P::kArgumentMismatch, 0, 6, false});  // English first

static_assert(CheckFormat<>(static_cast<MessageId>(1082)).problem == P::kUnknownMessage);
static_assert(!FormatMatches<int>(static_cast<MessageId>(1082)));

// ---- literal formats -----------------------------------------------------------------------

static_assert(FormatMatches<int, std::uint8_t>("\n    %d MHz: 0x%02X"));
static_assert(FormatMatches<>("100%% and %%d"));
static_assert(FormatMatches<long>("%ld") && FormatMatches<int>("%lu") && FormatMatches<std::size_t>("%zu"));
static_assert(FormatMatches<int>("%hhX") && FormatMatches<short>("%hd") && FormatMatches<long long>("%lld"));
static_assert(FormatMatches<float>("%lf") && FormatMatches<double>("%g") && FormatMatches<double>("%-+ #012.3e"));
static_assert(FormatMatches<long double>("%Lf") && FormatMatches<long double>("%.2LG"));
static_assert(FormatMatches<int, int>("%*d") && FormatMatches<int, int, std::string>("%-*.*s"));
static_assert(FormatMatches<std::size_t, const char*>("%.*s"));
static_assert(FormatMatches<int*>("%p") && FormatMatches<const void*>("%p"));

static_assert(Is(CheckFormat<int>("%d MHz: 0x%02X"), P::kTooFewArguments, 1));
static_assert(CheckFormat<int>("%d MHz: 0x%02X").offset == 10);  // the second conversion
static_assert(Is(CheckFormat<int>("%%d"), P::kTooManyArguments, 0));
static_assert(Is(CheckFormat<double>("%Lf"), P::kArgumentMismatch, 0));
static_assert(Is(CheckFormat<long double>("%lf"), P::kArgumentMismatch, 0));
static_assert(Is(CheckFormat<int>("%f"), P::kArgumentMismatch, 0));
static_assert(Is(CheckFormat<double, int>("%*d"), P::kArgumentMismatch, 0));
static_assert(Is(CheckFormat<int>("%*d"), P::kTooFewArguments, 1));
static_assert(Is(CheckFormat<const char*>("%p"), P::kArgumentMismatch, 0));
static_assert(Is(CheckFormat<std::nullptr_t>("%p"), P::kArgumentMismatch, 0));
static_assert(Is(CheckFormat<int>("%p"), P::kArgumentMismatch, 0));

// Sequences that are no conversion this formatter takes, whatever the arguments.
struct BadFormat {
  std::string_view format;
  std::size_t offset;
};
constexpr BadFormat kBadFormats[] = {
    {"%n", 0},  {"ab %ln", 3}, {"%lc", 0},   {"%ls", 0},  {"%hs", 0}, {"%Ld", 0},  {"%1$d", 0},
    {"100%", 3}, {"10%, x", 2}, {"%5%", 0},  {"% %", 0},  {"%y", 0},  {"%hp", 0}, {"%qd", 0},
    {"x %", 2}, {"%llc", 0}, {"%jf", 0}, {"%zf", 0},
};
constexpr bool AllRefusedAsBadConversions() {
  for (const BadFormat& bad : kBadFormats) {
    for (const FormatCheck check : {CheckFormat<>(bad.format), CheckFormat<int>(bad.format), CheckFormat<int, int>(bad.format),
                                    CheckFormat<const char*>(bad.format), CheckFormat<int*>(bad.format)}) {
      if (check.problem != P::kBadConversion || check.offset != bad.offset) return false;
    }
  }
  return true;
}
static_assert(AllRefusedAsBadConversions());

TEST(FormatCheck, BadSequencesAreFoundWhereTheyAre) {
  // The same table at run time, so that a failure names the sequence.
  for (const BadFormat& bad : kBadFormats) {
    const FormatCheck check = CheckFormat<int>(bad.format);
    EXPECT_EQ(check.problem, P::kBadConversion) << bad.format;
    EXPECT_EQ(check.offset, bad.offset) << bad.format;
  }
}

// ---- filled texts ---------------------------------------------------------------------------

struct Filled {
  const char* what;
  std::string got;
  std::string expected;
};

void ExpectAll(const std::vector<Filled>& cases) {
  for (const Filled& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(FormatMessage, FillsBothLanguagesFromOneArgumentList) {
  const std::string chip = "ATmega328P";
  const std::uint32_t sig[3] = {0x1E, 0x95, 0x0F};
  const std::uint8_t serial[5] = {0x01, 0xAB, 0x00, 0xFF, 0x10};
  constexpr Language en = Language::English;
  constexpr Language ru = Language::Russian;
  ExpectAll({
      {"size_t count", FormatMessage(MessageId::kFlashProgramDone, en, std::size_t{4096}),
       "Flash program: Done (4096 bytes programmed)"},
      {"size_t count, Russian", FormatMessage(MessageId::kFlashProgramDone, ru, std::size_t{4096}),
       "Программирование Flash: выполнено (запрограммировано 4096 байт(а))"},
      {"%d and %X of one address", FormatMessage(MessageId::kFlashVerifyErrorAtByte, en, 300, 300u),
       "Flash verify: ERROR at byte 300 (0x12C)"},
      {"%d %X of -1 as printf shows them", FormatMessage(MessageId::kEepromVerifyErrorAtByte, en, -1, -1),
       "Eeprom verify: ERROR at byte -1 (0xFFFFFFFF)"},
      {"%02X of board bytes",
       FormatMessage(MessageId::kSerialNumberSuffix, en, serial[0], serial[1], serial[2], serial[3], serial[4]),
       " (Serial number 01 AB 00 FF 10)"},
      {"%d (0x%X) %04X, Russian",
       FormatMessage(MessageId::kFlashLengthAndChecksum, ru, std::size_t{1024}, std::size_t{1024}, std::uint16_t{0xBEEF}),
       "Длина Flash - 1024 (0x400) байт(а), контрольная сумма 0xBEEF"},
      {"%02X x3 and a std::string",
       FormatMessage(MessageId::kChipErasedWithSignature, en, sig[0], sig[1], sig[2], chip),
       "Chip erased; signature: 1E 95 0F - ATmega328P"},
      {"two string kinds, Russian",
       FormatMessage(MessageId::kLockModeMismatch, ru, std::string_view("No locking"), "LB1"),
       " - режим защиты должен быть 'No locking', на самом деле 'LB1'\n"},
      {"a view that is not terminated",
       FormatMessage(MessageId::kFuseShouldBeProgrammed, en, std::string_view("SPIENxyz").substr(0, 5)),
       " - SPIEN should be programmed, is unprogrammed\n"},
      {"%s %02X x5 %.2lf and %%",
       FormatMessage(MessageId::kProgrammerInfoWithVoltage, en, "Tamko 10.16", 1, 2, 0xA, 0xB, 0xFF, 4.987),
       "Tamko 10.16\nSerial number: 01 02 0A 0B FF\nVoltage: 3.0 ... 5.5 V\nActual voltage: 4.99 V +/-10%"},
      {"a float for %.2lf, Russian",
       FormatMessage(MessageId::kProgrammerInfoWithVoltage, ru, chip, 1, 2, 3, 4, 5, 5.004f),
       "ATmega328P\nСерийный номер: 01 02 03 04 05\nНапряжение питания: 3.0 ... 5.5 В\n"
       "Фактическое напряжение: 5.00 В +/-10%"},
      {"%c x6", FormatMessage(MessageId::kFirmwareVersionConflict, en, '1', '0', '4', '1', '1', '6'),
       "Version conflict.\nFW version: 1.04\nRequired version 1.16.\nUpdate version and try again."},
      {"%d%%, Russian", FormatMessage(MessageId::kPercentCompleted, ru, 42), "Выполнено 42%"},
      {"%d%%", FormatMessage(MessageId::kPercentCompleted, en, 100), "100% completed"},
      {"%s then %d", FormatMessage(MessageId::kBoardOnComPort, en, std::string("Tamko"), 3), "Tamko on COM3"},
      {"%d then %s", FormatMessage(MessageId::kOnlyFirstBytesProcessed, en, 65536, "Flash"),
       "Warning: only first 65536 bytes Flash will be processed."},
      {"no arguments", FormatMessage(MessageId::kProgramTitle, ru), "Программа Vantor 11.70"},
      {"language out of range reads English", FormatMessage(MessageId::kConnectingToComPort, static_cast<Language>(9), 4),
       "Connecting to COM4... "},
  });
}

TEST(FormatText, LiteralFormatsAreCheckedAndFilled) {
  const std::uint8_t reply = 0x5A;
  ExpectAll({
      {"calibration line", FormatText("\n    %d MHz: 0x%02X", 1 << 3, reply), "\n    8 MHz: 0x5A"},
      {"status byte", FormatText(" %02X", reply), " 5A"},
      {"string kinds", FormatText("%s|%s|%s", std::string("a"), std::string_view("bc"), "d"), "a|bc|d"},
      {"no arguments, %% still halves", FormatText("100%%"), "100%"},
  });
}

// A function that passes a checked format on, as Session and Reporter do.
struct Speaker {
  Language language;
  template <typename... Args>
  std::string Format(MessageFormatFor<Args...> format, Args&&... args) const {
    return FormatMessage(format, language, std::forward<Args>(args)...);
  }
};

TEST(FormatMessage, PassesThroughAWrapper) {
  const Speaker ru{Language::Russian};
  const int bytes = 12;
  std::string fuse = "SPIEN";
  EXPECT_EQ(ru.Format(MessageId::kEepromProgramDone, bytes),
            "Программирование Eeprom: выполнено (запрограммировано 12 байт(а))");
  EXPECT_EQ(ru.Format(MessageId::kFuseShouldBeUnprogrammed, fuse), " - SPIEN должен быть 0, на самом деле 1\n");
  EXPECT_EQ(ru.Format(MessageId::kFuseShouldBeUnprogrammed, std::move(fuse)), " - SPIEN должен быть 0, на самом деле 1\n");
  EXPECT_EQ(ru.Format(MessageId::kNoBoard), "Нет платы");
}

TEST(FormatRuntime, FillsWhatMatches) {
  int local = 0;
  char pointerText[64];
  std::snprintf(pointerText, sizeof pointerText, "%p", static_cast<void*>(&local));
  const std::string longText(1000, 'a');
  ExpectAll({
      {"%d of size_t", FormatRuntime("%d", std::size_t{4096}), "4096"},
      {"%d of unsigned max", FormatRuntime("%d", 0xFFFFFFFFu), "-1"},
      {"%X of -1", FormatRuntime("%X", -1), "FFFFFFFF"},
      {"%lu of -1", FormatRuntime("%lu", -1), "18446744073709551615"},
      {"%hhd narrows", FormatRuntime("%hhd", 300), "44"},
      {"%hX narrows", FormatRuntime("%hX", 0x12345), "2345"},
      {"%d of a value above 32 bits", FormatRuntime("%d", 5'000'000'000LL), "705032704"},
      {"%lld keeps it", FormatRuntime("%lld", 5'000'000'000LL), "5000000000"},
      {"%zu", FormatRuntime("%zu", static_cast<std::size_t>(-1)), "18446744073709551615"},
      {"%c", FormatRuntime("%c%c", 'o', std::uint8_t{'k'}), "ok"},
      {"%.2lf of float", FormatRuntime("%.2lf", 4.987f), "4.99"},
      {"%.2Lf", FormatRuntime("%.2Lf", 1.75L), "1.75"},
      {"%e", FormatRuntime("%.1e", 12345.0), "1.2e+04"},
      {"%s of a null pointer", FormatRuntime("[%s]", static_cast<const char*>(nullptr)), "[(null)]"},
      {"%.3s", FormatRuntime("%.3s", std::string("abcdef")), "abc"},
      {"%-6s", FormatRuntime("%-6s|", std::string_view("ab")), "ab    |"},
      {"star width and precision", FormatRuntime("%*d|%-*d|%.*s", 3, 7, 4, 8, 2, "xyz"), "  7|8   |xy"},
      {"a text longer than the small buffer", FormatRuntime("<%s>", longText), "<" + longText + ">"},
      {"a wide field", FormatRuntime("%300d", 1), std::string(299, ' ') + "1"},
      {"%p", FormatRuntime("%p", &local), pointerText},
      {"only %%", FormatRuntime("100%% and %%d"), "100% and %d"},
      {"no conversions", FormatRuntime("plain"), "plain"},
      {"empty", FormatRuntime(""), ""},
      {"a Russian catalogue text",
       FormatRuntime(GetMessageText(MessageId::kFlashVerifyOk, Language::Russian), 512),
       "Проверка Flash: OK (проверено 512 байт(а))"},
  });
}

TEST(FormatRuntime, GivesTheFormatBackUnfilledOnAMismatch) {
  int local = 0;
  const std::string_view russian = GetMessageText(MessageId::kFlashProgramDone, Language::Russian);
  const std::vector<std::pair<std::string_view, std::string>> cases = {
      {"%d", FormatRuntime("%d", "text")},
      {"%s", FormatRuntime("%s", 5)},
      {"%s", FormatRuntime("%s", 'c')},
      {"%c", FormatRuntime("%c", 2.0)},
      {"%d %d", FormatRuntime("%d %d", 1)},
      {"%d", FormatRuntime("%d", 1, 2)},
      {"%d", FormatRuntime("%d")},
      {"%.2lf", FormatRuntime("%.2lf", 4)},
      {"%Lf", FormatRuntime("%Lf", 4.0)},
      {"%n", FormatRuntime("%n", &local)},
      {"%p", FormatRuntime("%p", "text")},
      {"100% done", FormatRuntime("100% done")},
      {"%5%", FormatRuntime("%5%")},
      {"%1$d", FormatRuntime("%1$d", 1)},
      {"%ls", FormatRuntime("%ls", "x")},
      {"ends in %", FormatRuntime("ends in %")},
      {"%*d", FormatRuntime("%*d", 2.0, 1)},
      {russian, FormatRuntime(russian, "text")},
  };
  for (const auto& [format, got] : cases) EXPECT_EQ(got, format) << format;
}

// Every catalogue text in both languages, filled by FormatRuntime and by the C library's own
// vsnprintf with the same values: the two must read the same.
using Both = std::pair<std::string, std::string>;  // {FormatRuntime, ViaPrintf}

// The reference: `format` handed to vsnprintf whole, the arguments as printf takes them.
std::string ViaPrintf(std::string_view format, ...) {
  const std::string terminated(format);
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int needed = std::vsnprintf(nullptr, 0, terminated.c_str(), args);
  std::string out;
  if (needed > 0) {
    out.resize(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(out.data(), out.size(), terminated.c_str(), again);
    out.resize(static_cast<std::size_t>(needed));
  }
#pragma GCC diagnostic pop
  va_end(again);
  va_end(args);
  return out;
}

template <std::size_t... I>
Both Integers(std::string_view text, std::index_sequence<I...>) {
  return {FormatRuntime(text, (65 + 7 * static_cast<int>(I))...), ViaPrintf(text, (65 + 7 * static_cast<int>(I))...)};
}
template <std::size_t N>
Both IntegersOf(std::string_view text) {
  return Integers(text, std::make_index_sequence<N>());
}

// 'i' for an integer conversion, 's' for %s, 'f' for a floating one: the shape of a text's list.
std::string ShapeOf(std::string_view text) {
  std::string shape;
  for (std::size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at)) {
    const format_detail::Conversion c = format_detail::ReadConversion(text, at);
    at = c.end;
    if (c.type == 's' || c.type == 'f') {
      shape += c.type;
    } else if (c.type != '%') {
      shape += 'i';
    }
  }
  return shape;
}

TEST(FormatRuntime, ReadsLikePrintfForEveryCatalogueText) {
  const std::map<std::string, std::function<Both(std::string_view)>> byShape = {
      {"", IntegersOf<0>},
      {"i", IntegersOf<1>},
      {"ii", IntegersOf<2>},
      {"iii", IntegersOf<3>},
      {"iiiii", IntegersOf<5>},
      {"iiiiii", IntegersOf<6>},
      {"iiiiiiii", IntegersOf<8>},
      {"iiiiiiiiiiii", IntegersOf<12>},
      {"s", [](std::string_view t) { return Both{FormatRuntime(t, std::string("SPIEN")), ViaPrintf(t, "SPIEN")}; }},
      {"ss", [](std::string_view t) { return Both{FormatRuntime(t, "a", std::string_view("b")), ViaPrintf(t, "a", "b")}; }},
      {"sss", [](std::string_view t) {
         return Both{FormatRuntime(t, "/dev/ttyUSB0", std::string("2.8"), std::string_view("/dev/ttyUSB0")),
                     ViaPrintf(t, "/dev/ttyUSB0", "2.8", "/dev/ttyUSB0")};
       }},
      {"is", [](std::string_view t) { return Both{FormatRuntime(t, 8192, "Flash"), ViaPrintf(t, 8192, "Flash")}; }},
      {"si", [](std::string_view t) { return Both{FormatRuntime(t, "Tamko", 3), ViaPrintf(t, "Tamko", 3)}; }},
      {"iiis", [](std::string_view t) {
         return Both{FormatRuntime(t, 0x1E, 0x95, 0x0F, std::string("ATmega328P")),
                     ViaPrintf(t, 0x1E, 0x95, 0x0F, "ATmega328P")};
       }},
      {"ssiii", [](std::string_view t) {
         return Both{FormatRuntime(t, "ATmega8", std::string("ATmega328P"), 0x1E, 0x95, 0x0F),
                     ViaPrintf(t, "ATmega8", "ATmega328P", 0x1E, 0x95, 0x0F)};
       }},
      {"siiis", [](std::string_view t) {
         return Both{FormatRuntime(t, "ATmega328P", 0x1E, 0x95, 0x0F, std::string("ATmega8")),
                     ViaPrintf(t, "ATmega328P", 0x1E, 0x95, 0x0F, "ATmega8")};
       }},
      {"siiiii", [](std::string_view t) {
         return Both{FormatRuntime(t, "Tamko", 1, 0xAB, 0, 0xFF, 0x10), ViaPrintf(t, "Tamko", 1, 0xAB, 0, 0xFF, 0x10)};
       }},
      {"sisisi", [](std::string_view t) {
         return Both{FormatRuntime(t, "Flash", 12288, std::string("ATmega8/8A"), 8192, "Flash", 8192),
                     ViaPrintf(t, "Flash", 12288, "ATmega8/8A", 8192, "Flash", 8192)};
       }},
      {"siiiiif", [](std::string_view t) {
         return Both{FormatRuntime(t, "Tamko", 1, 0xAB, 0, 0xFF, 0x10, 4.987),
                     ViaPrintf(t, "Tamko", 1, 0xAB, 0, 0xFF, 0x10, 4.987)};
       }},
  };
  for (const CatalogueEntry& entry : kCatalogue) {
    for (std::string_view text : {entry.english, entry.russian}) {
      const std::string shape = ShapeOf(text);
      const auto found = byShape.find(shape);
      ASSERT_NE(found, byShape.end()) << MessageIdName(entry.id) << ": no argument list for the shape '" << shape << "'";
      const auto [checked, viaPrintf] = found->second(text);
      EXPECT_EQ(checked, viaPrintf) << MessageIdName(entry.id);
      if (text.find('%') != std::string_view::npos) {
        EXPECT_NE(checked, text) << MessageIdName(entry.id) << " not filled";
      }
    }
  }
}

}  // namespace
}  // namespace vantor
