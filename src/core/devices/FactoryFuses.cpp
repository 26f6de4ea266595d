#include "core/devices/FactoryFuses.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "core/devices/DeviceCatalogue.h"
#include "core/devices/FuseLockTable.h"

namespace vantor {

namespace {

// The fuse defaults the AVR C library's device headers give, except where a header contradicts
// the chip it shares a die with (the library test names each such chip, with the chip whose
// header holds the value used here). Chips whose defaults are not known for certain (the M1/C1
// and U4 chips, ATmega128RFA1, ATmega324PB/328PB, ATA66xx, AT86RF401, the AT89S chips) have no
// row: their editor starts from all bits unprogrammed, as before.
constexpr FactoryFuseBytes kFactoryFuses[] = {
    {"attiny13", 0x6A, 0xFF, 0xFF},
    {"attiny13a", 0x6A, 0xFF, 0xFF},
    {"attiny2313", 0x64, 0xDF, 0xFF},
    {"attiny2313a", 0x64, 0xDF, 0xFF},
    {"attiny24", 0x62, 0xDF, 0xFF},
    {"attiny24a", 0x62, 0xDF, 0xFF},
    {"attiny25", 0x62, 0xDF, 0xFF},
    {"attiny26", 0xE1, 0xF7, 0xFF},
    {"attiny261a", 0x62, 0xDF, 0xFF},
    {"attiny4313", 0x64, 0xDF, 0xFF},
    {"attiny43u", 0x62, 0xDF, 0xFF},
    {"attiny44", 0x62, 0xDF, 0xFF},
    {"attiny44a", 0x62, 0xDF, 0xFF},
    {"attiny45", 0x62, 0xDF, 0xFF},
    {"attiny441", 0x62, 0xDF, 0xFF},
    {"attiny461", 0x62, 0xDF, 0xFF},
    {"attiny461a", 0x62, 0xDF, 0xFF},
    {"attiny48", 0x62, 0xDF, 0xFF},
    {"attiny828", 0x6E, 0xDF, 0xFF},
    {"attiny84", 0x62, 0xDF, 0xFF},
    {"attiny84a", 0x62, 0xDF, 0xFF},
    {"attiny841", 0x62, 0xDF, 0xFF},
    {"attiny85", 0x62, 0xDF, 0xFF},
    {"attiny861", 0x62, 0xDF, 0xFF},
    {"attiny861a", 0x62, 0xDF, 0xFF},
    {"attiny87", 0x62, 0xDF, 0xFF},
    {"attiny88", 0x62, 0xDF, 0xFF},
    {"attiny1634", 0x62, 0xDF, 0xFF},
    {"attiny167", 0x62, 0xDF, 0xFF},
    {"atmega48a", 0x62, 0xDF, 0xFF},
    {"atmega48pa", 0x62, 0xDF, 0xFF},
    {"atmega48pb", 0x62, 0xDF, 0xFF},
    {"atmega8", 0xE1, 0xD9, 0xFF},
    {"atmega8a", 0xE1, 0xD9, 0xFF},
    {"atmega8u2", 0x5E, 0xD9, 0xF4},
    {"atmega88a", 0x62, 0xDF, 0xF9},
    {"atmega88pa", 0x62, 0xDF, 0xF9},
    {"atmega88pb", 0x62, 0xDF, 0xF9},
    {"atmega8515", 0xE1, 0xD9, 0xFF},
    {"atmega8535", 0xE1, 0xD9, 0xFF},
    {"atmega16", 0xE1, 0x99, 0xFF},
    {"atmega16a", 0xE1, 0x99, 0xFF},
    {"atmega16u2", 0x5E, 0xD9, 0xF4},
    {"atmega162", 0x62, 0x99, 0xFF},
    {"atmega164a", 0x62, 0x99, 0xFF},
    {"atmega164pa", 0x62, 0x99, 0xFF},
    {"atmega165pa", 0x62, 0x99, 0xFF},
    {"atmega168a", 0x62, 0xDF, 0xF9},
    {"atmega168pa", 0x62, 0xDF, 0xF9},
    {"atmega168pb", 0x62, 0xDF, 0xF9},
    {"atmega169a", 0x62, 0x99, 0xFF},
    {"atmega169pa", 0x62, 0x99, 0xFF},
    {"atmega32", 0xE1, 0x99, 0xFF},
    {"atmega32a", 0xE1, 0x99, 0xFF},
    {"atmega32u2", 0x5E, 0xD9, 0xF4},
    {"atmega324p", 0x62, 0x99, 0xFF},
    {"atmega324a", 0x62, 0x99, 0xFF},
    {"atmega324pa", 0x62, 0x99, 0xFF},
    {"atmega325a", 0x62, 0x99, 0xFF},
    {"atmega325pa", 0x62, 0x99, 0xFF},
    {"atmega3250a", 0x62, 0x99, 0xFF},
    {"atmega3250pa", 0x62, 0x99, 0xFF},
    {"atmega328", 0x62, 0xD9, 0xFF},
    {"atmega328p", 0x62, 0xD9, 0xFF},
    {"atmega329a", 0x62, 0x99, 0xFF},
    {"atmega329pa", 0x62, 0x99, 0xFF},
    {"atmega3290a", 0x62, 0x99, 0xFF},
    {"atmega3290pa", 0x62, 0x99, 0xFF},
    {"atmega64", 0xE1, 0x99, 0xFD},
    {"atmega64a", 0xE1, 0x99, 0xFD},
    {"atmega640", 0x62, 0x99, 0xFF},
    {"atmega644a", 0x62, 0x99, 0xFF},
    {"atmega644pa", 0x62, 0x99, 0xFF},
    {"atmega645a", 0x62, 0x99, 0xFF},
    {"atmega6450a", 0x62, 0x99, 0xFF},
    {"atmega645p", 0x62, 0x99, 0xFF},
    {"atmega6450p", 0x62, 0x99, 0xFF},
    {"atmega649a", 0x62, 0x99, 0xFF},
    {"atmega6490a", 0x62, 0x99, 0xFF},
    {"atmega649p", 0x62, 0x99, 0xFF},
    {"atmega6490p", 0x62, 0x99, 0xFF},
    {"atmega128", 0xE1, 0x99, 0xFD},
    {"atmega128a", 0xE1, 0x99, 0xFD},
    {"atmega1280", 0x62, 0x99, 0xFF},
    {"atmega1281", 0x62, 0x99, 0xFF},
    {"atmega1284", 0x62, 0x99, 0xFF},
    {"atmega1284p", 0x62, 0x99, 0xFF},
    {"atmega2560", 0x62, 0x99, 0xFF},
    {"atmega2561", 0x62, 0x99, 0xFF},
    {"at90can32", 0x62, 0x99, 0xFF},
    {"at90can64", 0x62, 0x99, 0xFF},
    {"at90can128", 0x62, 0x99, 0xFF},
    {"at90pwm2", 0x62, 0xDF, 0xF9},
    {"at90pwm3", 0x62, 0xDF, 0xF9},
    {"at90pwm2b", 0x62, 0xDF, 0xF9},
    {"at90pwm3b", 0x62, 0xDF, 0xF9},
    {"at90pwm81", 0x62, 0xD9, 0xFF},
    {"at90pwm216", 0x62, 0xDF, 0xF9},
    {"at90pwm316", 0x62, 0xDF, 0xF9},
    {"at90usb82", 0x5E, 0xD9, 0xF4},
    {"at90usb162", 0x5E, 0xD9, 0xF4},
    {"at90usb646", 0x62, 0x99, 0xF3},
    {"at90usb1286", 0x62, 0x99, 0xF3},
    {"atmega644rfr2", 0x62, 0x99, 0xFE},
    {"atmega1284rfr2", 0x62, 0x99, 0xFE},
    {"atmega2564rfr2", 0x62, 0x99, 0xFE},
};

// Catalogue rows whose name is not a chip the compiler knows: the chip that stands for them.
struct Alias {
  std::string_view row;
  std::string_view chip;
};
constexpr Alias kAliases[] = {
    {"AT90USB64x", "at90usb646"},
    {"AT90USB128x", "at90usb1286"},
    {"ATmega64xRFR2", "atmega644rfr2"},
    {"ATmega128xRFR2", "atmega1284rfr2"},
    {"ATmega256xRFR2", "atmega2564rfr2"},
};

const FactoryFuseBytes* Find(std::string_view chip) {
  for (const FactoryFuseBytes& entry : kFactoryFuses) {
    if (entry.chip == chip) return &entry;
  }
  return nullptr;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool EndsWith(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::span<const FactoryFuseBytes> FactoryFuseTable() { return kFactoryFuses; }

const FactoryFuseBytes* FactoryFusesFor(int deviceIndex, int descriptionIndex) {
  if (deviceIndex < 0 || deviceIndex >= kDeviceCount) return nullptr;
  const std::string_view row = Device(deviceIndex).name;
  for (const Alias& alias : kAliases) {
    if (alias.row == row) return Find(alias.chip);
  }
  // A row shared by a U2 and a U4 chip stands for the chip whose layout the description is.
  std::string_view wantedTail;
  if (descriptionIndex == kUsbU2FuseDescription) wantedTail = "u2";
  if (descriptionIndex == kUsbU4FuseDescription) wantedTail = "u4";
  for (const std::string& name : CoveredChipNames(row)) {
    const std::string chip = Lower(name);
    if (!wantedTail.empty() && !EndsWith(chip, wantedTail)) continue;
    if (const FactoryFuseBytes* found = Find(chip)) return found;
  }
  return nullptr;
}

}  // namespace vantor
