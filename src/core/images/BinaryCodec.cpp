#include "core/images/BinaryCodec.h"

#include <new>

namespace vantor {

std::optional<std::vector<std::uint8_t>> DecodeBinary(std::span<const std::uint8_t> file) {
  try {
    return std::vector<std::uint8_t>(file.begin(), file.end());
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace vantor
