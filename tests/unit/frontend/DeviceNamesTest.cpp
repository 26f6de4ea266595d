// The chip names a person types: full, covered and short names, letter case, grade and "A"
// suffixes, the x rows, suggestions for names that select nothing, and the list the command
// line's completion reads.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/devices/DeviceCatalogue.h"
#include "frontend/DeviceNames.h"

namespace vantor {
namespace {

struct ResolveCase {
  const char* typed;
  const char* row;   // the catalogue row's name; nullptr: the name selects nothing
  const char* chip;  // the chip it stands for
};

const ResolveCase kResolveCases[] = {
    // full names, as the catalogue writes them
    {"ATmega8/8A", "ATmega8/8A", "ATmega8/8A"},
    {"ATmega328P", "ATmega328/328P", "ATmega328P"},
    {"ATmega328", "ATmega328/328P", "ATmega328"},
    {"AT89S52", "AT89S52", "AT89S52"},
    {"AT90PWM3B", "AT90PWM2B/3B", "AT90PWM3B"},
    // letter case
    {"atmega8/8a", "ATmega8/8A", "ATmega8/8A"},
    {"ATMEGA328P", "ATmega328/328P", "ATmega328P"},
    {"attiny85", "ATtiny85", "ATtiny85"},
    {"M328P", "ATmega328/328P", "ATmega328P"},
    // short part names
    {"m8", "ATmega8/8A", "ATmega8"},
    {"m8a", "ATmega8/8A", "ATmega8A"},
    {"m328p", "ATmega328/328P", "ATmega328P"},
    {"m2560", "ATmega2560/2561", "ATmega2560"},
    {"m2561", "ATmega2560/2561", "ATmega2561"},
    {"m16u4", "ATmega16U2/16U4", "ATmega16U4"},
    {"t13", "ATtiny13/13A", "ATtiny13"},
    {"t85", "ATtiny85", "ATtiny85"},
    {"t2313", "ATtiny2313/2313A", "ATtiny2313"},
    {"89s51", "AT89S51", "AT89S51"},
    {"s51", "AT89S51", "AT89S51"},
    {"89s52", "AT89S52", "AT89S52"},
    {"s8253", "AT89S8253", "AT89S8253"},
    {"90can128", "AT90CAN128", "AT90CAN128"},
    {"90pwm3b", "AT90PWM2B/3B", "AT90PWM3B"},
    {"86rf401", "AT86RF401", "AT86RF401"},
    {"mega328p", "ATmega328/328P", "ATmega328P"},
    {"tiny85", "ATtiny85", "ATtiny85"},
    // suffix letters are kept: each selects its own row
    {"m324p", "ATmega324P", "ATmega324P"},
    {"m324pa", "ATmega324A/324PA", "ATmega324PA"},
    {"m328pb", "ATmega328PB", "ATmega328PB"},
    {"m48pb", "ATmega48PB", "ATmega48PB"},
    // the part an A part replaced, and speed or voltage grades
    {"m48", "ATmega48A/48PA", "ATmega48A"},
    {"ATmega168P", "ATmega168A/168PA", "ATmega168PA"},
    {"ATmega8L", "ATmega8/8A", "ATmega8"},
    {"t85v", "ATtiny85", "ATtiny85"},
    {"m48v", "ATmega48A/48PA", "ATmega48A"},
    // rows whose number holds an x
    {"ATmega644RFR2", "ATmega64xRFR2", "ATmega64xRFR2"},
    {"m64rfr2", "ATmega64xRFR2", "ATmega64xRFR2"},
    {"m1284rfr2", "ATmega128xRFR2", "ATmega128xRFR2"},
    {"AT90USB1287", "AT90USB128x", "AT90USB128x"},
    // nothing
    {"", nullptr, nullptr},
    {"90s2313", nullptr, nullptr},  // no AT90S chip in the catalogue
    {"m9", nullptr, nullptr},
    {"m3288", nullptr, nullptr},
    {"m328q", nullptr, nullptr},
    {"atmega", nullptr, nullptr},
    {"ATmega6444RFR2", nullptr, nullptr},  // the x is one digit, not two
    {"ATmega8LL", nullptr, nullptr},
    {"hello", nullptr, nullptr},
};

TEST(DeviceNamesTest, ResolvesTypedNames) {
  for (const ResolveCase& c : kResolveCases) {
    SCOPED_TRACE(c.typed);
    const auto match = ResolveDeviceName(c.typed);
    if (c.row == nullptr) {
      EXPECT_FALSE(match.has_value()) << "selects " << Device(match->row).name;
      continue;
    }
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(Device(match->row).name, c.row);
    EXPECT_EQ(match->chip, c.chip);
  }
}

TEST(DeviceNamesTest, CoveredAndShortNames) {
  const std::map<std::string, std::vector<std::string>> covered = {
      {"ATmega328/328P", {"ATmega328", "ATmega328P"}},
      {"AT90PWM2B/3B", {"AT90PWM2B", "AT90PWM3B"}},
      {"ATmega16U2/16U4", {"ATmega16U2", "ATmega16U4"}},
      {"ATmega645A/6450A", {"ATmega645A", "ATmega6450A"}},
      {"ATA6602/6612", {"ATA6602", "ATA6612"}},
      {"ATtiny85", {"ATtiny85"}},
  };
  for (const auto& [row, chips] : covered) EXPECT_EQ(CoveredChipNames(row), chips) << row;

  const std::map<std::string, std::string> shortNames = {
      {"ATmega328P", "m328p"}, {"ATtiny2313A", "t2313a"}, {"AT89S52", "89s52"},  {"AT90CAN128", "90can128"},
      {"AT86RF401", "86rf401"}, {"ATxmega128A1", "x128a1"}, {"ATA6602", ""},       {"ATmegaX", ""},
  };
  for (const auto& [chip, abbreviation] : shortNames) EXPECT_EQ(ShortChipName(chip), abbreviation) << chip;
}

// The list agrees with the catalogue: every row once, every covered chip selects its row there
// too, every name (short ones included) selects its own row, and no name stands twice.
TEST(DeviceNamesTest, ListAgreesWithTheCatalogue) {
  const std::vector<DeviceName>& list = DeviceNameList();
  std::set<std::string> lower;
  std::vector<int> rows(kDeviceCount, 0);
  for (const DeviceName& n : list) {
    SCOPED_TRACE(n.name);
    std::string l = n.name;
    for (char& ch : l) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(lower.insert(l).second) << "twice";
    ASSERT_GE(n.row, 0);
    ASSERT_LT(n.row, kDeviceCount);
    if (n.kind == DeviceName::Kind::kRow) {
      ++rows[static_cast<std::size_t>(n.row)];
      EXPECT_EQ(n.name, Device(n.row).name);
    }
    if (n.kind != DeviceName::Kind::kShort) {
      EXPECT_EQ(FindDeviceByName(n.name), n.row);
    }
    const auto match = ResolveDeviceName(n.name);
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->row, n.row);
    EXPECT_EQ(match->chip, n.chip);
  }
  for (int row = 0; row < kDeviceCount; ++row) EXPECT_EQ(rows[static_cast<std::size_t>(row)], 1) << Device(row).name;
  for (const char* name : {"m8", "m328p", "m2560", "t13", "t85", "t2313", "89s51", "89s52", "s52"}) {
    EXPECT_TRUE(lower.count(name)) << name << " is not in the list";
  }
}

struct SuggestCase {
  const char* typed;
  std::vector<std::string> first;  // the leading suggestions, in order
};

TEST(DeviceNamesTest, SuggestsTheNearestRealNames) {
  const SuggestCase cases[] = {
      {"atmega328x", {"ATmega328", "ATmega328P", "ATmega328PB"}},
      {"ATmega2650", {"ATmega2560"}},
      {"attiny85s", {"ATtiny85"}},
      {"attiny8S", {"ATtiny84", "ATtiny85", "ATtiny87"}},
      {"m3288", {"ATmega328"}},
      {"t4313a", {"ATtiny4313"}},
      {"AT89S53", {"AT89S51", "AT89S52"}},
      // Two neighbours swapped count as one edit.
      {"ATmega382P", {"ATmega328P"}},
      {"attniy85", {"ATtiny85"}},
  };
  for (const SuggestCase& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::vector<std::string> got = SuggestDeviceNames(c.typed);
    ASSERT_GE(got.size(), c.first.size());
    EXPECT_LE(got.size(), 3u);
    for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(got[i], c.first[i]) << "suggestion " << i;
    for (const std::string& s : got) {
      EXPECT_TRUE(ResolveDeviceName(s).has_value()) << s << " is no real name";
      EXPECT_EQ(std::count(got.begin(), got.end(), s), 1) << s << " twice";
    }
  }
  EXPECT_LE(SuggestDeviceNames("ATmega32", 2).size(), 2u);
}

TEST(DeviceNamesTest, NoSuggestionForGarbage) {
  for (const char* typed : {"", "hello", "zzzzzzzz", "12345678901", "/dev/ttyUSB0", "q"}) {
    EXPECT_EQ(SuggestDeviceNames(typed), std::vector<std::string>{}) << typed;
  }
}

TEST(DeviceNamesTest, FilterOfTheDeviceList) {
  struct FilterCase {
    const char* filter;
    std::set<std::string> rows;
  };
  const FilterCase cases[] = {
      {"m328", {"ATmega328/328P", "ATmega328PB"}},
      {"TINY85", {"ATtiny85"}},
      {"m48", {"ATmega48A/48PA", "ATmega48PB"}},
      {"89s5", {"AT89S51", "AT89S52"}},
      {"ATmega644RFR2", {"ATmega64xRFR2"}},
      {"qqq", {}},
  };
  for (const FilterCase& c : cases) {
    std::set<std::string> got;
    for (int row = 0; row < kDeviceCount; ++row) {
      if (DeviceRowMatches(row, c.filter)) got.insert(std::string(Device(row).name));
    }
    EXPECT_EQ(got, c.rows) << c.filter;
  }
  for (int row = 0; row < kDeviceCount; ++row) EXPECT_TRUE(DeviceRowMatches(row, ""));
}

}  // namespace
}  // namespace vantor
