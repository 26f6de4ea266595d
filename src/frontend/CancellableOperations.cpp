#include "frontend/CancellableOperations.h"

#include "core/operations/Operation.h"

namespace vantor {

int CancellableOperations::Run(Operation& op, ProgressSink* sink) {
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) return kResultCancelled;
    running_ = &op;
  }
  op.SetProgressSink(sink);
  const int result = op.Run();
  op.SetProgressSink(nullptr);
  std::lock_guard lock(mutex_);
  running_ = nullptr;
  return result;
}

void CancellableOperations::CancelAll() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  if (running_ != nullptr && !running_->cancelHidden()) running_->RequestCancel();
}

}  // namespace vantor
