// The device catalogue: row order and groups, the values corrected against the chips' data,
// the patterns the operations rely on, and the lookups by signature, number and name.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/devices/DeviceCatalogue.h"

namespace vantor {
namespace {

using Signature = std::array<std::uint8_t, 3>;

int Row(std::string_view name) {
  for (int i = 0; i < kDeviceCount; ++i) {
    if (Device(i).name == name) return i;
  }
  ADD_FAILURE() << "no row named " << name;
  return -1;
}

bool IsAt89S(const DeviceInfo& d) { return d.name.substr(0, 5) == "AT89S"; }

TEST(DeviceCatalogue, RowsInCatalogueOrder) {
  const std::vector<std::string_view> names = {
      "ATtiny13/13A", "ATtiny2313/2313A", "ATtiny24/24A", "ATtiny25", "ATtiny26", "ATtiny261A",
      "ATtiny4313", "ATtiny43U", "ATtiny44/44A", "ATtiny45", "ATtiny441", "ATtiny461/461A",
      "ATtiny48", "ATtiny828", "ATtiny84/84A", "ATtiny841", "ATtiny85", "ATtiny861/861A",
      "ATtiny87", "ATtiny88", "ATtiny1634", "ATtiny167", "ATmega48A/48PA", "ATmega48PB",
      "ATmega8/8A", "ATmega8U2", "ATmega88A/88PA", "ATmega88PB", "ATmega8515", "ATmega8535",
      "ATmega16/16A", "ATmega16M1", "ATmega16U2/16U4", "ATmega162", "ATmega164A/164PA",
      "ATmega165A/165PA", "ATmega168A/168PA", "ATmega168PB", "ATmega169A/169PA", "ATmega32/32A",
      "ATmega32C1/32M1", "ATmega32U2/32U4", "ATmega324P", "ATmega324A/324PA", "ATmega324PB",
      "ATmega325A/325PA", "ATmega3250A/3250PA", "ATmega328/328P", "ATmega328PB",
      "ATmega329A/329PA", "ATmega3290A/3290PA", "ATmega64/64A", "ATmega64C1/64M1", "ATmega640",
      "ATmega644A/644PA", "ATmega645A/6450A", "ATmega645P/6450P", "ATmega649A/6490A",
      "ATmega649P/6490P", "ATmega64xRFR2", "ATmega128/128A", "ATmega1280/1281", "ATmega128RFA1",
      "ATmega128xRFR2", "ATmega1284/1284P", "ATmega2560/2561", "ATmega256xRFR2", "AT89S2051",
      "AT89S4051", "AT89S51", "AT89S52", "AT89S8253", "AT86RF401", "AT90CAN32", "AT90CAN64",
      "AT90CAN128", "AT90PWM2/3", "AT90PWM2B/3B", "AT90PWM81", "AT90PWM216/316", "AT90USB82",
      "AT90USB162", "AT90USB64x", "AT90USB128x", "ATA6602/6612", "ATA6603/6613"};
  ASSERT_EQ(DeviceCatalogue().size(), names.size());
  ASSERT_EQ(names.size(), static_cast<std::size_t>(kDeviceCount));
  for (int i = 0; i < kDeviceCount; ++i) EXPECT_EQ(Device(i).name, names[static_cast<std::size_t>(i)]) << i;
  EXPECT_EQ(Device(kDefaultDeviceIndex).name, "ATmega8/8A");
}

TEST(DeviceCatalogue, Groups) {
  const std::vector<std::string_view> captions = {"AT86...", "AT89S...", "AT90...", "ATtiny...",
                                                  "ATmega_sub1...", "ATmega_sub2...", "ATA..."};
  ASSERT_EQ(DeviceGroups().size(), captions.size());
  for (std::size_t g = 0; g < captions.size(); ++g) EXPECT_EQ(DeviceGroups()[g], captions[g]);

  std::map<int, int> counts;
  for (const DeviceInfo& d : DeviceCatalogue()) ++counts[d.group];
  EXPECT_EQ(counts, (std::map<int, int>{{0, 1}, {1, 5}, {2, 11}, {3, 22}, {4, 17}, {5, 28}, {6, 2}}));
  // Every name matches its group's caption.
  for (const DeviceInfo& d : DeviceCatalogue()) {
    const std::string_view caption = DeviceGroups()[static_cast<std::size_t>(d.group)];
    const std::string_view prefix = caption.substr(0, caption.find_first_of("._"));
    EXPECT_EQ(d.name.substr(0, prefix.size()), prefix) << d.name;
  }
}

struct CorrectedValue {
  std::string_view name;
  int eepromSize;  // -1 = not checked
  int pageWords;   // -1 = not checked
};

TEST(DeviceCatalogue, ValuesCorrectedToTheChips) {
  const std::vector<CorrectedValue> cases = {
      {"ATtiny48", 64, 32},     {"ATtiny88", 64, 32},        {"ATtiny828", 256, 32},
      {"AT90USB64x", 2048, 128}, {"ATmega8U2", 512, 64},     {"AT90PWM216/316", 512, 64},
      {"AT90PWM2/3", 512, 32},  {"AT90USB128x", 4096, 128},
  };
  for (const CorrectedValue& c : cases) {
    const DeviceInfo& d = Device(Row(c.name));
    EXPECT_EQ(d.eepromSize, c.eepromSize) << c.name;
    EXPECT_EQ(d.pageWords, c.pageWords) << c.name;
  }
}

TEST(DeviceCatalogue, CalibrationByteCounts) {
  const std::set<std::string_view> one = {
      "ATtiny43U",        "ATtiny48",       "ATtiny828",   "ATtiny88",       "ATtiny1634",
      "ATmega8U2",        "ATmega16M1",     "ATmega16U2/16U4", "ATmega32U2/32U4", "ATmega324P",
      "ATmega64C1/64M1",  "AT90CAN32",      "AT90CAN64",   "AT90CAN128",     "AT90PWM2/3",
      "AT90PWM2B/3B",     "AT90PWM216/316", "AT90USB82",   "AT90USB162",     "AT90USB64x",
      "AT90USB128x",      "AT90PWM81"};
  for (std::string_view name : one) EXPECT_EQ(Device(Row(name)).calibrationCount, 1) << name;
  for (std::string_view name : {"ATtiny13/13A", "ATtiny2313/2313A", "ATtiny4313"}) {
    EXPECT_EQ(Device(Row(name)).calibrationCount, 2) << name;
  }
  for (const DeviceInfo& d : DeviceCatalogue()) {
    const bool none = IsAt89S(d) || d.name == "AT86RF401";
    if (none) {
      EXPECT_EQ(d.calibrationCount, 0) << d.name;
    } else {
      EXPECT_GE(d.calibrationCount, 1) << d.name;
      EXPECT_LE(d.calibrationCount, 4) << d.name;
    }
  }
}

TEST(DeviceCatalogue, CalibrationFrequencies) {
  // NAME | the frequency of each calibration byte, in the order they are read
  const struct {
    std::string_view name;
    std::vector<std::string> megahertz;
  } cases[] = {
      {"ATmega8/8A", {"1", "2", "4", "8"}},
      {"ATmega328/328P", {"8"}},
      {"ATtiny13/13A", {"9.6", "4.8"}},
      {"ATtiny2313/2313A", {"4", "8"}},
      {"AT90PWM81", {"8"}},
      {"ATmega128RFA1", {"16"}},
      {"ATmega64xRFR2", {"16"}},
      {"ATmega128xRFR2", {"16"}},
      {"ATmega256xRFR2", {"16"}},
  };
  for (const auto& c : cases) {
    const DeviceInfo& d = Device(Row(c.name));
    ASSERT_EQ(d.calibrationCount, static_cast<int>(c.megahertz.size())) << c.name;
    for (int i = 0; i < d.calibrationCount; ++i) {
      EXPECT_EQ(CalibrationFrequencyMHz(d, i), c.megahertz[static_cast<std::size_t>(i)]) << c.name << " byte " << i;
    }
    EXPECT_EQ(CalibrationFrequencyMHz(d, d.calibrationCount), "") << c.name;
  }
}

TEST(DeviceCatalogue, DeviceNumbers) {
  EXPECT_EQ(Device(Row("ATmega328PB")).deviceNo, 65);
  EXPECT_EQ(Device(Row("ATmega649P/6490P")).deviceNo, 66);
  // Projects written with the formerly shared numbers open the earlier rows.
  EXPECT_EQ(FindDeviceByNumber(47), Row("ATtiny43U"));
  EXPECT_EQ(FindDeviceByNumber(95), Row("ATmega3250A/3250PA"));
  EXPECT_EQ(FindDeviceByNumber(65), Row("ATmega328PB"));
  EXPECT_EQ(FindDeviceByNumber(66), Row("ATmega649P/6490P"));
  EXPECT_EQ(FindDeviceByNumber(17), kDefaultDeviceIndex);
  for (int missing : {0, -1, 67, 89, 96, 1000}) EXPECT_EQ(FindDeviceByNumber(missing), -1) << missing;

  std::set<int> numbers;
  for (const DeviceInfo& d : DeviceCatalogue()) {
    EXPECT_TRUE(numbers.insert(d.deviceNo).second) << d.name << " shares number " << d.deviceNo;
    EXPECT_EQ(FindDeviceByNumber(d.deviceNo), Row(d.name));
  }
}

TEST(DeviceCatalogue, PatternsTheOperationsRelyOn) {
  const std::set<std::string_view> byteWise = {"AT89S2051", "AT89S4051", "AT89S51", "AT89S52"};
  for (const DeviceInfo& d : DeviceCatalogue()) {
    SCOPED_TRACE(std::string(d.name));
    const bool at89s8253 = d.name == "AT89S8253";
    const bool at89s = byteWise.count(d.name) == 1;

    EXPECT_EQ(d.algorithm, at89s ? kAlgorithmAt89S : at89s8253 ? kAlgorithmAt89S8253 : kAlgorithmAvr);
    EXPECT_EQ(d.IsAvr(), !at89s && !at89s8253);

    int board = 2;
    if (d.name == "ATtiny13/13A") board = 4;
    else if (d.group == 3 || d.name == "AT86RF401") board = 0;
    else if (at89s) board = 1;
    else if (at89s8253) board = 12;
    EXPECT_EQ(d.boardDeviceCode, board);

    EXPECT_EQ(d.pageWords == 0, at89s || at89s8253 || d.name == "AT86RF401");
    EXPECT_EQ(d.eepromSize == 0, at89s);
    if (d.pageWords != 0) {
      EXPECT_EQ(d.flashSize % d.FlashPageBytes(), 0);
    }
    EXPECT_GT(d.flashSize, 0);

    // Only the low byte of a delay code reaches the board.
    for (int code : {d.flashWriteDelay, d.flashReadDelay, d.eepromWriteDelay, d.eepromReadDelay}) {
      const auto sent = static_cast<std::uint8_t>(code);
      EXPECT_TRUE(sent == 220 || sent == 185 || sent == 161 || sent == 192 || sent == 150 || sent == 80)
          << code;
    }
  }
}

TEST(DeviceCatalogue, Attiny2313EepromWriteDelayIsSentAsA1) {
  const DeviceInfo& d = Device(Row("ATtiny2313/2313A"));
  EXPECT_EQ(d.eepromWriteDelay, -95);
  EXPECT_EQ(static_cast<std::uint8_t>(d.eepromWriteDelay), 0xA1);
}

// ---- signatures --------------------------------------------------------------------------------

TEST(DeviceCatalogue, EverySignatureFindsItsRowOrAnEarlierOneSharingIt) {
  const std::map<std::string_view, std::string_view> sharing = {
      {"ATA6602/6612", "ATmega88A/88PA"}, {"ATA6603/6613", "ATmega168A/168PA"}};
  for (int i = 0; i < kDeviceCount; ++i) {
    const DeviceInfo& d = Device(i);
    const int expected = sharing.count(d.name) == 1 ? Row(sharing.at(d.name)) : i;
    for (const Signature& s : {d.signature, d.altSignature}) {
      EXPECT_EQ(s[0], 0x1E) << d.name;
      EXPECT_EQ(FindDeviceBySignature(s[0], s[1], s[2]), expected) << d.name;
    }
  }
}

struct SignatureCase {
  Signature signature;
  std::string_view row;  // empty = no row
};

TEST(DeviceCatalogue, FindDeviceBySignature) {
  const std::vector<SignatureCase> cases = {
      {{0x1E, 0x95, 0x0F}, "ATmega328/328P"},     // alternative signature only
      {{0x1E, 0x95, 0x14}, "ATmega328/328P"},
      {{0x1E, 0x93, 0x0A}, "ATmega88A/88PA"},     // first match wins over ATA6602/6612
      {{0x1E, 0x94, 0x06}, "ATmega168A/168PA"},   // and over ATA6603/6613
      {{0x1E, 0x94, 0x88}, "ATmega16U2/16U4"},    // the U4 by its alternative
      {{0x1E, 0x93, 0x07}, "ATmega8/8A"},
      {{0x1E, 0x73, 0xFF}, "AT89S8253"},
      {{0xFF, 0xFF, 0xFF}, ""},
      {{0x00, 0x01, 0x02}, ""},
      {{0x1F, 0x95, 0x14}, ""},                   // 1F is accepted as a maker byte, but no row has it
      {{0x1F, 0x93, 0x07}, ""},
      {{0x1E, 0x99, 0x99}, ""},
      {{0x00, 0x93, 0x07}, ""},                   // a known tail behind a wrong maker byte
  };
  for (const SignatureCase& c : cases) {
    const int expected = c.row.empty() ? -1 : Row(c.row);
    EXPECT_EQ(FindDeviceBySignature(c.signature[0], c.signature[1], c.signature[2]), expected)
        << std::hex << int{c.signature[0]} << " " << int{c.signature[1]} << " " << int{c.signature[2]};
  }
}

// ---- names -------------------------------------------------------------------------------------

TEST(DeviceCatalogue, FindDeviceByName) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"ATmega328P", "ATmega328/328P"}, {"ATmega328", "ATmega328/328P"},
      {"atmega2561", "ATmega2560/2561"}, {"ATMEGA2560", "ATmega2560/2561"},
      {"AT90PWM3B", "AT90PWM2B/3B"},    {"AT90PWM2B", "AT90PWM2B/3B"},
      {"AT90PWM3", "AT90PWM2/3"},       {"ATmega16U4", "ATmega16U2/16U4"},
      {"ATmega16U2", "ATmega16U2/16U4"}, {"ATmega32U4", "ATmega32U2/32U4"},
      {"ATtiny2313A", "ATtiny2313/2313A"}, {"ATmega6490P", "ATmega649P/6490P"},
      {"ATmega6490A", "ATmega649A/6490A"}, {"ATA6612", "ATA6602/6612"},
      {"ATmega8", "ATmega8/8A"},        {"ATmega8U2", "ATmega8U2"},
  };
  for (const auto& [query, row] : cases) EXPECT_EQ(FindDeviceByName(query), Row(row)) << query;
  // Every row by its own name.
  for (int i = 0; i < kDeviceCount; ++i) EXPECT_EQ(FindDeviceByName(Device(i).name), i) << Device(i).name;
  for (std::string_view unknown : {"", "ATmega", "ATmega999", "AT89S", "ATtiny13/13B", "/", "ATmega328PX"}) {
    EXPECT_EQ(FindDeviceByName(unknown), -1) << unknown;
  }
}

// ---- SPI period --------------------------------------------------------------------------------

TEST(DeviceCatalogue, SpiPeriodCodes) {
  const std::uint8_t codes[kSpiPeriodCount] = {0x80, 0x00, 0x81, 0x01, 0x82, 0x02, 0x03, 0xFF};
  const DeviceInfo& atmega8 = Device(kDefaultDeviceIndex);
  const DeviceInfo& at89s8253 = Device(Row("AT89S8253"));
  for (int i = 0; i < kSpiPeriodCount; ++i) {
    EXPECT_EQ(SpiPeriodCode(i, atmega8), codes[i]) << i;
    EXPECT_EQ(SpiPeriodCode(i, at89s8253), codes[i] | 0x04) << i;
    EXPECT_EQ(SpiPeriodCode(i, Device(Row("AT89S52"))), codes[i]) << i;
  }
  EXPECT_EQ(SpiPeriodCode(4, at89s8253), 0x86);
  EXPECT_EQ(SpiPeriodCode(7, at89s8253), 0xFF);
  EXPECT_EQ(SpiPeriodCode(1, at89s8253), 0x04);
  EXPECT_EQ(SpiPeriodCaption(2), "1 uS    (1 MHz)");
  EXPECT_EQ(SpiPeriodCaption(1), "0.5 uS  (2 MHz)");
  EXPECT_EQ(SpiPeriodCaption(8), "");
  EXPECT_EQ(SpiPeriodCaption(-1), "");
}

}  // namespace
}  // namespace vantor
