// A machine's serial devices in a folder of the test's own: /dev nodes (plain files, or links to
// a simulated board's pseudo-terminal), /dev/serial/by-id names, and a sysfs tree laid out as the
// kernel lays it out for a USB serial adapter (usb-serial port with its driver and latency
// timer), a USB CDC ACM device and a built-in UART, reached through /sys/class/tty links.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "frontend/Ports.h"

namespace vantor::test {

class FakeMachine {
 public:
  struct Usb {
    std::string bus;  // the USB device's name, e.g. "1-2"
    std::string vendorId, productId;
    std::optional<std::string> manufacturer, product, serial;  // absent: the device has no such string
    std::optional<std::string> latencyTimer;                   // absent: a driver without one
    std::string driver;  // the usb-serial driver ("ftdi_sio"); empty: a CDC ACM device
  };

  explicit FakeMachine(std::filesystem::path root) : root_(std::move(root)) {
    std::filesystem::create_directories(dev());
    std::filesystem::create_directories(sys() / "class" / "tty");
    // The root hub has strings too: the search must stop at the adapter, below it.
    Attribute(hub() / "idVendor", "1d6b");
    Attribute(hub() / "idProduct", "0002");
    Attribute(hub() / "manufacturer", "Linux 6.1.0 xhci-hcd");
    Attribute(hub() / "product", "xHCI Host Controller");
  }

  std::filesystem::path dev() const { return root_ / "dev"; }
  std::filesystem::path sys() const { return root_ / "sys"; }
  std::string Dev(const std::string& name) const { return (dev() / name).string(); }
  std::string ByIdPath(const std::string& name) const { return (dev() / "serial" / "by-id" / name).string(); }

  PortSearchPlaces Places() const {
    PortSearchPlaces places;
    places.devices = dev();
    places.byId = dev() / "serial" / "by-id";
    places.sys = sys();
    places.hasUart = [this](const std::string& path) {
      return uarts.count(std::filesystem::path(path).filename().string()) != 0;
    };
    places.access = [this](const std::string& path) {
      const auto it = access.find(std::filesystem::path(path).filename().string());
      if (it != access.end()) return it->second;
      PortAccess ok;
      ok.ok = true;
      return ok;
    };
    return places;
  }

  // A device node: a plain file, or a link to `target` (a simulated board's port).
  void Node(const std::string& name, const std::string& target = "") {
    if (target.empty()) {
      std::ofstream(dev() / name).put('\0');
    } else {
      std::filesystem::create_symlink(target, dev() / name);
    }
  }
  void ById(const std::string& name, const std::string& node) {
    std::filesystem::create_directories(dev() / "serial" / "by-id");
    std::filesystem::create_symlink(std::filesystem::path("../..") / node, dev() / "serial" / "by-id" / name);
  }

  // The sysfs side of tty `name` on the USB device `usb`.
  void UsbTty(const std::string& name, const Usb& usb) {
    const std::filesystem::path device = hub() / usb.bus;
    Attribute(device / "idVendor", usb.vendorId);
    Attribute(device / "idProduct", usb.productId);
    if (usb.manufacturer) Attribute(device / "manufacturer", *usb.manufacturer);
    if (usb.product) Attribute(device / "product", *usb.product);
    if (usb.serial) Attribute(device / "serial", *usb.serial);
    const std::filesystem::path interface = device / (usb.bus + ":1.0");
    if (usb.driver.empty()) {
      // CDC ACM: the tty hangs off the interface.
      ClassTty(name, interface);
      return;
    }
    // A usb-serial driver puts a port device between the interface and the tty.
    const std::filesystem::path port = interface / name;
    std::filesystem::create_directories(port);
    const std::filesystem::path driver = sys() / "bus" / "usb-serial" / "drivers" / usb.driver;
    std::filesystem::create_directories(driver);
    std::filesystem::create_symlink(std::filesystem::relative(driver, port), port / "driver");
    if (usb.latencyTimer) Attribute(port / "latency_timer", *usb.latencyTimer);
    ClassTty(name, port);
  }

  // The sysfs side of a built-in UART; `type` is the kernel's UART type ("0": none behind it).
  void PlatformTty(const std::string& name, const std::optional<std::string>& type = std::nullopt) {
    ClassTty(name, sys() / "devices" / "platform" / "serial8250");
    if (type) Attribute(sys() / "devices" / "platform" / "serial8250" / "tty" / name / "type", *type);
  }

  std::set<std::string> uarts;                 // ttyS names with a UART behind them
  std::map<std::string, PortAccess> access;    // by node name; every other node may be opened

 private:
  std::filesystem::path hub() const { return sys() / "devices" / "pci0000:00" / "0000:00:14.0" / "usb1"; }

  // The tty's class folder under `parent` with its "device" link, and /sys/class/tty/NAME to it.
  void ClassTty(const std::string& name, const std::filesystem::path& parent) {
    const std::filesystem::path tty = parent / "tty" / name;
    std::filesystem::create_directories(tty);
    std::filesystem::create_symlink(std::filesystem::path("../../..") / parent.filename(), tty / "device");
    std::filesystem::create_symlink(std::filesystem::relative(tty, sys() / "class" / "tty"),
                                    sys() / "class" / "tty" / name);
  }

  static void Attribute(const std::filesystem::path& file, const std::string& value) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << value << '\n';
  }

  std::filesystem::path root_;
};

}  // namespace vantor::test
