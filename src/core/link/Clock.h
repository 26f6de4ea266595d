// Every fixed wait of the board protocol goes through a Clock, so tests can run the protocol's
// waits scaled down while production waits in real time.
#pragma once

#include <chrono>

namespace vantor {

class Clock {
 public:
  virtual ~Clock() = default;
  // Wait the protocol's `ms` milliseconds (scaled by the clock's factor).
  virtual void Sleep(int ms) = 0;
  // How a protocol duration maps to real time; 1.0 in production.
  virtual double Scale() const = 0;
};

// Real time; the clock production uses.
class SystemClock final : public Clock {
 public:
  void Sleep(int ms) override;
  double Scale() const override { return 1.0; }
};

// Waits `factor` times the requested duration (0.0 waits nothing). For tests.
class ScaledClock final : public Clock {
 public:
  explicit ScaledClock(double factor) : factor_(factor) {}
  void Sleep(int ms) override;
  double Scale() const override { return factor_; }

 private:
  double factor_;
};

// Shared real-time clock for callers that need no scaling.
Clock& DefaultClock();

}  // namespace vantor
