// The production record and the line's serial numbers in an SQL database (SQLite or PostgreSQL).
//
// Tables (version 1):
//   schema_version  one row: the version of the tables below
//   chips           one row per chip: the record's fields, the project, the time as seconds since
//                   1970 (unix_time, for questions by time across time zones) and each memory's
//                   serial number as a number (flash_serial, eeprom_serial; NULL when none)
//   serials         one row per project and memory: the next number and the field's modulus
//   serial_numbers  every number handed out, per project and memory, with its state: drawn (a
//                   chip is being programmed with it), used (a good chip holds it) or returned
//                   (its chip failed: the next draw takes it), and the station and time of that
//
// A number stays "drawn" when its program ended before the chip's result was known: it is never
// handed out again, since the chip may hold it. So does a number whose chip's Commit or GiveBack
// failed, also when the server stopped answering and whether it kept the change is not known:
// the number is "drawn" or "used" there either way, and each draw asks the server (connecting
// again first), never a copy kept here. A draw that failed hands nothing to the chip; should the
// server have kept that number as drawn all the same, it is a gap in the numbers, never a
// number on two chips.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/workspace/SerialStore.h"
#include "production/RecordStore.h"
#include "production/SqlConnection.h"

namespace vantor::production {

// What one version of the tables adds to the one before, as SQL for each database.
struct SchemaStep {
  std::vector<std::string> sqlite;
  std::vector<std::string> postgres;
};

// Version N of the tables is reached by steps [0, N) in order: version 1 is SchemaSteps()[0].
const std::vector<SchemaStep>& SchemaSteps();

class DatabaseStore final : public RecordStore, public SerialStore {
 public:
  // `target` is what --record named; it is shown with its password hidden in every error.
  DatabaseStore(std::unique_ptr<SqlConnection> db, std::string target);

  // Creates the tables, or brings tables of an older version up to `steps`' version, in one
  // transaction that other programs opening the same database wait for. Refuses tables of a later
  // version than `steps` knows.
  bool Migrate(const std::vector<SchemaStep>& steps, std::string& error);

  // A record without a station gets this computer's host name.
  bool Append(const ChipRecord& record, std::string& error) override;
  SerialStore* serials() override { return this; }
  bool Query(const RecordFilter& filter, std::vector<ChipRecord>& rows, std::string& error) override;
  bool Summary(const RecordFilter& filter, std::vector<SummaryRow>& rows, std::string& error) override;
  std::string Describe() const override;

  std::optional<std::uint64_t> Draw(const std::string& project, bool eeprom, std::uint64_t imageNumber,
                                    std::uint64_t modulus, std::string& error) override;
  bool Commit(const std::string& project, bool eeprom, std::uint64_t number, std::string& error) override;
  bool GiveBack(const std::string& project, bool eeprom, std::uint64_t number, std::string& error) override;

 private:
  template <typename Body>
  bool InTransaction(Body body, std::string& error);
  bool Run(const std::string& sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows, std::string& error);
  // A statement that is safe to send twice, sent once more on a new connection when the server
  // dropped the old one.
  bool RunAlone(const std::string& sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows,
                std::string& error);
  // Locks the project's memory's numbers until the transaction ends.
  bool LockNumbers(const std::string& project, const std::string& memory, std::string& error);
  std::string Failed(const std::string& message) const;

  std::mutex mutex_;
  std::unique_ptr<SqlConnection> db_;
  std::string target_;
  std::string station_;
};

// Opens the database `target` names ("sqlite:PATH", "postgresql://..." or "postgres://...") and
// brings its tables to the version `steps` make. Null, with the reason, when that fails.
// A PostgreSQL server is waited for `answerTime` at most, to connect and for each statement.
std::unique_ptr<DatabaseStore> OpenDatabaseStore(const std::string& target, const std::vector<SchemaStep>& steps,
                                                 std::string& error,
                                                 std::chrono::milliseconds answerTime = kDatabaseAnswerTime);

// `message` with every password `target` holds replaced by "***" (as written and as decoded).
std::string WithoutPassword(const std::string& message, const std::string& target);

}  // namespace vantor::production
