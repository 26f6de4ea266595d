// The two-language message catalogue. Every text the program reports, logs or asks is looked up
// here by its numeric id at the moment it is used.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vantor {

// LanguageFlag: 0 English, 1 Russian. Any other stored value is normalised to English.
enum class Language : std::uint8_t { English = 0, Russian = 1 };

struct MessageEntry {
  std::int32_t id;
  std::string_view english;
  std::string_view russian;  // UTF-8
};

inline constexpr std::string_view kNotTranslated = "NOT TRANSLATED";

// All entries in catalogue order (195 of them).
std::span<const MessageEntry> MessageCatalogue();

// The text of the first entry with `id` in `language`, or "NOT TRANSLATED".
std::string_view GetMessageText(std::int32_t id, Language language);

// Fill a catalogue format text ("%d", "%02X", "%s", "%c", "%.2lf", "%%" ...) with arguments.
// The catalogue's texts are trusted data; arguments are passed as printf would take them.
std::string FormatText(std::string_view format, ...);

// Message ids used by name in the code.
namespace msg {
inline constexpr int kProgramTitle = 1016;          // "Vantor Program 11.70"
inline constexpr int kNoticeCaption = 1025;         // "Programmer Tamkoxx series"
inline constexpr int kIncorrectDisconnection = 1026;
inline constexpr int kConnectionError = 1027;
inline constexpr int kSelectComPort = 1031;
inline constexpr int kNoBoardSpecified = 1032;
}  // namespace msg

}  // namespace vantor
