// The two-language message catalogue: the set of ids, the lookup, and the Russian column's
// agreement with the English one (same printf conversions in the same order, same blanks and
// line feeds, the house words kept).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/localisation/MessageCatalogueData.h"
#include "core/localisation/MessageFormat.h"
#include "core/localisation/MessageIds.h"
#include "core/localisation/Messages.h"

namespace vantor {
namespace {

// The printf conversions of a format text in order, each as written ("%02X", "%.2lf", "%%").
// A '%' that does not start a valid conversion is returned as "<bad:...>" so that it shows up.
std::vector<std::string> Conversions(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while ((i = text.find('%', i)) != std::string_view::npos) {
    std::size_t j = i + 1;
    auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '\0'; };
    while (std::string_view("-+ #0").find(at(j)) != std::string_view::npos && at(j) != '\0') ++j;
    while (std::isdigit(static_cast<unsigned char>(at(j))) != 0) ++j;
    if (at(j) == '.') {
      ++j;
      while (std::isdigit(static_cast<unsigned char>(at(j))) != 0) ++j;
    }
    for (std::string_view length : {"hh", "ll", "h", "l", "L", "z", "j", "t"}) {
      if (text.substr(j, length.size()) == length) {
        j += length.size();
        break;
      }
    }
    const char conversion = at(j);
    if (conversion == '\0' || std::string_view("diouxXeEfgGcsp%").find(conversion) == std::string_view::npos) {
      out.push_back("<bad:" + std::string(text.substr(i, j - i + 1)) + ">");
      i = j + 1;
      continue;
    }
    if (conversion == '%' && j != i + 1) out.push_back("<bad:" + std::string(text.substr(i, j - i + 1)) + ">");
    else out.emplace_back(text.substr(i, j - i + 1));
    i = j + 1;
  }
  return out;
}

std::string LeadingBlanks(std::string_view s) {
  const std::size_t n = s.find_first_not_of(" \n");
  return std::string(s.substr(0, n == std::string_view::npos ? s.size() : n));
}

std::string TrailingBlanks(std::string_view s) {
  const std::size_t n = s.find_last_not_of(" \n");
  return std::string(n == std::string_view::npos ? s : s.substr(n + 1));
}

// "kConnectionError (1027)", for failure messages.
std::string Describe(MessageId id) {
  return std::string(MessageIdName(id)) + " (" + std::to_string(static_cast<int>(id)) + ")";
}

const CatalogueEntry* EntryOf(MessageId id) {
  for (const CatalogueEntry& e : kCatalogue) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

TEST(ConversionParser, ReadsTheCatalogueConversions) {
  EXPECT_EQ(Conversions("%s\nx: %02X %.2lf V +/-10%%"),
            (std::vector<std::string>{"%s", "%02X", "%.2lf", "%%"}));
  EXPECT_EQ(Conversions("%d%% completed"), (std::vector<std::string>{"%d", "%%"}));
  EXPECT_EQ(Conversions("0x%04X (0x%X) %c"), (std::vector<std::string>{"%04X", "%X", "%c"}));
  EXPECT_EQ(Conversions("10%, done"), (std::vector<std::string>{"<bad:%,>"}));
  EXPECT_EQ(Conversions("% d"), (std::vector<std::string>{"% d"}));
  EXPECT_EQ(Conversions("end %"), (std::vector<std::string>{"<bad:%>"}));
  EXPECT_TRUE(Conversions("no conversions").empty());
}

TEST(MessageCatalogue, IdsAreExactlyTheDocumentedSet) {
  std::set<int> expected;
  for (int id = 1001; id <= 1199; ++id) expected.insert(id);
  for (int missing : {1082, 1152, 1156, 1157, 1167}) expected.erase(missing);
  expected.insert(106901);
  // Added: the chip check, the unclean exchanges, the read-back, debugWIRE and the slow clock, the
  // chip's serial number; the questions before unsaved changes go, the image larger than the chip,
  // the image a read kept, the board that did not answer, the bytes an oversize image loses, the
  // window that cannot close while a command runs, the guide no browser showed, the fuse and lock
  // bytes of an ELF program, the image file another program changed, the broken S-record file, the
  // chip refused for its signature, the empty socket.
  for (int added : {2001, 2002, 2003, 2004, 2005, 2006, 2007, 2008, 2009, 2010, 2011, 2012, 2020, 2021, 2022, 2023,
                    2024, 2025, 2026, 2027, 2028, 2029, 2040, 2041, 2042, 2043, 2044, 2045, 2046}) {
    expected.insert(added);
  }

  std::vector<int> ids;
  for (const CatalogueEntry& e : kCatalogue) ids.push_back(static_cast<int>(e.id));
  const std::set<int> unique(ids.begin(), ids.end());
  EXPECT_EQ(unique.size(), ids.size()) << "an id is given twice";
  EXPECT_EQ(unique, expected);
}

TEST(MessageCatalogue, RussianHasTheSameConversionsInTheSameOrder) {
  static const std::set<std::string> kUsed = {"%d", "%X", "%02X", "%04X", "%s", "%c", "%.2lf", "%%"};
  for (const CatalogueEntry& e : kCatalogue) {
    const std::vector<std::string> english = Conversions(e.english);
    EXPECT_EQ(Conversions(e.russian), english) << Describe(e.id);
    for (const std::string& c : english) EXPECT_TRUE(kUsed.count(c) == 1) << Describe(e.id) << " uses " << c;
  }
}

TEST(MessageCatalogue, RussianKeepsBlanksAndLineFeeds) {
  for (const CatalogueEntry& e : kCatalogue) {
    EXPECT_EQ(LeadingBlanks(e.russian), LeadingBlanks(e.english)) << Describe(e.id);
    EXPECT_EQ(TrailingBlanks(e.russian), TrailingBlanks(e.english)) << Describe(e.id);
    EXPECT_EQ(std::count(e.russian.begin(), e.russian.end(), '\n'),
              std::count(e.english.begin(), e.english.end(), '\n'))
        << Describe(e.id);
  }
}

// Russian texts that stay as the English ones, and why.
const std::map<MessageId, const char*>& SameInBothLanguages() {
  static const std::map<MessageId, const char*> kAllowed = {
      {MessageId::kLockBitsLb1, "lock bit names"},
      {MessageId::kLockBitsLb1Lb2, "lock bit names"},
      {MessageId::kLockBitsLb1Lb2Lb3, "lock bit names"},
      {MessageId::kSearchProbeComPort, "a port name and an ellipsis"},
      {MessageId::kAutoProgramResultOk, "the unattended log's result line, read by scripts"},
      {MessageId::kAutoProgramResultError, "the counterpart of kAutoProgramResultOk"},
  };
  return kAllowed;
}

TEST(MessageCatalogue, EveryRussianTextIsWrittenAndTranslated) {
  for (const CatalogueEntry& e : kCatalogue) {
    EXPECT_FALSE(e.russian.empty()) << Describe(e.id);
    if (SameInBothLanguages().count(e.id) == 0) {
      EXPECT_NE(e.russian, e.english) << Describe(e.id) << " is not translated";
    } else {
      EXPECT_EQ(e.russian, e.english) << Describe(e.id) << " is on the allow-list but differs";
    }
  }
}

TEST(MessageCatalogue, RussianKeepsTheHouseWords) {
  for (const CatalogueEntry& e : kCatalogue) {
    const std::string en(e.english);
    const std::string ru(e.russian);
    // A counted number of bytes reads "байт(а)" whatever the number.
    if (en.find("%d") != std::string::npos && en.find("bytes") != std::string::npos) {
      EXPECT_NE(ru.find("байт(а)"), std::string::npos) << Describe(e.id);
    }
    // kCheckingFlash "Checking Flash" says "blank check" in Russian.
    if (en.find("Flash") != std::string::npos && e.id != MessageId::kCheckingFlash) {
      EXPECT_NE(ru.find("Flash"), std::string::npos) << Describe(e.id);
    }
    if (en.find("Eeprom") != std::string::npos) {
      EXPECT_NE(ru.find("Eeprom"), std::string::npos) << Describe(e.id);
    }
  }
}

TEST(MessageCatalogue, QuotedRussianTexts) {
  const std::map<MessageId, std::string> quoted = {
      {MessageId::kLockModeReadWriteProtect, "LB1+LB2: Защита от Ч&&З"},
      {MessageId::kProgramTitle, "Программа Vantor 11.70"},
      {MessageId::kNoticeCaption, "Программатор серии Tamkoxx"},
      {MessageId::kIncorrectDisconnection,
       "Предупреждение: некорректное завершение сеанса связи. Рекомендуется перезапустить плату."},
      {MessageId::kFlashLengthAndChecksum, "Длина Flash - %d (0x%X) байт(а), контрольная сумма 0x%04X"},
      {MessageId::kCheckingDevice, "Проверка на чистоту"},
      {MessageId::kCheckingFlash, "Проверка на чистоту"},
      {MessageId::kFuseShouldBeProgrammed, " - %s должен быть 1, на самом деле 0\n"},
      {MessageId::kFuseShouldBeUnprogrammed, " - %s должен быть 0, на самом деле 1\n"},
      {MessageId::kVersionConflictUseSettingsMenu,
       "Конфликт версий. Обновите версию прошивки программатора при помощи команды "
       "'\\Дополнительно\\Обновить версию прошивки...'."},
      {MessageId::kProgrammerHasNoFirmware,
       "Перед началом работы с программатором необходимо обновить версию. Выберите пункт "
       "\"Обновить версию прошивки...\" из меню \"Дополнительно\"."},
  };
  for (const auto& [id, text] : quoted) EXPECT_EQ(GetMessageText(id, Language::Russian), text) << Describe(id);
}

TEST(MessageCatalogue, UnknownIdsAreNotTranslatedInBothLanguages) {
  for (int id : {1082, 1152, 1156, 1157, 1167, 1000, 1200, 0, -1, 106900, 106902, 1069 * 100}) {
    EXPECT_EQ(GetMessageText(static_cast<MessageId>(id), Language::English), "NOT TRANSLATED") << id;
    EXPECT_EQ(GetMessageText(static_cast<MessageId>(id), Language::Russian), "NOT TRANSLATED") << id;
  }
}

TEST(MessageCatalogue, LookAlikeIdsKeepTheirOwnEntries) {
  // Pairs with the same English text: each id still answers from its own entry.
  const std::vector<std::pair<MessageId, MessageId>> pairs = {
      {MessageId::kSignatureShowsDeviceLocked, MessageId::kDeviceIsLocked},
      {MessageId::kErrorReadingSignature, MessageId::kErrorReadingSignatureBeforeProgramming},
      {MessageId::kUnknownVersion, MessageId::kSearchUnknownVersion},
      {MessageId::kCannotReadFile, MessageId::kCannotReadImageFile},
      {MessageId::kVerifyingEeprom, MessageId::kVerifyingEepromProgress},
  };
  for (auto [a, b] : pairs) {
    EXPECT_EQ(GetMessageText(a, Language::English), GetMessageText(b, Language::English))
        << Describe(a) << "/" << Describe(b);
    for (Language language : {Language::English, Language::Russian}) {
      const CatalogueEntry* ea = EntryOf(a);
      const CatalogueEntry* eb = EntryOf(b);
      ASSERT_NE(ea, nullptr);
      ASSERT_NE(eb, nullptr);
      const auto expectedA = language == Language::English ? ea->english : ea->russian;
      const auto expectedB = language == Language::English ? eb->english : eb->russian;
      EXPECT_EQ(GetMessageText(a, language).data(), expectedA.data()) << Describe(a);
      EXPECT_EQ(GetMessageText(b, language).data(), expectedB.data()) << Describe(b);
    }
  }
  EXPECT_EQ(GetMessageText(MessageId::kFuseWarningShouldBeUnprogrammed, Language::English),
            "\n  -  %s should be unprogrammed");
  EXPECT_EQ(GetMessageText(MessageId::kFuseWarningShouldBeProgrammed, Language::English),
            "\n  -  %s should be programmed");
  EXPECT_EQ(GetMessageText(MessageId::kDeviceHasNoEepromToVerify, Language::English),
            "This device doesn't have Eeprom on-chip");
  // Two texts for the same situation, used by different operations.
  EXPECT_NE(GetMessageText(MessageId::kDeviceHasNoEeprom, Language::English),
            GetMessageText(MessageId::kDeviceHasNoEepromToVerify, Language::English));
  EXPECT_NE(GetMessageText(MessageId::kDeviceHasNoEeprom, Language::Russian),
            GetMessageText(MessageId::kDeviceHasNoEepromToVerify, Language::Russian));
  // kProgrammerInfo (106901) is the shorter variant of kProgrammerInfoWithVoltage (1069), not a
  // prefix match of it.
  EXPECT_EQ(Conversions(GetMessageText(MessageId::kProgrammerInfoWithVoltage, Language::English)).size(), 8u);
  EXPECT_EQ(Conversions(GetMessageText(MessageId::kProgrammerInfo, Language::English)).size(), 6u);
}

TEST(MessageCatalogue, EnglishAndRussianAreDistinctColumns) {
  EXPECT_EQ(GetMessageText(MessageId::kProgramTitle, Language::English), "Vantor Program 11.70");
  EXPECT_EQ(GetMessageText(MessageId::kProgramTitle, Language::Russian), "Программа Vantor 11.70");
  EXPECT_EQ(GetMessageText(MessageId::kConnectionError, Language::English), "Connection error");
  EXPECT_EQ(GetMessageText(MessageId::kConnectionError, Language::Russian), "Ошибка связи");
}

TEST(FormatMessage, OneArgumentListServesBothLanguages) {
  EXPECT_EQ(FormatMessage(MessageId::kFlashLengthAndChecksum, Language::English, 1024, 1024, 0xBEEF),
            "Flash length: 1024 (0x400) bytes, Checksum = 0xBEEF");
  EXPECT_EQ(FormatMessage(MessageId::kFlashLengthAndChecksum, Language::Russian, 1024, 1024, 0xBEEF),
            "Длина Flash - 1024 (0x400) байт(а), контрольная сумма 0xBEEF");

  EXPECT_EQ(FormatMessage(MessageId::kFuseShouldBeProgrammed, Language::Russian, "SPIEN"),
            " - SPIEN должен быть 1, на самом деле 0\n");

  const std::string en =
      FormatMessage(MessageId::kProgrammerInfoWithVoltage, Language::English, "Tamko 10.16", 1, 2, 0xA, 0xB, 0xFF, 4.987);
  const std::string ru =
      FormatMessage(MessageId::kProgrammerInfoWithVoltage, Language::Russian, "Tamko 10.16", 1, 2, 0xA, 0xB, 0xFF, 4.987);
  EXPECT_EQ(en, "Tamko 10.16\nSerial number: 01 02 0A 0B FF\nVoltage: 3.0 ... 5.5 V\nActual voltage: 4.99 V +/-10%");
  EXPECT_EQ(ru.rfind("Tamko 10.16\n", 0), 0u);
  EXPECT_NE(ru.find("01 02 0A 0B FF"), std::string::npos);
  EXPECT_NE(ru.find("4.99"), std::string::npos);
  EXPECT_EQ(ru.substr(ru.size() - std::string("4.99 В +/-10%").size()), "4.99 В +/-10%");

  const std::string update = FormatMessage(MessageId::kAskUpdateFirmwareFromVersion, Language::Russian, 'T', 'm', 'k',
                                           '1', '0', '4', 'T', 'm', 'k', '1', '1', '6');
  EXPECT_NE(update.find("Tmk 1.04"), std::string::npos);
  EXPECT_NE(update.find("Tmk 1.16"), std::string::npos);
  EXPECT_LT(update.find("Tmk 1.04"), update.find("Tmk 1.16"));

  EXPECT_EQ(FormatMessage(MessageId::kPercentCompleted, Language::Russian, 42), "Выполнено 42%");
  EXPECT_EQ(FormatMessage(MessageId::kPercentCompleted, Language::English, 42), "42% completed");
}

}  // namespace
}  // namespace vantor
