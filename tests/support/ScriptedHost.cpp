#include "support/ScriptedHost.h"

#include <algorithm>
#include <chrono>

#include "core/operations/Operation.h"

namespace vantor::test {

namespace {

class RecordingSink final : public ProgressSink {
 public:
  RecordingSink(ScriptedHost& host, Operation& op, std::recursive_mutex& mutex)
      : host_(host), op_(op), mutex_(mutex) {}
  void OnBeginProgress(const std::string& caption, const std::string& text) override {
    std::lock_guard lock(mutex_);
    host_.progressCaptions.push_back(caption + " / " + text);
    if (host_.cancelAtPercent && *host_.cancelAtPercent == 0) op_.RequestCancel();
  }
  void OnProgress(int percent, const std::string&) override {
    std::lock_guard lock(mutex_);
    host_.progressPercents.push_back(percent);
    if (host_.cancelAtPercent && percent >= *host_.cancelAtPercent) op_.RequestCancel();
  }

 private:
  ScriptedHost& host_;
  Operation& op_;
  std::recursive_mutex& mutex_;
};

}  // namespace

void ScriptedHost::SetStatusText(std::string_view text) {
  std::lock_guard lock(mutex_);
  statusTexts.emplace_back(text);
}

MessageAnswer ScriptedHost::ShowMessage(const MessageBoxRequest& box) {
  std::lock_guard lock(mutex_);
  messages.push_back(box);
  if (box.buttons == MessageButtons::Ok) return MessageAnswer::Ok;
  MessageAnswer answer = defaultAnswer.value_or(box.defaultAnswer);
  if (!answers.empty()) {
    answer = answers.front();
    answers.pop_front();
  }
  return answer;
}

void ScriptedHost::BeginWaitCursor() {
  std::lock_guard lock(mutex_);
  ++waitCursorDepth;
  ++waitCursorBegins;
}

void ScriptedHost::EndWaitCursor() {
  std::lock_guard lock(mutex_);
  --waitCursorDepth;
}

int ScriptedHost::RunOperation(Operation& op) {
  {
    std::lock_guard lock(mutex_);
    ++operationsRun;
  }
  RecordingSink sink(*this, op, mutex_);
  op.SetProgressSink(&sink);
  OperationWorker worker(op);
  if (!worker.Start()) return kResultNotStarted;
  while (!worker.WaitFor(std::chrono::milliseconds(150))) {
  }
  const int result = worker.Finish();
  op.SetProgressSink(nullptr);
  return result;
}

std::optional<std::string> ScriptedHost::ChooseFile(const FileDialogRequest& request) {
  std::lock_guard lock(mutex_);
  fileDialogs.push_back(request);
  if (fileAnswers.empty()) return std::nullopt;
  auto answer = fileAnswers.front();
  fileAnswers.pop_front();
  return answer;
}

std::optional<LoadAddressInput> ScriptedHost::AskLoadAddress(const std::string& initialText) {
  std::lock_guard lock(mutex_);
  loadAddressRequests.push_back(initialText);
  if (loadAddressAnswers.empty()) return std::nullopt;
  auto answer = loadAddressAnswers.front();
  loadAddressAnswers.pop_front();
  return answer;
}

void ScriptedHost::OpenLockFuseEditor(int deviceIndex, int descriptionIndex, const LockFuseState& state) {
  std::lock_guard lock(mutex_);
  lockFuseEditors.push_back({deviceIndex, descriptionIndex, state});
}

bool ScriptedHost::ConfirmFirmwareUpdate(const std::string&, const std::string&) { return confirmFirmwareUpdate; }

void ScriptedHost::Beep() {
  std::lock_guard lock(mutex_);
  ++beeps;
}

std::vector<std::string> ScriptedHost::MessageTexts() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> texts;
  for (const auto& m : messages) texts.push_back(m.text);
  return texts;
}

bool ScriptedHost::SawStatus(std::string_view text) const {
  std::lock_guard lock(mutex_);
  return std::find(statusTexts.begin(), statusTexts.end(), text) != statusTexts.end();
}

bool ScriptedHost::SawMessage(std::string_view text) const {
  std::lock_guard lock(mutex_);
  return std::any_of(messages.begin(), messages.end(), [&](const MessageBoxRequest& m) { return m.text == text; });
}

void ScriptedHost::Clear() {
  std::lock_guard lock(mutex_);
  statusTexts.clear();
  messages.clear();
  fileDialogs.clear();
  loadAddressRequests.clear();
  progressCaptions.clear();
  progressPercents.clear();
}

}  // namespace vantor::test
