#include <sqlite3.h>

#include <cctype>
#include <chrono>
#include <thread>

#include "production/SqlConnection.h"

namespace vantor::production {

namespace {

// How long a statement waits for another program's write to end before it gives up. Several
// boards and stations share one file; a write lasts milliseconds, so this is only ever reached
// when something holds the file for good.
constexpr int kBusyTimeoutMs = 30000;

class SqliteConnection final : public SqlConnection {
 public:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  ~SqliteConnection() override { sqlite3_close_v2(db_); }
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  SqlDialect dialect() const override { return SqlDialect::kSqlite; }
  bool Ready(std::string&) override { return true; }
  bool Broken() const override { return false; }

  bool Run(const std::string& sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows,
           std::string& error) override {
    // SQLite numbers its parameters ?1, ?2 ...: the same numbering as PostgreSQL's $1, $2.
    std::string text = sql;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] == '$' && std::isdigit(static_cast<unsigned char>(text[i + 1]))) text[i] = '?';
    }
    // SQLite does not wait for every lock: changing the journal mode while another program opens
    // the same new file, for one, fails at once with "database is locked". A statement that is a
    // transaction of its own (BEGIN among them) is simply tried again, up to the time a wait
    // would take; one inside a transaction is not, as what came before it may be gone.
    const bool alone = sqlite3_get_autocommit(db_) != 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
      const std::size_t kept = rows != nullptr ? rows->size() : 0;
      const int rc = RunOnce(text, params, rows, error);
      if (rc == SQLITE_OK) return true;
      const bool again = alone && (rc & 0xFF) == SQLITE_BUSY && sqlite3_get_autocommit(db_) != 0 &&
                         std::chrono::steady_clock::now() < deadline;
      if (!again) return false;
      if (rows != nullptr) rows->resize(kept);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  // One attempt: SQLITE_OK, or the code that stopped it with its message in `error`.
  int RunOnce(const std::string& text, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows,
              std::string& error) {
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db_, text.c_str(), -1, &statement, nullptr);
    if (rc != SQLITE_OK) {
      error = sqlite3_errmsg(db_);
      sqlite3_finalize(statement);
      return rc;
    }
    const int count = sqlite3_bind_parameter_count(statement);
    for (int i = 0; i < count && i < static_cast<int>(params.size()); ++i) {
      const SqlValue& value = params[static_cast<std::size_t>(i)];
      if (const auto* n = std::get_if<std::int64_t>(&value)) {
        rc = sqlite3_bind_int64(statement, i + 1, *n);
      } else if (const auto* d = std::get_if<double>(&value)) {
        rc = sqlite3_bind_double(statement, i + 1, *d);
      } else if (const auto* s = std::get_if<std::string>(&value)) {
        rc = sqlite3_bind_text(statement, i + 1, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
      } else {
        rc = sqlite3_bind_null(statement, i + 1);
      }
      if (rc != SQLITE_OK) {
        error = sqlite3_errmsg(db_);
        sqlite3_finalize(statement);
        return rc;
      }
    }
    for (;;) {
      rc = sqlite3_step(statement);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        error = sqlite3_errmsg(db_);
        sqlite3_finalize(statement);
        return rc;
      }
      if (rows == nullptr) continue;
      SqlRow row;
      const int columns = sqlite3_column_count(statement);
      for (int c = 0; c < columns; ++c) {
        if (sqlite3_column_type(statement, c) == SQLITE_NULL) {
          row.emplace_back();
        } else {
          const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
          row.emplace_back(std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, c))));
        }
      }
      rows->push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    return SQLITE_OK;
  }

  sqlite3* db_;
};

}  // namespace

std::unique_ptr<SqlConnection> OpenSqlite(const std::string& path, std::string& error) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    error = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_extended_result_codes(db, 0);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  auto connection = std::make_unique<SqliteConnection>(db);
  // WAL: readers do not stop the writer, and a write is one append to the log. FULL: a record
  // or a number is on the disk when the transaction ends, also in WAL mode.
  std::vector<SqlRow> mode;
  if (!connection->Run("PRAGMA journal_mode = WAL", {}, &mode, error) ||
      !connection->Run("PRAGMA synchronous = FULL", {}, nullptr, error)) {
    return nullptr;
  }
  if (mode.empty() || !mode[0][0] || *mode[0][0] != "wal") {
    error = "the database does not take WAL mode (journal mode " + (mode.empty() || !mode[0][0] ? "?" : *mode[0][0]) + ")";
    return nullptr;
  }
  return connection;
}

}  // namespace vantor::production
