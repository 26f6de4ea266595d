#include "gui/HelpFile.h"

#include <unistd.h>

namespace vantor {

std::optional<std::string> FindHelpFile() {
  for (const char* candidate : {VANTOR_INSTALLED_HELP, VANTOR_SOURCE_HELP, kHelpFileName}) {
    if (::access(candidate, R_OK) == 0) return std::string(candidate);
  }
  return std::nullopt;
}

}  // namespace vantor
