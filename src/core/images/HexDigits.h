// Hexadecimal digits: what both text formats (Intel HEX, S-records) read and write, and what the
// program reads wherever a person types a hexadecimal number (a load address, a byte in a hex
// view, a serial number).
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

// The value of the hexadecimal digit `c` (either case), -1 for any other character.
constexpr int DigitValue(char32_t c) { return c < 256 ? kDigit[static_cast<std::size_t>(c)] : -1; }

inline constexpr char kUpperDigits[] = "0123456789ABCDEF";

// Two upper-case digits of v at w; returns the position after them.
inline char* PutByte(char* w, unsigned v) {
  w[0] = kUpperDigits[(v >> 4) & 0xF];
  w[1] = kUpperDigits[v & 0xF];
  return w + 2;
}

}  // namespace vantor::hexdigits
