#include "production/RecordTarget.h"

#include <algorithm>
#include <iterator>
#include <cctype>
#include <string_view>

namespace vantor {

namespace {

constexpr std::string_view kHidden = "***";

// The connection keywords libpq knows (a KEY=VALUE string that starts with one of them names a
// server; any other word in it is refused).
constexpr std::string_view kKeywords[] = {
    "host", "hostaddr", "port", "dbname", "user", "password", "passfile", "require_auth", "channel_binding",
    "connect_timeout", "client_encoding", "options", "application_name", "fallback_application_name", "keepalives",
    "keepalives_idle", "keepalives_interval", "keepalives_count", "tcp_user_timeout", "replication", "gssencmode",
    "sslmode", "requiressl", "sslcompression", "sslcert", "sslkey", "sslpassword", "sslcertmode", "sslrootcert",
    "sslcrl", "sslcrldir", "sslsni", "requirepeer", "ssl_min_protocol_version", "ssl_max_protocol_version",
    "krbsrvname", "gsslib", "gssdelegation", "service", "target_session_attrs", "load_balance_hosts", "sslnegotiation",
    "scram_client_key", "scram_server_key"};

bool IsKeyword(std::string_view word) {
  return std::find(std::begin(kKeywords), std::end(kKeywords), word) != std::end(kKeywords);
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX escapes decoded; nullopt for a '%' without two hexadecimal digits, or an escaped NUL.
std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

RecordTarget Refused(const std::string& text, std::string problem) {
  RecordTarget t;
  t.kind = RecordTargetKind::kRefused;
  t.shown = text;
  t.problem = std::move(problem);
  return t;
}

// Hides [begin, end) of the target, keeping what stands there among the secrets.
void Hide(RecordTarget& t, const std::string& text, std::size_t begin, std::size_t end) {
  const std::string written = text.substr(begin, end - begin);
  if (!written.empty()) t.secrets.push_back(written);
  // `shown` is rebuilt from the end backwards by the callers, so earlier offsets stay right.
  t.shown.replace(begin, end - begin, kHidden);
}

// Ends a parse: hides the spans that may hold a secret (`hidden`, in the order of the text), keeps
// the password among the secrets, and refuses the target when the parse met a problem, without
// the parameters it had gathered.
RecordTarget Finished(RecordTarget t, const std::string& text,
                      const std::vector<std::pair<std::size_t, std::size_t>>& hidden, const std::string& problem) {
  for (auto it = hidden.rbegin(); it != hidden.rend(); ++it) Hide(t, text, it->first, it->second);
  if (t.password && !t.password->empty()) t.secrets.push_back(*t.password);
  if (!problem.empty()) {
    t.kind = RecordTargetKind::kRefused;
    t.problem = problem;
    t.parameters.clear();
  }
  return t;
}

// ---- postgresql://... -------------------------------------------------------------------------

RecordTarget ParseUri(const std::string& text, std::size_t start) {
  RecordTarget t;
  t.kind = RecordTargetKind::kPostgres;
  t.shown = text;
  const std::size_t queryAt = std::min(text.find('?', start), text.size());
  const std::size_t at = text.rfind('@', queryAt == 0 ? 0 : queryAt - 1);
  const bool hasUser = at != std::string::npos && at >= start;
  const std::size_t hostStart = hasUser ? at + 1 : start;
  std::vector<std::pair<std::size_t, std::size_t>> hidden;  // spans of the text, in order
  std::string problem;
  const auto fail = [&](const std::string& why) {
    if (problem.empty()) problem = why;
  };

  std::string user;
  if (hasUser) {
    const std::size_t colon = text.find(':', start);
    const std::size_t userEnd = colon != std::string::npos && colon < at ? colon : at;
    if (colon != std::string::npos && colon < at) {
      hidden.emplace_back(colon + 1, at);
      if (auto password = PercentDecoded(std::string_view(text).substr(colon + 1, at - colon - 1))) {
        t.password = *password;
      } else {
        fail("the password has a '%' that is not followed by two hexadecimal digits (write '%' as %25)");
      }
    }
    if (auto decoded = PercentDecoded(std::string_view(text).substr(start, userEnd - start))) {
      user = *decoded;
    } else {
      fail("the user name has a '%' that is not followed by two hexadecimal digits");
    }
  }

  // HOST[:PORT],... then /DBNAME.
  const std::size_t slash = std::min(text.find('/', hostStart), queryAt);
  std::string hosts, ports;
  bool anyPort = false;
  std::size_t p = hostStart;
  while (p < slash) {
    std::size_t end = text.find(',', p);
    if (end == std::string::npos || end > slash) end = slash;
    std::string_view spec = std::string_view(text).substr(p, end - p);
    std::string host;
    std::string_view port;
    if (!spec.empty() && spec.front() == '[') {
      const std::size_t close = spec.find(']');
      if (close == std::string_view::npos) {
        fail("an IPv6 address in '[' has no ']'");
        break;
      }
      host = std::string(spec.substr(1, close - 1));
      const std::string_view after = spec.substr(close + 1);
      if (!after.empty() && after.front() != ':') fail("an IPv6 address in brackets is followed by more than a port");
      if (!after.empty()) port = after.substr(1);
    } else {
      const std::size_t colon = spec.find(':');
      if (auto decoded = PercentDecoded(spec.substr(0, colon))) {
        host = *decoded;
      } else {
        fail("a host name has a '%' that is not followed by two hexadecimal digits");
      }
      if (colon != std::string_view::npos) port = spec.substr(colon + 1);
      if (host.find_first_of("[]") != std::string::npos) fail("a host name has a '[' or ']' outside an IPv6 address");
    }
    if (!std::all_of(port.begin(), port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
        port.size() > 5 || (!port.empty() && std::stol(std::string(port)) > 65535)) {
      fail("a port is not a number from 1 to 65535");
    }
    if (p != hostStart) {
      hosts += ',';
      ports += ',';
    }
    hosts += host;
    ports += port;
    anyPort = anyPort || !port.empty();
    p = end + 1;
    if (end == slash) break;
    if (p == slash) fail("the list of hosts ends with ','");
  }
  std::optional<std::string> dbname;
  if (slash < queryAt) {
    if (auto decoded = PercentDecoded(std::string_view(text).substr(slash + 1, queryAt - slash - 1))) {
      if (!decoded->empty()) dbname = *decoded;
    } else {
      fail("the database name has a '%' that is not followed by two hexadecimal digits");
    }
  }
  if (!hosts.empty() && hosts.find_first_not_of(',') != std::string::npos) t.parameters.emplace_back("host", hosts);
  if (anyPort) t.parameters.emplace_back("port", ports);
  if (dbname) t.parameters.emplace_back("dbname", *dbname);
  if (!user.empty()) t.parameters.emplace_back("user", user);
  if (t.password) t.parameters.emplace_back("password", *t.password);

  // ?KEY=VALUE&...
  for (std::size_t q = queryAt + 1; q <= text.size() && queryAt < text.size();) {
    std::size_t end = text.find('&', q);
    if (end == std::string::npos) end = text.size();
    const std::string_view pair = std::string_view(text).substr(q, end - q);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos || equals == 0) {
      // Could be a piece of a password holding '&': hidden, and not named.
      hidden.emplace_back(q, end);
      fail("the query has a part that is not KEY=VALUE");
    } else {
      const auto key = PercentDecoded(pair.substr(0, equals));
      const bool secret = key == "password" || key == "sslpassword";
      if (secret) hidden.emplace_back(q + equals + 1, end);
      const auto value = PercentDecoded(pair.substr(equals + 1));
      if (!key || !value) {
        fail("the query has a '%' that is not followed by two hexadecimal digits");
      } else if (*key == "ssl") {
        // The URL's short way of asking for an encrypted connection.
        if (*value == "true") {
          t.parameters.emplace_back("sslmode", "require");
        } else {
          fail("the query's ssl takes only true");
        }
      } else if (!IsKeyword(*key)) {
        fail("the query names a connection parameter libpq does not know: '" + *key + "'");
      } else {
        if (*key == "password") t.password = *value;
        t.parameters.emplace_back(*key, *value);
      }
    }
    q = end + 1;
  }

  return Finished(std::move(t), text, hidden, problem);
}

// ---- KEY=VALUE words --------------------------------------------------------------------------

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The first word of `text` when it is a connection keyword followed by '='.
bool LooksLikeKeywords(const std::string& text) {
  std::size_t p = 0;
  while (p < text.size() && IsSpace(text[p])) ++p;
  std::size_t end = p;
  while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
  std::size_t equals = end;
  while (equals < text.size() && IsSpace(text[equals])) ++equals;
  return end > p && equals < text.size() && text[equals] == '=' &&
         IsKeyword(std::string_view(text).substr(p, end - p));
}

RecordTarget ParseKeywords(const std::string& text) {
  RecordTarget t;
  t.kind = RecordTargetKind::kPostgres;
  t.shown = text;
  std::vector<std::pair<std::size_t, std::size_t>> hidden;
  std::string problem;
  std::size_t p = 0;
  const auto skipSpace = [&] {
    while (p < text.size() && IsSpace(text[p])) ++p;
  };
  skipSpace();
  while (p < text.size()) {
    const std::size_t keyStart = p;
    while (p < text.size() && !IsSpace(text[p]) && text[p] != '=') ++p;
    const std::string key = text.substr(keyStart, p - keyStart);
    skipSpace();
    if (p >= text.size() || text[p] != '=') {
      // The word may be the tail of a password with a space in it: hide the rest, name nothing.
      hidden.emplace_back(keyStart, text.size());
      problem = "a word is not KEY=VALUE (a value with spaces is written in single quotes)";
      break;
    }
    ++p;
    skipSpace();
    const std::size_t valueStart = p;
    std::string value;
    bool closed = true;
    if (p < text.size() && text[p] == '\'') {
      closed = false;
      for (++p; p < text.size(); ++p) {
        if (text[p] == '\\' && p + 1 < text.size()) {
          value += text[++p];
        } else if (text[p] == '\'') {
          closed = true;
          ++p;
          break;
        } else {
          value += text[p];
        }
      }
    } else {
      for (; p < text.size() && !IsSpace(text[p]); ++p) {
        if (text[p] == '\\' && p + 1 < text.size()) ++p;
        value += text[p];
      }
    }
    const bool secret = key == "password" || key == "sslpassword";
    if (secret || !closed) hidden.emplace_back(valueStart, closed ? p : text.size());
    if (!closed) {
      problem = "a quoted value has no closing quote";
      break;
    }
    if (!IsKeyword(key)) {
      // Not named: after a badly quoted password it could be a piece of it.
      problem = "a word names a connection parameter libpq does not know";
    } else {
      if (key == "password") t.password = value;
      t.parameters.emplace_back(key, value);
    }
    skipSpace();
  }
  return Finished(std::move(t), text, hidden, problem);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

RecordTarget ParseRecordTarget(const std::string& text) {
  if (text.empty()) return Refused(text, "no record file or database named");
  if (StartsWith(text, "sqlite:")) {
    RecordTarget t;
    t.kind = RecordTargetKind::kSqlite;
    t.shown = text;
    t.path = text.substr(7);
    if (t.path.empty()) return Refused(text, "no file named after \"sqlite:\"");
    return t;
  }
  for (std::string_view scheme : {"postgresql://", "postgres://"}) {
    if (StartsWith(text, scheme)) return ParseUri(text, scheme.size());
  }
  if (LooksLikeKeywords(text)) return ParseKeywords(text);

  // Not a database: a file name, unless it is plainly meant as something else.
  const std::string lower = Lower(text);
  const std::size_t colon = lower.find(':');
  const std::string scheme = colon == std::string::npos ? std::string() : lower.substr(0, colon);
  const bool schemeLike = !scheme.empty() && std::isalpha(static_cast<unsigned char>(scheme[0])) &&
                          std::all_of(scheme.begin(), scheme.end(), [](char c) {
                            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
                          });
  if (schemeLike && (lower.compare(colon, 3, "://") == 0 || scheme == "postgresql" || scheme == "postgres" ||
                     scheme == "sqlite3" || scheme == "pgsql")) {
    // Another kind of URL, or a PostgreSQL one without its "//": shown up to the scheme only, as
    // its password cannot be told from the rest.
    RecordTarget t = Refused(scheme + ":...", "not a database Vantor can use (sqlite:FILE, postgresql://... or "
                                              "host=... dbname=...), nor a record file name");
    t.secrets.push_back(text.substr(colon + 1));
    return t;
  }
  if (lower.find("password") != std::string::npos && lower.find('=') != std::string::npos) {
    RecordTarget t = Refused("...", "it holds \"password=\": a record file is not named after a password, and a "
                                    "database is named sqlite:FILE, postgresql://... or host=... dbname=...");
    t.secrets.push_back(text);
    return t;
  }
  RecordTarget t;
  t.kind = RecordTargetKind::kFile;
  t.shown = text;
  t.path = text;
  return t;
}

std::string HideSecrets(const std::string& message, const RecordTarget& target) {
  std::vector<std::string> secrets = target.secrets;
  // The longest first: a secret that holds another is hidden whole.
  std::sort(secrets.begin(), secrets.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  std::string text = message;
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (std::size_t p = text.find(secret); p != std::string::npos; p = text.find(secret, p + kHidden.size())) {
      text.replace(p, secret.size(), kHidden);
    }
  }
  return text;
}

}  // namespace vantor
