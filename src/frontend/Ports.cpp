#include "frontend/Ports.h"

#include "common/Fd.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <system_error>

namespace vantor {

namespace fs = std::filesystem;

namespace {

// The first line of a sysfs attribute without its line end; nothing when it cannot be read.
std::optional<std::string> ReadAttribute(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string line;
  if (!std::getline(in, line) && !in.eof()) return std::nullopt;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.pop_back();
  }
  return line;
}

// A /dev/ttyS node exists for every possible UART; only those with hardware behind them have a
// known type. sysfs tells anybody (SYS/class/tty/NAME/type, 0 for none) without opening the port;
// where it does not, the port is asked (TIOCGSERIAL), which needs permission to open it.
bool KernelKnowsUart(const std::string& path, const fs::path& sys) {
  const auto type = ReadAttribute(sys / "class" / "tty" / fs::path(path).filename() / "type");
  if (type && !type->empty()) return *type != "0";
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

// Adds what the system knows about the port's node to `port` (its path and description set).
void Describe(FoundPort& port, const PortSearchPlaces& places) {
  const std::string name = fs::path(port.device).filename().string();
  port.usb = FindUsbAdapter(name, places.sys);
  port.latencyTimerMs = LatencyTimer(name, places.sys);
  port.access = places.access ? places.access(port.path) : CheckAccess(port.path);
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
      FoundPort port{link.string(), "-> " + target.string()};
      port.device = target.string();
      port.byId = link.string();
      ports.push_back(std::move(port));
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
  const auto hasUart = places.hasUart ? places.hasUart
                                      : [&places](const std::string& path) { return KernelKnowsUart(path, places.sys); };
  for (Kind& kind : kinds) {
    std::sort(kind.paths.begin(), kind.paths.end(), NaturalLess);
    const bool uart = std::string(kind.prefix) == "ttyS";
    for (const auto& path : kind.paths) {
      if (seen.count(fs::weakly_canonical(path, ec).string()) != 0) continue;
      if (uart && !hasUart(path)) continue;
      FoundPort port{path, kind.description};
      port.device = path;
      ports.push_back(std::move(port));
    }
  }
  for (FoundPort& port : ports) Describe(port, places);
  return ports;
}

std::optional<UsbAdapter> FindUsbAdapter(const std::string& name, const fs::path& sys) {
  std::error_code ec;
  const fs::path root = fs::canonical(sys, ec);
  if (ec || name.empty()) return std::nullopt;
  fs::path dir = fs::canonical(sys / "class" / "tty" / name / "device", ec);
  if (ec) return std::nullopt;
  // Up from the tty's own device (a USB interface or a usb-serial port) to the USB device, never
  // out of the sysfs tree.
  for (; dir != root && dir != dir.parent_path(); dir = dir.parent_path()) {
    const auto [rootEnd, dirAt] = std::mismatch(root.begin(), root.end(), dir.begin(), dir.end());
    if (rootEnd != root.end()) break;
    const auto vendor = ReadAttribute(dir / "idVendor");
    if (!vendor) continue;
    UsbAdapter usb;
    usb.vendorId = *vendor;
    usb.productId = ReadAttribute(dir / "idProduct").value_or("");
    usb.manufacturer = ReadAttribute(dir / "manufacturer").value_or("");
    usb.product = ReadAttribute(dir / "product").value_or("");
    usb.serial = ReadAttribute(dir / "serial").value_or("");
    return usb;
  }
  return std::nullopt;
}

std::optional<int> LatencyTimer(const std::string& name, const fs::path& sys) {
  if (name.empty()) return std::nullopt;
  const auto text = ReadAttribute(sys / "class" / "tty" / name / "device" / "latency_timer");
  if (!text || text->empty()) return std::nullopt;
  int value = 0;
  for (char c : *text) {
    if (c < '0' || c > '9' || value > 100000) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string LatencyAdvice(const std::string& portPath, bool driverTookLowLatency, Language language,
                          const fs::path& sys) {
  if (driverTookLowLatency) return {};
  std::error_code ec;
  const fs::path node = fs::canonical(portPath, ec);
  if (ec) return {};
  const std::string name = node.filename().string();
  const auto latency = LatencyTimer(name, sys);
  if (!latency || *latency <= 1) return {};
  // The udev rule names the adapter's driver when sysfs tells it.
  const fs::path driver = fs::read_symlink(sys / "class" / "tty" / name / "device" / "driver", ec);
  const std::string driverMatch = ec ? "" : "DRIVER==\"" + driver.filename().string() + "\", ";
  const std::string rule = "ACTION==\"add\", SUBSYSTEM==\"usb-serial\", " + driverMatch + "ATTR{latency_timer}=\"1\"";
  const std::string command = "echo 1 | sudo tee /sys/bus/usb-serial/devices/" + name + "/latency_timer";
  const std::string ms = std::to_string(*latency);
  if (language == Language::Russian) {
    return portPath + ": таймер задержки USB-адаптера " + ms + " мс, и драйвер не принял запрос низкой задержки: " +
           "каждый ответ платы может ждать до " + ms + " мс. Уменьшите его: " + command + "\n" +
           "Чтобы так было при каждом подключении, добавьте строку в /etc/udev/rules.d/99-usb-serial-latency.rules: " +
           rule + "\n";
  }
  return portPath + ": the USB adapter's latency timer is " + ms + " ms and its driver did not take the request " +
         "for low latency, so every reply from the board can wait up to " + ms + " ms. Lower it: " + command + "\n" +
         "To keep it low whenever the adapter is plugged in, put this line in " +
         "/etc/udev/rules.d/99-usb-serial-latency.rules: " + rule + "\n";
}

}  // namespace vantor
