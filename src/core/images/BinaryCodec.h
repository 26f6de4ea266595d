// Binary image files: the bytes of the file are the image from address 0.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vantor {

// A copy of exactly the file's bytes (possibly none); nullopt when the array cannot be had.
std::optional<std::vector<std::uint8_t>> DecodeBinary(std::span<const std::uint8_t> file);

}  // namespace vantor
