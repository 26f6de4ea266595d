// The named ids: one enumerator for every catalogue row and one row for every enumerator, names
// that read well, and the lookup answering from each id's own row.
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

// The map is keyed by numeric value, so two enumerators that share a value collide on insertion.
// Because emplace keeps the first entry, the failure message can name both the newcomer and the
// earlier holder. The loops below also need it to find a row's enumerator by value.
TEST(MessageIds, EnumeratorsAndCatalogueRowsAgreeOneToOne) {
  std::map<int, std::string> enumerators;  // value -> name
  for (const NamedMessageId& named : kAllMessageIds) {
    const auto [it, fresh] = enumerators.emplace(static_cast<int>(named.id), std::string(named.name));
    EXPECT_TRUE(fresh) << named.name << " has the value of " << it->second;
  }
  // This set only catches duplicate rows. The check of every row against the enumerators, followed
  // by the reverse check at the end, proves the enumerators and rows match one to one.
  std::set<int> rows;
  for (const CatalogueEntry& entry : kCatalogue) {
    const int id = static_cast<int>(entry.id);
    EXPECT_TRUE(rows.insert(id).second) << "two rows for " << id;
    EXPECT_EQ(enumerators.count(id), 1u) << "row " << id << " has no enumerator";
  }
  for (const auto& [id, name] : enumerators) EXPECT_EQ(rows.count(id), 1u) << name << " = " << id << " has no row";
}

// The spelling rule is k followed by an uppercase letter and then only letters and digits, for
// example kConnectionError.
TEST(MessageIds, NamesAreUniqueAndWrittenKCamelCase) {
  std::set<std::string_view> seen;
  for (const NamedMessageId& named : kAllMessageIds) {
    const std::string_view name = named.name;
    EXPECT_TRUE(seen.insert(name).second) << name << " twice";
    // This is an ASSERT rather than an EXPECT because the next lines read name[0] and name[1]. A
    // shorter name would index past its end.
    ASSERT_GE(name.size(), 3u) << name;
    EXPECT_EQ(name[0], 'k') << name;
    // The cast to unsigned char keeps isupper and isalnum defined for any byte, since a negative
    // char value is undefined behaviour for them.
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(name[1])) != 0) << name;
    for (char c : name) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) != 0) << name;
    // The name lookup must give back exactly the spelling stored in kAllMessageIds, so the two
    // cannot drift apart.
    EXPECT_EQ(MessageIdName(named.id), name);
  }
  // A value with no enumerator yields an empty name, not a failure. The same value 1082 is used
  // below and in the refusal cases as an id with no row.
  EXPECT_EQ(MessageIdName(static_cast<MessageId>(1082)), "");
}

TEST(MessageIds, LookupAnswersFromTheRowOfTheId) {
  for (const CatalogueEntry& entry : kCatalogue) {
    // Comparing data() pointers, not contents, checks that the lookup returns a view into that
    // very row. A copy, or another row with equal text, would fail.
    EXPECT_EQ(GetMessageText(entry.id, Language::English).data(), entry.english.data()) << MessageIdName(entry.id);
    EXPECT_EQ(GetMessageText(entry.id, Language::Russian).data(), entry.russian.data()) << MessageIdName(entry.id);
  }
  for (const NamedMessageId& named : kAllMessageIds) {
    for (Language language : {Language::English, Language::Russian}) {
      // Every named id must have real text in both languages; kNotTranslated marks an absent one.
      EXPECT_NE(GetMessageText(named.id, language), kNotTranslated) << named.name;
    }
  }
  // A language value from a damaged settings file reads English.
  EXPECT_EQ(GetMessageText(MessageId::kConnectionError, static_cast<Language>(7)), "Connection error");
  // Values that are not ids, including zero, a negative one and 106900 (one below
  // kProgrammerInfo's 106901), must read as not translated in both languages rather than fall
  // through to a nearby row.
  for (int id : {1082, 1152, 1000, 1200, 0, -1, 106900}) {
    EXPECT_EQ(GetMessageText(static_cast<MessageId>(id), Language::English), kNotTranslated) << id;
    EXPECT_EQ(GetMessageText(static_cast<MessageId>(id), Language::Russian), kNotTranslated) << id;
  }
}

// Exact English texts are compared, so swapping two look-alike rows is caught. An example is the
// calibration heading with its trailing newline and the status text without one.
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

// The ids keep the numbers that logs and the translation tables know them by.
static_assert(static_cast<int>(MessageId::kProgramTitle) == 1016);
static_assert(static_cast<int>(MessageId::kNoticeCaption) == 1025);
static_assert(static_cast<int>(MessageId::kIncorrectDisconnection) == 1026);
static_assert(static_cast<int>(MessageId::kConnectionError) == 1027);
static_assert(static_cast<int>(MessageId::kSelectComPort) == 1031);
static_assert(static_cast<int>(MessageId::kNoBoardSpecified) == 1032);
static_assert(static_cast<int>(MessageId::kProgrammerInfoWithVoltage) == 1069);
// 106901 stands far apart from the other values, which is why the not-found probe above includes
// its neighbour 106900.
static_assert(static_cast<int>(MessageId::kProgrammerInfo) == 106901);
static_assert(static_cast<int>(MessageId::kHelpFileNotFound) == 1199);

}  // namespace
}  // namespace vantor
