// The two-language message catalogue. Every text the program reports, logs or asks is looked up
// here by its MessageId (MessageIds.h) at the moment it is used; the checked formats that fill a
// text with values are in MessageFormat.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/localisation/MessageIds.h"

namespace vantor {

// LanguageFlag: 0 English, 1 Russian. Any other stored value is normalised to English.
enum class Language : std::uint8_t { English = 0, Russian = 1 };

inline constexpr std::string_view kNotTranslated = "NOT TRANSLATED";

// The text of `id` in `language` (English for any language but Russian), or "NOT TRANSLATED"
// for a value that is not in the catalogue.
std::string_view GetMessageText(MessageId id, Language language);

}  // namespace vantor
