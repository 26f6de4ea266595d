// One connection to an SQL database, as the production store uses it: statements with numbered
// parameters ($1, $2 ...), never values written into the text, and rows read back as text. The
// SQL the store writes is understood by both SQLite and PostgreSQL; where they differ, the
// store asks which one it speaks to. Not for use from two threads at once.
#pragma once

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
};

// An SQLite database file, created when it does not exist, in WAL mode, waiting for other
// programs' writes to end rather than failing at once.
std::unique_ptr<SqlConnection> OpenSqlite(const std::string& path, std::string& error);
// A PostgreSQL server, `uri` being libpq's connection URI.
std::unique_ptr<SqlConnection> ConnectPostgres(const std::string& uri, std::string& error);

}  // namespace vantor::production
