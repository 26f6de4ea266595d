// What the decoder fuzz targets share: a stream decoder fed the input in small pieces, as a file
// is read, and a stop that names the broken rule.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace vantor::fuzz {

// Stops the run (libFuzzer keeps the input) when `holds` is false.
inline void Require(bool holds, const char* rule) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", rule);
  std::abort();
}

// Feeds `data` to `decoder` in pieces of `piece` bytes, passing back what it did not take, and
// returns its result. The decoder must be done once it has seen the end.
template <typename Decoder>
auto FeedInPieces(Decoder& decoder, std::span<const std::uint8_t> data, std::size_t piece) {
  std::vector<std::uint8_t> pending;
  std::size_t offset = 0;
  for (;;) {
    const std::size_t take = std::min(piece, data.size() - offset);
    pending.insert(pending.end(), data.begin() + static_cast<std::ptrdiff_t>(offset),
                   data.begin() + static_cast<std::ptrdiff_t>(offset + take));
    offset += take;
    const bool end = offset == data.size();
    std::size_t used = 0;
    const auto state = decoder.Decode(pending, end, used);
    if (state == Decoder::State::kDone) break;
    Require(!end, "a decoder given the end of the text is done");
    Require(used <= pending.size(), "a decoder takes no more than it was given");
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
  }
  return decoder.TakeResult();
}

// A piece size taken from the input's last byte, so that a run tries many cuts.
inline std::size_t PieceSize(std::span<const std::uint8_t> data) {
  return data.empty() ? 1 : 1 + data.back() % 97;
}

}  // namespace vantor::fuzz
