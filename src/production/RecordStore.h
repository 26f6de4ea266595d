// Where the production record goes: what `--record TARGET` names.
//
//   sqlite:PATH             an SQLite database file (created on first use): one station
//   postgresql://...        a PostgreSQL server (a libpq connection URI; postgres:// as well),
//   host=... dbname=...     or libpq's KEY=VALUE words: every station of a line
//   anything else           the record file: CSV, or JSON lines for a name ending in .jsonl/.json
// What is accepted, and what is refused rather than taken as a file name: RecordTarget.h.
//
// A database also keeps the line's serial numbers (serials()) and answers questions about the
// chips it recorded (Query, Summary). A store may be used from several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "production/ChipRecord.h"

namespace vantor {

class SerialStore;

// Which chips a question is about; every condition set must hold.
struct RecordFilter {
  std::optional<std::int64_t> since;    // recorded at or after this time (seconds since 1970, UTC)
  std::optional<std::uint64_t> serial;  // programmed with this number, in either memory
  bool failedOnly = false;              // only chips that did not end DONE
};

// How many chips one board of one station ended with one result.
struct SummaryRow {
  std::string station;
  std::string port;
  std::string board;   // the board's serial number; empty when unknown
  std::string result;  // DONE or FAILED
  std::int64_t count = 0;
};

class RecordStore {
 public:
  virtual ~RecordStore() = default;

  // Keeps one chip's record, on the disk (or the server) before it returns true. False, with
  // `error` set, when it could not be kept.
  virtual bool Append(const ChipRecord& record, std::string& error) = 0;
  // Where the line's serial numbers are drawn: a database's, null for a file.
  virtual SerialStore* serials() { return nullptr; }
  // The chips that pass `filter`, oldest first. A file answers no questions: false, with the
  // error "records need a database".
  virtual bool Query(const RecordFilter& filter, std::vector<ChipRecord>& rows, std::string& error);
  // The chips that pass `filter`, counted per station, port, board and result, in that order.
  virtual bool Summary(const RecordFilter& filter, std::vector<SummaryRow>& rows, std::string& error);
  // The target as it may be shown: any password replaced by "***".
  virtual std::string Describe() const = 0;
};

// Opens what `target` names: a database is reached, and its tables are created or brought up to
// date, before this returns; a file is only named (each Append opens it). Null, with `error`
// saying why (the database's own message after the target with its password hidden), when the
// target is empty or the database cannot be reached or used.
std::unique_ptr<RecordStore> OpenRecordStore(const std::string& target, std::string& error);

// Whether `target` names a database rather than a record file.
bool IsDatabaseTarget(const std::string& target);

// `target` with the password of a PostgreSQL target (user:PASSWORD@, ?password=PASSWORD or
// password=PASSWORD) replaced by "***"; a refused target that may hold one shown without it.
std::string HidePassword(const std::string& target);

}  // namespace vantor
