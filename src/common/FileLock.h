// Exclusive advisory locks (flock) that are waited for a bounded time, and the words for who holds
// one: a lock another program keeps must end in a refusal that names it, not in a wait without end.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace vantor::common {

// "process 4711 (vantor-cli)" for the process that holds a lock on the file open as `fd`, read
// from /proc/locks; "another program" when it cannot be told.
std::string LockHolder(int fd);

enum class LockWait { kTaken, kTimedOut, kFailed };

// Takes an exclusive lock on `fd`, waiting at most `patience`. `waiting` (when set) is told once,
// with the holder's words, when the lock is not free at the first try. kFailed leaves errno set.
LockWait LockWithin(int fd, std::chrono::milliseconds patience,
                    const std::function<void(const std::string& holder)>& waiting = {});

}  // namespace vantor::common
