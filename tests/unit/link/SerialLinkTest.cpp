// The serial link's time-outs and its closed state: a board that says nothing costs one time-out
// per read and gives nothing back; a link that is not open sends nothing and waits for nothing.
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "WireFixture.h"

namespace vantor::test {
namespace {

using tamko::sim::BoardConfig;
using Kind = SerialLink::TraceEvent::Kind;

// What the trace saw of the reads: bytes that arrived, and the bytes a read still missed when it
// gave up.
struct ReadTrace {
  std::vector<std::uint8_t> received;
  std::vector<std::size_t> missing;
  int sent = 0;

  void Attach(SerialLink& link) {
    link.setTrace([this](const SerialLink::TraceEvent& e) {
      if (e.kind == Kind::kReceived) received.insert(received.end(), e.bytes, e.bytes + e.count);
      if (e.kind == Kind::kTimedOut) missing.push_back(e.count);
      if (e.kind == Kind::kSent) ++sent;
    });
  }
};

struct SilenceCase {
  const char* name;
  int silentAt;            // the command the board stops answering at (-1: it answers)
  std::uint8_t request;    // sent before the read
  std::size_t wanted;      // bytes the read waits for; 0: ReceiveByte
  const char* result;      // what the read gave: the bytes, "nothing", or ReceiveByte's int
  const char* arrived;     // what the trace saw arrive
  std::size_t missing;     // what the trace says the read missed
};

void PrintTo(const SilenceCase& c, std::ostream* os) { *os << c.name; }

class SilenceTest : public WireTest, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(SilenceTest, ReadGivesUpAfterTheTimeOut) {
  const SilenceCase& k = GetParam();
  BoardConfig config = Atmega8Board();
  config.silentAtCommand = k.silentAt;
  Start(config);
  OpenLink();
  ReadTrace trace;
  trace.Attach(link);
  ASSERT_TRUE(link.SendByte(k.request));

  const auto start = std::chrono::steady_clock::now();
  std::string result;
  if (k.wanted == 0) {
    result = std::to_string(link.ReceiveByte());
  } else {
    const std::uint8_t* bytes = link.Receive(k.wanted);
    result = bytes != nullptr ? HexOf(bytes, k.wanted) : "nothing";
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(result, k.result);
  EXPECT_EQ(HexOf(trace.received), k.arrived);
  EXPECT_EQ(trace.missing, std::vector<std::size_t>{k.missing});
  // The whole time-out was waited, and it was this link's time-out, not the default one.
  EXPECT_GE(elapsed, kTimeout - std::chrono::milliseconds(5));
  EXPECT_LT(elapsed, SerialLink::kDefaultTimeout);
  EXPECT_TRUE(link.connected());  // a time-out does not close the port
}

INSTANTIATE_TEST_SUITE_P(
    Reads, SilenceTest,
    ::testing::Values(SilenceCase{"receive_from_a_silent_board", '%', '%', 1, "nothing", "", 1},
                      SilenceCase{"receive_byte_from_a_silent_board", '@', '@', 0, "-1", "", 1},
                      // One byte came of the four the read waited for.
                      SilenceCase{"receive_more_than_the_board_sends", -1, '%', 4, "nothing", "2B", 3},
                      // Three came, one was missing: the version and nothing after it.
                      SilenceCase{"receive_past_the_version", -1, '@', 4, "nothing", "31 30 63", 1}),
    [](const auto& param) { return std::string(param.param.name); });

// The one read at the time-out the program runs with.
TEST_F(WireTest, SilentBoardIsGivenUpAfterTheDefaultTimeOut) {
  BoardConfig config = Atmega8Board();
  config.silentAtCommand = '%';
  Start(config);
  SerialLink real;
  EXPECT_EQ(real.timeout(), SerialLink::kDefaultTimeout);
  ASSERT_TRUE(real.Open(path, 19200));
  ASSERT_TRUE(real.SendByte('%'));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(real.Receive(1), nullptr);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, SerialLink::kDefaultTimeout - std::chrono::milliseconds(5));
  EXPECT_LT(elapsed, 2 * SerialLink::kDefaultTimeout);  // a loaded machine is slow, never fast
}

// A link that was never opened, and one that was closed: nothing is sent, nothing is waited for.
TEST_F(WireTest, ClosedLinkSendsNothingAndReadsNothing) {
  Start(Atmega8Board());
  SerialLink never(std::chrono::seconds(30));
  SerialLink closed(std::chrono::seconds(30));
  ASSERT_TRUE(closed.Open(path, 19200));
  ASSERT_TRUE(closed.SendByte('%'));
  ASSERT_NE(closed.Receive(1), nullptr);
  EXPECT_TRUE(closed.Close());
  board->ClearTranscript();

  for (SerialLink* l : {&never, &closed}) {
    ReadTrace trace;
    trace.Attach(*l);
    const std::uint8_t frame[2] = {'&', 0x02};
    EXPECT_FALSE(l->connected());
    EXPECT_FALSE(l->Send(frame, 2));
    EXPECT_FALSE(l->SendByte('%'));
    // No read call is made: no time-out passes (a trace event would show one), nothing is had.
    EXPECT_EQ(l->Receive(1), nullptr);
    EXPECT_EQ(l->ReceiveByte(), 0);  // the closed link's documented answer
    EXPECT_EQ(trace.sent, 0);
    EXPECT_TRUE(trace.missing.empty());
    EXPECT_TRUE(trace.received.empty());
    l->setTrace({});
  }
  EXPECT_TRUE(board->HostBytes().empty());
  EXPECT_TRUE(PortFree());
}

// Closing gives the port back at once, and the same link can open it again.
TEST_F(WireTest, CloseGivesThePortBack) {
  Start(Atmega8Board());
  OpenLink();
  EXPECT_FALSE(PortFree());  // ours while open
  link.Close();
  EXPECT_TRUE(PortFree());
  OpenLink();
  ASSERT_TRUE(link.SendByte('%'));
  const std::uint8_t* answer = link.Receive(1);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer[0], '+');
}

}  // namespace
}  // namespace vantor::test
