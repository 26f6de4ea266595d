// The list of serial ports offered to the user, built from a device folder of the test's own:
// which names count, their order, and the by-id names that stand for their targets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "frontend/Ports.h"
#include "support/TempDir.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;

class PortsTest : public ::testing::Test {
 protected:
  PortsTest() {
    fs::create_directories(devices());
    places_.devices = devices();
    places_.byId = devices() / "serial" / "by-id";
    places_.hasUart = [this](const std::string& path) { return uarts_.count(fs::path(path).filename().string()) != 0; };
  }

  fs::path devices() const { return dir_.path() / "dev"; }
  void Node(const std::string& name) { std::ofstream(devices() / name).put('\0'); }
  void ById(const std::string& name, const std::string& target) {
    fs::create_directories(places_.byId);
    fs::create_symlink(fs::path("../..") / target, places_.byId / name);
  }

  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const FoundPort& port : FindSerialPorts(places_)) paths.push_back(port.path);
    return paths;
  }
  std::string Dev(const std::string& name) const { return (devices() / name).string(); }

  test::TempDir dir_;
  PortSearchPlaces places_;
  std::set<std::string> uarts_;
};

TEST_F(PortsTest, ByIdNamesFirstThenUsbThenAcmThenUartsEachInNumberOrder) {
  for (const char* name : {"ttyS10", "ttyACM1", "ttyUSB10", "ttyS2", "ttyUSB2", "ttyACM0", "ttyS0", "ttyUSB0",
                           "ttyUSB1", "ttyS1"}) {
    Node(name);
  }
  uarts_ = {"ttyS0", "ttyS2", "ttyS10"};  // ttyS1 has no UART behind it
  ById("usb-Maker_Adapter_B-if00-port0", "ttyUSB2");
  ById("usb-Maker_Adapter_A-if00-port0", "ttyACM1");

  const std::vector<FoundPort> found = FindSerialPorts(places_);

  const std::string byId = places_.byId.string() + "/";
  std::vector<std::string> paths;
  for (const FoundPort& port : found) paths.push_back(port.path);
  EXPECT_EQ(paths, (std::vector<std::string>{byId + "usb-Maker_Adapter_A-if00-port0",
                                             byId + "usb-Maker_Adapter_B-if00-port0", Dev("ttyUSB0"),
                                             Dev("ttyUSB1"), Dev("ttyUSB10"), Dev("ttyACM0"), Dev("ttyS0"),
                                             Dev("ttyS2"), Dev("ttyS10")}));
  // A by-id name says which device it stands for.
  EXPECT_EQ(found[0].description, "-> " + fs::canonical(devices() / "ttyACM1").string());
}

TEST_F(PortsTest, OnlyNumberedNodesOfTheThreeKindsCount) {
  for (const char* name : {"tty0", "tty1", "ttyUSB", "ttyUSBx", "ttyS", "ttySA0", "ttyAMA0", "console", "ttyUSB3"}) {
    Node(name);
  }
  uarts_ = {"ttyS", "ttySA0"};
  EXPECT_EQ(Paths(), (std::vector<std::string>{Dev("ttyUSB3")}));
}

TEST_F(PortsTest, NothingFoundInAnEmptyFolderOrAMissingOne) {
  EXPECT_TRUE(Paths().empty());
  places_.devices = dir_.path() / "missing";
  EXPECT_TRUE(Paths().empty());
}

TEST_F(PortsTest, ABrokenByIdLinkIsLeftOut) {
  Node("ttyUSB0");
  ById("usb-gone-if00-port0", "ttyUSB7");
  EXPECT_EQ(Paths(), (std::vector<std::string>{Dev("ttyUSB0")}));
}

}  // namespace
}  // namespace vantor
