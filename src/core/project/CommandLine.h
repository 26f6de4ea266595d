// Splitting a command line into tokens: runs of non-blank characters, or text in double quotes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// Takes the next token from `cursor` and advances it. False at the end of the text, and for a
// quoted token without a closing quote or with nothing between the quotes (tokenising ends
// there). An unquoted token leaves the cursor on the blank that ends it.
bool NextToken(std::string_view& cursor, std::string& token);

// All tokens of `commandLine` in order, up to the first NextToken that returns false.
std::vector<std::string> TokenizeCommandLine(std::string_view commandLine);

}  // namespace vantor
