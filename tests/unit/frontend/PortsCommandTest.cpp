// vantor-cli's "ports" command: the table it prints from a device folder and sysfs tree of the
// test's own, its usage error, and --probe against simulated boards on real pseudo-terminals
// (the nodes of the test's device folder lead to them).
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/PortsCommand.h"
#include "core/link/Clock.h"
#include "core/link/SerialLink.h"
#include "sim/Simulator.h"
#include "support/TempDir.h"
#include "unit/frontend/PortsFakeMachine.h"

namespace vantor::cli {
namespace {

using tamko::sim::BoardConfig;
using tamko::sim::PtyBoard;
using test::FakeMachine;

// A silent port costs one read time-out; a simulated board answers within microseconds, so this
// holds on a busy machine too.
constexpr std::chrono::milliseconds kTimeout{400};

// The default config is a working board; the probe cases expect it to identify as "v1.0c rev16".
BoardConfig Working() { return BoardConfig{}; }
// With silentAfterByte at 0 the probe gets no answer within kTimeout, and the case expects
// kNoBoard.
BoardConfig Silent() {
  BoardConfig config;
  config.silentAfterByte = 0;
  return config;
}
// An identify answer of '-' is expected to read as a board without firmware.
BoardConfig WithoutFirmware() {
  BoardConfig config;
  config.identifyAnswer = '-';
  return config;
}
// A board in its boot loader is expected to yield kBootLoader and the advice to update its
// firmware.
BoardConfig InBootLoader() {
  BoardConfig config;
  config.bootLoader = true;
  return config;
}
// A firmware version other than the default one is expected to yield kOtherFirmware.
BoardConfig OtherVersion() {
  BoardConfig config;
  config.firmwareVersion = {'1', '0', 'a'};
  return config;
}
// Other identification text is still a board; the text is reported as the board gives it.
BoardConfig NamedOther() {
  BoardConfig config;
  config.identificationText = "Tamko ISP programmer v1.0c rev12";
  return config;
}

// Per the expected tables, the manufacturer, product and serial columns come from these fields. A
// missing manufacturer or serial prints "-", and a missing product falls back to "USB serial" with
// the vendor:product ids, as for ArduinoAcm (2341:0043).
FakeMachine::Usb Ftdi() {
  return {"1-2", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI", "16", "ftdi_sio"};
}
FakeMachine::Usb ArduinoAcm() {
  return {"1-3", "2341", "0043", "Arduino (www.arduino.cc)", std::nullopt, "75833353035351D0E1A1", std::nullopt, ""};
}
FakeMachine::Usb Ch340() {
  return {"1-4", "1a86", "7523", std::nullopt, "USB Serial", std::nullopt, std::nullopt, "ch341-uart"};
}

// Fixture that owns the simulated boards, a temporary directory and a FakeMachine built in it,
// whose Places() feed the command.
class PortsCommandTest : public ::testing::Test {
 protected:
  // Starts a board on a pseudo-terminal and keeps it in boards_ so it stays alive for the whole
  // test. A start failure is recorded without aborting. BoardAt(i) returns the i-th board in start
  // order.
  std::string Start(const BoardConfig& config) {
    auto board = std::make_unique<PtyBoard>(config);
    EXPECT_TRUE(board->Start()) << board->LastError();
    boards_.push_back(std::move(board));
    return boards_.back()->SlavePath();
  }
  PtyBoard& BoardAt(std::size_t i) { return *boards_.at(i); }

  // The default probe question, with the fixture's clock and the short kTimeout, so a silent port
  // costs at most one time-out.
  PortQuestion Probe() {
    PortQuestion question = ProbeQuestion();
    question.clock = &clock_;
    question.timeout = kTimeout;
    return question;
  }

  struct Run {
    int status;
    std::string out;
    std::string err;
  };
  // Captures stdout and stderr around one run of the command. Stdout is fetched into a variable
  // before stderr is fetched.
  Run Ports(const std::vector<std::string>& args, Language language = Language::English) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = RunPortsCommand(args, language, machine_.Places(), Probe());
    std::string out = ::testing::internal::GetCapturedStdout();
    return {status, out, ::testing::internal::GetCapturedStderr()};
  }

  // Access denied with EACCES on a character device (mode 020660, rw for owner and group) owned by
  // root:dialout, gid 20. The tables expect it to print the usermod hint instead of "ok".
  static PortAccess NotInDialout() {
    PortAccess access;
    access.error = EACCES;
    access.mode = 020660;
    access.owner = "root";
    access.group = "dialout";
    access.gid = 20;
    return access;
  }

  // Handed to every probe through Probe().
  ScaledClock clock_{0.0};
  std::vector<std::unique_ptr<PtyBoard>> boards_;
  vantor::test::TempDir dir_;
  // Declared after dir_, so the directory exists when the fake machine is built in it.
  FakeMachine machine_{dir_.path()};
};

// --- one port ------------------------------------------------------------------------------------

struct ProbeCase {
  // One board config, given as a factory, with the answer kind and the English and Russian texts
  // expected for it.
  const char* name;
  BoardConfig (*config)();
  PortAnswer::Kind kind;
  const char* english;
  const char* russian;
};
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class PortAnswerTest : public PortsCommandTest, public ::testing::WithParamInterface<ProbeCase> {};

// Probes a single board's pty path and checks the kind and both languages' texts.
TEST_P(PortAnswerTest, TellsWhatAnswered) {
  const ProbeCase& c = GetParam();
  const PortAnswer answer = AskPort(Start(c.config()), Probe());
  EXPECT_EQ(answer.kind, c.kind);
  EXPECT_EQ(AnswerText(answer, Language::English), c.english);
  EXPECT_EQ(AnswerText(answer, Language::Russian), c.russian);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, PortAnswerTest,
    ::testing::Values(
        ProbeCase{"Working", Working, PortAnswer::Kind::kBoard, "Tamko ISP programmer v1.0c rev16",
                  "Tamko ISP programmer v1.0c rev16"},
        ProbeCase{"AnotherRevision", NamedOther, PortAnswer::Kind::kBoard, "Tamko ISP programmer v1.0c rev12",
                  "Tamko ISP programmer v1.0c rev12"},
        ProbeCase{"Silent", Silent, PortAnswer::Kind::kNoBoard, "no board", "нет платы"},
        ProbeCase{"WithoutFirmware", WithoutFirmware, PortAnswer::Kind::kNoFirmware, "board without firmware",
                  "плата без прошивки"},
        ProbeCase{"InBootLoader", InBootLoader, PortAnswer::Kind::kBootLoader,
                  "board in its boot loader (update its firmware)", "плата в загрузчике (обновите прошивку)"},
        ProbeCase{"OtherVersion", OtherVersion, PortAnswer::Kind::kOtherFirmware,
                  "board with other firmware (version conflict)", "плата с другой версией прошивки (конфликт версий)"}),
    [](const auto& param) { return std::string(param.param.name); });

// A path that does not exist gives kCannotOpen with ENOENT and the system's error text.
TEST_F(PortsCommandTest, APortThatCannotBeOpenedSaysWhy) {
  const PortAnswer missing = AskPort(dir_.File("no-such-port"), Probe());
  EXPECT_EQ(missing.kind, PortAnswer::Kind::kCannotOpen);
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(AnswerText(missing, Language::English), "cannot open: No such file or directory");

  // Held by another program (the lock keeps out root too).
  const std::string port = Start(Working());
  // `other` holds the port open until the test ends, so the probe meets a port already in use.
  SerialLink other;
  ASSERT_TRUE(other.Open(port, 19200));
  const PortAnswer busy = AskPort(port, Probe());
  EXPECT_EQ(busy.kind, PortAnswer::Kind::kCannotOpen);
  EXPECT_EQ(AnswerText(busy, Language::English), "busy (another program holds it)");
  EXPECT_EQ(AnswerText(busy, Language::Russian), "занят (его держит другая программа)");
}

// Two probes in a row both find the board, and a third program can still open the port afterwards,
// so each probe releases it.
TEST_F(PortsCommandTest, TheProbeLeavesTheBoardFreeForTheNextProgram) {
  const std::string port = Start(Working());
  ASSERT_EQ(AskPort(port, Probe()).kind, PortAnswer::Kind::kBoard);
  EXPECT_EQ(AskPort(port, Probe()).kind, PortAnswer::Kind::kBoard);
  SerialLink next;
  EXPECT_TRUE(next.Open(port, 19200));
}

// --- the command ---------------------------------------------------------------------------------

TEST_F(PortsCommandTest, ListsEachPortWithItsAdapterAndAccess) {
  // ttyUSB0 also gets a by-id link and is listed under that path. The others are listed by their
  // /dev name, and ttyS0 counts as a serial port through uarts.
  machine_.Node("ttyUSB0");
  machine_.ById("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB0");
  machine_.UsbTty("ttyUSB0", Ftdi());
  machine_.Node("ttyUSB1");
  machine_.UsbTty("ttyUSB1", Ch340());
  machine_.Node("ttyACM0");
  machine_.UsbTty("ttyACM0", ArduinoAcm());
  machine_.access["ttyACM0"] = NotInDialout();
  machine_.Node("ttyS0");
  machine_.PlatformTty("ttyS0");
  machine_.uarts = {"ttyS0"};

  const Run english = Ports({});
  EXPECT_EQ(english.status, 0);
  EXPECT_EQ(english.err, "");
  // One tab-separated row per port: path, manufacturer, product, serial and access, in the order
  // the nodes were added.
  EXPECT_EQ(english.out,
            machine_.ByIdPath("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0") +
                "\tFTDI\tFT232R USB UART\tA50285BI\tok\n" +
                machine_.Dev("ttyUSB1") + "\t-\tUSB Serial\t-\tok\n" +
                machine_.Dev("ttyACM0") + "\tArduino (www.arduino.cc)\tUSB serial 2341:0043\t75833353035351D0E1A1\t"
                "not in group dialout: sudo usermod -aG dialout $USER, then log in again\n" +
                machine_.Dev("ttyS0") + "\t-\tserial port\t-\tok\n");

  const Run russian = Ports({}, Language::Russian);
  EXPECT_EQ(russian.status, 0);
  // Only the fallback product text, the serial-port text and the access hint are translated; "ok"
  // and the USB strings stay as given.
  EXPECT_EQ(russian.out,
            machine_.ByIdPath("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0") +
                "\tFTDI\tFT232R USB UART\tA50285BI\tok\n" +
                machine_.Dev("ttyUSB1") + "\t-\tUSB Serial\t-\tok\n" +
                machine_.Dev("ttyACM0") + "\tArduino (www.arduino.cc)\tUSB-serial 2341:0043\t75833353035351D0E1A1\t"
                "вы не в группе dialout: sudo usermod -aG dialout $USER, затем войдите в систему заново\n" +
                machine_.Dev("ttyS0") + "\t-\tпоследовательный порт\t-\tok\n");
}

// Boards are started in the order working, silent, without firmware, then refused, so BoardAt(3)
// is the one behind the port the user may not open. Each node leads to its board's pty.
TEST_F(PortsCommandTest, ProbeAddsWhatAnsweredAndLeavesRefusedPortsAlone) {
  const std::string working = Start(Working());
  const std::string silent = Start(Silent());
  const std::string withoutFirmware = Start(WithoutFirmware());
  const std::string refused = Start(Working());
  machine_.Node("ttyUSB0", working);
  machine_.UsbTty("ttyUSB0", Ftdi());
  machine_.Node("ttyUSB1", silent);
  machine_.UsbTty("ttyUSB1", Ch340());
  machine_.Node("ttyACM0", refused);
  machine_.UsbTty("ttyACM0", ArduinoAcm());
  machine_.access["ttyACM0"] = NotInDialout();
  machine_.Node("ttyS0", withoutFirmware);
  machine_.uarts = {"ttyS0"};

  const Run run = Ports({"--probe"});

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // --probe adds a sixth column. The denied port gets "not probed" instead of an answer.
  EXPECT_EQ(run.out,
            machine_.Dev("ttyUSB0") + "\tFTDI\tFT232R USB UART\tA50285BI\tok\tTamko ISP programmer v1.0c rev16\n" +
                machine_.Dev("ttyUSB1") + "\t-\tUSB Serial\t-\tok\tno board\n" +
                machine_.Dev("ttyACM0") + "\tArduino (www.arduino.cc)\tUSB serial 2341:0043\t75833353035351D0E1A1\t"
                "not in group dialout: sudo usermod -aG dialout $USER, then log in again\tnot probed\n" +
                machine_.Dev("ttyS0") + "\t-\tserial port\t-\tok\tboard without firmware\n");
  // The port the user may not open was not touched.
  EXPECT_TRUE(BoardAt(3).HostBytes().empty());
  // Board 0 was probed and received bytes, which shows that the empty check on board 3 means the
  // refused port was left alone.
  EXPECT_FALSE(BoardAt(0).HostBytes().empty());
}

// An argument list that must be refused, named for the test output.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;
};
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class PortsUsageTest : public PortsCommandTest, public ::testing::WithParamInterface<UsageCase> {};

// A live board sits at ttyUSB0, so any port touched before the usage check would show bytes on it.
// Both languages must give exit status 2, nothing on stdout, and the usage text on stderr.
TEST_P(PortsUsageTest, AnythingButProbeIsAUsageErrorBeforeAnyPortIsTouched) {
  machine_.Node("ttyUSB0", Start(Working()));

  const Run english = Ports(GetParam().args);
  EXPECT_EQ(english.status, 2);
  EXPECT_EQ(english.out, "");
  EXPECT_EQ(english.err, "vantor-cli: ports takes only --probe\nTry 'vantor-cli --help' for more information.\n");

  const Run russian = Ports(GetParam().args, Language::Russian);
  EXPECT_EQ(russian.status, 2);
  EXPECT_EQ(russian.out, "");
  EXPECT_EQ(russian.err, "vantor-cli: команда ports принимает только --probe\nПодробнее: 'vantor-cli --help'.\n");

  EXPECT_TRUE(BoardAt(0).HostBytes().empty());
}

// An unknown option, probe without dashes, and --probe with an extra argument on either side.
INSTANTIATE_TEST_SUITE_P(Arguments, PortsUsageTest,
                         ::testing::Values(UsageCase{"UnknownOption", {"--list"}},
                                           UsageCase{"ProbeWithoutDashes", {"probe"}},
                                           UsageCase{"ProbeAndMore", {"--probe", "/dev/ttyUSB0"}},
                                           UsageCase{"MoreAndProbe", {"-v", "--probe"}}),
                         [](const auto& param) { return std::string(param.param.name); });

// With no nodes at all, the run exits with status 1 and a hint on stderr, and --probe changes
// nothing. The Russian text is checked only by its opening sentence, with rfind at position 0.
TEST_F(PortsCommandTest, NoPortsIsExitStatusOneWithAHint) {
  const Run english = Ports({});
  EXPECT_EQ(english.status, 1);
  EXPECT_EQ(english.out, "");
  EXPECT_EQ(english.err, "No serial devices found. A USB adapter appears as /dev/ttyUSB* or /dev/ttyACM*; try --port "
                         "sim:ATmega8/8A for the simulated board.\n");
  const Run probing = Ports({"--probe"}, Language::Russian);
  EXPECT_EQ(probing.status, 1);
  EXPECT_EQ(probing.err.rfind("Последовательные порты не найдены.", 0), 0u) << probing.err;
}

}  // namespace
}  // namespace vantor::cli
