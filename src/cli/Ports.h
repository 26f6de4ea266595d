// Serial devices found on this machine, for the "ports" command and the board settings.
#pragma once

#include <string>
#include <vector>

namespace vantor::cli {

struct FoundPort {
  std::string path;         // what to pass to --port
  std::string description;  // e.g. the by-id name, "USB serial", "on-board UART"
};

// /dev/serial/by-id/* (with their targets), /dev/ttyUSB*, /dev/ttyACM*, and /dev/ttyS* that have a
// UART behind them.
std::vector<FoundPort> FindSerialPorts();

}  // namespace vantor::cli
