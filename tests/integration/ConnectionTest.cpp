// The connection with the board over a real pseudo-terminal: the connect and disconnect
// exchanges byte for byte, and every way the board can refuse or fail.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>

#include "core/operations/TargetConnection.h"
#include <ostream>

#include "common/Fd.h"
#include "support/BoardFixture.h"

namespace vantor::test {
namespace {

using tamko::sim::BoardConfig;

BoardConfig Atmega8() {
  BoardConfig c;
  c.device = "ATmega8/8A";
  return c;
}

TEST_F(BoardTest, Atmega8ExampleExchangeByteForByte) {
  StartBoard(Atmega8());
  workspace->project.spiPeriod = 4;
  workspace->project.polling = false;
  workspace->project.resetStrobeLength = 400;
  TargetConnection connection(Ctx());
  ASSERT_TRUE(connection.ConnectWithoutRelease(1));
  EXPECT_TRUE(programmer->link.connected());
  EXPECT_EQ(programmer->link.baudRate(), 115200u);
  EXPECT_EQ(host.LastStatus(), "Connection accepted");
  ASSERT_TRUE(connection.Disconnect());
  EXPECT_FALSE(programmer->link.connected());

  const auto sent = HostBytes();
  EXPECT_EQ(Hex(sent), Hex(Bytes({0x25, 0x40, 0x26, 0x02, 0x3A, 0x00, 0x00, 0x23, 0x01, 0x82, 0x00, 0x51, 0x4C, 0x55,
                                  0x4C, 0x34, 0xAC, 0x53, 0x00, 0x00, 0x2D, 0x23, 0x00, 0x82, 0x00})));
  const auto got = BoardBytes();
  ASSERT_EQ(got.size(), 14u) << Hex(got);
  EXPECT_EQ(Hex({got.begin(), got.begin() + 4}), "2B 31 30 63");
  for (std::size_t i : {4u, 5u, 6u, 7u, 8u, 9u, 10u, 12u, 13u}) EXPECT_EQ(got[i], 0x0D) << "reply " << i;

  // The configuration block and everything before it at 19200, the rest at 115200, and the
  // board back at 19200 for the next connection.
  unsigned lastHostBaud = 0;
  bool sawSwitch = false;
  for (const auto& entry : board->Transcript()) {
    EXPECT_FALSE(entry.garbled);
    if (entry.fromHost && entry.bytes.front() == 0x51) sawSwitch = entry.baud == 115200;
    if (entry.fromHost) lastHostBaud = entry.baud;
  }
  EXPECT_TRUE(sawSwitch);
  EXPECT_EQ(lastHostBaud, 115200u);
  EXPECT_EQ(board->Status().baud, 19200u);

  // The fixed waits in their order: open, '%', '@', around the configuration block, around the
  // reopen, the strobe, before Programming Enable, and the two of the disconnection.
  EXPECT_EQ(clock.Waits(), (std::vector<int>{50, 50, 50, 50, 45, 45, 400, 400, 10, 150, 150}));
}

// Another program trying the port while the board switches its rate is refused: the port stays
// ours across the switch, and the connection completes at the bulk rate.
TEST_F(BoardTest, PortStaysOursAcrossTheRateSwitch) {
  StartBoard(Atmega8());
  int tries = 0;
  bool otherGotIt = false;
  int otherError = 0;
  clock.onSleep = [&](int ms) {
    if (ms != 45) return;  // the two pauses around the switch
    ++tries;
    SerialLink other;
    otherGotIt = otherGotIt || other.Open(board->SlavePath(), 19200);
    otherError = other.lastOpenError();
  };
  TargetConnection connection(Ctx());
  ASSERT_TRUE(connection.ConnectWithoutRelease(1));
  EXPECT_EQ(programmer->link.baudRate(), 115200u);
  EXPECT_EQ(tries, 2);
  EXPECT_FALSE(otherGotIt);
  EXPECT_EQ(otherError, EBUSY);
  ASSERT_TRUE(connection.Disconnect());
  clock.onSleep = nullptr;
  for (const auto& entry : board->Transcript()) EXPECT_FALSE(entry.garbled);
  SerialLink after;  // released at the end
  EXPECT_TRUE(after.Open(board->SlavePath(), 19200));
}

// The link's trace sees exactly the bytes that crossed the wire, in order, with the reopen at
// the bulk rate between them.
TEST_F(BoardTest, TraceSeesEveryByteOnTheWire) {
  StartBoard(Atmega8());
  std::vector<std::uint8_t> sent, received;
  std::vector<unsigned> opens, rates;
  int closes = 0, timeouts = 0;
  programmer->link.setTrace([&](const SerialLink::TraceEvent& e) {
    switch (e.kind) {
      case SerialLink::TraceEvent::Kind::kOpened:
        opens.push_back(e.baudRate);
        EXPECT_EQ(*e.path, board->SlavePath());
        break;
      case SerialLink::TraceEvent::Kind::kRateChanged: rates.push_back(e.baudRate); break;
      case SerialLink::TraceEvent::Kind::kClosed: ++closes; break;
      case SerialLink::TraceEvent::Kind::kSent: sent.insert(sent.end(), e.bytes, e.bytes + e.count); break;
      case SerialLink::TraceEvent::Kind::kReceived: received.insert(received.end(), e.bytes, e.bytes + e.count); break;
      case SerialLink::TraceEvent::Kind::kTimedOut: ++timeouts; break;
    }
  });
  TargetConnection connection(Ctx());
  ASSERT_TRUE(connection.ConnectWithoutRelease(1));
  ASSERT_TRUE(connection.Disconnect());
  EXPECT_EQ(Hex(sent), Hex(HostBytes()));
  EXPECT_EQ(Hex(received), Hex(BoardBytes()));
  EXPECT_EQ(opens, (std::vector<unsigned>{19200}));
  EXPECT_EQ(rates, (std::vector<unsigned>{115200}));
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(timeouts, 0);
}

TEST_F(BoardTest, BaudCodeZeroNeverReopensAndSendsZero) {
  StartBoard(Atmega8());
  TargetConnection connection(Ctx());
  ASSERT_TRUE(connection.ConnectWithoutRelease(0));
  EXPECT_EQ(programmer->link.baudRate(), 19200u);
  connection.Disconnect();
  const auto sent = HostBytes();
  ASSERT_GE(sent.size(), 11u);
  EXPECT_EQ(Hex({sent.begin() + 7, sent.begin() + 11}), "23 00 82 00");
  for (int wait : clock.Waits()) EXPECT_NE(wait, 45);
}

TEST_F(BoardTest, ResetStrobeOfZeroKeepsTheWaitBeforeProgrammingEnable) {
  StartBoard(Atmega8());
  workspace->project.resetStrobeLength = 0;
  TargetConnection connection(Ctx());
  ASSERT_TRUE(connection.ConnectWithoutRelease(0));
  EXPECT_EQ(clock.Waits(), (std::vector<int>{50, 50, 50, 50, 0, 0, 10}));
  EXPECT_TRUE(host.SawStatus("Reset strobe... (0 ms)"));
}

TEST_F(BoardTest, At89SConnectSendsPlusBeforeProgrammingEnableAndNoStrobe) {
  BoardConfig c;
  c.device = "AT89S8253";
  StartBoard(c);
  TargetConnection connection(Ctx());
  ASSERT_TRUE(connection.ConnectWithoutRelease(0));
  const auto sent = HostBytes();
  // device class 12, SPI code of index 4 with 0x04 for this chip
  EXPECT_EQ(Hex(sent), Hex(Bytes({0x25, 0x40, 0x26, 0x0C, 0x3A, 0x00, 0x00, 0x23, 0x00, 0x86, 0x00, 0x2B, 0x34, 0xAC,
                                  0x53, 0x00, 0x00})));
}

TEST_F(BoardTest, StrayByteIsFollowedByASecondIdentify) {
  BoardConfig c = Atmega8();
  c.identifyPrefix = {0x00, 0x55};
  StartBoard(c);
  TargetConnection connection(Ctx());
  ASSERT_TRUE(connection.ConnectWithoutRelease(0));
  const auto sent = HostBytes();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0], '%');
  EXPECT_EQ(sent[1], '%');
  EXPECT_EQ(clock.Waits()[1], 150);
}

struct RefusalCase {
  const char* name;
  int identifyAnswer;
  std::array<char, 3> version;
  const char* notice;        // the message box
  const char* status;        // the last status line
  bool portLeftOpen;
  Reason reason;  // why the connection failed
};

// Test names and failure messages show the case by its name.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusalTest : public BoardTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, ReportsAndLeavesThePortAsTheBoardLeftIt) {
  const RefusalCase& k = GetParam();
  BoardConfig c = Atmega8();
  c.identifyAnswer = k.identifyAnswer;
  c.firmwareVersion = k.version;
  StartBoard(c);
  TargetConnection connection(Ctx());
  EXPECT_FALSE(connection.ConnectWithoutRelease(1));
  ASSERT_FALSE(host.messages.empty());
  EXPECT_EQ(host.messages.front().text, k.notice);
  EXPECT_EQ(host.messages.front().caption, "Programmer Tamkoxx series");
  EXPECT_EQ(host.LastStatus(), k.status);
  EXPECT_EQ(programmer->link.connected(), k.portLeftOpen);
  EXPECT_EQ(connection.failure(), k.reason);
  // Nothing past the version query reached the board.
  for (std::uint8_t b : HostBytes()) EXPECT_NE(b, '&');
}

INSTANTIATE_TEST_SUITE_P(
    Board, RefusalTest,
    ::testing::Values(
        RefusalCase{"no_firmware", '-', {'1', '0', 'c'},
                    "Programmer has no firmware and should be updated. Use \"Update firmware version\" command from "
                    "\"Advanced\" menu.",
                    "Connection error", true, Reason::kNoFirmware},
        RefusalCase{"boot_loader", '+', {'l', 'd', 'r'},
                    "Version conflict. Update firmware version with '\\Advanced\\Update firmware version...' command.",
                    "Version conflict. You need to update firmware version.", false, Reason::kNoFirmware},
        RefusalCase{"boot_loader_2", '+', {'l', 'd', '2'},
                    "Version conflict. Update firmware version with '\\Advanced\\Update firmware version...' command.",
                    "Version conflict. You need to update firmware version.", false, Reason::kNoFirmware},
        RefusalCase{"older_version", '*', {'1', '0', 'b'},
                    "Version conflict.\nFW version: 1.0b\nRequired version 1.0c.\nUpdate version and try again.",
                    "Version conflict. You need to update firmware version.", false, Reason::kFirmwareMismatch},
        RefusalCase{"board_error", '+', {'e', 'r', 'r'}, "Internal error while synchronizing with programmer",
                    "Connection error", false, Reason::kFirmwareMismatch}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(BoardTest, NoFirmwareAnswerStopsBeforeTheVersionQuery) {
  BoardConfig c = Atmega8();
  c.identifyAnswer = '-';
  StartBoard(c);
  TargetConnection connection(Ctx());
  EXPECT_FALSE(connection.ConnectWithoutRelease(0));
  EXPECT_EQ(Hex(HostBytes()), "25");
}

TEST_F(BoardTest, SilentBoardTimesOutWithTheRealTimeout) {
  BoardConfig c = Atmega8();
  c.silentAtCommand = '%';
  StartBoard(c);
  programmer->link.setTimeout(SerialLink::kDefaultTimeout);
  TargetConnection connection(Ctx());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(connection.ConnectWithoutRelease(0));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(2750));
  EXPECT_LT(elapsed, std::chrono::milliseconds(5600));  // twice the time-out: a loaded machine is slow, never fast
  // An error box that names the port, the time allowed and what to check.
  ASSERT_EQ(host.messages.size(), 1u);
  const std::string& text = host.messages[0].text;
  const std::string path = programmer->link.devicePath();
  EXPECT_EQ(text.rfind("Connection error\n\nThe board on " + path + " did not answer within 2.8 seconds.", 0), 0u)
      << text;
  for (const char* check : {"power", "cable", "Search board", "firmware"}) {
    EXPECT_NE(text.find(check), std::string::npos) << check << " in " << text;
  }
  EXPECT_NE(text.find("that " + path + " is the board's port"), std::string::npos) << text;
  EXPECT_EQ(host.messages[0].severity, Severity::kError);
  EXPECT_EQ(host.LastStatus(), "Connection error");
  EXPECT_TRUE(programmer->link.connected());  // left open until the next open or the caller's Disconnect

  // The caller's Disconnect after a silent board: the 150 ms wait and one time-out, then closed.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(connection.Disconnect());
  const auto disconnectTime = std::chrono::steady_clock::now() - before;
  EXPECT_GE(disconnectTime, std::chrono::milliseconds(2750));
  EXPECT_LT(disconnectTime, std::chrono::milliseconds(5600));
  EXPECT_FALSE(programmer->link.connected());
}

TEST_F(BoardTest, WrongAcknowledgementIsAConnectionErrorAfterDisconnect) {
  BoardConfig c = Atmega8();
  c.wrongReplyCommand = '&';
  StartBoard(c);
  TargetConnection connection(Ctx());
  EXPECT_FALSE(connection.ConnectWithoutRelease(0));
  EXPECT_TRUE(host.SawMessage("Connection error"));
  EXPECT_FALSE(programmer->link.connected());
  const auto sent = HostBytes();
  ASSERT_GE(sent.size(), 5u);
  EXPECT_EQ(sent[4], '-');  // the release of the disconnection followed the bad reply
}

TEST_F(BoardTest, ResetStrobeFailureReportsThenDisconnects) {
  BoardConfig c = Atmega8();
  c.wrongReplyCommand = 'U';
  StartBoard(c);
  TargetConnection connection(Ctx());
  EXPECT_FALSE(connection.ConnectWithoutRelease(0));
  EXPECT_EQ(host.LastStatus(), "Connection error");
  EXPECT_TRUE(host.SawMessage("Connection error"));
  EXPECT_FALSE(programmer->link.connected());
}

TEST_F(BoardTest, BusyPortIsRefusedWithItsOwnMessage) {
  StartBoard(Atmega8());
  // Another program holds the port.
  common::Fd other(::open(board->SlavePath().c_str(), O_RDWR | O_NOCTTY));
  ASSERT_TRUE(other);
  ASSERT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
  TargetConnection connection(Ctx());
  EXPECT_FALSE(connection.ConnectWithoutRelease(0));
  other.reset();
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text.rfind("Connection error: cannot open COM port. Check for other applications using it.", 0), 0u)
      << host.messages[0].text;
  EXPECT_EQ(host.LastStatus(), "Connection error");
  EXPECT_FALSE(programmer->link.connected());
  EXPECT_TRUE(HostBytes().empty());
}

TEST_F(BoardTest, MissingPortNamesThePathInTheMessage) {
  StartBoard(Atmega8());
  programmer->connection.portPath = "/dev/does-not-exist-vantor";
  TargetConnection connection(Ctx());
  EXPECT_FALSE(connection.ConnectWithoutRelease(0));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].text.find("/dev/does-not-exist-vantor"), std::string::npos);
}

}  // namespace
}  // namespace vantor::test
