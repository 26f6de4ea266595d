#include "core/host/Clock.h"

#include <sys/prctl.h>

#include <thread>

namespace vantor {

void SystemClock::Sleep(int ms) {
  // The protocol's waits are short and many; let them end on time rather than up to the kernel's
  // default slack of 50 us late (set once per thread).
  static thread_local const bool exact = ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
  (void)exact;
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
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
