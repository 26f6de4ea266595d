#include "common/PreciseSleep.h"

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

namespace vantor::common {

namespace {

using SteadyClock = std::chrono::steady_clock;

// std::chrono::steady_clock reads CLOCK_MONOTONIC, the clock the sleep is measured on.
timespec MonotonicTimespec(SteadyClock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  return ts;
}

// The calling thread's timer slack at 1 ns while it lives; the thread's own value afterwards.
class NarrowTimerSlack {
 public:
  explicit NarrowTimerSlack(long own) {
    // 0 or 1: a real-time thread or one already exact; nothing to narrow. Negative: no answer.
    if (own > 1 && ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0) own_ = static_cast<unsigned long>(own);
  }
  ~NarrowTimerSlack() {
    if (own_ != 0) ::prctl(PR_SET_TIMERSLACK, own_, 0UL, 0UL, 0UL);
  }
  NarrowTimerSlack(const NarrowTimerSlack&) = delete;
  NarrowTimerSlack& operator=(const NarrowTimerSlack&) = delete;

 private:
  unsigned long own_ = 0;  // 0: left as it was
};

}  // namespace

void SleepUntil(SteadyClock::time_point wake) {
  const auto now = SteadyClock::now();
  if (wake <= now) return;
  const timespec until = MonotonicTimespec(wake);
  // The slack is narrowed only where it could make the wait late by more than a hundredth of it
  // (with the usual 50 us, waits under 5 ms): two system calls fewer for the longer ones.
  const long own = ::prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
  const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(wake - now).count();
  if (own >= 0 && own <= wait / 100) {
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    return;
  }
  const NarrowTimerSlack exact(own);
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

void SleepFor(SteadyClock::duration duration) {
  if (duration <= SteadyClock::duration::zero()) return;
  SleepUntil(SteadyClock::now() + duration);
}

}  // namespace vantor::common
