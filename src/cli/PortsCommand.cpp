#include "cli/PortsCommand.h"

#include <cstdio>

#include "frontend/Ports.h"

namespace vantor::cli {

int RunPortsCommand(const std::vector<std::string>& args, Language /*language*/) {
  if (!args.empty()) {
    std::fputs("vantor-cli: ports takes no arguments\n", stderr);
    return 2;
  }
  const auto ports = vantor::FindSerialPorts();
  if (ports.empty()) {
    std::fputs("No serial devices found. A USB adapter appears as /dev/ttyUSB* or /dev/ttyACM*; "
               "try --port sim:ATmega8/8A for the simulated board.\n",
               stderr);
    return 1;
  }
  for (const auto& p : ports) std::printf("%s\t%s\n", p.path.c_str(), p.description.c_str());
  return 0;
}

}  // namespace vantor::cli
