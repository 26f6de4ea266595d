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

void ScriptedHost::SetStatusText(std::string_view text, std::optional<MessageId>) {
  {
    std::lock_guard lock(mutex_);
    statusTexts.emplace_back(text);
  }
  if (onStatus) onStatus(std::string(text));
}

void ScriptedHost::Notify(const Notice& notice) {
  std::lock_guard lock(mutex_);
  Box box;
  box.text = notice.text;
  box.caption = notice.caption;
  box.severity = notice.severity;
  box.id = notice.id;
  box.noticeTopic = notice.topic;
  messages.push_back(box);
}

namespace {

Box QuestionBox(const Question& question, bool decided) {
  Box box;
  box.text = question.text;
  box.caption = question.caption;
  box.topic = question.topic;
  box.defaultYes = question.defaultYes;
  box.decided = decided;
  return box;
}

}  // namespace

bool ScriptedHost::Ask(const Question& question) {
  std::lock_guard lock(mutex_);
  messages.push_back(QuestionBox(question, false));
  if (question.topic == Topic::kFirmwareUpdate) return confirmFirmwareUpdate;
  bool answer = defaultAnswer.value_or(question.defaultYes);
  if (!answers.empty()) {
    answer = answers.front();
    answers.pop_front();
  }
  return answer;
}

void ScriptedHost::Decided(const Question& question, bool) {
  std::lock_guard lock(mutex_);
  messages.push_back(QuestionBox(question, true));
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

std::optional<std::string> ScriptedHost::ChooseFile(const FileRequest& request) {
  std::lock_guard lock(mutex_);
  fileRequests.push_back(request);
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
  return std::any_of(messages.begin(), messages.end(), [&](const Box& m) { return m.text == text; });
}

void ScriptedHost::Clear() {
  std::lock_guard lock(mutex_);
  statusTexts.clear();
  messages.clear();
  fileRequests.clear();
  loadAddressRequests.clear();
  progressCaptions.clear();
  progressPercents.clear();
}

}  // namespace vantor::test
