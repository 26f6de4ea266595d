// Waits that end on time and leave the calling thread as they found it.
//
// An ordinary sleep may end up to the thread's timer slack late (50 us by default). Where that
// would be more than a hundredth of the wait, these waits narrow the slack to 1 ns for the one
// sleep and put the thread's own value back when it ends, so nothing else the thread does (its
// other sleeps, poll time-outs) is changed.
#pragma once

#include <chrono>

namespace vantor::common {

// Returns at `wake` (at once when it has passed). Never earlier.
void SleepUntil(std::chrono::steady_clock::time_point wake);

// Returns after `duration` (at once for zero or less).
void SleepFor(std::chrono::steady_clock::duration duration);

}  // namespace vantor::common
