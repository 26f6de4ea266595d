// The body of a long operation (program, read, verify, blank check, firmware update) and the
// worker thread it runs on. The body knows nothing of windows: it reports progress through
// BeginProgress / ReportProgress and polls cancelRequested() between steps.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "core/localisation/Messages.h"

namespace vantor {

// What Run returns. The command handlers turn these into messages.
enum OperationResult : int {
  kResultDone = 0,
  kResultCancelled = 1,
  kResultFailed = -1,
  kResultPollingError = 100,  // the board answered ESC to a write block; blank check: not blank
  kResultNotStarted = 2,      // the worker thread could not be started
};

// Whoever shows an operation's progress (a dialog, a terminal bar, a test recorder).
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void OnBeginProgress(const std::string& caption, const std::string& text) = 0;
  // Called only when the whole-number percentage changes. percentText is "%d%% completed".
  virtual void OnProgress(int percent, const std::string& percentText) = 0;
  virtual void OnCancelHidden() {}
};

class Operation {
 public:
  explicit Operation(Language language) : language_(language) {}
  virtual ~Operation() = default;
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  // The body; called once, on the worker thread.
  virtual int Run() = 0;

  // Called by Run.
  void BeginProgress(const std::string& caption, const std::string& text, int totalSteps);
  void ReportProgress(int stepIndex);
  void HideCancel();  // the firmware transfer cannot be cancelled

  // Set by the user (Cancel, Escape, Ctrl-C) from another thread; polled by Run between steps.
  void RequestCancel() { cancelRequested_.store(true, std::memory_order_release); }
  bool cancelRequested() const { return cancelRequested_.load(std::memory_order_acquire); }

  void SetProgressSink(ProgressSink* sink) { sink_ = sink; }
  Language language() const { return language_; }
  int totalSteps() const { return totalSteps_; }
  const std::string& caption() const { return caption_; }
  const std::string& text() const { return text_; }
  bool cancelHidden() const { return cancelHidden_; }

 private:
  Language language_;
  int lastPercent_ = 0;
  int totalSteps_ = 0;  // 0 = no progress display
  std::string caption_;
  std::string text_;
  bool cancelHidden_ = false;
  std::atomic<bool> cancelRequested_{false};
  ProgressSink* sink_ = nullptr;
};

// Runs an operation's body on a worker thread. The caller waits with WaitFor (no spinning) or
// polls Done from a timer, then takes the result with Finish.
class OperationWorker {
 public:
  explicit OperationWorker(Operation& op) : op_(op) {}
  ~OperationWorker();
  OperationWorker(const OperationWorker&) = delete;
  OperationWorker& operator=(const OperationWorker&) = delete;

  bool Start();  // false when the thread could not be created
  bool Done() const { return done_.load(std::memory_order_acquire); }
  bool WaitFor(std::chrono::milliseconds timeout);  // true once the body has returned
  int Finish();  // joins; the body's result, or kResultNotStarted

 private:
  Operation& op_;
  std::thread thread_;
  int result_ = kResultNotStarted;
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  std::condition_variable finished_;
};

}  // namespace vantor
