#include "core/project/IniFile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <utility>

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

constexpr std::size_t npos = std::string::npos;

// A key's hash starts from the line of its section, a section's from a seed apart from every line.
constexpr std::uint64_t kSectionSeed = 0xffffffffffULL;
std::uint64_t SectionHash(std::string_view name) { return NameHash(kSectionSeed, name); }
std::uint64_t KeyHash(std::uint32_t section, std::string_view name) { return NameHash(section, name); }

// A slot holds the line + 1 in its low bits and the low bits of the name's hash above them; the
// probe starts at the high half of the hash scaled to the table's size.
constexpr std::uint32_t kLineBits = 27;
constexpr std::uint32_t kLineMask = (1u << kLineBits) - 1;
std::uint32_t Tag(std::uint64_t hash) { return static_cast<std::uint32_t>(hash & 31u) << kLineBits; }
std::size_t Home(std::uint64_t hash, std::size_t slots) { return static_cast<std::size_t>(((hash >> 32) * slots) >> 32); }

// A table made for `names` names is at most four fifths full; written names may fill it to nine
// tenths before it is made again.
std::size_t SlotsFor(std::size_t names) { return std::max<std::size_t>(16, names + names / 4 + 1); }

// The bytes of `text` that are '[' or '=': at least as many as the section and key lines. Eight
// bytes at a time: a byte equal to c is a zero byte in word ^ (c in every byte), and a zero byte
// is one whose low seven bits plus 0x7f do not carry into its high bit and whose high bit is clear.
std::size_t CountNameMarks(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
  const auto zeroBytes = [](std::uint64_t x) { return ~(((x & kLow7) + kLow7) | x | kLow7); };
  std::size_t count = 0;
  std::size_t i = 0;
  for (; text.size() - i >= 8; i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, 8);
    const std::uint64_t marks = zeroBytes(word ^ ('[' * kOnes)) | zeroBytes(word ^ ('=' * kOnes));
    count += static_cast<std::size_t>(((marks >> 7) * kOnes) >> 56);  // the high bits added up
  }
  for (; i < text.size(); ++i) count += static_cast<std::size_t>(text[i] == '[' || text[i] == '=');
  return count;
}

constexpr std::size_t kCountEvery = 512;  // offsets of the text per count of section lines
constexpr std::size_t kWordsPerCount = kCountEvery / 64;

}  // namespace

static_assert(IniFile::kMaxBytes <= (std::size_t{1} << 26), "every text offset is a line number below kAdded");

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

IniFile::Parsed IniFile::ParseLine(std::string_view text, std::size_t pos) {
  Parsed p;
  const char* const begin = text.data();
  const char* const stop = begin + text.size();
  const char* c = begin + pos;
  // A byte-order mark at the start of the file is not part of the first line's text.
  if (stop - c >= 3 && c[0] == '\xEF' && c[1] == '\xBB' && c[2] == '\xBF') c += 3;
  while (c != stop && IsBlank(*c)) ++c;
  // The first character tells the kind; a section's name ends at ']', a key's at '='.
  const char* first = c;
  if (c != stop && *c == '[') {
    p.kind = Kind::kSection;
    do {
      ++c;
    } while (c != stop && *c != ']' && *c != '\n');
    p.name = Trim(std::string_view(first + 1, c));
  } else if (c != stop && *c != ';') {
    while (c != stop && *c != '=' && *c != '\n') ++c;
    if (c != stop && *c == '=') {
      p.kind = Kind::kKey;
      const char* last = c;  // the name has no blanks in front
      while (last != first && IsBlank(last[-1])) --last;
      p.name = std::string_view(first, last);
      first = ++c;
      while (c != stop && IsBlank(*c)) ++c;
    }
  }
  const void* const lf = c != stop ? std::memchr(c, '\n', static_cast<std::size_t>(stop - c)) : nullptr;
  const char* const end = lf != nullptr ? static_cast<const char*>(lf) : stop;
  p.end = static_cast<std::size_t>(end - begin);
  if (p.kind == Kind::kKey) {
    const char* last = end;
    while (last != c && IsBlank(last[-1])) --last;
    std::string_view v(c, last);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
      v = v.substr(1, v.size() - 2);
    }
    p.value = v;
  }
  return p;
}

IniFile::Parsed IniFile::ParseAt(std::uint32_t line) const {
  return line >= kAdded ? ParseLine(edits_[line - kAdded].text, 0) : ParseLine(text_, line);
}

template <class Visit>
std::size_t IniFile::ForEachLine(const Visit& visit) const {
  const std::size_t size = text_.size();
  const char* const text = text_.data();
  Parsed p;                   // the last line parsed
  std::size_t last = 0;       // where it starts
  std::size_t length = npos;  // its length without the line end; npos before the first line
  std::size_t pos = 0;
  while (pos < size) {
    // Runs of empty lines eight at a time.
    std::uint64_t eight = 0;
    while (size - pos >= 8 && (std::memcpy(&eight, text + pos, 8), eight == 0x0a0a0a0a0a0a0a0aULL)) pos += 8;
    if (pos == size) break;
    if (text[pos] == '\n') {
      ++pos;
      continue;
    }
    // A line that repeats the one before it byte for byte (blank lines, a separator, a section or
    // key written over and over) reads as that line did: it is not parsed again.
    const bool repeat = length != npos && size - pos >= length && (pos + length == size || text[pos + length] == '\n') &&
                        text[pos] == text[last] && std::memcmp(text + pos, text + last, length) == 0;
    if (repeat) {
      p.end = pos + length;
    } else {
      p = ParseLine(text_, pos);
      last = pos;
      length = p.end - pos;
    }
    if (!visit(static_cast<std::uint32_t>(pos), p, repeat)) return pos;
    pos = p.end + 1;
  }
  return size;
}

void IniFile::Clear() { *this = IniFile(); }

bool IniFile::Load(const std::string& path) {
  Clear();
  FileReader file;
  // A file over the limit is refused, not cut; the text is read straight into place.
  if (file.Open(path) != ReadStatus::kOk || file.ReadAll(kMaxBytes, text_) != ReadStatus::kOk) {
    Clear();
    return false;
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

void IniFile::Index(std::size_t room) {
  const std::size_t firstLf = text_.find('\n');
  newLine_ = firstLf != npos && firstLf > 0 && text_[firstLf - 1] == '\r' ? "\r\n" : "\n";
  const std::size_t size = text_.size();
  sectionStarts_.assign(size / 64 + 1, 0);
  // The table is made for one name in 64 bytes of text. A text with more names is read again, once
  // its section and key lines (the most names it can have) are counted, into a table made for
  // as many names as the part read so far promises, twice as many at least.
  std::size_t planned = std::max(room, size / 64 + 16);
  std::size_t lines = npos;
  for (std::size_t reached = 0; (reached = BuildTable(planned)) < size;) {
    if (lines == npos) lines = CountNameMarks(text_);
    const double expected = static_cast<double>(names_) * 1.125 * static_cast<double>(size) /
                            static_cast<double>(std::max<std::size_t>(reached, 1));
    planned = std::min(lines, std::max(2 * planned, static_cast<std::size_t>(expected)));
  }
  sectionCounts_.assign(sectionStarts_.size() / kWordsPerCount + 1, 0);
  std::uint32_t count = 0;
  for (std::size_t w = 0; w < sectionStarts_.size(); ++w) {
    if (w % kWordsPerCount == 0) sectionCounts_[w / kWordsPerCount] = count;
    count += static_cast<std::uint32_t>(std::popcount(sectionStarts_[w]));
  }
}

std::size_t IniFile::BuildTable(std::size_t planned) {
  std::vector<std::uint32_t>().swap(slots_);  // the old table goes before the new one is made
  slots_.reserve(SlotsFor(planned));
  AdviseHugePages(slots_.data(), slots_.capacity() * sizeof(std::uint32_t));
  slots_.assign(SlotsFor(planned), 0);
  names_ = 0;
  // Lines are parsed some way ahead of their entry into the table, and the slots where their
  // probes start are fetched meanwhile: in a large table, waiting for memory would otherwise take
  // most of the time.
  struct Named {
    std::uint64_t hash;
    std::string_view name;
    std::uint32_t line;
    std::uint32_t end;      // of the line
    std::uint32_t section;  // for a key line: the section line before it; kNone for a section line
  };
  // A line that repeats an earlier one byte for byte repeats its kind and name.
  const std::string_view text = text_;
  const auto sameLine = [&](std::uint32_t other, const Named& n) {
    const std::size_t length = n.end - n.line;
    return text.compare(other, length, text.substr(n.line, length)) == 0 &&
           (other + length == text.size() || text[other + length] == '\n');
  };
  std::array<Named, 16> ahead;
  std::size_t waiting = 0;
  std::uint32_t lastSection = kNone;  // the last section line read
  std::uint32_t section = kNone;      // that line, once entered as the first section of its name
  std::size_t stopped = npos;
  const auto enter = [&] {
    for (std::size_t i = 0; i < waiting; ++i) {
      const Named& n = ahead[i];
      if (n.section == kNone) {
        section = kNone;
        const std::size_t slot = Probe(n.hash, [&](std::uint32_t other) {
          if (sameLine(other, n)) return true;
          const Parsed q = ParseLine(text, other);
          return q.kind == Kind::kSection && SameName(q.name, n.name);
        });
        if (LineAt(slot) != kNone) continue;
        if (names_ == planned) {
          stopped = n.line;
          return false;
        }
        Fill(slot, n.hash, n.line);
        section = n.line;
      } else if (n.section == section) {
        // While the text is entered in order, a key line after the section's line is in that section.
        const std::size_t slot = Probe(n.hash, [&](std::uint32_t other) {
          if (other < section) return false;
          if (sameLine(other, n)) return true;
          const Parsed q = ParseLine(text, other);
          return q.kind == Kind::kKey && SameName(q.name, n.name);
        });
        if (LineAt(slot) != kNone) continue;
        if (names_ == planned) {
          stopped = n.line;
          return false;
        }
        Fill(slot, n.hash, n.line);
      }
    }
    waiting = 0;
    return true;
  };
  // A line that repeats the one before it names nothing new: the keys after a repeated section
  // line are in a section that is not the first of its name, and are left out as such.
  const std::size_t reached = ForEachLine([&](std::uint32_t line, const Parsed& p, bool repeat) {
    if (p.kind == Kind::kSection) {
      sectionStarts_[line / 64] |= std::uint64_t{1} << (line % 64);
      lastSection = line;
      if (repeat) return true;
      ahead[waiting++] = Named{SectionHash(p.name), p.name, line, static_cast<std::uint32_t>(p.end), kNone};
    } else if (p.kind == Kind::kKey && lastSection != kNone && !repeat) {
      ahead[waiting++] = Named{KeyHash(lastSection, p.name), p.name, line, static_cast<std::uint32_t>(p.end), lastSection};
    } else {
      return true;
    }
    __builtin_prefetch(&slots_[Home(ahead[waiting - 1].hash, slots_.size())]);
    return waiting < ahead.size() || enter();
  });
  if (stopped == npos) enter();
  return stopped != npos ? stopped : reached;
}

void IniFile::Rebuild(std::size_t room) {
  text_ = Text();
  edits_.clear();
  order_.clear();
  addedSections_ = 0;
  Index(room);
}

std::size_t IniFile::LineEnd(std::size_t pos) const {
  const std::size_t lf = text_.find('\n', pos);
  return lf == npos ? text_.size() : lf + 1;
}

std::size_t IniFile::SectionLinesBefore(std::size_t pos) const {
  const std::size_t word = pos / 64;
  std::size_t count = sectionCounts_[word / kWordsPerCount];
  for (std::size_t w = word / kWordsPerCount * kWordsPerCount; w < word; ++w) {
    count += static_cast<std::size_t>(std::popcount(sectionStarts_[w]));
  }
  const std::uint64_t below = (std::uint64_t{1} << (pos % 64)) - 1;
  return count + static_cast<std::size_t>(std::popcount(sectionStarts_[word] & below));
}

std::size_t IniFile::NextSectionLine(std::size_t pos) const {
  std::size_t word = (pos + 1) / 64;
  std::uint64_t bits = sectionStarts_[word] & (~std::uint64_t{0} << ((pos + 1) % 64));
  while (bits == 0) {
    if (++word == sectionStarts_.size()) return text_.size();
    bits = sectionStarts_[word];
  }
  return word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
}

bool IniFile::InSection(std::uint32_t line, std::uint32_t section) const {
  if (line >= kAdded) return edits_[line - kAdded].owner == section;
  // A key of the text that is in the table is in the nearest section before it: `section`, when
  // no section line lies between the two.
  return section < line && SectionLinesBefore(line) == SectionLinesBefore(section + 1);
}

template <class Same>
std::size_t IniFile::Probe(std::uint64_t hash, const Same& same) const {
  const std::size_t size = slots_.size();
  const std::uint32_t tag = Tag(hash);
  for (std::size_t i = Home(hash, size);; i = i + 1 == size ? 0 : i + 1) {
    const std::uint32_t slot = slots_[i];
    if (slot == 0 || ((slot & ~kLineMask) == tag && same((slot & kLineMask) - 1))) return i;
  }
}

std::size_t IniFile::SectionSlot(std::uint64_t hash, std::string_view section) const {
  return Probe(hash, [&](std::uint32_t line) {
    const Parsed p = ParseAt(line);
    return p.kind == Kind::kSection && SameName(p.name, section);
  });
}

std::size_t IniFile::KeySlot(std::uint64_t hash, std::uint32_t section, std::string_view key) const {
  return Probe(hash, [&](std::uint32_t line) {
    const Parsed p = ParseAt(line);
    return p.kind == Kind::kKey && SameName(p.name, key) && InSection(line, section);
  });
}

std::uint32_t IniFile::LineAt(std::size_t slot) const {
  return slots_[slot] == 0 ? kNone : (slots_[slot] & kLineMask) - 1;
}

void IniFile::Fill(std::size_t slot, std::uint64_t hash, std::uint32_t line) {
  slots_[slot] = Tag(hash) | (line + 1);
  ++names_;
}

bool IniFile::HasRoomFor(std::size_t more) const { return (names_ + more) * 10 <= slots_.size() * 9; }

std::uint32_t IniFile::AddLine(Edit edit) {
  // After the lines written before at the same place and in the same group.
  const auto at = std::upper_bound(order_.begin(), order_.end(), edit, [&](const Edit& e, std::uint32_t n) {
    return std::pair(e.pos, e.group) < std::pair(edits_[n].pos, edits_[n].group);
  });
  const auto number = static_cast<std::uint32_t>(edits_.size());
  order_.insert(at, number);
  edits_.push_back(std::move(edit));
  return kAdded + number;
}

std::uint32_t IniFile::InsertionPoint(std::uint32_t section) const {
  const std::size_t from = LineEnd(section);
  const std::size_t to = NextSectionLine(section);
  for (std::size_t i = to; i > from; --i) {
    const char c = text_[i - 1];
    if (c != '\n' && !IsBlank(c)) return static_cast<std::uint32_t>(LineEnd(i - 1));
  }
  return static_cast<std::uint32_t>(from);
}

std::optional<std::string> IniFile::Find(std::string_view section, std::string_view key) const {
  const std::uint32_t header = LineAt(SectionSlot(SectionHash(section), section));
  if (header == kNone) return std::nullopt;
  const std::uint32_t line = LineAt(KeySlot(KeyHash(header, key), header, key));
  if (line == kNone) return std::nullopt;
  return std::string(ParseAt(line).value);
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
  for (const std::uint32_t number : order_) {
    const Edit& e = edits_[number];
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
  // A value with blanks at either end, or one that is itself in quotes, is written in quotes: a
  // line's value is read without its surrounding blanks and without one pair of quotes around it.
  const bool quoted = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) ||
                                         (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                                          value.back() == value.front()));
  const std::string stored = quoted ? "\"" + std::string(value) + "\"" : std::string(value);
  std::string keyLine = std::string(key) + "=" + stored;
  // A written line that does not read back as one line of its kind and name (a name with blanks
  // around it, "]" or "=" in it, a key that reads as a section, a line break in the value)
  // changes the file's structure in ways the table does not follow one line at a time: the text
  // with the written lines is indexed again. So it is when the table has no room for a new name,
  // into a table twice the size.
  const auto readsBackAs = [&](std::uint32_t line, Kind kind, std::string_view name) {
    const Parsed p = ParseAt(line);
    return p.kind == kind && SameName(p.name, name) && p.end == edits_[line - kAdded].text.size();
  };
  const std::uint64_t sectionHash = SectionHash(section);
  const std::size_t sectionSlot = SectionSlot(sectionHash, section);
  const std::uint32_t header = LineAt(sectionSlot);
  if (header == kNone) {
    // A new section goes to the end of the file, after the sections written before.
    const auto end = static_cast<std::uint32_t>(text_.size());
    const std::uint32_t group = ++addedSections_;
    const std::uint32_t added = AddLine(Edit{end, group, kNone, true, "[" + std::string(section) + "]", newLine_});
    const std::uint32_t line = AddLine(Edit{end, group, added, true, std::move(keyLine), newLine_});
    if (!readsBackAs(added, Kind::kSection, section) || !readsBackAs(line, Kind::kKey, key)) {
      Rebuild(0);
    } else if (!HasRoomFor(2)) {
      Rebuild(2 * (names_ + 2));
    } else {
      Fill(sectionSlot, sectionHash, added);
      const std::uint64_t keyHash = KeyHash(added, key);
      Fill(KeySlot(keyHash, added, key), keyHash, line);
    }
    return;
  }
  const std::uint64_t keyHash = KeyHash(header, key);
  const std::size_t keySlot = KeySlot(keyHash, header, key);
  const std::uint32_t existing = LineAt(keySlot);
  if (existing != kNone) {
    // Keep the key as it is spelled in the file.
    std::string line = std::string(ParseAt(existing).name) + "=" + stored;
    std::uint32_t changed = existing;
    if (existing >= kAdded) {
      edits_[existing - kAdded].text = std::move(line);
    } else {
      const std::size_t lf = text_.find('\n', existing);
      const char* end = lf == npos ? "" : (lf > existing && text_[lf - 1] == '\r' ? "\r\n" : "\n");
      changed = AddLine(Edit{existing, 0, header, false, std::move(line), end});
      // The slot names the written line from now on: its name, and so its hash, are the same.
      slots_[keySlot] = (slots_[keySlot] & ~kLineMask) | (changed + 1);
    }
    if (!readsBackAs(changed, Kind::kKey, key)) Rebuild(0);
    return;
  }
  // A new key goes after the keys written to its section before, or after the section's last
  // non-blank line, which is before the next section.
  Edit edit{0, 0, header, true, std::move(keyLine), newLine_};
  if (header >= kAdded) {
    edit.pos = edits_[header - kAdded].pos;
    edit.group = edits_[header - kAdded].group;
  } else {
    const auto before =
        std::find_if(edits_.begin(), edits_.end(), [&](const Edit& e) { return e.added && e.owner == header; });
    edit.pos = before != edits_.end() ? before->pos : InsertionPoint(header);
  }
  const std::uint32_t line = AddLine(std::move(edit));
  if (!readsBackAs(line, Kind::kKey, key)) {
    Rebuild(0);
  } else if (!HasRoomFor(1)) {
    Rebuild(2 * (names_ + 1));
  } else {
    Fill(keySlot, keyHash, line);
  }
}

void IniFile::WriteInt(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

}  // namespace vantor
