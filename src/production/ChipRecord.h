// One chip an unattended run programmed, as the production record keeps it (a file or a
// database).
#pragma once

#include <string>

namespace vantor {

struct ChipRecord {
  std::string time;       // local time, ISO 8601 with the offset
  std::string station;    // the computer the board hangs on (its host name)
  std::string port;       // the board's serial device (or sim:DEVICE)
  std::string board;      // the board's serial number, ten hex digits; empty when unknown
  std::string signature;  // "1E 93 07"; empty when none was read
  std::string chip;       // the project's chip
  std::string serial;     // "EEPROM 0x000001FF Flash 0x00000010"; empty when none
  std::string result;     // "DONE" or "FAILED"
  std::string step;       // the failing step; empty when done
  double seconds = 0;
};

// The current local time as the record writes it.
std::string RecordTime();

}  // namespace vantor
