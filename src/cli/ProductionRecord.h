// The production record: one line per chip an unattended run programmed, appended and flushed to
// the disk at once, so that no line is lost to a later failure. CSV with a header line, or JSON
// lines for a name ending in ".jsonl" or ".json". Several programs may append to one file at
// once: each line is written whole under a lock.
#pragma once

#include <string>

namespace vantor::cli {

struct ChipRecord {
  std::string time;       // local time, ISO 8601 with the offset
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

class ProductionRecord {
 public:
  explicit ProductionRecord(std::string path) : path_(std::move(path)) {}
  // Appends one line (and the header first, for a new or empty CSV file). False, with `error`
  // set, when the line could not be written whole.
  bool Append(const ChipRecord& record, std::string& error) const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace vantor::cli
