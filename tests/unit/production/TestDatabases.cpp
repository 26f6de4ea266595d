#include "TestDatabases.h"

#include <atomic>

namespace vantor::test {

std::string BackendName(Backend backend) { return backend == Backend::kSqlite ? "SQLite" : "PostgreSQL"; }

void PrintTo(Backend backend, std::ostream* out) { *out << BackendName(backend); }

PostgresServer* SharedPostgres(std::string& error) {
  static std::unique_ptr<PostgresServer> server;
  static std::string failure;
  static bool tried = false;
  if (!tried) {
    tried = true;
    server = std::make_unique<PostgresServer>();
    if (!server->Start(failure)) server.reset();
  }
  error = failure;
  return server.get();
}

std::string FreshDatabase(Backend backend, const TempDir& dir, std::string& error) {
  static std::atomic<int> count{0};
  const int n = ++count;
  if (backend == Backend::kSqlite) return "sqlite:" + dir.File("line-" + std::to_string(n) + ".db");
  PostgresServer* server = SharedPostgres(error);
  if (server == nullptr) return {};
  const std::string name = "test_" + std::to_string(n);
  if (!server->CreateDatabase(name, error)) return {};
  return server->Url(name);
}

std::unique_ptr<production::SqlConnection> Inspect(const std::string& target, std::string& error) {
  if (target.rfind("sqlite:", 0) == 0) return production::OpenSqlite(target.substr(7), error);
  return production::ConnectPostgres(target, error);
}

std::vector<std::string> Rows(production::SqlConnection& db, const std::string& sql) {
  std::vector<production::SqlRow> rows;
  std::string error;
  if (!db.Run(sql, {}, &rows, error)) return {"ERROR: " + error};
  std::vector<std::string> lines;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) line += (i == 0 ? "" : "|") + (row[i] ? *row[i] : "NULL");
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Dump(production::SqlConnection& db) {
  std::vector<std::string> dump;
  const auto add = [&](const std::string& sql) {
    dump.push_back("-- " + sql);
    for (std::string& line : Rows(db, sql)) dump.push_back(std::move(line));
  };
  if (db.dialect() == production::SqlDialect::kSqlite) {
    add("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
  } else {
    add("SELECT table_name, column_name, data_type, is_nullable, column_default FROM information_schema.columns"
        " WHERE table_schema = 'public' ORDER BY table_name, ordinal_position");
    add("SELECT indexname, indexdef FROM pg_indexes WHERE schemaname = 'public' ORDER BY indexname");
    add("SELECT conname, pg_get_constraintdef(oid) FROM pg_constraint WHERE connamespace = 'public'::regnamespace"
        " ORDER BY conname");
  }
  add("SELECT * FROM schema_version");
  add("SELECT * FROM chips ORDER BY id");
  add("SELECT * FROM serials ORDER BY project, memory");
  add("SELECT * FROM serial_numbers ORDER BY project, memory, number");
  return dump;
}

}  // namespace vantor::test
