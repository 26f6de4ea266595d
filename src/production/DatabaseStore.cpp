/*
 * Keeps the production record and the serial numbers in SQL tables over one SqlConnection, SQLite
 * or PostgreSQL. OpenDatabaseStore opens the connection and runs Migrate before handing out the
 * store; after that, Append, Query and Summary serve the record, and Draw, Commit and GiveBack
 * serve the numbers. Each public method takes mutex_ so that calls on one store never interleave
 * on the single connection, and every write goes through InTransaction, which begins, runs a body
 * lambda, then commits or rolls back. A number's row in serial_numbers is created or reclaimed as
 * drawn by Draw, set to used by Commit and set to returned by GiveBack.
 */
#include "production/DatabaseStore.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <tuple>

#include "production/RecordTarget.h"

namespace vantor::production {

namespace {

// The key of the lock PostgreSQL programs take while they create or bring up the tables, so that
// stations starting at once do not create them twice ("VANTOR" in ASCII).
constexpr std::int64_t kSchemaLockKey = 0x56414E544F52;

// The columns a chip's row holds, in the order the statements below name them.
constexpr const char* kChipColumns =
    "time, station, port, board, signature, chip, project, serial, result, step, seconds";

// The statements of version 1, the same for both databases but for the id column, which the caller
// supplies per dialect; Query orders by id after unix_time.
std::vector<std::string> ChipsTable(const char* idColumn) {
  return {
      std::string("CREATE TABLE chips (") + idColumn +
          ", time TEXT NOT NULL, unix_time BIGINT NOT NULL, station TEXT NOT NULL, port TEXT NOT NULL,"
          " board TEXT NOT NULL, signature TEXT NOT NULL, chip TEXT NOT NULL, project TEXT NOT NULL,"
          " serial TEXT NOT NULL, flash_serial BIGINT, eeprom_serial BIGINT, result TEXT NOT NULL,"
          " step TEXT NOT NULL, seconds DOUBLE PRECISION NOT NULL)",
      "CREATE INDEX chips_unix_time ON chips (unix_time)",
      "CREATE INDEX chips_flash_serial ON chips (flash_serial)",
      "CREATE INDEX chips_eeprom_serial ON chips (eeprom_serial)",
      "CREATE TABLE serials (project TEXT NOT NULL, memory TEXT NOT NULL CHECK (memory IN ('flash', 'eeprom')),"
      " next_number BIGINT NOT NULL, modulus BIGINT NOT NULL, PRIMARY KEY (project, memory))",
      "CREATE TABLE serial_numbers (project TEXT NOT NULL, memory TEXT NOT NULL CHECK (memory IN ('flash', 'eeprom')),"
      " number BIGINT NOT NULL, state TEXT NOT NULL CHECK (state IN ('drawn', 'used', 'returned')),"
      " station TEXT NOT NULL, time TEXT NOT NULL, PRIMARY KEY (project, memory, number))",
      "CREATE INDEX serial_numbers_state ON serial_numbers (project, memory, state, number)",
  };
}

// Column values come back as text: the whole text must be a base-10 integer in range, so "42"
// gives 42, while "42x", an empty text, NULL or an overflow (errno set) give nullopt.
std::optional<std::int64_t> Integer(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text->c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return std::nullopt;
  return static_cast<std::int64_t>(value);
}

// A NULL column reads as an empty string.
std::string Text(const std::optional<std::string>& text) { return text ? *text : std::string(); }

std::string HostName() {
  char name[256] = {};
  // One byte less than the zeroed buffer is passed, so the last byte stays '\0' even when a long
  // name is cut short.
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

// These two texts are the only ones the CHECK constraints on the memory columns accept.
const char* MemoryName(bool eeprom) { return eeprom ? "eeprom" : "flash"; }

// The largest value a BIGINT column holds: larger unsigned numbers are stored as NULL by Append,
// match nothing in Where, and are refused by Draw, Commit and GiveBack.
constexpr std::uint64_t kLargestNumber = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

}  // namespace

// Migrate runs steps[v] to go from version v to v + 1, and only from the stored version on, so a
// database already past a step never sees that step's statements again.
const std::vector<SchemaStep>& SchemaSteps() {
  static const std::vector<SchemaStep> steps = {
      // 1: the chips, the next number of each project's memory, the numbers handed out.
      {ChipsTable("id INTEGER PRIMARY KEY AUTOINCREMENT"), ChipsTable("id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY")},
  };
  return steps;
}

// The host name is read once; Append uses it for records without a station, and the number methods
// use it for the station column.
DatabaseStore::DatabaseStore(std::unique_ptr<SqlConnection> db, std::string target)
    : db_(std::move(db)), target_(std::move(target)), station_(HostName()) {}

std::string DatabaseStore::Describe() const { return HidePassword(target_); }

std::string DatabaseStore::Failed(const std::string& message) const {
  return HidePassword(target_) + ": " + WithoutPassword(message, target_);
}

bool DatabaseStore::Run(const std::string& sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows,
                        std::string& error) {
  return db_->Run(sql, params, rows, error);
}

// Only BEGIN goes through RunAlone and may be retried on a new connection; the body and COMMIT use
// plain Run, because a transaction that has begun does not carry over to a new connection.
template <typename Body>
bool DatabaseStore::InTransaction(Body body, std::string& error) {
  std::string message;
  // SQLite: the write lock from the start, so that two programs never both read and then both
  // write. PostgreSQL: row locks taken by the statements themselves.
  if (!RunAlone(db_->dialect() == SqlDialect::kSqlite ? "BEGIN IMMEDIATE" : "BEGIN", {}, nullptr, message)) {
    error = Failed(message);
    return false;
  }
  if (!body(message)) {
    // The rollback's own error is dropped, so the body's message is the one reported.
    std::string ignored;
    db_->Run("ROLLBACK", {}, nullptr, ignored);  // a connection closed after a time-out fails it at once
    error = Failed(message);
    return false;
  }
  if (!db_->Run("COMMIT", {}, nullptr, message)) {
    // The server may have committed before it stopped answering: the caller must not take the
    // change as not made (a number drawn counts as handed out, a record may be there).
    if (db_->TimedOut()) message += "; whether the server kept this change is not known";
    std::string ignored;
    db_->Run("ROLLBACK", {}, nullptr, ignored);
    error = Failed(message);
    return false;
  }
  return true;
}

bool DatabaseStore::RunAlone(const std::string& sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows,
                             std::string& error) {
  if (!db_->Ready(error)) return false;
  // Ready connects first when there is no usable connection.
  if (Run(sql, params, rows, error)) return true;
  // A server that restarted since the last question shows only now: connect again and ask once
  // more. Only for a statement that changes nothing by itself (BEGIN, a question), which is safe
  // to send twice. Not after a time-out: a server that did not answer would only be waited for
  // once more.
  if (!db_->Broken() || db_->TimedOut()) return false;
  // The first attempt may have left rows behind; without clearing them, the retry would add them
  // twice.
  if (rows != nullptr) rows->clear();
  return db_->Ready(error) && Run(sql, params, rows, error);
}

bool DatabaseStore::LockNumbers(const std::string& project, const std::string& memory, std::string& error) {
  // On PostgreSQL, FOR UPDATE holds the serials row until the transaction ends, so Commit and
  // GiveBack wait for a Draw of the same project and memory, which locks that row too.
  if (db_->dialect() == SqlDialect::kSqlite) return true;  // BEGIN IMMEDIATE holds the whole file
  return Run("SELECT next_number FROM serials WHERE project = $1 AND memory = $2 FOR UPDATE", {project, memory},
             nullptr, error);
}

bool DatabaseStore::Migrate(const std::vector<SchemaStep>& steps, std::string& error) {
  std::lock_guard lock(mutex_);
  const bool postgres = db_->dialect() == SqlDialect::kPostgres;
  const auto target = static_cast<std::int64_t>(steps.size());
  return InTransaction(
      [&](std::string& e) {
        // The advisory lock is held until the transaction ends, so a second station starting at
        // the same moment waits here and then finds the version already raised; on SQLite, BEGIN
        // IMMEDIATE does the same.
        if (postgres && !Run("SELECT pg_advisory_xact_lock($1)", {kSchemaLockKey}, nullptr, e)) return false;
        if (!Run("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)", {}, nullptr, e)) return false;
        std::vector<SqlRow> rows;
        if (!Run("SELECT version FROM schema_version", {}, &rows, e)) return false;
        // The table is meant to hold one row, so any more is refused rather than guessed at.
        if (rows.size() > 1) {
          e = "schema_version holds " + std::to_string(rows.size()) + " rows, not one";
          return false;
        }
        // No row means fresh tables, version 0; a row that is not a non-negative integer is
        // refused. Text(rows[0][0]) is reached only when a row exists.
        const std::optional<std::int64_t> found = rows.empty() ? std::optional<std::int64_t>(0) : Integer(rows[0][0]);
        if (!found || *found < 0) {
          e = "schema_version holds " + Text(rows[0][0]) + ", not a version";
          return false;
        }
        if (*found > target) {
          e = "the tables are of version " + std::to_string(*found) + ", this program knows version " +
              std::to_string(target) + " at most: use a newer program";
          return false;
        }
        // The steps run inside the same transaction as the version change, so a failing step rolls
        // back with it and the stored version stays as it was. Example: found 0 and target 1 runs
        // steps[0] and then inserts version 1; found 1 runs nothing and writes nothing.
        for (std::int64_t v = *found; v < target; ++v) {
          const SchemaStep& step = steps[static_cast<std::size_t>(v)];
          for (const std::string& sql : postgres ? step.postgres : step.sqlite) {
            if (!Run(sql, {}, nullptr, e)) return false;
          }
        }
        if (rows.empty()) return Run("INSERT INTO schema_version (version) VALUES ($1)", {target}, nullptr, e);
        if (*found < target) return Run("UPDATE schema_version SET version = $1", {target}, nullptr, e);
        return true;
      },
      error);
}

bool DatabaseStore::Append(const ChipRecord& r, std::string& error) {
  // A time ParseRecordTime cannot read gets the current clock as unix_time, while the text itself
  // is still stored as it was given.
  const std::optional<std::int64_t> when = ParseRecordTime(r.time);
  const SerialNumbersInRecord numbers = SerialNumbersIn(r.serial);
  // Numbers too large for BIGINT, and missing ones, become NULL; the serial text still keeps them.
  const auto number = [](const std::optional<std::uint64_t>& n) -> SqlValue {
    if (!n || *n > kLargestNumber) return nullptr;
    return static_cast<std::int64_t>(*n);
  };
  const std::vector<SqlValue> params = {
      r.time,
      when ? *when : static_cast<std::int64_t>(std::time(nullptr)),
      r.station.empty() ? station_ : r.station,
      r.port,
      r.board,
      r.signature,
      r.chip,
      r.project,
      r.serial,
      number(numbers.flash),
      number(numbers.eeprom),
      r.result,
      r.step,
      r.seconds,
  };
  // The parameters are built before the lock, so that parsing holds no one up.
  std::lock_guard lock(mutex_);
  return InTransaction(
      [&](std::string& e) {
        return Run("INSERT INTO chips (time, unix_time, station, port, board, signature, chip, project, serial,"
                   " flash_serial, eeprom_serial, result, step, seconds)"
                   " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14)",
                   params, nullptr, e);
      },
      error);
}

namespace {

// The conditions of `filter` as a WHERE clause with its parameters (only placeholders in the text).
std::string Where(const RecordFilter& filter, std::vector<SqlValue>& params, bool& none) {
  // Placeholders are numbered by params.size() at the moment each value is pushed. With since and
  // serial both set, since is $1 and serial is $2, used twice; failedOnly adds a literal and no
  // parameter.
  std::string where;
  const auto add = [&where](const std::string& condition) {
    where += where.empty() ? " WHERE " : " AND ";
    where += condition;
  };
  none = false;
  if (filter.since) {
    params.emplace_back(*filter.since);
    add("unix_time >= $" + std::to_string(params.size()));
  }
  if (filter.serial) {
    if (*filter.serial > kLargestNumber) none = true;  // no number so large is ever stored
    // The clamp keeps the cast in range; when none is set, the callers return empty results
    // without running the statement.
    params.emplace_back(static_cast<std::int64_t>(std::min(*filter.serial, kLargestNumber)));
    const std::string n = "$" + std::to_string(params.size());
    add("(flash_serial = " + n + " OR eeprom_serial = " + n + ")");
  }
  if (filter.failedOnly) add("result <> 'DONE'");
  return where;
}

}  // namespace

bool DatabaseStore::Query(const RecordFilter& filter, std::vector<ChipRecord>& rows, std::string& error) {
  rows.clear();
  std::vector<SqlValue> params;
  bool none = false;
  // A serial number that cannot be stored returns an empty result with success.
  const std::string where = Where(filter, params, none);
  if (none) return true;
  std::vector<SqlRow> found;
  std::lock_guard lock(mutex_);
  std::string message;
  // Ordering by id after unix_time keeps records of the same second in the order they were
  // inserted.
  if (!RunAlone(std::string("SELECT ") + kChipColumns + " FROM chips" + where + " ORDER BY unix_time, id", params, &found,
           message)) {
    error = Failed(message);
    return false;
  }
  for (const SqlRow& row : found) {
    ChipRecord r;
    // The indexes follow the order of kChipColumns.
    r.time = Text(row[0]);
    r.station = Text(row[1]);
    r.port = Text(row[2]);
    r.board = Text(row[3]);
    r.signature = Text(row[4]);
    r.chip = Text(row[5]);
    r.project = Text(row[6]);
    r.serial = Text(row[7]);
    r.result = Text(row[8]);
    r.step = Text(row[9]);
    // NULL or text strtod cannot read gives 0.
    r.seconds = row[10] ? std::strtod(row[10]->c_str(), nullptr) : 0.0;
    rows.push_back(std::move(r));
  }
  return true;
}

bool DatabaseStore::Summary(const RecordFilter& filter, std::vector<SummaryRow>& rows, std::string& error) {
  rows.clear();
  std::vector<SqlValue> params;
  bool none = false;
  const std::string where = Where(filter, params, none);
  if (none) return true;
  std::vector<SqlRow> found;
  {
    std::lock_guard lock(mutex_);
    std::string message;
    if (!RunAlone("SELECT station, port, board, result, COUNT(*) FROM chips" + where + " GROUP BY station, port, board, result",
             params, &found, message)) {
      error = Failed(message);
      return false;
    }
  }
  for (const SqlRow& row : found) {
    // A count that Integer cannot read becomes 0.
    rows.push_back({Text(row[0]), Text(row[1]), Text(row[2]), Text(row[3]), Integer(row[4]).value_or(0)});
  }
  // Sorted here, byte by byte: the databases' own orders of text differ.
  std::sort(rows.begin(), rows.end(), [](const SummaryRow& a, const SummaryRow& b) {
    return std::tie(a.station, a.port, a.board, a.result) < std::tie(b.station, b.port, b.board, b.result);
  });
  return true;
}

std::optional<std::uint64_t> DatabaseStore::Draw(const std::string& project, bool eeprom, std::uint64_t imageNumber,
                                                 std::uint64_t modulus, std::string& error) {
  // The image's number must fit the field: with modulus 256, an image number of 300 is refused, as
  // is a modulus of 0 or 1.
  if (modulus < 2 || modulus > kLargestNumber || imageNumber >= modulus) {
    error = Failed("no serial number field of modulus " + std::to_string(modulus) + " holds " +
                   std::to_string(imageNumber));
    return std::nullopt;
  }
  const std::string memory = MemoryName(eeprom);
  const auto m = static_cast<std::int64_t>(modulus);
  const auto image = static_cast<std::int64_t>(imageNumber);
  std::int64_t drawn = -1;
  std::lock_guard lock(mutex_);
  // The first number at or after `from`, below the modulus, that was never handed out (or
  // nullopt): `from` itself, or the number after the end of the run of numbers handed out that
  // begins there.
  const auto firstFree = [&](std::int64_t from, std::optional<std::int64_t>& free, std::string& e) {
    std::vector<SqlRow> rows;
    // When from is free, from itself comes back. Otherwise the answer is the lowest number at or
    // after from with no successor, plus one, which is the end of the run that starts at from.
    // Example: with 98 and 99 handed out and modulus 100, from 98 gives 100, which is then taken
    // as none.
    if (!Run("SELECT CASE WHEN EXISTS (SELECT 1 FROM serial_numbers WHERE project = $1 AND memory = $2 AND number = $3)"
             " THEN (SELECT MIN(s.number) + 1 FROM serial_numbers s WHERE s.project = $1 AND s.memory = $2"
             " AND s.number >= $3 AND NOT EXISTS (SELECT 1 FROM serial_numbers t WHERE t.project = $1"
             " AND t.memory = $2 AND t.number = s.number + 1)) ELSE $3 END",
             {project, memory, from}, &rows, e)) {
      return false;
    }
    const std::optional<std::int64_t> n = rows.empty() ? std::nullopt : Integer(rows[0][0]);
    // A result at or past the modulus counts as none.
    free = n && *n < m ? n : std::nullopt;
    return true;
  };
  const bool done = InTransaction(
      [&](std::string& e) {
        // A project and memory seen for the first time start at the image's number; an existing
        // row keeps its next number, and its modulus is rewritten only when a new number is drawn.
        if (!Run("INSERT INTO serials (project, memory, next_number, modulus) VALUES ($1, $2, $3, $4)"
                 " ON CONFLICT (project, memory) DO NOTHING",
                 {project, memory, image, m}, nullptr, e)) {
          return false;
        }
        std::vector<SqlRow> rows;
        // On PostgreSQL the locked row makes concurrent Draws of the same project and memory run
        // one after another; SQLite's BEGIN IMMEDIATE already serialises them.
        const char* lockRow = db_->dialect() == SqlDialect::kPostgres ? " FOR UPDATE" : "";
        if (!Run(std::string("SELECT next_number FROM serials WHERE project = $1 AND memory = $2") + lockRow,
                 {project, memory}, &rows, e)) {
          return false;
        }
        const std::optional<std::int64_t> next = rows.empty() ? std::nullopt : Integer(rows[0][0]);
        if (!next || *next < 0) {
          e = "the serial numbers of " + project + " have no next number";
          return false;
        }
        const std::string now = RecordTime();
        // A number a failed chip gave back goes first, the lowest of them.
        rows.clear();
        // Returned numbers at or past the current modulus are left where they are.
        if (!Run("SELECT MIN(number) FROM serial_numbers WHERE project = $1 AND memory = $2 AND state = 'returned'"
                 " AND number < $3",
                 {project, memory, m}, &rows, e)) {
          return false;
        }
        // A reclaimed number leaves next_number unchanged.
        if (const std::optional<std::int64_t> returned = rows.empty() ? std::nullopt : Integer(rows[0][0])) {
          drawn = *returned;
          return Run("UPDATE serial_numbers SET state = 'drawn', station = $4, time = $5"
                     " WHERE project = $1 AND memory = $2 AND number = $3",
                     {project, memory, drawn, station_, now}, nullptr, e);
        }
        // Else the next number, or the image's when that is ahead (a station that ran without the
        // database moved on); past any number already handed out, wrapping at the modulus.
        const std::int64_t from = std::max(*next % m, image);
        std::optional<std::int64_t> free;
        if (!firstFree(from, free, e)) return false;
        // The second search, from 0, covers the numbers below from. Example: modulus 100, next 98,
        // image 5, with 0, 1, 98 and 99 handed out: the search from 98 finds none, the search from
        // 0 returns 2, and next becomes 3.
        if (!free && from > 0 && !firstFree(0, free, e)) return false;
        if (!free) {
          e = "every serial number of " + project + "'s " + memory + " field (" + std::to_string(modulus) +
              ") has been handed out";
          return false;
        }
        // next_number wraps: drawn 255 with modulus 256 stores 0.
        drawn = *free;
        return Run("INSERT INTO serial_numbers (project, memory, number, state, station, time)"
                   " VALUES ($1, $2, $3, 'drawn', $4, $5)",
                   {project, memory, drawn, station_, now}, nullptr, e) &&
               Run("UPDATE serials SET next_number = $3, modulus = $4 WHERE project = $1 AND memory = $2",
                   {project, memory, (drawn + 1) % m, m}, nullptr, e);
      },
      error);
  // drawn has been set only when the transaction committed.
  if (!done) return std::nullopt;
  return static_cast<std::uint64_t>(drawn);
}

bool DatabaseStore::Commit(const std::string& project, bool eeprom, std::uint64_t number, std::string& error) {
  if (number > kLargestNumber) {
    error = Failed("no serial number is " + std::to_string(number));
    return false;
  }
  const std::string memory = MemoryName(eeprom);
  const auto n = static_cast<std::int64_t>(number);
  std::lock_guard lock(mutex_);
  return InTransaction(
      [&](std::string& e) {
        // The upsert marks the number used whatever its state was, also when no row existed;
        // excluded is the row proposed by the INSERT, so the station and time become this
        // station's and now.
        return LockNumbers(project, memory, e) &&
               Run("INSERT INTO serial_numbers (project, memory, number, state, station, time)"
                   " VALUES ($1, $2, $3, 'used', $4, $5) ON CONFLICT (project, memory, number)"
                   " DO UPDATE SET state = 'used', station = excluded.station, time = excluded.time",
                   {project, memory, n, station_, RecordTime()}, nullptr, e);
      },
      error);
}

bool DatabaseStore::GiveBack(const std::string& project, bool eeprom, std::uint64_t number, std::string& error) {
  if (number > kLargestNumber) {
    error = Failed("no serial number is " + std::to_string(number));
    return false;
  }
  const std::string memory = MemoryName(eeprom);
  const auto n = static_cast<std::int64_t>(number);
  std::lock_guard lock(mutex_);
  return InTransaction(
      [&](std::string& e) {
        if (!LockNumbers(project, memory, e)) return false;
        std::vector<SqlRow> rows;
        if (!Run("SELECT state FROM serial_numbers WHERE project = $1 AND memory = $2 AND number = $3",
                 {project, memory, n}, &rows, e)) {
          return false;
        }
        // A good chip holds it: handing it out again would make two chips with one number.
        if (!rows.empty() && rows[0][0] && *rows[0][0] == "used") {
          e = "serial number " + std::to_string(number) + " of " + project + "'s " + memory +
              " is held by a good chip: it is not given back";
          return false;
        }
        return Run("INSERT INTO serial_numbers (project, memory, number, state, station, time)"
                   " VALUES ($1, $2, $3, 'returned', $4, $5) ON CONFLICT (project, memory, number)"
                   " DO UPDATE SET state = 'returned', station = excluded.station, time = excluded.time",
                   {project, memory, n, station_, RecordTime()}, nullptr, e);
      },
      error);
}

std::unique_ptr<DatabaseStore> OpenDatabaseStore(const std::string& target, const std::vector<SchemaStep>& steps,
                                                 std::string& error, std::chrono::milliseconds answerTime) {
  std::string message;
  std::unique_ptr<SqlConnection> db;
  const RecordTarget parsed = ParseRecordTarget(target);
  // Only database targets are accepted; parsed.shown is the target as ParseRecordTarget displays
  // it.
  if (parsed.kind != RecordTargetKind::kSqlite && parsed.kind != RecordTargetKind::kPostgres) {
    error = parsed.shown + ": " + (parsed.problem.empty() ? "not a database" : parsed.problem);
    return nullptr;
  }
  if (parsed.kind == RecordTargetKind::kSqlite) {
    db = OpenSqlite(parsed.path, message);
  } else {
    // The whole target goes to ConnectPostgres, which parses it again; answerTime applies only to
    // PostgreSQL.
    db = ConnectPostgres(target, message, answerTime);
  }
  if (!db) {
    error = HidePassword(target) + ": " + WithoutPassword(message, target);
    return nullptr;
  }
  auto store = std::make_unique<DatabaseStore>(std::move(db), target);
  // A failed migration discards the store; its error already comes through Failed.
  if (!store->Migrate(steps, error)) return nullptr;
  return store;
}

}  // namespace vantor::production
