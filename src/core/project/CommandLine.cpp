#include "core/project/CommandLine.h"

#include <cctype>

namespace vantor {

namespace {

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

bool NextToken(std::string_view& cursor, std::string& token) {
  std::size_t i = 0;
  while (i < cursor.size() && IsSpace(cursor[i])) ++i;
  cursor.remove_prefix(i);
  if (cursor.empty()) return false;
  if (cursor.front() == '"') {
    const std::size_t close = cursor.find('"', 1);
    if (close == std::string_view::npos || close == 1) return false;
    token.assign(cursor.substr(1, close - 1));
    cursor.remove_prefix(close + 1);
    return true;
  }
  std::size_t end = 0;
  while (end < cursor.size() && !IsSpace(cursor[end])) ++end;
  token.assign(cursor.substr(0, end));
  cursor.remove_prefix(end);
  return true;
}

std::vector<std::string> TokenizeCommandLine(std::string_view commandLine) {
  std::vector<std::string> tokens;
  std::string token;
  while (NextToken(commandLine, token)) tokens.push_back(token);
  return tokens;
}

}  // namespace vantor
