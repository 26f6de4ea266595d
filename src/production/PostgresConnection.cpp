#include <dlfcn.h>
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "production/RecordTarget.h"
#include "production/SqlConnection.h"

namespace vantor::production {

namespace {

// The PostgreSQL client library, loaded when the first connection to a server is made. Linked in,
// it and the twenty-odd libraries it needs (TLS, Kerberos, LDAP ...) would be loaded and relocated
// at the start of every run of the programs, which costs more than many a whole command; most runs
// never speak to a server.
constexpr const char* kLibpq = "libpq.so.5";

struct Libpq {
  decltype(&::PQconnectStartParams) connectStartParams = nullptr;
  decltype(&::PQconnectPoll) connectPoll = nullptr;
  decltype(&::PQconninfo) conninfo = nullptr;
  decltype(&::PQconninfoFree) conninfoFree = nullptr;
  decltype(&::PQsocket) socket = nullptr;
  decltype(&::PQstatus) status = nullptr;
  decltype(&::PQerrorMessage) errorMessage = nullptr;
  decltype(&::PQfinish) finish = nullptr;
  decltype(&::PQsetnonblocking) setnonblocking = nullptr;
  decltype(&::PQsetNoticeProcessor) setNoticeProcessor = nullptr;
  decltype(&::PQsendQueryParams) sendQueryParams = nullptr;
  decltype(&::PQflush) flush = nullptr;
  decltype(&::PQconsumeInput) consumeInput = nullptr;
  decltype(&::PQisBusy) isBusy = nullptr;
  decltype(&::PQgetResult) getResult = nullptr;
  decltype(&::PQresultStatus) resultStatus = nullptr;
  decltype(&::PQresultErrorMessage) resultErrorMessage = nullptr;
  decltype(&::PQresultErrorField) resultErrorField = nullptr;
  decltype(&::PQclear) clear = nullptr;
  decltype(&::PQntuples) ntuples = nullptr;
  decltype(&::PQnfields) nfields = nullptr;
  decltype(&::PQgetisnull) getisnull = nullptr;
  decltype(&::PQgetvalue) getvalue = nullptr;
  decltype(&::PQgetlength) getlength = nullptr;
  decltype(&::PQgetCancel) getCancel = nullptr;
  decltype(&::PQcancel) cancel = nullptr;
  decltype(&::PQfreeCancel) freeCancel = nullptr;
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
    Find(handle, "PQconnectStartParams", l.connectStartParams, l.error);
    Find(handle, "PQconnectPoll", l.connectPoll, l.error);
    Find(handle, "PQconninfo", l.conninfo, l.error);
    Find(handle, "PQconninfoFree", l.conninfoFree, l.error);
    Find(handle, "PQsocket", l.socket, l.error);
    Find(handle, "PQstatus", l.status, l.error);
    Find(handle, "PQerrorMessage", l.errorMessage, l.error);
    Find(handle, "PQfinish", l.finish, l.error);
    Find(handle, "PQsetnonblocking", l.setnonblocking, l.error);
    Find(handle, "PQsetNoticeProcessor", l.setNoticeProcessor, l.error);
    Find(handle, "PQsendQueryParams", l.sendQueryParams, l.error);
    Find(handle, "PQflush", l.flush, l.error);
    Find(handle, "PQconsumeInput", l.consumeInput, l.error);
    Find(handle, "PQisBusy", l.isBusy, l.error);
    Find(handle, "PQgetResult", l.getResult, l.error);
    Find(handle, "PQresultStatus", l.resultStatus, l.error);
    Find(handle, "PQresultErrorMessage", l.resultErrorMessage, l.error);
    Find(handle, "PQresultErrorField", l.resultErrorField, l.error);
    Find(handle, "PQclear", l.clear, l.error);
    Find(handle, "PQntuples", l.ntuples, l.error);
    Find(handle, "PQnfields", l.nfields, l.error);
    Find(handle, "PQgetisnull", l.getisnull, l.error);
    Find(handle, "PQgetvalue", l.getvalue, l.error);
    Find(handle, "PQgetlength", l.getlength, l.error);
    Find(handle, "PQgetCancel", l.getCancel, l.error);
    Find(handle, "PQcancel", l.cancel, l.error);
    Find(handle, "PQfreeCancel", l.freeCancel, l.error);
    return l;
  }();
  if (!lib.error.empty()) {
    error = "the PostgreSQL client library cannot be loaded: " + lib.error;
    return nullptr;
  }
  return &lib;
}

// The types the parameters are sent as (PostgreSQL's own type numbers): the server then needs no
// guess, also where a parameter stands alone ("CASE ... ELSE $3 END").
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

using Clock = std::chrono::steady_clock;

// "10 s", "1.5 s".
std::string SecondsText(std::chrono::milliseconds time) {
  char text[32];
  if (time.count() % 1000 == 0) {
    std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(time.count() / 1000));
  } else {
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(time.count()) / 1000.0);
  }
  return text;
}

// Waits until `fd` is ready for `events` or `deadline` has passed: what poll reported (> 0), 0 at
// the deadline, -1 when poll failed.
int WaitFor(int fd, short events, Clock::time_point deadline) {
  if (fd < 0) return -1;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return 0;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
    if (n > 0) return p.revents != 0 ? p.revents : events;
    if (n < 0 && errno != EINTR) return -1;
  }
}

// The limits the server keeps for the session, unless a shorter one is already in force (set for
// the role or the database, or by the URI's options): a wait for a lock, and a statement, end with
// the server's error before the program would stop waiting (the lock first, so that its error says
// what held the statement up); a transaction whose program went away (its network with it) does
// not hold its locks for more than a minute or so.
constexpr const char* kSessionLimits =
    "SELECT set_config(s.name, v.ms::text, false) FROM pg_settings s JOIN (VALUES ('statement_timeout', $1::bigint),"
    " ('lock_timeout', $2::bigint), ('idle_in_transaction_session_timeout', $3::bigint)) AS v (name, ms)"
    " ON s.name = v.name WHERE s.setting::bigint = 0 OR s.setting::bigint > v.ms";

// What the server answers when it gave up on a statement: the statement time-out (or a cancel) and
// a lock it could not have in time.
constexpr const char* kQueryCanceled = "57014";
constexpr const char* kLockNotAvailable = "55P03";

class PostgresConnection final : public SqlConnection {
 public:
  PostgresConnection(const Libpq& pq, std::vector<std::pair<std::string, std::string>> parameters,
                     std::chrono::milliseconds answerTime)
      : pq_(pq),
        parameters_(std::move(parameters)),
        answerTime_(answerTime),
        statementTime_(answerTime * 4 / 5),
        lockTime_(answerTime * 3 / 5) {}
  ~PostgresConnection() override { Close(); }
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  SqlDialect dialect() const override { return SqlDialect::kPostgres; }

  bool Ready(std::string& error) override {
    if (conn_ != nullptr && pq_.status(conn_) == CONNECTION_OK) return true;
    return Connect(error);
  }

  bool Broken() const override { return conn_ == nullptr || pq_.status(conn_) == CONNECTION_BAD; }
  bool TimedOut() const override { return timedOut_; }

  bool Run(const std::string& sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows,
           std::string& error) override {
    return Exchange(sql, params, rows, error, Clock::now() + answerTime_);
  }

  // Connects (again), within the target's connect_timeout or else the answer time, and sets the
  // session's limits.
  bool Connect(std::string& error);

 private:
  void Close() {
    if (conn_ != nullptr) pq_.finish(conn_);
    conn_ = nullptr;
  }
  // The deadline of the connect that has started: the connect_timeout the URI gives, when it gives
  // one (the value passed along otherwise), or the answer time.
  Clock::time_point ConnectDeadline(const std::string& passed) const;
  bool Exchange(const std::string& sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows,
                std::string& error, Clock::time_point deadline);
  // The server did not answer by the deadline: the statement is cancelled, the connection closed.
  bool GiveUp(std::string& error);
  void SendCancel();

  const Libpq& pq_;
  // What the target names, decoded: libpq never reads the target itself, so a message of its own
  // can only quote a value (a host, a user), never a piece of a password it mistook for a host.
  const std::vector<std::pair<std::string, std::string>> parameters_;
  const std::chrono::milliseconds answerTime_;
  const std::chrono::milliseconds statementTime_;  // the server's own limits: on a statement,
  const std::chrono::milliseconds lockTime_;       // and on a wait for a lock
  PGconn* conn_ = nullptr;
  bool timedOut_ = false;
};

Clock::time_point PostgresConnection::ConnectDeadline(const std::string& passed) const {
  const auto start = Clock::now();
  PQconninfoOption* options = pq_.conninfo(conn_);
  long seconds = 0;
  for (PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o) {
    if (std::strcmp(o->keyword, "connect_timeout") == 0 && o->val != nullptr && passed != o->val) {
      seconds = std::strtol(o->val, nullptr, 10);
    }
  }
  if (options != nullptr) pq_.conninfoFree(options);
  return seconds > 0 ? start + std::chrono::seconds(seconds) : start + answerTime_;
}

bool PostgresConnection::Connect(std::string& error) {
  Close();
  timedOut_ = false;
  // What the URI does not say: libpq's own limit on each address it tries, TCP keep-alives that
  // find a server gone while the connection is idle, and a limit on how long data sent may stay
  // unacknowledged; the server sees who is connected. The target's parameters come last, so that
  // what it says wins.
  const auto seconds = [](std::chrono::milliseconds t, long least) {
    return std::to_string(std::max<long>(least, static_cast<long>((t.count() + 999) / 1000)));
  };
  const std::string connectTimeout = seconds(answerTime_, 2);
  const std::string idle = seconds(answerTime_, 1);
  const std::string interval = seconds(answerTime_ / 3, 1);
  const std::string userTimeout = std::to_string(answerTime_.count());
  std::vector<std::pair<std::string, std::string>> pairs = {
      {"connect_timeout", connectTimeout}, {"keepalives", "1"}, {"keepalives_idle", idle},
      {"keepalives_interval", interval}, {"keepalives_count", "3"}, {"tcp_user_timeout", userTimeout},
      {"application_name", "vantor"}, {"client_encoding", "UTF8"}};
  pairs.insert(pairs.end(), parameters_.begin(), parameters_.end());
  std::vector<const char*> keywords, values;
  for (const auto& [key, value] : pairs) {
    keywords.push_back(key.c_str());
    values.push_back(value.c_str());
  }
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  conn_ = pq_.connectStartParams(keywords.data(), values.data(), /*expand_dbname=*/0);
  if (conn_ == nullptr) {
    error = "out of memory";
    return false;
  }
  if (pq_.status(conn_) == CONNECTION_BAD) {
    error = OneLine(pq_.errorMessage(conn_));
    Close();
    return false;
  }
  const Clock::time_point deadline = ConnectDeadline(connectTimeout);
  const auto limit = std::chrono::round<std::chrono::milliseconds>(deadline - Clock::now());
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  while (state != PGRES_POLLING_OK) {
    if (state == PGRES_POLLING_FAILED) {
      error = OneLine(pq_.errorMessage(conn_));
      Close();
      return false;
    }
    // Each address tried has a socket of its own: asked anew each time.
    const int ready = WaitFor(pq_.socket(conn_), state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline);
    if (ready == 0) {
      Close();
      timedOut_ = true;
      error = "the database did not answer within " + SecondsText(limit) +
              " while connecting: check that the server runs and that the network reaches it";
      return false;
    }
    if (ready < 0) {
      error = std::string("cannot wait for the database: ") + std::strerror(errno);
      Close();
      return false;
    }
    state = pq_.connectPoll(conn_);
  }
  pq_.setNoticeProcessor(conn_, IgnoreNotice, nullptr);
  // Sending never waits for the server either: what does not fit is sent as the socket drains.
  if (pq_.setnonblocking(conn_, 1) != 0) {
    error = OneLine(pq_.errorMessage(conn_));
    Close();
    return false;
  }
  // Limits the server cannot keep (an old server, a pooler in between) leave the program's own.
  std::string refused;
  if (!Exchange(kSessionLimits,
                {static_cast<std::int64_t>(statementTime_.count()), static_cast<std::int64_t>(lockTime_.count()),
                 static_cast<std::int64_t>(answerTime_.count() * 6)},
                nullptr, refused, deadline) &&
      Broken()) {
    error = refused;
    Close();
    return false;
  }
  return true;
}

void PostgresConnection::SendCancel() {
  PGcancel* cancel = pq_.getCancel(conn_);
  if (cancel == nullptr) return;
  // PQcancel waits, without a limit, until the server has read the request and closed the
  // connection it opened for it: a stuck server would stall the station there. It runs on a thread
  // of its own that nothing waits for, and ends when the server reads the request or the network
  // gives up; the library it calls is never unloaded.
  try {
    std::thread([&pq = pq_, cancel] {
      char why[256];
      pq.cancel(cancel, why, sizeof why);
      pq.freeCancel(cancel);
    }).detach();
  } catch (const std::system_error&) {
    pq_.freeCancel(cancel);  // no thread to be had: the closed connection ends the statement too
  }
}

bool PostgresConnection::GiveUp(std::string& error) {
  // A server that answers again later finds the connection closed and rolls back what it had not
  // committed.
  SendCancel();
  Close();
  timedOut_ = true;
  error = "the database did not answer within " + SecondsText(answerTime_) +
          " (the server is stuck, or the network to it is down) and the connection was closed:"
          " check the server and the network to it";
  return false;
}

bool PostgresConnection::Exchange(const std::string& sql, const std::vector<SqlValue>& params,
                                  std::vector<SqlRow>* rows, std::string& error, Clock::time_point deadline) {
  if (conn_ == nullptr) {
    error = "the connection to the database was closed";
    return false;
  }
  timedOut_ = false;
  const Clock::time_point sent = Clock::now();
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
  const auto failed = [&] {
    error = OneLine(pq_.errorMessage(conn_));
    if (error.empty()) error = "the connection to the database failed";
    return false;
  };
  if (pq_.sendQueryParams(conn_, sql.c_str(), static_cast<int>(params.size()), types.data(), values.data(), nullptr,
                          nullptr, 0) == 0) {
    return failed();
  }
  // Out with the statement; what the server says meanwhile is read, so that it never waits for us.
  for (;;) {
    const int left = pq_.flush(conn_);
    if (left < 0) return failed();
    if (left == 0) break;
    const int ready = WaitFor(pq_.socket(conn_), POLLIN | POLLOUT, deadline);
    if (ready == 0) return GiveUp(error);
    if (ready < 0 || ((ready & POLLIN) != 0 && pq_.consumeInput(conn_) == 0)) return failed();
  }
  // Its result (one statement: one result), or the first error.
  PGresult* result = nullptr;
  const auto ok = [&](const PGresult* r) {
    const ExecStatusType status = pq_.resultStatus(r);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  };
  for (;;) {
    while (pq_.isBusy(conn_) != 0) {
      const int ready = WaitFor(pq_.socket(conn_), POLLIN, deadline);
      if (ready == 0 || ready < 0 || pq_.consumeInput(conn_) == 0) {
        pq_.clear(result);
        return ready == 0 ? GiveUp(error) : failed();
      }
    }
    PGresult* next = pq_.getResult(conn_);
    if (next == nullptr) break;
    if (result == nullptr || (ok(result) && !ok(next))) {
      pq_.clear(result);
      result = next;
    } else {
      pq_.clear(next);
    }
  }
  if (result == nullptr) return failed();
  if (!ok(result)) {
    error = OneLine(pq_.resultErrorMessage(result));
    if (error.empty()) error = OneLine(pq_.errorMessage(conn_));
    const char* state = pq_.resultErrorField(result, PG_DIAG_SQLSTATE);
    const bool lock = state != nullptr && std::strcmp(state, kLockNotAvailable) == 0;
    const bool canceled = state != nullptr && std::strcmp(state, kQueryCanceled) == 0;
    // The server's own limit ended the statement: the connection stays, the transaction is lost.
    if (lock || (canceled && Clock::now() - sent >= statementTime_)) {
      error = "the database did not answer within " + SecondsText(lock ? lockTime_ : statementTime_) + " (" + error +
              "): " +
              (lock ? "another program holds what the statement needs locked" : "the server is overloaded or stuck") +
              "; check the server";
    }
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
          row.emplace_back(
              std::string(pq_.getvalue(result, r, c), static_cast<std::size_t>(pq_.getlength(result, r, c))));
        }
      }
      rows->push_back(std::move(row));
    }
  }
  pq_.clear(result);
  return true;
}

}  // namespace

std::unique_ptr<SqlConnection> ConnectPostgres(const std::string& target, std::string& error,
                                               std::chrono::milliseconds answerTime) {
  RecordTarget parsed = ParseRecordTarget(target);
  if (parsed.kind != RecordTargetKind::kPostgres) {
    error = parsed.problem.empty() ? "not a PostgreSQL server" : parsed.problem;
    return nullptr;
  }
  const Libpq* pq = LoadLibpq(error);
  if (pq == nullptr) return nullptr;
  auto connection = std::make_unique<PostgresConnection>(*pq, std::move(parsed.parameters), answerTime);
  if (!connection->Connect(error)) return nullptr;
  return connection;
}

}  // namespace vantor::production
