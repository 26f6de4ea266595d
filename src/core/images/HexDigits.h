// Hexadecimal digits both text formats (Intel HEX, S-records) read and write.
#pragma once

#include <array>
#include <cstdint>

namespace vantor::hexdigits {

// Digit values; any other character is -1.
constexpr std::array<std::int8_t, 256> MakeDigitTable() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
  return t;
}
inline constexpr std::array<std::int8_t, 256> kDigit = MakeDigitTable();

inline constexpr char kUpperDigits[] = "0123456789ABCDEF";

// Two upper-case digits of v at w; returns the position after them.
inline char* PutByte(char* w, unsigned v) {
  w[0] = kUpperDigits[(v >> 4) & 0xF];
  w[1] = kUpperDigits[v & 0xF];
  return w + 2;
}

}  // namespace vantor::hexdigits
