// The names a person types for a chip, and the catalogue row they select: a row's own name
// ("ATmega328/328P"), a chip the row covers ("ATmega328P"), or the short part name AVR users type
// ("m328p"), all without regard to letter case. Unknown names get the nearest real names as
// suggestions. Shared by the front ends (the command line's --device and sim:DEVICE, the
// completion list of `vantor-cli devices --names`).
//
// Short names: "ATmega" becomes "m", "ATtiny" "t", "ATxmega" "x"; other "AT" + digit names drop
// the "AT" ("AT89S51" -> "89s51", "AT90CAN128" -> "90can128"), and AT89S chips also go by "s"
// ("s51"). The letters after the number stay ("m328p", "t2313a"). ATA chips have none.
//
// Besides the names listed, a typed name selects a row when, after the short prefix is spelled
// out, it is
//   - a chip with the speed or voltage grade letter L or V after its number ("ATmega8L",
//     "t85v"): the same chip;
//   - the part an "A" part replaced, with the same signature ("ATmega48" -> the row of
//     ATmega48A, "m168p" -> ATmega168PA);
//   - a chip a row with an "x" in its number covers, the x standing for one digit or none
//     ("ATmega644RFR2" -> "ATmega64xRFR2", "AT90USB1287" -> "AT90USB128x").
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/devices/DeviceCatalogue.h"  // CoveredChipNames

namespace vantor {

// One name of the list, in catalogue order.
struct DeviceName {
  enum class Kind { kRow, kChip, kShort };
  std::string name;  // as written ("ATmega328P", "m328p")
  int row = -1;      // catalogue row
  Kind kind = Kind::kRow;
  std::string chip;  // the full name it stands for: the row's name, or the covered chip's
};

// Every row name, every chip a row covers (where it differs from the row's name) and every short
// name, each once, in catalogue order (per row: row, chips, short names).
const std::vector<DeviceName>& DeviceNameList();


// The short part name of a full chip name ("ATmega328P" -> "m328p", "AT89S52" -> "89s52");
// empty for a name without one.
std::string ShortChipName(std::string_view chipName);

struct DeviceMatch {
  int row = -1;
  // The chip's full name as the catalogue writes it: a covered chip ("ATmega328P") when the name
  // selected one, else the row's name. A simulated board answers with this chip's signature.
  std::string chip;
};

// The row a typed name selects (rules above); nullopt when none does.
std::optional<DeviceMatch> ResolveDeviceName(std::string_view typed);

// Up to `limit` real chip names (full names, nearest first, each once) within a small edit
// distance of `typed`, compared with the full and the short names; empty when nothing is near.
std::vector<std::string> SuggestDeviceNames(std::string_view typed, std::size_t limit = 3);

// Whether a filter of `vantor-cli devices` takes the row: a case-insensitive part of one of the
// row's names (full, covered or short), or a name that selects the row.
bool DeviceRowMatches(int row, std::string_view filter);

}  // namespace vantor
