// What `--record TARGET` names, read once, before anything is opened or shown:
//
//   sqlite:PATH                         an SQLite database file
//   postgresql://[USER[:PASSWORD]@][HOST][:PORT][,HOST[:PORT]...][/DBNAME][?KEY=VALUE&...]
//                                       a PostgreSQL server (postgres:// as well). Every piece may be
//                                       %-escaped; HOST may be [IPv6] or a %2F-escaped socket
//                                       folder. The user part ends at the last '@' before the
//                                       query, so a password holding '@', '/' or ':' as it is
//                                       still reads (and is hidden) whole; an '@' in a database
//                                       name must be written %40.
//   host=... dbname=... password=...    a PostgreSQL server named by libpq's KEY=VALUE words,
//                                       VALUE bare (backslash escapes) or 'quoted'
//   any other name                      the record file
//
// A target that looks like a database but is not a valid one (a broken URL, another kind of URL,
// an unfinished quote) is refused, never taken as a file name; so is a file name that holds
// "password=". The password is what the parse hands the server, and is hidden ("***") wherever
// the target or a message about it is shown.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantor {

enum class RecordTargetKind { kFile, kSqlite, kPostgres, kRefused };

struct RecordTarget {
  RecordTargetKind kind = RecordTargetKind::kRefused;
  // kFile: the record file; kSqlite: the database file.
  std::string path;
  // kPostgres: the connection parameters as libpq's keywords, decoded, in the order given.
  std::vector<std::pair<std::string, std::string>> parameters;
  // The password the target gives, decoded (an empty one too); nullopt when it gives none.
  std::optional<std::string> password;
  // The target as it may be shown: every password written as "***".
  std::string shown;
  // kRefused: why, naming no part of the target that could be the password.
  std::string problem;
  // The password as written in the target and as decoded: what a message must never contain.
  std::vector<std::string> secrets;
};

RecordTarget ParseRecordTarget(const std::string& text);

// `message` with every secret of `target` replaced by "***".
std::string HideSecrets(const std::string& message, const RecordTarget& target);

}  // namespace vantor
