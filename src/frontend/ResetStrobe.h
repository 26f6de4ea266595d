// The reset strobe lengths a project can choose: eight steps from 20 ms to 2000 ms, which the
// project settings show as the positions 0..7 of a slider. A length read from a project file
// may lie between the steps; it is raised to the next step.
#pragma once

#include <array>
#include <cstddef>

namespace vantor {

inline constexpr std::array<int, 8> kResetStrobeStepsMs{20, 50, 100, 200, 500, 1000, 1500, 2000};
inline constexpr int kResetStrobeStepCount = static_cast<int>(kResetStrobeStepsMs.size());

// The first step whose length is not smaller than `ms` (0 for anything up to 20 ms); the last
// step for anything longer than 2000 ms.
constexpr int ResetStrobeStep(int ms) {
  for (int step = 0; step < kResetStrobeStepCount; ++step) {
    if (kResetStrobeStepsMs[static_cast<std::size_t>(step)] >= ms) return step;
  }
  return kResetStrobeStepCount - 1;
}

// The length of `step`: 20 ms for a negative step (a slider that has no position), 2000 ms past
// the last one.
constexpr int ResetStrobeLengthMs(int step) {
  if (step < 0) return kResetStrobeStepsMs.front();
  if (step >= kResetStrobeStepCount) return kResetStrobeStepsMs.back();
  return kResetStrobeStepsMs[static_cast<std::size_t>(step)];
}

// A length raised to its step.
constexpr int RoundResetStrobeLength(int ms) { return ResetStrobeLengthMs(ResetStrobeStep(ms)); }

}  // namespace vantor
