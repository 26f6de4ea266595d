// INI text with private-profile semantics: "[Section]" lines, "Key=Value" lines, anything else
// kept as it is. Section and key names compare without regard to letter case; values are read
// trimmed, without surrounding quotes. Writing a key changes only that key's line (or adds one),
// so every other section, key, comment, blank line and the order of an existing file survive.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

class IniFile {
 public:
  IniFile() = default;

  // Reads the file; false (and an empty text) when it cannot be read.
  bool Load(const std::string& path);
  void Parse(std::string_view text);
  // The whole text as it would be written.
  std::string Text() const;
  // Writes the text so that a crash mid-write never leaves a truncated file.
  bool Save(const std::string& path) const;

  // The value of the first `key` in the first `section` of that name; nullopt when absent.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  // The value, or `defaultValue` when the key is absent; at most `maxChars` characters (a
  // fixed-size buffer of maxChars + 1 in the original reader).
  std::string GetString(std::string_view section, std::string_view key, std::string_view defaultValue,
                        std::size_t maxChars = std::string::npos) const;
  // The value read as a decimal integer (leading blanks, a sign, digits up to the first other
  // character; 0 when it does not start with a number); `defaultValue` when absent or empty.
  int GetInt(std::string_view section, std::string_view key, int defaultValue) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInt(std::string_view section, std::string_view key, int value);

  bool empty() const { return lines_.empty(); }

 private:
  struct Line {
    std::string text;  // without its line end
    std::string end;   // "\n", "\r\n" or "" (the last line of a file without a final line feed)
  };
  enum class Kind { kOther, kSection, kKey };
  struct Parsed {
    Kind kind = Kind::kOther;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // key value, trimmed
  };
  static Parsed ParseLine(std::string_view text);
  // Index of the section header, or npos.
  std::size_t FindSection(std::string_view section) const;
  // Index of the key line inside the section starting at `header`, or npos.
  std::size_t FindKey(std::size_t header, std::string_view key) const;
  const std::string& NewLineEnd() const;

  std::vector<Line> lines_;
};

// Decimal conversion as "%d" reads: leading white space, a sign, digits up to the first other
// character; 0 when no digit follows. Values beyond the int range are clamped.
int ParseLeadingInt(std::string_view text);

}  // namespace vantor
