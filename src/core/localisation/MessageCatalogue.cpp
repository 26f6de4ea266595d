#include <cstddef>

#include "core/localisation/MessageCatalogueData.h"
#include "core/localisation/Messages.h"

namespace vantor {

std::string_view GetMessageText(MessageId id, Language language) {
  const std::size_t row = CatalogueIndexOf(id);
  if (row == kCatalogueSize) return kNotTranslated;
  return language == Language::Russian ? kCatalogue[row].russian : kCatalogue[row].english;
}

}  // namespace vantor
