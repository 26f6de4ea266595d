// The connection exchange, the board's line speed, the information queries, and a slave that
// the host closes and opens again.
#include <gtest/gtest.h>
#include <time.h>

#include <thread>

#include "HostPort.h"

namespace tamko::sim::test {
namespace {

const Bytes kAck = B({'\r'});

// The ATmega8/8A example: baud code 1, SPI period 4, polling off; the host reopens at 115200
// after the configuration block and returns the board to 19200 on release.
TEST(SimConnect, Atmega8ExchangeByteForByteWithBaudSwitch) {
  StartedBoard b(BoardConfig{});
  HostPort port(b.path, 19200);
  ASSERT_TRUE(port.IsOpen());

  struct Step {
    Bytes request;
    Bytes reply;
  };
  const Step slow[] = {
      {B({0x25}), B({0x2B})},
      {B({0x40}), B({0x31, 0x30, 0x63})},
      {B({0x26, 0x02}), kAck},
      {B({0x3A, 0x00, 0x00}), kAck},
      {B({0x23, 0x01, 0x82, 0x00}), kAck},
  };
  for (const Step& s : slow) EXPECT_EQ(Hex(port.Exchange(s.request, s.reply.size())), Hex(s.reply)) << Hex(s.request);

  port.Close();
  ASSERT_TRUE(port.Open(b.path, 115200));
  const Step fast[] = {
      {B({0x51}), kAck}, {B({0x4C}), kAck}, {B({0x55}), kAck}, {B({0x4C}), kAck},
      {B({0x34, 0xAC, 0x53, 0x00, 0x00}), kAck},
      {B({0x2D}), kAck},
      {B({0x23, 0x00, 0x82, 0x00}), kAck},
  };
  for (const Step& s : fast) EXPECT_EQ(Hex(port.Exchange(s.request, s.reply.size())), Hex(s.reply)) << Hex(s.request);
  port.Close();

  // Back at 19200: the next connection finds the board there.
  ASSERT_TRUE(port.Open(b.path, 19200));
  EXPECT_EQ(port.Exchange(B({'%'}), 1), B({'+'}));

  // The transcript keeps each run with the rate the board ran at; the '\r' of the first
  // configuration block still leaves at 19200, the one of the second at 115200.
  const std::vector<TranscriptEntry> t = b.board.Transcript();
  ASSERT_GE(t.size(), 12u);
  EXPECT_TRUE(t[8].fromHost);
  EXPECT_EQ(Hex(t[8].bytes), "23 01 82 00");
  EXPECT_EQ(t[8].baud, 19200u);
  EXPECT_EQ(Hex(t[9].bytes), "0D");
  EXPECT_EQ(t[9].baud, 19200u);
  EXPECT_EQ(Hex(t[10].bytes), "51");
  EXPECT_EQ(t[10].baud, 115200u);
  const TranscriptEntry& backToSlow = t[t.size() - 4];
  EXPECT_EQ(Hex(backToSlow.bytes), "23 00 82 00");
  EXPECT_EQ(backToSlow.baud, 115200u);
  EXPECT_EQ(t[t.size() - 3].baud, 115200u);  // its '\r'
  EXPECT_EQ(t.back().baud, 19200u);
  for (const TranscriptEntry& e : t) EXPECT_FALSE(e.garbled);

  const BoardStatus status = b.board.Status();
  EXPECT_EQ(status.deviceClass, 2);
  EXPECT_EQ(status.spiCode, 0x82);
  EXPECT_EQ(status.polling, 0);
  EXPECT_EQ(status.baud, 19200u);
}

// Each baud code moves the board to its rate; a host that keeps the old speed is not understood
// and does not understand the board.
TEST(SimConnect, BaudCodesAndAHostAtTheWrongSpeed) {
  const struct {
    int code;
    unsigned rate;
  } cases[] = {{1, 115200}, {2, 230400}, {3, 460800}, {4, 921600}, {7, 19200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    StartedBoard b(BoardConfig{});
    HostPort port(b.path, 19200);
    ASSERT_EQ(port.Exchange(B({'#', c.code, 0x82, 0}), 1), kAck);
    EXPECT_EQ(b.board.Status().baud, c.rate);
    if (c.rate != 19200) {
      // Forgot to switch: the board drops what it receives at the wrong speed.
      EXPECT_TRUE(port.Exchange(B({'%'}), 1, 100).empty());
      ASSERT_FALSE(b.board.Transcript().empty());
      EXPECT_TRUE(b.board.Transcript().back().garbled);
      EXPECT_EQ(b.board.Status().bytesReceived, 4);  // the '%' never reached the firmware
    }
    port.Close();
    ASSERT_TRUE(port.Open(b.path, c.rate));
    EXPECT_EQ(port.Exchange(B({'%'}), 1), B({'+'}));
    // The board answers at its rate; a host port at another speed receives something else.
    port.Close();
    ASSERT_TRUE(port.Open(b.path, c.rate == 19200 ? 115200 : 19200));
    b.board.ClearTranscript();
    EXPECT_TRUE(port.Exchange(B({'%'}), 1, 100).empty());
  }
}

// A reply that leaves while the host's port runs at another speed reaches the host as garbage.
TEST(SimConnect, RepliesAtAnotherSpeedArriveGarbled) {
  BoardConfig config;
  config.paceAtWireSpeed = true;
  config.identificationText = std::string(200, 'T');
  StartedBoard b(config);
  HostPort port(b.path, 19200);
  ASSERT_TRUE(port.Write(B({'?'})));
  // Once the board has the request, the host changes speed; the text needs 100 ms at 19200, so
  // most of it leaves afterwards. (The board judges a byte by the speed set when it reads it.)
  for (int i = 0; i < 1000 && b.board.Status().bytesReceived == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(port.SetSpeed(115200));
  const Bytes got = port.Read(202, 1000);
  ASSERT_EQ(got.size(), 202u);
  EXPECT_NE(got.back(), '\r');
  bool sawGarbled = false;
  for (const TranscriptEntry& e : b.board.Transcript()) sawGarbled |= !e.fromHost && e.garbled;
  EXPECT_TRUE(sawGarbled);
}

TEST(SimConnect, InformationQueries) {
  BoardConfig config;
  config.identificationText = "Tamko ISP programmer v1.0c rev15";
  config.serialNumber = {0x01, 0x02, 0x03, 0x04, 0x05};
  config.voltage = {0x00, 0xFF};
  StartedBoard b(config);
  HostPort port(b.path, 19200);
  Bytes expectedText = B({32});
  expectedText.insert(expectedText.end(), config.identificationText.begin(), config.identificationText.end());
  expectedText.push_back('\r');
  EXPECT_EQ(Hex(port.Exchange(B({'?'}), expectedText.size())), Hex(expectedText));
  EXPECT_EQ(Hex(port.Exchange(B({'N'}), 6)), "01 02 03 04 05 0D");
  EXPECT_EQ(Hex(port.Exchange(B({'v'}), 2)), "00 FF");
  // ESC ends the exchange and is not answered.
  EXPECT_TRUE(port.Exchange(B({0x1B}), 1, 100).empty());
  EXPECT_EQ(Hex(port.Exchange(B({'?'}), 1)), "20");
}

TEST(SimConnect, LongIdentificationTextIsCutAt255) {
  BoardConfig config;
  config.identificationText = std::string(300, 'x');
  StartedBoard b(config);
  HostPort port(b.path, 19200);
  const Bytes reply = port.Exchange(B({'?'}), 257);
  ASSERT_EQ(reply.size(), 257u);
  EXPECT_EQ(reply[0], 255);
  EXPECT_EQ(reply[256], '\r');
  EXPECT_TRUE(port.Drain(50).empty());
}

TEST(SimConnect, VersionAndIdentifyAnswersAsConfigured) {
  const struct {
    std::array<char, 3> version;
    int identify;
  } cases[] = {{{'1', '0', 'b'}, '*'}, {{'e', 'r', 'r'}, '+'}, {{'1', '0', 'c'}, 0x55}, {{'1', '0', 'c'}, '-'}};
  for (const auto& c : cases) {
    BoardConfig config;
    config.firmwareVersion = c.version;
    config.identifyAnswer = c.identify;
    StartedBoard b(config);
    HostPort port(b.path, 19200);
    EXPECT_EQ(port.Exchange(B({'%'}), 1), B({c.identify}));
    EXPECT_EQ(port.Exchange(B({'@'}), 3), B({c.version[0], c.version[1], c.version[2]}));
  }
}

double ProcessCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The host closes its last descriptor of the slave at every speed change and disconnect. The
// board must neither spin on the hang-up nor lose the line.
TEST(SimConnect, ClosedAndReopenedSlaveDoesNotSpin) {
  StartedBoard b(BoardConfig{});
  for (int round = 0; round < 3; ++round) {
    HostPort port(b.path, 19200);
    ASSERT_EQ(port.Exchange(B({'%'}), 1), B({'+'}));
  }
  const double processBefore = ProcessCpuSeconds();
  const double boardBefore = b.board.ServingCpuSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_LT(b.board.ServingCpuSeconds() - boardBefore, 0.005) << "the board's thread ran while idle";
  EXPECT_LT(ProcessCpuSeconds() - processBefore, 0.04) << "the process used CPU while idle";

  HostPort port(b.path, 19200);
  EXPECT_EQ(port.Exchange(B({'%'}), 1), B({'+'}));
}

// A long-running board keeps only the latest part of its record.
TEST(SimConnect, TranscriptKeepsTheLatestBytes) {
  BoardConfig config;
  config.transcriptLimit = 100;
  StartedBoard b(config);
  HostPort port(b.path, 19200);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(port.Exchange(B({'%'}), 1), B({'+'}));
  ASSERT_EQ(port.Exchange(B({'v'}), 2), B({0x01, 0x00}));
  const Bytes host = b.board.HostBytes();
  const Bytes sent = b.board.BoardBytes();
  EXPECT_LE(host.size() + sent.size(), 100u);
  EXPECT_GE(host.size() + sent.size(), 50u);
  EXPECT_EQ(host.back(), 'v');
  EXPECT_EQ(Hex(Bytes(sent.end() - 3, sent.end())), "2B 01 00");
  const std::vector<TranscriptEntry> transcript = b.board.Transcript();
  std::size_t inTranscript = 0;
  for (const TranscriptEntry& e : transcript) inTranscript += e.bytes.size();
  EXPECT_LE(inTranscript, 100u);
  EXPECT_GE(inTranscript, 50u);
  const TranscriptEntry& last = transcript.back();
  EXPECT_FALSE(last.fromHost);
  EXPECT_EQ(Hex(last.bytes), "01 00");
}

TEST(SimConnect, UnknownDeviceDoesNotStart) {
  BoardConfig config;
  config.device = "ATmega9999";
  PtyBoard board(config);
  EXPECT_EQ(board.DeviceIndex(), -1);
  EXPECT_FALSE(board.Start());
  EXPECT_NE(board.LastError().find("ATmega9999"), std::string::npos);
}

TEST(SimConnect, StopsAndRestartsNothingTwice) {
  PtyBoard board(BoardConfig{});
  ASSERT_TRUE(board.Start());
  EXPECT_FALSE(board.Start());
  board.Stop();
  EXPECT_FALSE(board.Running());
  board.Stop();  // harmless
}

}  // namespace
}  // namespace tamko::sim::test
