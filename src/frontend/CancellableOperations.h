// A board's operations as a front end runs them on the board's own thread, one at a time, with a
// way to end them from another thread: CancelAll cancels what runs now (unless the operation hid
// its Cancel: it must not be cut short) and makes every later Run return kResultCancelled at once.
// The station's hosts in the window and on the command line both run their boards' operations so.
#pragma once

#include <mutex>

namespace vantor {

class Operation;
class ProgressSink;

class CancellableOperations {
 public:
  // Runs `op` with `sink` (may be null) watching its progress; its result, or kResultCancelled
  // without running it after CancelAll.
  int Run(Operation& op, ProgressSink* sink);
  // Safe from any thread.
  void CancelAll();

 private:
  std::mutex mutex_;
  Operation* running_ = nullptr;
  bool cancelled_ = false;
};

}  // namespace vantor
