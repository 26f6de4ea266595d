#include "core/host/Clock.h"

#include <thread>

namespace vantor {

void SystemClock::Sleep(int ms) {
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
