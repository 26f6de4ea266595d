// INI text with private-profile semantics: "[Section]" lines, "Key=Value" lines, anything else
// kept as it is. Section and key names compare without regard to letter case; values are read
// trimmed, without surrounding quotes. Writing a key changes only that key's line (or adds one),
// so every other section, key, comment, blank line and the order of an existing file survive.
//
// The text is kept as read, in one piece, and written lines are kept beside it. One hash table
// finds the first section of each name and the first key of each name in it: a slot is four
// bytes, the line's place in the text (or the number of a written line) and a few bits of the
// name's hash, so that a probe rarely reads the text. Which section a key line is in is told by a
// bitmap of the places where section lines start, with a count of them for every 512 bytes. A
// file of any content up to the size limit thus reads in two passes over the text (the first
// counts the lines the table may need) and in less than twice its size, lines and sections that
// repeat a name costing nothing, and every lookup costs the same whatever the file holds around
// the key.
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
    std::string_view value;  // key value, trimmed, without surrounding quotes
    std::size_t end = 0;     // where the line ends: the offset of its '\n', or the text's size
  };
  // A line written by this program: a changed line of the text, or a new one. The written lines
  // go into the text in the order of (pos, group, their number).
  struct Edit {
    std::uint32_t pos;    // changed: where the line starts in text_; new: the text_ offset it goes before
    std::uint32_t group;  // 0, or for a new section at the end and the keys added to it, its count
    std::uint32_t owner;  // of a key line: the line of its section
    bool added;
    std::string text;  // without its line end
    std::string end;   // "\n", "\r\n" or ""
  };
  // A line is named by a number: its text_ offset, or kAdded + the number of its edit.
  static constexpr std::uint32_t kAdded = 1u << 26;
  static constexpr std::uint32_t kNone = 0xffffffffu;

  // The line of `text` starting at offset `pos`.
  static Parsed ParseLine(std::string_view text, std::size_t pos);
  Parsed ParseAt(std::uint32_t line) const;
  // Calls visit(offset, parsed line, whether it repeats the line before) for each line of text_
  // that is not empty, in order, until it returns false; returns the offset of the line it
  // stopped at, or the text's size.
  template <class Visit>
  std::size_t ForEachLine(const Visit& visit) const;
  void Clear();
  // Builds the table, with room for at least `room` names, and the counts of section lines.
  void Index(std::size_t room = 0);
  // Enters the first section of each name and the first keys in it into a table made for
  // `planned` names, and marks where the sections start. Returns the text's size, or when there
  // are more names the offset where it stopped.
  std::size_t BuildTable(std::size_t planned);
  // Takes the written lines into the text and indexes that afresh, with room for `room` names.
  void Rebuild(std::size_t room);
  // The offset just past the line end of the line holding `pos`.
  std::size_t LineEnd(std::size_t pos) const;
  // The number of section lines of text_ starting before offset `pos`.
  std::size_t SectionLinesBefore(std::size_t pos) const;
  // The offset of the first section line of text_ after `pos`, or the text's size.
  std::size_t NextSectionLine(std::size_t pos) const;
  // Whether the key line `line` is in the section whose line is `section`.
  bool InSection(std::uint32_t line, std::uint32_t section) const;
  // The slot of the name hashing to `hash` whose line `same` accepts, or the free slot where it
  // would go.
  template <class Same>
  std::size_t Probe(std::uint64_t hash, const Same& same) const;
  std::size_t SectionSlot(std::uint64_t hash, std::string_view section) const;
  std::size_t KeySlot(std::uint64_t hash, std::uint32_t section, std::string_view key) const;
  // The line in a slot, or kNone for a free slot.
  std::uint32_t LineAt(std::size_t slot) const;
  void Fill(std::size_t slot, std::uint64_t hash, std::uint32_t line);
  // Whether the table takes `more` names as it is.
  bool HasRoomFor(std::size_t more) const;
  // Keeps a written line; returns its line number.
  std::uint32_t AddLine(Edit edit);
  // Where a new key of the section of text_ at `section` goes: after its last non-blank line.
  std::uint32_t InsertionPoint(std::uint32_t section) const;

  std::string text_;                                // as read
  std::vector<std::uint64_t> sectionStarts_ = {0};  // bit i set: a section line starts at text_ offset i
  std::vector<std::uint32_t> sectionCounts_ = {0};  // section lines before every 512 offsets of text_
  // The table: in each slot the line + 1 in the low 27 bits (0 = free slot) and 5 bits of the
  // name's hash above. Names hash in ASCII letter case, as they compare.
  std::vector<std::uint32_t> slots_ = std::vector<std::uint32_t>(16, 0);
  std::size_t names_ = 0;  // slots in use
  std::vector<Edit> edits_;
  std::vector<std::uint32_t> order_;  // edit numbers in the order their lines go into the text
  std::uint32_t addedSections_ = 0;
  std::string newLine_ = "\n";  // the line end of new lines: the text's first one
};

// Decimal conversion as "%d" reads: leading white space, a sign, digits up to the first other
// character; 0 when no digit follows. Values beyond the int range are clamped.
int ParseLeadingInt(std::string_view text);

}  // namespace vantor
