// Waits and handlers leave the thread and the process as they found them: the precise waits do
// not change the calling thread's timer slack, and the command line's host gives SIGINT back to
// whatever handled it before.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>

#include <chrono>
#include <cstdint>
#include <functional>

#include "cli/ConsoleHost.h"
#include "common/PreciseSleep.h"
#include "core/link/Clock.h"
#include "core/link/SerialLink.h"
#include "sim/Simulator.h"

namespace vantor {
namespace {

using SteadyClock = std::chrono::steady_clock;

unsigned long TimerSlack() { return static_cast<unsigned long>(::prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL)); }

// Gives the test's thread a slack nobody else would choose, and its own back at the end.
class DistinctSlack : public ::testing::Test {
 protected:
  static constexpr unsigned long kSlackNs = 123'457;
  void SetUp() override {
    own_ = TimerSlack();
    ASSERT_EQ(::prctl(PR_SET_TIMERSLACK, kSlackNs, 0UL, 0UL, 0UL), 0);
    ASSERT_EQ(TimerSlack(), kSlackNs);
  }
  void TearDown() override { ::prctl(PR_SET_TIMERSLACK, own_, 0UL, 0UL, 0UL); }

 private:
  unsigned long own_ = 0;
};

TEST_F(DistinctSlack, PreciseSleepNeverEndsEarlyNorTouchesTheSlack) {
  for (const auto wait : {std::chrono::microseconds(0), std::chrono::microseconds(300), std::chrono::microseconds(2500)}) {
    SCOPED_TRACE(wait.count());
    const auto start = SteadyClock::now();
    common::SleepUntil(start + wait);
    EXPECT_GE(SteadyClock::now() - start, wait);
    const auto again = SteadyClock::now();
    common::SleepFor(wait);
    EXPECT_GE(SteadyClock::now() - again, wait);
    EXPECT_EQ(TimerSlack(), kSlackNs);
  }
}

TEST_F(DistinctSlack, PassedDeadlineReturnsAtOnce) {
  const auto start = SteadyClock::now();
  common::SleepUntil(start - std::chrono::seconds(1));
  common::SleepFor(-std::chrono::seconds(1));
  EXPECT_LT(SteadyClock::now() - start, std::chrono::milliseconds(500));  // not a second's wait
}

TEST_F(DistinctSlack, ProtocolClockLeavesTheSlack) {
  SystemClock clock;
  const auto start = SteadyClock::now();
  clock.Sleep(2);
  EXPECT_GE(SteadyClock::now() - start, std::chrono::milliseconds(2));
  EXPECT_EQ(TimerSlack(), kSlackNs);
}

// A reply paced at 19200 baud arrives a byte every 520 us: the link sleeps for the rest of it
// after the first byte, and that sleep must not change the thread either.
TEST_F(DistinctSlack, SerialLinkAwaitingAPacedReplyLeavesTheSlack) {
  tamko::sim::BoardConfig config;
  config.paceAtWireSpeed = true;
  tamko::sim::PtyBoard board(config);
  ASSERT_TRUE(board.Start()) << board.LastError();
  SerialLink link;
  ASSERT_TRUE(link.Open(board.SlavePath(), 19200));
  ASSERT_TRUE(link.SendByte('?'));
  const std::size_t length = config.identificationText.size() + 2;  // length byte, text, CR
  const std::uint8_t* reply = link.Receive(length);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(std::size_t{reply[0]}, config.identificationText.size());
  EXPECT_EQ(reply[length - 1], '\r');
  EXPECT_EQ(TimerSlack(), kSlackNs);
}

// ---- SIGINT -------------------------------------------------------------------------------

extern "C" void SomeoneElsesHandler(int) {}

struct Disposition {
  const char* name;
  void (*handler)(int);
};

void PrintTo(const Disposition& d, std::ostream* os) { *os << d.name; }

class InterruptHandling : public ::testing::TestWithParam<Disposition> {
 protected:
  void SetUp() override { ASSERT_EQ(::sigaction(SIGINT, nullptr, &own_), 0); }
  void TearDown() override { ::sigaction(SIGINT, &own_, nullptr); }

 private:
  struct sigaction own_ {};
};

void (*CurrentInterruptHandler())(int) {
  struct sigaction now {};
  ::sigaction(SIGINT, nullptr, &now);
  return now.sa_handler;
}

TEST_P(InterruptHandling, ConsoleHostGivesSigintBackAsItFoundIt) {
  struct sigaction before {};
  before.sa_handler = GetParam().handler;
  sigemptyset(&before.sa_mask);
  ASSERT_EQ(::sigaction(SIGINT, &before, nullptr), 0);
  {
    cli::ConsoleHost host(cli::AnswerPolicy::No);
    EXPECT_NE(CurrentInterruptHandler(), GetParam().handler);  // the host's own while it lives
  }
  EXPECT_EQ(CurrentInterruptHandler(), GetParam().handler);
}

INSTANTIATE_TEST_SUITE_P(Before, InterruptHandling,
                         ::testing::Values(Disposition{"default", SIG_DFL}, Disposition{"ignored", SIG_IGN},
                                           Disposition{"handled", SomeoneElsesHandler}),
                         [](const ::testing::TestParamInfo<Disposition>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vantor
