// One chip an unattended run programmed, as the production record keeps it (a file or a
// database).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vantor {

struct ChipRecord {
  std::string time;       // local time, ISO 8601 with the offset
  std::string station;    // the computer the board hangs on (its host name)
  std::string port;       // the board's serial device (or sim:DEVICE)
  std::string board;      // the board's serial number, ten hex digits; empty when unknown
  std::string signature;  // "1E 93 07"; empty when none was read
  std::string chip;       // the project's chip
  std::string project;    // the project the chip was programmed from (the name its serial numbers
                          // are drawn under); empty when not known. A database keeps it, a file not.
  std::string serial;     // "EEPROM 0x000001FF Flash 0x00000010"; empty when none
  std::string result;     // "DONE" or "FAILED"
  std::string step;       // the failing step; empty when done
  double seconds = 0;
};

// The current local time as the record writes it.
std::string RecordTime();

// One CSV field as a record writes it: quoted (quotes doubled) when it holds a comma, a quote or
// a line break; as it is otherwise.
std::string CsvField(const std::string& text);
// A record's seconds: two decimals.
std::string RecordSeconds(double seconds);

// The numbers a record's `serial` text holds ("EEPROM 0x000001FF Flash 0x00000010", either part
// alone, or nothing): each memory's number, nullopt where the text names none.
struct SerialNumbersInRecord {
  std::optional<std::uint64_t> eeprom;
  std::optional<std::uint64_t> flash;
};
SerialNumbersInRecord SerialNumbersIn(const std::string& serial);

// A time as the record writes it (2024-05-01T10:00:00+02:00, also with 'Z', "+0200", a space for
// the 'T', without seconds, or without the offset: then local time) as seconds since 1970-01-01
// UTC. With `dateAlone`, a date without a time stands for the local midnight at its start.
// nullopt for anything else.
std::optional<std::int64_t> ParseRecordTime(const std::string& text, bool dateAlone = false);

}  // namespace vantor
