// vantor-cli's "ports" command: the serial devices found on this machine.
#pragma once

#include <string>
#include <vector>

#include "core/localisation/Messages.h"

namespace vantor::cli {

// `args` are the command's words after "ports". Returns the exit status (0 found, 1 none,
// 2 usage).
int RunPortsCommand(const std::vector<std::string>& args, Language language);

}  // namespace vantor::cli
