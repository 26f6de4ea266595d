// The two-language message catalogue. Every text the program reports, logs or asks is looked up
// here by its id at the moment it is used.
//
// Two forms live side by side while the callers move over:
//  - the typed form: MessageId (MessageIds.h), GetMessageText(MessageId, Language) below, and the
//    checked formats FormatMessage / FormatText("literal", ...) / FormatRuntime in MessageFormat.h;
//  - the old form: numeric ids, GetMessageText(std::int32_t, Language), the unchecked varargs
//    FormatText(std::string_view, ...) and namespace msg. New code uses the typed form.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/localisation/MessageIds.h"

namespace vantor {

// LanguageFlag: 0 English, 1 Russian. Any other stored value is normalised to English.
enum class Language : std::uint8_t { English = 0, Russian = 1 };

inline constexpr std::string_view kNotTranslated = "NOT TRANSLATED";

// The text of `id` in `language` (English for any language but Russian), or "NOT TRANSLATED"
// for a value that is not in the catalogue.
std::string_view GetMessageText(MessageId id, Language language);

// ---- old form ---------------------------------------------------------------------------------

struct MessageEntry {
  std::int32_t id;
  std::string_view english;
  std::string_view russian;  // UTF-8
};

// Old form. All entries in catalogue order (195 of them), ids as numbers.
std::span<const MessageEntry> MessageCatalogue();

// Old form. The text of the entry with the numeric `id` in `language`, or "NOT TRANSLATED".
std::string_view GetMessageText(std::int32_t id, Language language);

// Old form. Fill a format text ("%d", "%02X", "%s", "%c", "%.2lf", "%%" ...) with arguments as
// printf takes them. Nothing is checked: a wrong argument is undefined behaviour. Use
// FormatMessage / FormatText("literal", ...) / FormatRuntime from MessageFormat.h instead.
std::string FormatText(std::string_view format, ...);

// Old form. Message ids used by name in the code; MessageId has a name for every message.
namespace msg {
inline constexpr int kProgramTitle = 1016;          // "Vantor Program 11.70"
inline constexpr int kNoticeCaption = 1025;         // "Programmer Tamkoxx series"
inline constexpr int kIncorrectDisconnection = 1026;
inline constexpr int kConnectionError = 1027;
inline constexpr int kSelectComPort = 1031;
inline constexpr int kNoBoardSpecified = 1032;
}  // namespace msg

}  // namespace vantor
