// The start address of Load At, as the "Load Address" dialog hands it over: the edit text and
// whether "Decimal" is selected.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantor {

// The edit control holds at most this many characters.
inline constexpr std::size_t kLoadAddressMaxChars = 6;

// The text the dialog opens with: the address in upper-case hexadecimal, at least four digits.
std::string FormatLoadAddress(int address);

// Converts the text like "%d" (decimal) or "%x" (hexadecimal, either letter case): leading
// white space, an optional sign (and "0x" in hexadecimal), then digits up to the first character
// that does not fit; text that does not start with a number gives 0. Only the first six
// characters count, as the edit control holds no more. A negative address is refused (nullopt),
// because the merge writes from the start address onward.
std::optional<int> ParseLoadAddress(std::string_view text, bool decimal);

}  // namespace vantor
