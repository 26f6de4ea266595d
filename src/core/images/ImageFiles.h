// Choosing an image file's format by its name and decoding it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vantor {

class Session;

// True when `path` ends in `dotExtension` (".bin"), compared without regard to letter case.
bool HasExtension(std::string_view path, std::string_view dotExtension);

// A name ending in ".bin" is binary; anything else is tried as Intel HEX first and, when it is not
// HEX at all or the user declined to load it despite a bad checksum, loaded as binary. A file
// that begins like HEX but is broken is refused ("Error in HEX file"). nullopt after the
// decoder's message.
std::optional<std::vector<std::uint8_t>> DecodeImageFile(Session& session, std::string_view path,
                                                         std::span<const std::uint8_t> bytes);

}  // namespace vantor
