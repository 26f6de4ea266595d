// A request to stop, set from any thread (a front end's Stop button, its Ctrl-C watcher) and looked
// at by the work between its steps. The library never installs a signal handler: a program that
// wants Ctrl-C to stop a run sets the token from its own.
#pragma once

#include <atomic>

namespace vantor {

class CancelToken {
 public:
  void Cancel() { cancelled_.store(true, std::memory_order_release); }
  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> cancelled_{false};
};

}  // namespace vantor
