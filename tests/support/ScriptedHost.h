// A Host for tests: records every status text, notice, question, file request and load-address
// request, and answers from queues the test fills. Operations run on a real worker thread.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/host/Host.h"

namespace vantor::test {

// A notice or a question as the host was given it.
struct Box {
  std::string text;
  std::string caption;
  Severity severity = Severity::kInformation;  // of a notice
  std::optional<Topic> topic;                  // set for a question: what it asked
  bool defaultYes = true;                      // a question's default answer
  bool decided = false;                        // the caller's policy answered it (the host was only told)
  std::optional<MessageId> id;
  NoticeTopic noticeTopic = NoticeTopic::kNone;

  bool question() const { return topic.has_value(); }
};

class ScriptedHost : public Host {
 public:
  // ---- what happened -------------------------------------------------------------------
  std::vector<std::string> statusTexts;
  std::vector<Box> messages;  // notices and questions, in order
  std::vector<FileRequest> fileRequests;
  std::vector<std::string> loadAddressRequests;
  int operationsRun = 0;
  std::vector<std::string> progressCaptions;  // BeginProgress captions of operations run
  std::vector<int> progressPercents;          // every percentage shown

  // ---- how to answer --------------------------------------------------------------------
  // Answers to questions (true Yes or OK) in order; when empty, `defaultAnswer` decides
  // (nullopt = the question's default).
  std::deque<bool> answers;
  std::optional<bool> defaultAnswer;
  std::deque<std::optional<std::string>> fileAnswers;  // nullopt = Cancel
  std::deque<std::optional<LoadAddressInput>> loadAddressAnswers;
  bool confirmFirmwareUpdate = true;  // the answer to the firmware update's question
  // Cancel the running operation once it reports this percentage (or at its start with 0).
  std::optional<int> cancelAtPercent;
  // Called with every status text, on the thread that shows it, outside the host's lock.
  std::function<void(const std::string&)> onStatus;

  // ---- Host -----------------------------------------------------------------------------
  void SetStatusText(std::string_view text, std::optional<MessageId> id) override;
  void Notify(const Notice& notice) override;
  bool Ask(const Question& question) override;
  void Decided(const Question& question, bool answer) override;
  int RunOperation(Operation& op) override;
  std::optional<std::string> ChooseFile(const FileRequest& request) override;
  std::optional<LoadAddressInput> AskLoadAddress(const std::string& initialText) override;

  // ---- conveniences ---------------------------------------------------------------------
  std::vector<std::string> MessageTexts() const;
  bool SawStatus(std::string_view text) const;
  bool SawMessage(std::string_view text) const;
  std::string LastStatus() const { return statusTexts.empty() ? std::string() : statusTexts.back(); }
  void Clear();

 private:
  mutable std::recursive_mutex mutex_;  // the worker thread shows notices too
};

}  // namespace vantor::test
