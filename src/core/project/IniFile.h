// INI text with private-profile semantics: "[Section]" lines, "Key=Value" lines, anything else
// kept as it is. Section and key names compare without regard to letter case; values are read
// trimmed, without surrounding quotes. Writing a key changes only that key's line (or adds one),
// so every other section, key, comment, blank line and the order of an existing file survive.
//
// The text is kept as read, in one piece; only section and key lines get a record (four bytes),
// and the first section of each name and the keys in it are found through hash tables. A file of
// any content up to the size limit thus reads in one pass and in a small multiple of its size,
// and every lookup costs the same whatever the file holds around the key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

class IniFile {
 public:
  // The largest file or text this layer reads (a settings or project file is a few kilobytes).
  static constexpr std::size_t kMaxBytes = 64u * 1024u * 1024u;

  IniFile() = default;

  // Reads the file; false (and an empty text) when it cannot be read or is over kMaxBytes.
  bool Load(const std::string& path);
  // False (and an empty text) for a text over kMaxBytes.
  bool Parse(std::string_view text);
  // The whole text as it would be written.
  std::string Text() const;
  // Writes the text so that a crash mid-write never leaves a truncated file.
  bool Save(const std::string& path) const;

  // The value of the first `key` in the first `section` of that name; nullopt when absent.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  // The value, or `defaultValue` when the key is absent; at most `maxChars` characters (what
  // a reader with a buffer of maxChars + 1 characters would see).
  std::string GetString(std::string_view section, std::string_view key, std::string_view defaultValue,
                        std::size_t maxChars = std::string::npos) const;
  // The value read as a decimal integer (leading blanks, a sign, digits up to the first other
  // character; 0 when it does not start with a number); `defaultValue` when absent or empty.
  int GetInt(std::string_view section, std::string_view key, int defaultValue) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInt(std::string_view section, std::string_view key, int value);

  bool empty() const { return text_.empty() && edits_.empty(); }

 private:
  enum class Kind { kOther, kSection, kKey };
  struct Parsed {
    Kind kind = Kind::kOther;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // key value, trimmed
  };
  // A line written by this program: a changed line of the text, or a new one.
  struct Edit {
    std::uint32_t pos;  // changed: where the line starts in text_; new: the text_ offset it goes before
    bool added;
    std::string text;  // without its line end
    std::string end;   // "\n", "\r\n" or ""
  };
  // An open-addressing table: in each slot the record number + 1 in the low 32 bits (0 = free
  // slot) and the high 32 bits of the name's hash, so that a probe rarely reads the text.
  // Names hash in ASCII letter case, as they compare.
  using Table = std::vector<std::uint64_t>;
  static constexpr std::uint32_t kEdited = 0x80000000u;
  static constexpr std::size_t npos = std::string::npos;

  static Parsed ParseLine(std::string_view text);
  static std::uint64_t SectionHash(std::string_view name);
  void Clear();
  // Finds the section and key lines of text_, then builds the tables.
  void Index();
  void BuildTables();
  // The text of record `r` without its line end.
  std::string_view LineText(std::size_t r) const;
  // Where record `r` is in text_ (for a new line: the offset it goes before).
  std::uint32_t RecordPos(std::size_t r) const;
  // The offset just past the line end of the line holding `pos`.
  std::size_t LineEnd(std::size_t pos) const;
  // The header record of the section holding record `r`, or npos before the first section.
  std::size_t HeaderOf(std::size_t r) const;
  std::uint64_t KeyHash(std::size_t header, std::string_view name) const;
  // Record number of the first section of that name / of the first key of that name in the
  // section starting at `header`; npos when absent.
  std::size_t FindSection(std::string_view section) const;
  std::size_t FindKey(std::size_t header, std::string_view key) const;
  void AddToTable(Table& table, std::size_t& count, std::uint64_t hash, std::size_t record);
  // A new line at record position `at`, placed before text_ offset `pos`; the tables follow.
  std::size_t InsertRecord(std::size_t at, std::uint32_t pos, std::string text);
  // Where a new key of the section at `header` goes in text_ (after its last non-blank line);
  // `next` is the record of the next section.
  std::uint32_t InsertionPoint(std::size_t header, std::size_t next) const;

  std::string text_;                    // as read
  std::vector<std::uint32_t> records_;  // section and key lines in order: a text_ offset, or kEdited | edit
  std::vector<Edit> edits_;
  std::vector<std::uint32_t> headers_;  // record numbers of the section lines, ascending
  Table sections_ = Table(16, 0);       // first section of each name
  Table keys_ = Table(16, 0);           // first key of each name in those sections
  std::size_t sectionCount_ = 0;
  std::size_t keyCount_ = 0;
  std::string newLine_ = "\n";  // the line end of new lines: the text's first one
};

// Decimal conversion as "%d" reads: leading white space, a sign, digits up to the first other
// character; 0 when no digit follows. Values beyond the int range are clamped.
int ParseLeadingInt(std::string_view text);

}  // namespace vantor
