// The production record as a file: one line per chip an unattended run programmed, appended and
// flushed to the disk at once, so that no line is lost to a later failure. CSV with a header line,
// or JSON lines for a name ending in ".jsonl" or ".json". Several programs may append to one file
// at once: each line is written whole under a lock. The file keeps neither the station nor the
// project (a file belongs to one station); a database does.
#pragma once

#include <chrono>

#include <string>

#include "production/RecordStore.h"

namespace vantor {

class RecordFile final : public RecordStore {
 public:
  explicit RecordFile(std::string path, std::chrono::milliseconds lockPatience = kLockPatience)
      : path_(std::move(path)), lockPatience_(lockPatience) {}
  // How long a line waits for another program's line to be written.
  static constexpr std::chrono::milliseconds kLockPatience{10000};
  // Appends one line (and the header first, for a new or empty CSV file). False, with `error`
  // set, when the line could not be written whole, or when another program held the file's lock
  // for longer than the patience (the error names it).
  bool Append(const ChipRecord& record, std::string& error) override;
  std::string Describe() const override { return path_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::chrono::milliseconds lockPatience_;
};

}  // namespace vantor
