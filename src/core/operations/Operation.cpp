#include "core/operations/Operation.h"

#include <system_error>

#include "core/localisation/MessageFormat.h"

namespace vantor {

void Operation::BeginProgress(const std::string& caption, const std::string& text, int totalSteps) {
  totalSteps_ = totalSteps;
  caption_ = caption;
  text_ = text;
  lastPercent_ = 0;
  if (sink_ != nullptr) sink_->OnBeginProgress(caption, text);
}

void Operation::ReportProgress(int stepIndex) {
  if (totalSteps_ == 0) return;
  // 32-bit arithmetic, truncated: the percentage line the progress display shows.
  const int percent = static_cast<int>(static_cast<long long>(stepIndex) * 100 / totalSteps_);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  if (sink_ != nullptr) sink_->OnProgress(percent, FormatMessage(MessageId::kPercentCompleted, language_, percent));
}

void Operation::HideCancel() {
  cancelHidden_ = true;
  if (sink_ != nullptr) sink_->OnCancelHidden();
}

OperationWorker::~OperationWorker() {
  if (thread_.joinable()) thread_.join();
}

bool OperationWorker::Start() {
  try {
    thread_ = std::thread([this] {
      const int result = op_.Run();
      {
        std::lock_guard lock(mutex_);
        result_ = result;
        done_.store(true, std::memory_order_release);
      }
      finished_.notify_all();
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

bool OperationWorker::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return finished_.wait_for(lock, timeout, [this] { return done_.load(std::memory_order_acquire); });
}

int OperationWorker::Finish() {
  if (thread_.joinable()) thread_.join();
  return done_.load(std::memory_order_acquire) ? result_ : kResultNotStarted;
}

}  // namespace vantor
