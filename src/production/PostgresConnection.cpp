#include <dlfcn.h>
#include <libpq-fe.h>

#include <cstdio>

#include "production/SqlConnection.h"

namespace vantor::production {

namespace {

// The PostgreSQL client library, loaded when the first connection to a server is made. Linked in,
// it and the twenty-odd libraries it needs (TLS, Kerberos, LDAP ...) would be loaded and relocated
// at the start of every run of the programs, which costs more than many a whole command; most runs
// never speak to a server.
constexpr const char* kLibpq = "libpq.so.5";

struct Libpq {
  decltype(&::PQconnectdbParams) connectdbParams = nullptr;
  decltype(&::PQstatus) status = nullptr;
  decltype(&::PQerrorMessage) errorMessage = nullptr;
  decltype(&::PQfinish) finish = nullptr;
  decltype(&::PQreset) reset = nullptr;
  decltype(&::PQsetNoticeProcessor) setNoticeProcessor = nullptr;
  decltype(&::PQexecParams) execParams = nullptr;
  decltype(&::PQresultStatus) resultStatus = nullptr;
  decltype(&::PQresultErrorMessage) resultErrorMessage = nullptr;
  decltype(&::PQclear) clear = nullptr;
  decltype(&::PQntuples) ntuples = nullptr;
  decltype(&::PQnfields) nfields = nullptr;
  decltype(&::PQgetisnull) getisnull = nullptr;
  decltype(&::PQgetvalue) getvalue = nullptr;
  decltype(&::PQgetlength) getlength = nullptr;
  std::string error;  // why it could not be loaded; empty when every function was found
};

template <typename Function>
bool Find(void* handle, const char* name, Function& function, std::string& error) {
  function = reinterpret_cast<Function>(::dlsym(handle, name));
  if (function == nullptr && error.empty()) error = std::string(kLibpq) + " lacks " + name;
  return function != nullptr;
}

// Loaded once for the program (and never unloaded); nullptr, with the reason, when it cannot be.
const Libpq* LoadLibpq(std::string& error) {
  static const Libpq lib = [] {
    Libpq l;
    void* handle = ::dlopen(kLibpq, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      l.error = why != nullptr ? why : kLibpq;
      return l;
    }
    Find(handle, "PQconnectdbParams", l.connectdbParams, l.error);
    Find(handle, "PQstatus", l.status, l.error);
    Find(handle, "PQerrorMessage", l.errorMessage, l.error);
    Find(handle, "PQfinish", l.finish, l.error);
    Find(handle, "PQreset", l.reset, l.error);
    Find(handle, "PQsetNoticeProcessor", l.setNoticeProcessor, l.error);
    Find(handle, "PQexecParams", l.execParams, l.error);
    Find(handle, "PQresultStatus", l.resultStatus, l.error);
    Find(handle, "PQresultErrorMessage", l.resultErrorMessage, l.error);
    Find(handle, "PQclear", l.clear, l.error);
    Find(handle, "PQntuples", l.ntuples, l.error);
    Find(handle, "PQnfields", l.nfields, l.error);
    Find(handle, "PQgetisnull", l.getisnull, l.error);
    Find(handle, "PQgetvalue", l.getvalue, l.error);
    Find(handle, "PQgetlength", l.getlength, l.error);
    return l;
  }();
  if (!lib.error.empty()) {
    error = "the PostgreSQL client library cannot be loaded: " + lib.error;
    return nullptr;
  }
  return &lib;
}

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
  PostgresConnection(const Libpq& pq, PGconn* conn) : pq_(pq), conn_(conn) {}
  ~PostgresConnection() override { pq_.finish(conn_); }
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  SqlDialect dialect() const override { return SqlDialect::kPostgres; }

  bool Ready(std::string& error) override {
    if (pq_.status(conn_) == CONNECTION_OK) return true;
    pq_.reset(conn_);
    if (pq_.status(conn_) == CONNECTION_OK) return true;
    error = OneLine(pq_.errorMessage(conn_));
    return false;
  }

  bool Broken() const override { return pq_.status(conn_) == CONNECTION_BAD; }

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
    PGresult* result = pq_.execParams(conn_, sql.c_str(), static_cast<int>(params.size()), types.data(), values.data(),
                                    nullptr, nullptr, 0);
    const ExecStatusType status = pq_.resultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      error = OneLine(result != nullptr ? pq_.resultErrorMessage(result) : pq_.errorMessage(conn_));
      if (error.empty()) error = OneLine(pq_.errorMessage(conn_));
      pq_.clear(result);
      return false;
    }
    if (rows != nullptr) {
      const int count = pq_.ntuples(result);
      const int columns = pq_.nfields(result);
      for (int r = 0; r < count; ++r) {
        SqlRow row;
        for (int c = 0; c < columns; ++c) {
          if (pq_.getisnull(result, r, c)) {
            row.emplace_back();
          } else {
            row.emplace_back(std::string(pq_.getvalue(result, r, c), static_cast<std::size_t>(pq_.getlength(result, r, c))));
          }
        }
        rows->push_back(std::move(row));
      }
    }
    pq_.clear(result);
    return true;
  }

 private:
  const Libpq& pq_;
  PGconn* conn_;
};

}  // namespace

std::unique_ptr<SqlConnection> ConnectPostgres(const std::string& uri, std::string& error) {
  // What the URI does not say: a server that does not answer is given up after 10 s, and the
  // server sees who is connected. The URI comes last, so that what it says wins.
  const char* const keywords[] = {"connect_timeout", "application_name", "client_encoding", "dbname", nullptr};
  const char* const values[] = {"10", "vantor", "UTF8", uri.c_str(), nullptr};
  const Libpq* pq = LoadLibpq(error);
  if (pq == nullptr) return nullptr;
  PGconn* conn = pq->connectdbParams(keywords, values, /*expand_dbname=*/1);
  if (conn == nullptr) {
    error = "out of memory";
    return nullptr;
  }
  if (pq->status(conn) != CONNECTION_OK) {
    error = OneLine(pq->errorMessage(conn));
    pq->finish(conn);
    return nullptr;
  }
  pq->setNoticeProcessor(conn, IgnoreNotice, nullptr);
  return std::make_unique<PostgresConnection>(*pq, conn);
}

}  // namespace vantor::production
