#include "core/project/IniFile.h"

#include <algorithm>
#include <climits>

#include "core/images/FileIO.h"

namespace vantor {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Names compare in ASCII letter case only, so the outcome never depends on the process's locale
// (the hash tables below rely on that).
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::uint64_t NameHash(std::uint64_t seed, std::string_view name) {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ (seed * 0x9e3779b97f4a7c15ULL);
  for (const char c : name) {
    h ^= static_cast<unsigned char>(Lower(c));
    h *= 0x100000001b3ULL;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

constexpr std::uint64_t kSectionSeed = 0xffffffffffULL;  // apart from every record value
constexpr std::size_t kMinTable = 16;

}  // namespace

int ParseLeadingInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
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

void IniFile::Clear() {
  text_.clear();
  text_.shrink_to_fit();
  records_.clear();
  records_.shrink_to_fit();
  edits_.clear();
  newLine_ = "\n";
  BuildTables();
}

bool IniFile::Load(const std::string& path) {
  Clear();
  {
    std::vector<std::uint8_t> bytes;
    // One byte over the limit tells a file at the limit from a longer one (which is refused, not cut).
    if (ReadFileCapped(path, kMaxBytes + 1, bytes) != ReadStatus::kOk || bytes.size() > kMaxBytes) return false;
    text_.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  Index();
  return true;
}

bool IniFile::Parse(std::string_view text) {
  Clear();
  if (text.size() > kMaxBytes) return false;
  text_.assign(text);
  Index();
  return true;
}

void IniFile::Index() {
  const std::size_t firstLf = text_.find('\n');
  newLine_ = firstLf != npos && firstLf > 0 && text_[firstLf - 1] == '\r' ? "\r\n" : "\n";
  const std::size_t size = text_.size();
  std::size_t pos = 0;
  while (pos < size) {
    if (text_[pos] == '\n') {  // an empty line
      ++pos;
      continue;
    }
    const std::size_t lf = text_.find('\n', pos);
    const std::size_t end = lf == npos ? size : lf;
    if (ParseLine(std::string_view(text_).substr(pos, end - pos)).kind != Kind::kOther) {
      records_.push_back(static_cast<std::uint32_t>(pos));
    }
    pos = lf == npos ? size : lf + 1;
  }
  records_.shrink_to_fit();
  BuildTables();
}

std::string_view IniFile::LineText(std::size_t r) const {
  const std::uint32_t v = records_[r];
  if ((v & kEdited) != 0) return edits_[v & ~kEdited].text;
  const std::size_t lf = text_.find('\n', v);
  std::size_t end = lf == npos ? text_.size() : lf;
  if (lf != npos && end > v && text_[end - 1] == '\r') --end;
  return std::string_view(text_).substr(v, end - v);
}

std::uint32_t IniFile::RecordPos(std::size_t r) const {
  const std::uint32_t v = records_[r];
  return (v & kEdited) != 0 ? edits_[v & ~kEdited].pos : v;
}

std::size_t IniFile::LineEnd(std::size_t pos) const {
  const std::size_t lf = text_.find('\n', pos);
  return lf == npos ? text_.size() : lf + 1;
}

std::size_t IniFile::HeaderOf(std::size_t r) const {
  const auto it = std::upper_bound(headers_.begin(), headers_.end(), r);
  return it == headers_.begin() ? npos : *(it - 1);
}

std::uint64_t IniFile::SectionHash(std::string_view name) { return NameHash(kSectionSeed, name); }

std::uint64_t IniFile::KeyHash(std::size_t header, std::string_view name) const {
  // The header's record value, not its number: it stays the same when lines are added before it.
  return NameHash(records_[header], name);
}

namespace {

constexpr std::uint64_t kRecordBits = 0xffffffffULL;

// A slot holds the high half of the name's hash above the record number + 1; the home slot is
// taken from that half too, so the table grows without reading a line again.
std::uint64_t HashHalf(std::uint64_t hash) { return hash >> 32; }

// The record in `table` whose name hashes to `hash` and for which `same` holds, or npos.
template <class Same>
std::size_t Probe(const std::vector<std::uint64_t>& table, std::uint64_t hash, const Same& same) {
  const std::size_t mask = table.size() - 1;
  for (std::size_t i = HashHalf(hash) & mask; table[i] != 0; i = (i + 1) & mask) {
    if ((table[i] >> 32) == HashHalf(hash) && same((table[i] & kRecordBits) - 1)) {
      return (table[i] & kRecordBits) - 1;
    }
  }
  return std::string::npos;
}

void Place(std::vector<std::uint64_t>& table, std::uint64_t slot) {
  const std::size_t mask = table.size() - 1;
  std::size_t i = (slot >> 32) & mask;
  while (table[i] != 0) i = (i + 1) & mask;
  table[i] = slot;
}

}  // namespace

std::size_t IniFile::FindSection(std::string_view section) const {
  return Probe(sections_, SectionHash(section),
               [&](std::size_t r) { return SameName(ParseLine(LineText(r)).name, section); });
}

std::size_t IniFile::FindKey(std::size_t header, std::string_view key) const {
  return Probe(keys_, KeyHash(header, key), [&](std::size_t r) {
    return HeaderOf(r) == header && SameName(ParseLine(LineText(r)).name, key);
  });
}

void IniFile::AddToTable(Table& table, std::size_t& count, std::uint64_t hash, std::size_t record) {
  if ((count + 1) * 4 > table.size() * 3) {
    Table bigger(table.size() * 2, 0);
    for (const std::uint64_t slot : table) {
      if (slot != 0) Place(bigger, slot);
    }
    table.swap(bigger);
  }
  Place(table, (HashHalf(hash) << 32) | (record + 1));
  ++count;
}

void IniFile::BuildTables() {
  headers_.clear();
  sections_.assign(kMinTable, 0);
  keys_.assign(kMinTable, 0);
  sectionCount_ = 0;
  keyCount_ = 0;
  std::size_t header = npos;  // the section the lines belong to, when it is the first of its name
  for (std::size_t r = 0; r < records_.size(); ++r) {
    const Parsed p = ParseLine(LineText(r));
    if (p.kind == Kind::kSection) {
      headers_.push_back(static_cast<std::uint32_t>(r));
      header = npos;
      if (FindSection(p.name) == npos) {
        AddToTable(sections_, sectionCount_, SectionHash(p.name), r);
        header = r;
      }
    } else if (p.kind == Kind::kKey && header != npos && FindKey(header, p.name) == npos) {
      AddToTable(keys_, keyCount_, KeyHash(header, p.name), r);
    }
  }
  headers_.shrink_to_fit();
}

std::size_t IniFile::InsertRecord(std::size_t at, std::uint32_t pos, std::string text) {
  if (at < records_.size()) {
    // Record numbers from `at` on move up by one.
    for (Table* table : {&sections_, &keys_}) {
      for (std::uint64_t& slot : *table) {
        if ((slot & kRecordBits) > at) ++slot;
      }
    }
    for (std::uint32_t& h : headers_) {
      if (h >= at) ++h;
    }
  }
  records_.insert(records_.begin() + static_cast<std::ptrdiff_t>(at),
                  kEdited | static_cast<std::uint32_t>(edits_.size()));
  edits_.push_back(Edit{pos, true, std::move(text), newLine_});
  return at;
}

std::uint32_t IniFile::InsertionPoint(std::size_t header, std::size_t next) const {
  const std::uint32_t headerValue = records_[header];
  const std::size_t from = (headerValue & kEdited) != 0 ? RecordPos(header) : LineEnd(headerValue);
  const std::size_t to = next < records_.size() ? RecordPos(next) : text_.size();
  for (std::size_t i = to; i > from; --i) {
    const char c = text_[i - 1];
    if (c != '\n' && !IsBlank(c)) return static_cast<std::uint32_t>(LineEnd(i - 1));
  }
  return static_cast<std::uint32_t>(from);
}

std::optional<std::string> IniFile::Find(std::string_view section, std::string_view key) const {
  const std::size_t header = FindSection(section);
  if (header == npos) return std::nullopt;
  const std::size_t line = FindKey(header, key);
  if (line == npos) return std::nullopt;
  return std::string(ParseLine(LineText(line)).value);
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

std::string IniFile::Text() const {
  std::string out;
  out.reserve(text_.size());
  std::size_t cursor = 0;
  for (const std::uint32_t v : records_) {
    if ((v & kEdited) == 0) continue;
    const Edit& e = edits_[v & ~kEdited];
    out.append(text_, cursor, e.pos - cursor);
    if (e.added) {
      // A line added after a last line without a line end gives that line one.
      if (!out.empty() && out.back() != '\n') out += newLine_;
      cursor = e.pos;
    } else {
      cursor = LineEnd(e.pos);
    }
    out += e.text;
    out += e.end;
  }
  out.append(text_, cursor, npos);
  return out;
}

bool IniFile::Save(const std::string& path) const { return WriteFileAtomically(path, Text()); }

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  std::string keyLine = std::string(key) + "=" + std::string(value);
  // A name the written line does not read back as (blanks around it, "]" or "=" in it, a line
  // that reads as a section) changes the file's structure in ways the tables do not follow one
  // line at a time: they are built again.
  const auto readsBackAs = [&](std::size_t r, Kind kind, std::string_view name) {
    const Parsed p = ParseLine(LineText(r));
    return p.kind == kind && SameName(p.name, name);
  };
  std::size_t header = FindSection(section);
  if (header == npos) {
    // A new section goes to the end of the file.
    const auto end = static_cast<std::uint32_t>(text_.size());
    header = InsertRecord(records_.size(), end, "[" + std::string(section) + "]");
    const std::size_t line = InsertRecord(records_.size(), end, std::move(keyLine));
    if (readsBackAs(header, Kind::kSection, section) && readsBackAs(line, Kind::kKey, key)) {
      headers_.push_back(static_cast<std::uint32_t>(header));
      AddToTable(sections_, sectionCount_, SectionHash(section), header);
      AddToTable(keys_, keyCount_, KeyHash(header, key), line);
    } else {
      BuildTables();
    }
    return;
  }
  const std::size_t existing = FindKey(header, key);
  if (existing != npos) {
    // Keep the key as it is spelled in the file.
    std::string line = std::string(ParseLine(LineText(existing)).name) + "=" + std::string(value);
    const std::uint32_t v = records_[existing];
    if ((v & kEdited) != 0) {
      edits_[v & ~kEdited].text = std::move(line);
    } else {
      const std::size_t lf = text_.find('\n', v);
      const char* end = lf == npos ? "" : (lf > v && text_[lf - 1] == '\r' ? "\r\n" : "\n");
      records_[existing] = kEdited | static_cast<std::uint32_t>(edits_.size());
      edits_.push_back(Edit{v, false, std::move(line), end});
    }
    return;
  }
  // A new key goes after the section's last non-blank line, which is before the next section.
  const auto next = std::upper_bound(headers_.begin(), headers_.end(), header);
  const std::size_t at = next == headers_.end() ? records_.size() : *next;
  const std::size_t line = InsertRecord(at, InsertionPoint(header, at), std::move(keyLine));
  if (readsBackAs(line, Kind::kKey, key)) {
    AddToTable(keys_, keyCount_, KeyHash(header, key), line);
  } else {
    BuildTables();
  }
}

void IniFile::WriteInt(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

}  // namespace vantor
