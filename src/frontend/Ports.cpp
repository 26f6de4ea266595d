#include "frontend/Ports.h"

#include "common/Fd.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <system_error>

namespace vantor {

namespace fs = std::filesystem;

namespace {

// A /dev/ttyS node exists for every possible UART; only those with hardware behind them answer
// TIOCGSERIAL with a known type.
bool KernelKnowsUart(const std::string& path) {
  const common::Fd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return false;
  serial_struct info{};
  return ::ioctl(fd.get(), TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
}

// The names of one kind ("ttyUSB") share their prefix, so the shorter number comes first.
bool NaturalLess(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// "ttyUSB" + digits only: "ttyUSB0" is one, "ttyUSB" or "ttyUSB0x" is not.
bool IsNumbered(const std::string& name, const std::string& prefix) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  return std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<FoundPort> FindSerialPorts(const PortSearchPlaces& places) {
  std::vector<FoundPort> ports;
  std::set<std::string> seen;
  std::error_code ec;
  if (fs::is_directory(places.byId, ec)) {
    std::vector<fs::path> links;
    for (const auto& entry : fs::directory_iterator(places.byId, ec)) links.push_back(entry.path());
    std::sort(links.begin(), links.end());
    for (const auto& link : links) {
      const fs::path target = fs::canonical(link, ec);
      if (ec) continue;
      ports.push_back({link.string(), "-> " + target.string()});
      seen.insert(target.string());
    }
  }

  struct Kind {
    const char* prefix;
    const char* description;
    std::vector<std::string> paths;
  };
  Kind kinds[] = {{"ttyUSB", "USB serial", {}}, {"ttyACM", "USB serial", {}}, {"ttyS", "serial port", {}}};
  for (const auto& entry : fs::directory_iterator(places.devices, ec)) {
    const std::string name = entry.path().filename().string();
    for (Kind& kind : kinds) {
      if (IsNumbered(name, kind.prefix)) kind.paths.push_back(entry.path().string());
    }
  }
  const auto hasUart = places.hasUart ? places.hasUart : KernelKnowsUart;
  for (Kind& kind : kinds) {
    std::sort(kind.paths.begin(), kind.paths.end(), NaturalLess);
    const bool uart = std::string(kind.prefix) == "ttyS";
    for (const auto& path : kind.paths) {
      if (seen.count(fs::weakly_canonical(path, ec).string()) != 0) continue;
      if (uart && !hasUart(path)) continue;
      ports.push_back({path, kind.description});
    }
  }
  return ports;
}

}  // namespace vantor
