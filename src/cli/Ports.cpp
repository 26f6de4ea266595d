#include "cli/Ports.h"

#include "common/Fd.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace vantor::cli {

namespace fs = std::filesystem;

namespace {

// A /dev/ttyS node exists for every possible UART; only those with hardware behind them answer
// TIOCGSERIAL with a known type.
bool HasUart(const std::string& path) {
  const common::Fd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return false;
  serial_struct info{};
  return ::ioctl(fd.get(), TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
}

bool NaturalLess(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

}  // namespace

std::vector<FoundPort> FindSerialPorts() {
  std::vector<FoundPort> ports;
  std::set<std::string> seen;
  std::error_code ec;
  const fs::path byId("/dev/serial/by-id");
  if (fs::is_directory(byId, ec)) {
    std::vector<fs::path> links;
    for (const auto& entry : fs::directory_iterator(byId, ec)) links.push_back(entry.path());
    std::sort(links.begin(), links.end());
    for (const auto& link : links) {
      const fs::path target = fs::canonical(link, ec);
      if (ec) continue;
      ports.push_back({link.string(), "-> " + target.string()});
      seen.insert(target.string());
    }
  }
  std::vector<std::string> usb;
  std::vector<std::string> uart;
  for (const auto& entry : fs::directory_iterator("/dev", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0) usb.push_back(entry.path().string());
    if (name.rfind("ttyS", 0) == 0) uart.push_back(entry.path().string());
  }
  std::sort(usb.begin(), usb.end(), NaturalLess);
  std::sort(uart.begin(), uart.end(), NaturalLess);
  for (const auto& path : usb) {
    if (!seen.count(path)) ports.push_back({path, "USB serial"});
  }
  for (const auto& path : uart) {
    if (HasUart(path)) ports.push_back({path, "serial port"});
  }
  return ports;
}

}  // namespace vantor::cli
