#include <libpq-fe.h>

#include <cstdio>

#include "production/SqlConnection.h"

namespace vantor::production {

namespace {

// The types the parameters are sent as (PostgreSQL's own type numbers): the server then needs
// no guess, also where a parameter stands alone ("CASE ... ELSE $3 END").
constexpr Oid kInt8 = 20;
constexpr Oid kText = 25;
constexpr Oid kFloat8 = 701;

// libpq's messages end in a newline and may go on over indented lines: one line.
std::string OneLine(const char* message) {
  std::string text;
  bool space = false;
  for (const char* p = message; p != nullptr && *p != '\0'; ++p) {
    if (*p == '\n' || *p == '\t' || *p == '\r') {
      space = !text.empty();
      continue;
    }
    if (space) text += ' ';
    space = false;
    text += *p;
  }
  return text;
}

void IgnoreNotice(void*, const char*) {}  // "relation already exists, skipping" and the like

class PostgresConnection final : public SqlConnection {
 public:
  explicit PostgresConnection(PGconn* conn) : conn_(conn) {}
  ~PostgresConnection() override { PQfinish(conn_); }
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  SqlDialect dialect() const override { return SqlDialect::kPostgres; }

  bool Ready(std::string& error) override {
    if (PQstatus(conn_) == CONNECTION_OK) return true;
    PQreset(conn_);
    if (PQstatus(conn_) == CONNECTION_OK) return true;
    error = OneLine(PQerrorMessage(conn_));
    return false;
  }

  bool Broken() const override { return PQstatus(conn_) == CONNECTION_BAD; }

  bool Run(const std::string& sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows,
           std::string& error) override {
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    std::vector<Oid> types(params.size(), 0);
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (const auto* n = std::get_if<std::int64_t>(&params[i])) {
        texts[i] = std::to_string(*n);
        types[i] = kInt8;
      } else if (const auto* d = std::get_if<double>(&params[i])) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", *d);
        texts[i] = text;
        types[i] = kFloat8;
      } else if (const auto* s = std::get_if<std::string>(&params[i])) {
        texts[i] = *s;
        types[i] = kText;
      } else {
        continue;  // NULL
      }
      values[i] = texts[i].c_str();
    }
    PGresult* result = PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), types.data(), values.data(),
                                    nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      error = OneLine(result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(conn_));
      if (error.empty()) error = OneLine(PQerrorMessage(conn_));
      PQclear(result);
      return false;
    }
    if (rows != nullptr) {
      const int count = PQntuples(result);
      const int columns = PQnfields(result);
      for (int r = 0; r < count; ++r) {
        SqlRow row;
        for (int c = 0; c < columns; ++c) {
          if (PQgetisnull(result, r, c)) {
            row.emplace_back();
          } else {
            row.emplace_back(std::string(PQgetvalue(result, r, c), static_cast<std::size_t>(PQgetlength(result, r, c))));
          }
        }
        rows->push_back(std::move(row));
      }
    }
    PQclear(result);
    return true;
  }

 private:
  PGconn* conn_;
};

}  // namespace

std::unique_ptr<SqlConnection> ConnectPostgres(const std::string& uri, std::string& error) {
  // What the URI does not say: a server that does not answer is given up after 10 s, and the
  // server sees who is connected. The URI comes last, so that what it says wins.
  const char* const keywords[] = {"connect_timeout", "application_name", "client_encoding", "dbname", nullptr};
  const char* const values[] = {"10", "vantor", "UTF8", uri.c_str(), nullptr};
  PGconn* conn = PQconnectdbParams(keywords, values, /*expand_dbname=*/1);
  if (conn == nullptr) {
    error = "out of memory";
    return nullptr;
  }
  if (PQstatus(conn) != CONNECTION_OK) {
    error = OneLine(PQerrorMessage(conn));
    PQfinish(conn);
    return nullptr;
  }
  PQsetNoticeProcessor(conn, IgnoreNotice, nullptr);
  return std::make_unique<PostgresConnection>(conn);
}

}  // namespace vantor::production
