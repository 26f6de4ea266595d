#include "production/RecordStore.h"

#include <cctype>
#include <utility>

#include "core/images/FileIO.h"
#include "production/DatabaseStore.h"
#include "production/RecordFile.h"

namespace vantor {

namespace {

bool IsPostgres(const std::string& target) {
  return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

// Where the password of a PostgreSQL URI stands: [begin, end) of user:PASSWORD@, then of every
// password=VALUE in the query part.
std::vector<std::pair<std::size_t, std::size_t>> PasswordSpans(const std::string& uri) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  if (!IsPostgres(uri)) return spans;
  const std::size_t start = uri.find("://") + 3;
  // The user part ends at the last '@' before the path: a password with an '@' written as it is
  // is still hidden whole.
  const std::size_t path = uri.find('/', start);
  const std::size_t at = uri.rfind('@', path == std::string::npos ? std::string::npos : path);
  if (at != std::string::npos && at >= start) {
    const std::size_t colon = uri.find(':', start);
    if (colon != std::string::npos && colon < at) spans.emplace_back(colon + 1, at);
  }
  const std::size_t query = uri.find('?', at == std::string::npos || at < start ? start : at);
  if (query == std::string::npos) return spans;
  std::size_t p = query + 1;
  while (p <= uri.size()) {
    std::size_t end = uri.find('&', p);
    if (end == std::string::npos) end = uri.size();
    const std::size_t equals = uri.find('=', p);
    if (equals != std::string::npos && equals < end && uri.compare(p, equals - p, "password") == 0) {
      spans.emplace_back(equals + 1, end);
    }
    p = end + 1;
  }
  return spans;
}

std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  if (what.empty()) return;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + with.size())) {
    text.replace(p, what.size(), with);
  }
}

}  // namespace

bool RecordStore::Query(const RecordFilter&, std::vector<ChipRecord>& rows, std::string& error) {
  rows.clear();
  error = "records need a database";
  return false;
}

bool RecordStore::Summary(const RecordFilter&, std::vector<SummaryRow>& rows, std::string& error) {
  rows.clear();
  error = "records need a database";
  return false;
}

bool IsDatabaseTarget(const std::string& target) { return target.rfind("sqlite:", 0) == 0 || IsPostgres(target); }

std::string HidePassword(const std::string& target) {
  std::string shown = target;
  const auto spans = PasswordSpans(target);
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) shown.replace(it->first, it->second - it->first, "***");
  return shown;
}

namespace production {

std::string WithoutPassword(const std::string& message, const std::string& target) {
  std::string text = message;
  for (const auto& [begin, end] : PasswordSpans(target)) {
    const std::string written = target.substr(begin, end - begin);
    ReplaceAll(text, written, "***");
    ReplaceAll(text, PercentDecoded(written), "***");
  }
  return text;
}

}  // namespace production

std::unique_ptr<RecordStore> OpenRecordStore(const std::string& target, std::string& error) {
  if (target.empty()) {
    error = "no record file or database named";
    return nullptr;
  }
  if (IsDatabaseTarget(target)) return production::OpenDatabaseStore(target, production::SchemaSteps(), error);
  // A file that cannot be written is refused now, before any chip is touched, not after the first.
  if (std::string problem = CheckWritable(target); !problem.empty()) {
    error = std::move(problem);
    return nullptr;
  }
  return std::make_unique<RecordFile>(target);
}

}  // namespace vantor
