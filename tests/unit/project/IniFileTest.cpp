// The private-profile INI layer: reading with defaults, writing in place.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/project/IniFile.h"
#include "support/TempDir.h"

namespace vantor {
namespace {

const char* const kSample =
    "; written by hand\n"
    "[Files]\n"
    "Flash = C:\\work\\main.hex \n"
    "Eeprom=\"quoted value\"\n"
    "\n"
    "[settings]\n"
    "Polling=1\n"
    "POLLING=0\n"
    "Bad line without equals\n"
    "Number= -42x\n"
    "Empty=\n"
    "Text=abc\n"
    "\n"
    "[Files]\n"
    "Log=second section of the same name\n";

TEST(IniRead, LookupRules) {
  IniFile ini;
  ini.Parse(kSample);
  EXPECT_EQ(ini.GetString("FILES", "flash", "d"), "C:\\work\\main.hex");  // names ignore case, value trimmed
  EXPECT_EQ(ini.GetString("Files", "Eeprom", "d"), "quoted value");
  EXPECT_EQ(ini.GetString("Settings", "Polling", "d"), "1");              // the first of two keys
  EXPECT_EQ(ini.GetString("Files", "Log", "none"), "none");               // only the first section counts
  EXPECT_EQ(ini.GetString("Files", "Missing", "default"), "default");
  EXPECT_EQ(ini.GetString("Nowhere", "Flash", "default"), "default");
  EXPECT_EQ(ini.GetString("Files", "Flash", "", 5), "C:\\wo");
  EXPECT_FALSE(ini.Find("Settings", "Bad line without equals").has_value());
  EXPECT_FALSE(ini.Find("Files", "; written by hand").has_value());
}

struct IntCase {
  const char* key;
  int expected;
};

class IniReadInt : public ::testing::TestWithParam<IntCase> {};

TEST_P(IniReadInt, Converts) {
  IniFile ini;
  ini.Parse(kSample);
  EXPECT_EQ(ini.GetInt("Settings", GetParam().key, 77), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Ini, IniReadInt,
                         ::testing::Values(IntCase{"Polling", 1}, IntCase{"Number", -42}, IntCase{"Text", 0},
                                           IntCase{"Empty", 77}, IntCase{"Missing", 77}));

TEST(IniRead, LeadingIntConversion) {
  EXPECT_EQ(ParseLeadingInt("  17"), 17);
  EXPECT_EQ(ParseLeadingInt("+5z"), 5);
  EXPECT_EQ(ParseLeadingInt("-"), 0);
  EXPECT_EQ(ParseLeadingInt("99999999999"), 2147483647);
  EXPECT_EQ(ParseLeadingInt("-99999999999"), -2147483647 - 1);
}

TEST(IniWrite, ChangesOnlyTheKeyLine) {
  IniFile ini;
  ini.Parse(kSample);
  ini.WriteString("SETTINGS", "polling", "0");
  ini.WriteString("files", "FLASH", "/tmp/x.hex");
  std::string expected = kSample;
  expected.replace(expected.find("Polling=1"), 9, "Polling=0");
  expected.replace(expected.find("Flash = C:\\work\\main.hex "), 25, "Flash=/tmp/x.hex");
  EXPECT_EQ(ini.Text(), expected);
}

TEST(IniWrite, NewKeyGoesToTheEndOfItsSectionNewSectionToTheEnd) {
  IniFile ini;
  ini.Parse("[A]\nx=1\n\n[B]\ny=2\n");
  ini.WriteInt("a", "z", 3);
  ini.WriteInt("C", "w", 4);
  EXPECT_EQ(ini.Text(), "[A]\nx=1\nz=3\n\n[B]\ny=2\n[C]\nw=4\n");
}

TEST(IniWrite, KeepsWindowsLineEndsAndAMissingFinalLineEnd) {
  IniFile ini;
  ini.Parse("[A]\r\nx=1\r\ny=2");
  ini.WriteInt("A", "y", 5);
  EXPECT_EQ(ini.Text(), "[A]\r\nx=1\r\ny=5");
  ini.WriteInt("A", "z", 6);
  EXPECT_EQ(ini.Text(), "[A]\r\nx=1\r\ny=5\r\nz=6\r\n");
}

TEST(IniWrite, ByteOrderMarkStays) {
  IniFile ini;
  ini.Parse("\xEF\xBB\xBF[A]\nx=1\n");
  EXPECT_EQ(ini.GetInt("A", "x", 0), 1);
  ini.WriteInt("A", "x", 2);
  EXPECT_EQ(ini.Text(), "\xEF\xBB\xBF[A]\nx=2\n");
}

TEST(IniFileOnDisk, LoadSaveRoundTrip) {
  test::TempDir dir;
  IniFile ini;
  EXPECT_FALSE(ini.Load(dir.File("none.ini")));
  ini.WriteString("S", "k", "v");
  ASSERT_TRUE(ini.Save(dir.File("a.ini")));
  IniFile again;
  ASSERT_TRUE(again.Load(dir.File("a.ini")));
  EXPECT_EQ(again.Text(), "[S]\nk=v\n");
}

}  // namespace
}  // namespace vantor
