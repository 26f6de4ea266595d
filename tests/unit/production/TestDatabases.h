// Fresh databases for the production tests: an SQLite file in a temporary folder, or a database
// of its own on the test program's PostgreSQL server (started on first use, stopped at exit).
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "production/SqlConnection.h"
#include "support/PostgresServer.h"
#include "support/TempDir.h"

namespace vantor::test {

enum class Backend { kSqlite, kPostgres };

std::string BackendName(Backend backend);
// How a test's name and failures show the backend.
void PrintTo(Backend backend, std::ostream* out);

// The test program's PostgreSQL server, started on the first call; null, with the reason, when
// it could not be started.
PostgresServer* SharedPostgres(std::string& error);

// A database nobody used yet, as --record names it ("sqlite:PATH" or a postgresql:// URL); empty,
// with the reason, when there is none to have.
std::string FreshDatabase(Backend backend, const TempDir& dir, std::string& error);

// A connection of the test's own, to look at the tables past the store.
std::unique_ptr<production::SqlConnection> Inspect(const std::string& target, std::string& error);

// Every row `sql` returns, each as its columns joined by '|' (NULL as "NULL"); "ERROR: ..." when
// the statement failed.
std::vector<std::string> Rows(production::SqlConnection& db, const std::string& sql);

// The tables' definitions and every row they hold, as text: two dumps are equal when nothing in
// the database changed.
std::vector<std::string> Dump(production::SqlConnection& db);

}  // namespace vantor::test
