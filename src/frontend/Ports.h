// Serial devices found on this machine, for the command line's "ports" command and the board
// settings dialog.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vantor {

struct FoundPort {
  std::string path;         // what to open (and what --port takes)
  std::string description;  // e.g. "-> /dev/ttyUSB0" for a by-id name, "USB serial", "serial port"
};

// Where the search looks. The defaults are this machine's; a test points them at a folder of its own.
struct PortSearchPlaces {
  std::filesystem::path devices = "/dev";
  std::filesystem::path byId = "/dev/serial/by-id";
  // Whether a ttyS node has a UART behind it (every possible UART has a node; most have nothing).
  std::function<bool(const std::string& path)> hasUart;  // empty: ask the kernel (TIOCGSERIAL)
};

// In this order: the /dev/serial/by-id names (their targets are not listed again), then ttyUSB*,
// then ttyACM*, then the ttyS* that have a UART; within each kind by number (ttyUSB2 before
// ttyUSB10).
std::vector<FoundPort> FindSerialPorts(const PortSearchPlaces& places = {});

}  // namespace vantor
