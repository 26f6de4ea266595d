// The list of serial ports offered to the user, built from a device folder and a sysfs tree of the
// test's own: which names count, their order, the by-id names that stand for their targets, the
// adapter behind each, its latency timer, whether the user may open it (and the advice given when
// not), and the advice on a slow USB adapter.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "frontend/Ports.h"
#include "support/TempDir.h"
#include "unit/frontend/PortsFakeMachine.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;
using test::FakeMachine;

class PortsTest : public ::testing::Test {
 protected:
  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const FoundPort& port : FindSerialPorts(machine_.Places())) paths.push_back(port.path);
    return paths;
  }
  std::string Dev(const std::string& name) const { return machine_.Dev(name); }

  test::TempDir dir_;
  FakeMachine machine_{dir_.path()};
};

TEST_F(PortsTest, ByIdNamesFirstThenUsbThenAcmThenUartsEachInNumberOrder) {
  for (const char* name : {"ttyS10", "ttyACM1", "ttyUSB10", "ttyS2", "ttyUSB2", "ttyACM0", "ttyS0", "ttyUSB0",
                           "ttyUSB1", "ttyS1"}) {
    machine_.Node(name);
  }
  machine_.uarts = {"ttyS0", "ttyS2", "ttyS10"};  // ttyS1 has no UART behind it
  machine_.ById("usb-Maker_Adapter_B-if00-port0", "ttyUSB2");
  machine_.ById("usb-Maker_Adapter_A-if00-port0", "ttyACM1");

  const std::vector<FoundPort> found = FindSerialPorts(machine_.Places());

  std::vector<std::string> paths;
  for (const FoundPort& port : found) paths.push_back(port.path);
  EXPECT_EQ(paths, (std::vector<std::string>{machine_.ByIdPath("usb-Maker_Adapter_A-if00-port0"),
                                             machine_.ByIdPath("usb-Maker_Adapter_B-if00-port0"), Dev("ttyUSB0"),
                                             Dev("ttyUSB1"), Dev("ttyUSB10"), Dev("ttyACM0"), Dev("ttyS0"),
                                             Dev("ttyS2"), Dev("ttyS10")}));
  // A by-id name says which device it stands for.
  EXPECT_EQ(found[0].description, "-> " + fs::canonical(machine_.dev() / "ttyACM1").string());
}

TEST_F(PortsTest, OnlyNumberedNodesOfTheThreeKindsCount) {
  for (const char* name : {"tty0", "tty1", "ttyUSB", "ttyUSBx", "ttyS", "ttySA0", "ttyAMA0", "console", "ttyUSB3"}) {
    machine_.Node(name);
  }
  machine_.uarts = {"ttyS", "ttySA0"};
  EXPECT_EQ(Paths(), (std::vector<std::string>{Dev("ttyUSB3")}));
}

TEST_F(PortsTest, NothingFoundInAnEmptyFolderOrAMissingOne) {
  EXPECT_TRUE(Paths().empty());
  PortSearchPlaces places = machine_.Places();
  places.devices = dir_.path() / "missing";
  EXPECT_TRUE(FindSerialPorts(places).empty());
}

TEST_F(PortsTest, ABrokenByIdLinkIsLeftOut) {
  machine_.Node("ttyUSB0");
  machine_.ById("usb-gone-if00-port0", "ttyUSB7");
  EXPECT_EQ(Paths(), (std::vector<std::string>{Dev("ttyUSB0")}));
}

TEST_F(PortsTest, WithoutAUartCheckOfItsOwnTheSearchAsksSysfsForTheUartType) {
  for (const char* name : {"ttyS0", "ttyS1", "ttyS2", "ttyS3"}) machine_.Node(name);
  machine_.PlatformTty("ttyS0", "4");  // a 16550A
  machine_.PlatformTty("ttyS1", "0");  // nothing behind it
  machine_.PlatformTty("ttyS3", "1");
  PortSearchPlaces places = machine_.Places();
  places.hasUart = nullptr;
  // ttyS2 has no sysfs entry: the port itself is asked, and a plain file is no UART.
  std::vector<std::string> paths;
  for (const FoundPort& port : FindSerialPorts(places)) paths.push_back(port.path);
  EXPECT_EQ(paths, (std::vector<std::string>{Dev("ttyS0"), Dev("ttyS3")}));
}

// --- the adapter behind a port -------------------------------------------------------------------

FakeMachine::Usb Ftdi() {
  return {"1-2", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI", "16", "ftdi_sio"};
}
FakeMachine::Usb ArduinoAcm() {
  return {"1-3", "2341", "0043", "Arduino (www.arduino.cc)", std::nullopt, "75833353035351D0E1A1", std::nullopt, ""};
}
FakeMachine::Usb Ch340() {
  return {"1-4", "1a86", "7523", std::nullopt, "USB Serial", std::nullopt, std::nullopt, "ch341-uart"};
}

struct AdapterCase {
  const char* name;
  std::function<void(FakeMachine&)> setUp;
  std::function<std::string(const FakeMachine&)> path;    // empty: nothing is listed
  std::function<std::string(const FakeMachine&)> device;
  bool byId;
  std::optional<UsbAdapter> usb;
  std::optional<int> latencyTimerMs;
};
void PrintTo(const AdapterCase& c, std::ostream* os) { *os << c.name; }

class PortAdapterTest : public ::testing::TestWithParam<AdapterCase> {
 protected:
  test::TempDir dir_;
  FakeMachine machine_{dir_.path()};
};

TEST_P(PortAdapterTest, ReadsTheAdapterFromSysfs) {
  const AdapterCase& c = GetParam();
  c.setUp(machine_);

  const std::vector<FoundPort> found = FindSerialPorts(machine_.Places());

  if (!c.path) {
    EXPECT_TRUE(found.empty());
    return;
  }
  ASSERT_EQ(found.size(), 1u);
  const FoundPort& port = found[0];
  EXPECT_EQ(port.path, c.path(machine_));
  EXPECT_EQ(fs::path(port.device), fs::path(c.device(machine_)));
  EXPECT_EQ(port.byId, c.byId ? port.path : "");
  ASSERT_EQ(port.usb.has_value(), c.usb.has_value());
  if (c.usb) {
    EXPECT_EQ(port.usb->manufacturer, c.usb->manufacturer);
    EXPECT_EQ(port.usb->product, c.usb->product);
    EXPECT_EQ(port.usb->serial, c.usb->serial);
    EXPECT_EQ(port.usb->vendorId, c.usb->vendorId);
    EXPECT_EQ(port.usb->productId, c.usb->productId);
  }
  EXPECT_EQ(port.latencyTimerMs, c.latencyTimerMs);
  EXPECT_TRUE(port.access.ok);
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, PortAdapterTest,
    ::testing::Values(
        AdapterCase{"FtdiWithSerialAndLatencyThroughItsByIdName",
                    [](FakeMachine& m) {
                      m.Node("ttyUSB0");
                      m.ById("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB0");
                      m.UsbTty("ttyUSB0", Ftdi());
                    },
                    [](const FakeMachine& m) { return m.ByIdPath("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"); },
                    [](const FakeMachine& m) { return m.Dev("ttyUSB0"); }, true,
                    UsbAdapter{"FTDI", "FT232R USB UART", "A50285BI", "0403", "6001"}, 16},
        AdapterCase{"FtdiWithoutByIdName",
                    [](FakeMachine& m) {
                      m.Node("ttyUSB0");
                      m.UsbTty("ttyUSB0", Ftdi());
                    },
                    [](const FakeMachine& m) { return m.Dev("ttyUSB0"); },
                    [](const FakeMachine& m) { return m.Dev("ttyUSB0"); }, false,
                    UsbAdapter{"FTDI", "FT232R USB UART", "A50285BI", "0403", "6001"}, 16},
        AdapterCase{"CdcAcmWithoutLatencyTimerOrProductString",
                    [](FakeMachine& m) {
                      m.Node("ttyACM0");
                      m.UsbTty("ttyACM0", ArduinoAcm());
                    },
                    [](const FakeMachine& m) { return m.Dev("ttyACM0"); },
                    [](const FakeMachine& m) { return m.Dev("ttyACM0"); }, false,
                    UsbAdapter{"Arduino (www.arduino.cc)", "", "75833353035351D0E1A1", "2341", "0043"}, std::nullopt},
        AdapterCase{"UsbSerialWithoutMakerOrSerialNumber",
                    [](FakeMachine& m) {
                      m.Node("ttyUSB3");
                      m.UsbTty("ttyUSB3", Ch340());
                    },
                    [](const FakeMachine& m) { return m.Dev("ttyUSB3"); },
                    [](const FakeMachine& m) { return m.Dev("ttyUSB3"); }, false,
                    UsbAdapter{"", "USB Serial", "", "1a86", "7523"}, std::nullopt},
        AdapterCase{"BuiltInUartIsNotOnUsb",
                    [](FakeMachine& m) {
                      m.Node("ttyS1");
                      m.PlatformTty("ttyS1");
                      m.uarts = {"ttyS1"};
                    },
                    [](const FakeMachine& m) { return m.Dev("ttyS1"); },
                    [](const FakeMachine& m) { return m.Dev("ttyS1"); }, false, std::nullopt, std::nullopt},
        AdapterCase{"TtySWithoutUartIsLeftOut",
                    [](FakeMachine& m) {
                      m.Node("ttyS0");
                      m.PlatformTty("ttyS0");
                    },
                    nullptr, nullptr, false, std::nullopt, std::nullopt},
        AdapterCase{"NodeWithoutSysfsEntry", [](FakeMachine& m) { m.Node("ttyUSB5"); },
                    [](const FakeMachine& m) { return m.Dev("ttyUSB5"); },
                    [](const FakeMachine& m) { return m.Dev("ttyUSB5"); }, false, std::nullopt, std::nullopt}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(PortsTest, EachPortGetsItsOwnAdapter) {
  machine_.Node("ttyUSB0");
  machine_.Node("ttyUSB1");
  machine_.Node("ttyACM0");
  machine_.UsbTty("ttyUSB0", Ftdi());
  machine_.UsbTty("ttyUSB1", Ch340());
  machine_.UsbTty("ttyACM0", ArduinoAcm());

  const std::vector<FoundPort> found = FindSerialPorts(machine_.Places());

  ASSERT_EQ(found.size(), 3u);
  std::vector<std::string> vendors;
  for (const FoundPort& port : found) vendors.push_back(port.usb ? port.usb->vendorId : "none");
  EXPECT_EQ(vendors, (std::vector<std::string>{"0403", "1a86", "2341"}));
  EXPECT_EQ(found[0].latencyTimerMs, 16);
  EXPECT_EQ(found[1].latencyTimerMs, std::nullopt);
}

// --- who may open a port -------------------------------------------------------------------------

TEST_F(PortsTest, EachPortIsCheckedForAccessByItsPath) {
  machine_.Node("ttyUSB0");
  machine_.Node("ttyUSB1");
  machine_.ById("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB1");
  PortAccess refused;
  refused.error = EACCES;
  machine_.access["ttyUSB0"] = refused;
  std::vector<std::string> asked;
  PortSearchPlaces places = machine_.Places();
  const auto answer = places.access;
  places.access = [&](const std::string& path) {
    asked.push_back(path);
    return answer(path);
  };

  const std::vector<FoundPort> found = FindSerialPorts(places);

  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(asked, (std::vector<std::string>{found[0].path, found[1].path}));
  EXPECT_TRUE(found[0].access.ok);   // the by-id name of ttyUSB1
  EXPECT_FALSE(found[1].access.ok);  // ttyUSB0
  EXPECT_EQ(found[1].access.error, EACCES);
}

PortAccess Refused(unsigned mode, const std::string& owner, const std::string& group, unsigned gid,
                   bool userInGroup, bool sessionHasGroup) {
  PortAccess access;
  access.error = EACCES;
  access.mode = S_IFCHR | mode;
  access.owner = owner;
  access.group = group;
  access.gid = gid;
  access.userInGroup = userInGroup;
  access.sessionHasGroup = sessionHasGroup;
  return access;
}

struct AccessCase {
  const char* name;
  PortAccess access;
  const char* english;
  const char* russian;
};
void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

class AccessTextTest : public ::testing::TestWithParam<AccessCase> {};

TEST_P(AccessTextTest, SaysWhatStandsInTheWayAndOnlyTrueAdvice) {
  EXPECT_EQ(AccessText(GetParam().access, Language::English), GetParam().english);
  EXPECT_EQ(AccessText(GetParam().access, Language::Russian), GetParam().russian);
}

PortAccess Allowed() {
  PortAccess access;
  access.ok = true;
  return access;
}
PortAccess WithError(int error) {
  PortAccess access;
  access.error = error;
  return access;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AccessTextTest,
    ::testing::Values(
        AccessCase{"Allowed", Allowed(), "ok", "ok"},
        AccessCase{"Missing", WithError(ENOENT), "missing", "нет такого устройства"},
        AccessCase{"GroupMayUseItAndUserIsNotInIt", Refused(0660, "root", "dialout", 20, false, false),
                   "not in group dialout: sudo usermod -aG dialout $USER, then log in again",
                   "вы не в группе dialout: sudo usermod -aG dialout $USER, затем войдите в систему заново"},
        AccessCase{"OtherGroupName", Refused(0660, "root", "uucp", 14, false, false),
                   "not in group uucp: sudo usermod -aG uucp $USER, then log in again",
                   "вы не в группе uucp: sudo usermod -aG uucp $USER, затем войдите в систему заново"},
        AccessCase{"JoinedTheGroupAfterLoggingIn", Refused(0660, "root", "dialout", 20, true, false),
                   "in group dialout since this login began: log in again",
                   "группа dialout добавлена после входа в систему: войдите заново"},
        // Joining root is no advice to give, nor joining a group that may not write.
        AccessCase{"GroupIsRoot", Refused(0660, "root", "root", 0, false, false),
                   "no permission: owned by root:root (crw-rw----)", "нет прав: владелец root:root (crw-rw----)"},
        AccessCase{"OnlyTheOwnerMayUseIt", Refused(0600, "root", "dialout", 20, false, false),
                   "no permission: owned by root:dialout (crw-------)",
                   "нет прав: владелец root:dialout (crw-------)"},
        AccessCase{"GroupMayOnlyRead", Refused(0640, "root", "dialout", 20, false, false),
                   "no permission: owned by root:dialout (crw-r-----)",
                   "нет прав: владелец root:dialout (crw-r-----)"},
        AccessCase{"InTheGroupAndStillRefused", Refused(0660, "root", "dialout", 20, true, true),
                   "no permission: owned by root:dialout (crw-rw----)",
                   "нет прав: владелец root:dialout (crw-rw----)"},
        AccessCase{"RefusedWithoutKnowingTheOwner", WithError(EACCES), "no permission", "нет прав"},
        AccessCase{"AnotherError", WithError(EROFS), "Read-only file system", "Read-only file system"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(PortsTest, TheSystemCheckAllowsAFileOfOursAndReportsAMissingOne) {
  const std::string mine = dir_.File("mine");
  std::ofstream(mine).put('\0');
  EXPECT_TRUE(CheckAccess(mine).ok);

  const PortAccess missing = CheckAccess(dir_.File("missing"));
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(AccessText(missing, Language::English), "missing");
}

TEST_F(PortsTest, TheSystemCheckNamesTheOwnerOfAFileNobodyMayOpen) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may open any file";
  const std::string locked = dir_.File("locked");
  std::ofstream(locked).put('\0');
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);

  const PortAccess access = CheckAccess(locked);

  EXPECT_FALSE(access.ok);
  EXPECT_EQ(access.error, EACCES);
  EXPECT_EQ(access.gid, ::getegid());
  EXPECT_TRUE(access.sessionHasGroup);
  EXPECT_TRUE(access.userInGroup);
  // Mode 0: no group to join would help.
  EXPECT_EQ(AccessText(access, Language::English), "no permission: owned by " + access.owner + ":" + access.group +
                                                       " (----------)");
}

// --- the latency advice --------------------------------------------------------------------------

struct LatencyCase {
  const char* name;
  std::optional<std::string> latencyTimer;  // absent: a driver without a latency timer
  bool driverTookLowLatency;
  bool advised;
};
void PrintTo(const LatencyCase& c, std::ostream* os) { *os << c.name; }

class LatencyAdviceTest : public ::testing::TestWithParam<LatencyCase> {
 protected:
  LatencyAdviceTest() {
    machine_.Node("ttyUSB0");
    FakeMachine::Usb usb = Ftdi();
    usb.latencyTimer = GetParam().latencyTimer;
    machine_.UsbTty("ttyUSB0", usb);
  }
  std::string Port() const { return machine_.Dev("ttyUSB0"); }

  test::TempDir dir_;
  FakeMachine machine_{dir_.path()};
};

TEST_P(LatencyAdviceTest, AdvisesOnlyWhenTheTimerIsAboveOneMillisecondAndTheDriverRefused) {
  const LatencyCase& c = GetParam();
  const std::string advice = LatencyAdvice(Port(), c.driverTookLowLatency, Language::English, machine_.sys());
  if (!c.advised) {
    EXPECT_EQ(advice, "");
    EXPECT_EQ(LatencyAdvice(Port(), c.driverTookLowLatency, Language::Russian, machine_.sys()), "");
    return;
  }
  EXPECT_EQ(advice,
            Port() + ": the USB adapter's latency timer is " + *c.latencyTimer +
                " ms and its driver did not take the request for low latency, so every reply from the board can "
                "wait up to " + *c.latencyTimer + " ms. Lower it: echo 1 | sudo tee "
                "/sys/bus/usb-serial/devices/ttyUSB0/latency_timer\n"
                "To keep it low whenever the adapter is plugged in, put this line in "
                "/etc/udev/rules.d/99-usb-serial-latency.rules: ACTION==\"add\", SUBSYSTEM==\"usb-serial\", "
                "DRIVER==\"ftdi_sio\", ATTR{latency_timer}=\"1\"\n");
  const std::string russian = LatencyAdvice(Port(), c.driverTookLowLatency, Language::Russian, machine_.sys());
  EXPECT_NE(russian.find(*c.latencyTimer + " мс"), std::string::npos) << russian;
  EXPECT_NE(russian.find("echo 1 | sudo tee /sys/bus/usb-serial/devices/ttyUSB0/latency_timer\n"), std::string::npos)
      << russian;
  EXPECT_NE(russian.find("DRIVER==\"ftdi_sio\", ATTR{latency_timer}=\"1\"\n"), std::string::npos) << russian;
}

INSTANTIATE_TEST_SUITE_P(Cases, LatencyAdviceTest,
                         ::testing::Values(LatencyCase{"Timer16DriverRefused", "16", false, true},
                                           LatencyCase{"Timer2DriverRefused", "2", false, true},
                                           LatencyCase{"Timer16DriverTookIt", "16", true, false},
                                           LatencyCase{"Timer1", "1", false, false},
                                           LatencyCase{"NoTimerAtAll", std::nullopt, false, false},
                                           LatencyCase{"UnreadableTimer", "", false, false}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(PortsTest, LatencyAdviceFollowsAByIdNameToItsDeviceAndIgnoresOtherPorts) {
  machine_.Node("ttyUSB0");
  machine_.ById("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB0");
  machine_.UsbTty("ttyUSB0", Ftdi());
  const std::string byId = machine_.ByIdPath("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");

  const std::string advice = LatencyAdvice(byId, false, Language::English, machine_.sys());
  EXPECT_EQ(advice.rfind(byId + ": the USB adapter's latency timer is 16 ms", 0), 0u) << advice;
  EXPECT_NE(advice.find("/sys/bus/usb-serial/devices/ttyUSB0/latency_timer"), std::string::npos) << advice;

  // A CDC ACM device has no latency timer; a port that is not there, or a simulated board, no sysfs.
  machine_.Node("ttyACM0");
  machine_.UsbTty("ttyACM0", ArduinoAcm());
  EXPECT_EQ(LatencyAdvice(Dev("ttyACM0"), false, Language::English, machine_.sys()), "");
  EXPECT_EQ(LatencyAdvice(Dev("ttyUSB9"), false, Language::English, machine_.sys()), "");
  EXPECT_EQ(LatencyAdvice("sim:ATmega8/8A", false, Language::English, machine_.sys()), "");
}

}  // namespace
}  // namespace vantor
