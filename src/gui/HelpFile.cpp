#include "gui/HelpFile.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace vantor {

namespace {

// The installation prefix the running program sits in: /usr for /usr/bin/vantor.
std::string ProgramPrefix() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !program.has_parent_path()) return {};
  return program.parent_path().parent_path().string();
}

}  // namespace

std::optional<std::string> FindHelpFile() {
  std::vector<std::string> candidates;
  if (const std::string prefix = ProgramPrefix(); !prefix.empty()) {
    candidates.push_back(prefix + "/" + VANTOR_RELATIVE_HELP);
  }
  for (const char* candidate : {VANTOR_INSTALLED_HELP, VANTOR_SOURCE_HELP, kHelpFileName}) candidates.emplace_back(candidate);
  for (const std::string& candidate : candidates) {
    if (::access(candidate.c_str(), R_OK) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace vantor
