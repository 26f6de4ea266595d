#include "core/link/Clock.h"

#include <thread>

#include "common/PreciseSleep.h"

namespace vantor {

void SystemClock::Sleep(int ms) {
  // The protocol's waits are short and many: each ends on time, not up to the thread's timer
  // slack late, and the calling thread is left as it was.
  common::SleepFor(std::chrono::milliseconds(ms));
}

void ScaledClock::Sleep(int ms) {
  if (ms <= 0 || factor_ <= 0.0) return;
  std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms * factor_));
}

Clock& DefaultClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace vantor
