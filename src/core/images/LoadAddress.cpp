#include "core/images/LoadAddress.h"

#include <cctype>
#include <cstdio>

namespace vantor {

namespace {

int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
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
