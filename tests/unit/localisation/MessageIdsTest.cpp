// The named ids: one enumerator for every catalogue row and one row for every enumerator, names
// that read well, and the typed lookup answering from the same rows as the numeric one.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>

#include "core/localisation/MessageCatalogueData.h"
#include "core/localisation/MessageIds.h"
#include "core/localisation/Messages.h"

namespace vantor {
namespace {

TEST(MessageIds, EnumeratorsAndCatalogueRowsAgreeOneToOne) {
  std::map<int, std::string> enumerators;  // value -> name
  for (const NamedMessageId& named : kAllMessageIds) {
    const auto [it, fresh] = enumerators.emplace(static_cast<int>(named.id), std::string(named.name));
    EXPECT_TRUE(fresh) << named.name << " has the value of " << it->second;
  }
  std::set<int> rows;
  for (const CatalogueEntry& entry : kCatalogue) {
    const int id = static_cast<int>(entry.id);
    EXPECT_TRUE(rows.insert(id).second) << "two rows for " << id;
    EXPECT_EQ(enumerators.count(id), 1u) << "row " << id << " has no enumerator";
  }
  for (const auto& [id, name] : enumerators) EXPECT_EQ(rows.count(id), 1u) << name << " = " << id << " has no row";

  // The numeric form sees the same rows, in the same order.
  ASSERT_EQ(MessageCatalogue().size(), std::size(kCatalogue));
  for (std::size_t i = 0; i < std::size(kCatalogue); ++i) {
    EXPECT_EQ(MessageCatalogue()[i].id, static_cast<int>(kCatalogue[i].id)) << i;
  }
}

TEST(MessageIds, NamesAreUniqueAndWrittenKCamelCase) {
  std::set<std::string_view> seen;
  for (const NamedMessageId& named : kAllMessageIds) {
    const std::string_view name = named.name;
    EXPECT_TRUE(seen.insert(name).second) << name << " twice";
    ASSERT_GE(name.size(), 3u) << name;
    EXPECT_EQ(name[0], 'k') << name;
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(name[1])) != 0) << name;
    for (char c : name) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) != 0) << name;
    EXPECT_EQ(MessageIdName(named.id), name);
  }
  EXPECT_EQ(MessageIdName(static_cast<MessageId>(1082)), "");
}

TEST(MessageIds, TypedLookupAnswersFromTheSameRowAsTheNumericOne) {
  for (const NamedMessageId& named : kAllMessageIds) {
    for (Language language : {Language::English, Language::Russian}) {
      const std::string_view typed = GetMessageText(named.id, language);
      const std::string_view numeric = GetMessageText(static_cast<std::int32_t>(named.id), language);
      EXPECT_EQ(typed.data(), numeric.data()) << named.name;
      EXPECT_NE(typed, kNotTranslated) << named.name;
    }
  }
  // A language value from a damaged settings file reads English.
  EXPECT_EQ(GetMessageText(MessageId::kConnectionError, static_cast<Language>(7)), "Connection error");
  for (int id : {1082, 1152, 1000, 1200, 0, -1, 106900}) {
    EXPECT_EQ(GetMessageText(static_cast<MessageId>(id), Language::English), kNotTranslated) << id;
    EXPECT_EQ(GetMessageText(static_cast<MessageId>(id), Language::Russian), kNotTranslated) << id;
  }
}

TEST(MessageIds, NamesSayWhatTheTextSays) {
  // A few rows whose name is easy to get wrong: look-alike texts and the ids code names today.
  const std::map<MessageId, std::string_view> english = {
      {MessageId::kProgramTitle, "Vantor Program 11.70"},
      {MessageId::kNoticeCaption, "Programmer Tamkoxx series"},
      {MessageId::kConnectionError, "Connection error"},
      {MessageId::kFlashProgramDone, "Flash program: Done (%d bytes programmed)"},
      {MessageId::kEepromProgramDone, "Eeprom program: Done (%d bytes programmed)"},
      {MessageId::kFuseShouldBeProgrammed, " - %s should be programmed, is unprogrammed\n"},
      {MessageId::kFuseShouldBeUnprogrammed, " - %s should be unprogrammed, is programmed\n"},
      {MessageId::kFuseWarningShouldBeProgrammed, "\n  -  %s should be programmed"},
      {MessageId::kCalibrationByteHeading, "Calibration byte:\n"},
      {MessageId::kCalibrationByteStatus, "Calibration byte:"},
      {MessageId::kProgrammerInfoWithVoltage,
       "%s\nSerial number: %02X %02X %02X %02X %02X\nVoltage: 3.0 ... 5.5 V\nActual voltage: %.2lf V +/-10%%"},
      {MessageId::kProgrammerInfo, "%s\nSerial number: %02X %02X %02X %02X %02X\nVoltage: 3.0 ... 5.5 V"},
      {MessageId::kHelpFileNotFound, "Cannot find help file \"%s\"."},
  };
  for (const auto& [id, text] : english) EXPECT_EQ(GetMessageText(id, Language::English), text) << MessageIdName(id);
}

// The names the old form gives stay the same numbers.
static_assert(static_cast<int>(MessageId::kProgramTitle) == msg::kProgramTitle);
static_assert(static_cast<int>(MessageId::kNoticeCaption) == msg::kNoticeCaption);
static_assert(static_cast<int>(MessageId::kIncorrectDisconnection) == msg::kIncorrectDisconnection);
static_assert(static_cast<int>(MessageId::kConnectionError) == msg::kConnectionError);
static_assert(static_cast<int>(MessageId::kSelectComPort) == msg::kSelectComPort);
static_assert(static_cast<int>(MessageId::kNoBoardSpecified) == msg::kNoBoardSpecified);

}  // namespace
}  // namespace vantor
