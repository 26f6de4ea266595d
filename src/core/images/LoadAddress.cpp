#include "core/images/LoadAddress.h"

#include <cctype>
#include <cstdio>

#include "core/images/HexDigits.h"

namespace vantor {

namespace {

int DigitValue(char c, int base) {
  const int v = hexdigits::DigitValue(static_cast<unsigned char>(c));
  return v < base ? v : -1;
}

}  // namespace

std::string FormatLoadAddress(int address) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04X", static_cast<unsigned>(address));
  return buffer;
}

std::optional<int> ParseLoadAddress(std::string_view text, bool decimal) {
  if (text.size() > kLoadAddressMaxChars) text = text.substr(0, kLoadAddressMaxChars);
  const int base = decimal ? 10 : 16;
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // "%x" takes a "0x" prefix when a hexadecimal digit follows it.
  if (!decimal && i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      DigitValue(text[i + 2], 16) >= 0) {
    i += 2;
  }
  long long value = 0;  // six digits at most: no overflow
  for (; i < text.size(); ++i) {
    const int d = DigitValue(text[i], base);
    if (d < 0) break;
    value = value * base + d;
  }
  if (negative) value = -value;
  if (value < 0) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace vantor
