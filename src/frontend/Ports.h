// Serial devices found on this machine, for the command line's "ports" command and the board
// settings dialog: which they are, what adapter is behind each (from sysfs), and whether this
// user may open them.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/link/PortAccess.h"
#include "core/localisation/Messages.h"

namespace vantor {

// What sysfs says about the USB device a port belongs to.
struct UsbAdapter {
  std::string manufacturer;  // the device's own strings; empty when it has none
  std::string product;
  std::string serial;
  std::string vendorId;      // four hex digits, as sysfs gives them
  std::string productId;
};

struct FoundPort {
  FoundPort() = default;
  FoundPort(std::string portPath, std::string portDescription)
      : path(std::move(portPath)), description(std::move(portDescription)) {}

  std::string path;         // what to open (and what --port takes)
  std::string description;  // e.g. "-> /dev/ttyUSB0" for a by-id name, "USB serial", "serial port"
  std::string device;       // the device node it stands for (the path itself unless a by-id name)
  std::string byId;         // its /dev/serial/by-id name, when there is one
  std::optional<UsbAdapter> usb;        // empty for a port not on USB
  std::optional<int> latencyTimerMs;    // the USB driver's latency timer, where it has one (FTDI)
  PortAccess access;
};

// Where the search looks. The defaults are this machine's; a test points them at a folder of its own.
struct PortSearchPlaces {
  std::filesystem::path devices = "/dev";
  std::filesystem::path byId = "/dev/serial/by-id";
  std::filesystem::path sys = "/sys";
  // Whether a ttyS node has a UART behind it (every possible UART has a node; most have nothing).
  // empty: SYS/class/tty/NAME/type, or where sysfs has none, the port itself (TIOCGSERIAL)
  std::function<bool(const std::string& path)> hasUart;
  // Whether this user may open a node.
  std::function<PortAccess(const std::string& path)> access;  // empty: CheckAccess
};

// In this order: the /dev/serial/by-id names (their targets are not listed again), then ttyUSB*,
// then ttyACM*, then the ttyS* that have a UART; within each kind by number (ttyUSB2 before
// ttyUSB10). Each with its adapter, latency timer and access.
std::vector<FoundPort> FindSerialPorts(const PortSearchPlaces& places = {});

// The USB device behind tty `name` (e.g. "ttyUSB0"): found by walking up from
// SYS/class/tty/NAME/device to the first folder that has an idVendor. Empty when not on USB.
std::optional<UsbAdapter> FindUsbAdapter(const std::string& name, const std::filesystem::path& sys = "/sys");

// SYS/class/tty/NAME/device/latency_timer in milliseconds, when the driver has one.
std::optional<int> LatencyTimer(const std::string& name, const std::filesystem::path& sys = "/sys");

// What to do about a USB adapter that holds every reply back: empty when all is well (the driver
// took the low-latency request, or the adapter's latency timer is 1 ms or unknown); otherwise two
// lines on lowering the timer now and keeping it low with a udev rule. `portPath` may be a by-id
// name or a device node.
std::string LatencyAdvice(const std::string& portPath, bool driverTookLowLatency, Language language,
                          const std::filesystem::path& sys = "/sys");

}  // namespace vantor
