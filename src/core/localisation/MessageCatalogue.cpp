#include <array>
#include <cstddef>

#include "core/localisation/MessageCatalogueData.h"
#include "core/localisation/Messages.h"

namespace vantor {

namespace {

// The rows as the old form hands them out: the same texts with the id as a number.
constexpr std::array<MessageEntry, kCatalogueSize> kNumberedMessages = [] {
  std::array<MessageEntry, kCatalogueSize> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = {static_cast<std::int32_t>(kCatalogue[i].id), kCatalogue[i].english, kCatalogue[i].russian};
  }
  return out;
}();

std::string_view TextOf(const CatalogueEntry& entry, Language language) {
  return language == Language::Russian ? entry.russian : entry.english;
}

}  // namespace

std::span<const MessageEntry> MessageCatalogue() { return kNumberedMessages; }

std::string_view GetMessageText(MessageId id, Language language) {
  const std::size_t row = CatalogueIndexOf(id);
  return row == kCatalogueSize ? kNotTranslated : TextOf(kCatalogue[row], language);
}

std::string_view GetMessageText(std::int32_t id, Language language) {
  for (const CatalogueEntry& entry : kCatalogue) {
    if (static_cast<std::int32_t>(entry.id) == id) return TextOf(entry, language);
  }
  return kNotTranslated;
}

}  // namespace vantor
