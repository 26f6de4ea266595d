// One connection to an SQL database, as the production store uses it: statements with numbered
// parameters ($1, $2 ...), never values written into the text, and rows read back as text. The
// SQL the store writes is understood by both SQLite and PostgreSQL; where they differ, the
// store asks which one it speaks to. Not for use from two threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantor::production {

enum class SqlDialect { kSqlite, kPostgres };

using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
using SqlRow = std::vector<std::optional<std::string>>;  // nullopt for NULL

class SqlConnection {
 public:
  virtual ~SqlConnection() = default;

  virtual SqlDialect dialect() const = 0;
  // Runs one statement with $1, $2 ... bound to `params` in order. `rows`, when given, receives
  // what the statement returned. False, with the database's own message in `error`, when it failed.
  virtual bool Run(const std::string& sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows,
                   std::string& error) = 0;
  // Called before each transaction: a connection the server dropped (restarted, or the network
  // went away) is made anew. False, with the reason, when that fails.
  virtual bool Ready(std::string& error) = 0;
  // Whether the last statement failed because the connection is gone (and not the statement).
  virtual bool Broken() const = 0;
  // Whether the last statement (or connect) failed because the server did not answer in time. The
  // connection is then closed, and asking again at once would only wait as long once more.
  virtual bool TimedOut() const { return false; }
};

// The longest a PostgreSQL server is waited for: to connect, and for the answer to each statement.
// A server that stops answering while its connection stays up (a stuck server process, a network
// that still carries the TCP packets) fails the statement after this time instead of stalling the
// station; the server itself is told to give up on a statement, or on a lock, a little sooner.
inline constexpr std::chrono::milliseconds kDatabaseAnswerTime = std::chrono::seconds(10);

// An SQLite database file, created when it does not exist, in WAL mode, waiting for other
// programs' writes to end rather than failing at once.
std::unique_ptr<SqlConnection> OpenSqlite(const std::string& path, std::string& error);
// A PostgreSQL server, `target` being a postgresql:// URL or KEY=VALUE words (RecordTarget.h).
// Connecting, and every statement, ends within `answerTime` (a connect_timeout the target gives is
// the connect's limit instead).
std::unique_ptr<SqlConnection> ConnectPostgres(const std::string& target, std::string& error,
                                               std::chrono::milliseconds answerTime = kDatabaseAnswerTime);

}  // namespace vantor::production
