#include "core/project/IniFile.h"

#include <cctype>
#include <climits>

#include "core/images/FileIO.h"

namespace vantor {

namespace {

constexpr std::size_t npos = std::string::npos;
constexpr std::size_t kMaxIniBytes = 64u * 1024u * 1024u;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

const std::string kLf = "\n";

}  // namespace

int ParseLeadingInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (text[i] - '0');
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

IniFile::Parsed IniFile::ParseLine(std::string_view text) {
  Parsed p;
  // A byte-order mark at the start of the file is not part of the first line's text.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const std::string_view t = Trim(text);
  if (t.empty() || t.front() == ';') return p;
  if (t.front() == '[') {
    const std::size_t close = t.find(']');
    p.kind = Kind::kSection;
    p.name = Trim(t.substr(1, close == npos ? npos : close - 1));
    return p;
  }
  const std::size_t eq = t.find('=');
  if (eq == npos) return p;
  p.kind = Kind::kKey;
  p.name = Trim(t.substr(0, eq));
  std::string_view v = Trim(t.substr(eq + 1));
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  p.value = v;
  return p;
}

bool IniFile::Load(const std::string& path) {
  lines_.clear();
  std::vector<std::uint8_t> bytes;
  if (ReadFileCapped(path, kMaxIniBytes, bytes) != ReadStatus::kOk) return false;
  Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return true;
}

void IniFile::Parse(std::string_view text) {
  lines_.clear();
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    if (lf == npos) {
      lines_.push_back({std::string(text), ""});
      break;
    }
    const bool crlf = lf > 0 && text[lf - 1] == '\r';
    lines_.push_back({std::string(text.substr(0, crlf ? lf - 1 : lf)), crlf ? "\r\n" : "\n"});
    text.remove_prefix(lf + 1);
  }
}

std::string IniFile::Text() const {
  std::string out;
  for (const Line& line : lines_) {
    out += line.text;
    out += line.end;
  }
  return out;
}

bool IniFile::Save(const std::string& path) const { return WriteFileAtomically(path, Text()); }

std::size_t IniFile::FindSection(std::string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Parsed p = ParseLine(lines_[i].text);
    if (p.kind == Kind::kSection && SameName(p.name, section)) return i;
  }
  return npos;
}

std::size_t IniFile::FindKey(std::size_t header, std::string_view key) const {
  for (std::size_t i = header + 1; i < lines_.size(); ++i) {
    const Parsed p = ParseLine(lines_[i].text);
    if (p.kind == Kind::kSection) break;
    if (p.kind == Kind::kKey && SameName(p.name, key)) return i;
  }
  return npos;
}

std::optional<std::string> IniFile::Find(std::string_view section, std::string_view key) const {
  const std::size_t header = FindSection(section);
  if (header == npos) return std::nullopt;
  const std::size_t line = FindKey(header, key);
  if (line == npos) return std::nullopt;
  return std::string(ParseLine(lines_[line].text).value);
}

std::string IniFile::GetString(std::string_view section, std::string_view key, std::string_view defaultValue,
                               std::size_t maxChars) const {
  std::string value = Find(section, key).value_or(std::string(defaultValue));
  if (value.size() > maxChars) value.resize(maxChars);
  return value;
}

int IniFile::GetInt(std::string_view section, std::string_view key, int defaultValue) const {
  const auto value = Find(section, key);
  if (!value || value->empty()) return defaultValue;
  return ParseLeadingInt(*value);
}

const std::string& IniFile::NewLineEnd() const {
  for (const Line& line : lines_) {
    if (!line.end.empty()) return line.end;
  }
  return kLf;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  const std::string end = NewLineEnd();
  std::size_t header = FindSection(section);
  if (header == npos) {
    // A new section goes to the end of the file.
    if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = end;
    lines_.push_back({"[" + std::string(section) + "]", end});
    lines_.push_back({std::string(key) + "=" + std::string(value), end});
    return;
  }
  const std::size_t existing = FindKey(header, key);
  if (existing != npos) {
    // Keep the key as it is spelled in the file.
    const std::string name(ParseLine(lines_[existing].text).name);
    lines_[existing].text = name + "=" + std::string(value);
    return;
  }
  // A new key goes after the section's last non-blank line.
  std::size_t last = header;
  for (std::size_t i = header + 1; i < lines_.size(); ++i) {
    const Parsed p = ParseLine(lines_[i].text);
    if (p.kind == Kind::kSection) break;
    if (!Trim(lines_[i].text).empty()) last = i;
  }
  if (lines_[last].end.empty()) lines_[last].end = end;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(last + 1),
                Line{std::string(key) + "=" + std::string(value), end});
}

void IniFile::WriteInt(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

}  // namespace vantor
