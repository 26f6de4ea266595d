// Where the user guide is: the page installed with the program, the page of the source tree the
// program was built from, or "help/vantor.htm" below the current directory.
#pragma once

#include <optional>
#include <string>

namespace vantor {

inline constexpr const char* kHelpFileName = "help/vantor.htm";

// The first of those places that holds a readable page; nullopt when none does.
std::optional<std::string> FindHelpFile();

}  // namespace vantor
