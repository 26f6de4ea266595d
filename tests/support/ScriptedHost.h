// A Host for tests: records every status text, message box, file dialog and dialog request, and
// answers from queues the test fills. Operations run on a real worker thread.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/devices/FuseLockTable.h"
#include "core/host/Host.h"

namespace vantor::test {

class ScriptedHost : public Host {
 public:
  // ---- what happened -------------------------------------------------------------------
  std::vector<std::string> statusTexts;
  std::vector<MessageBoxRequest> messages;
  std::vector<FileDialogRequest> fileDialogs;
  std::vector<std::string> loadAddressRequests;
  int waitCursorDepth = 0;
  int waitCursorBegins = 0;
  int operationsRun = 0;
  std::vector<std::string> progressCaptions;  // BeginProgress captions of operations run
  std::vector<int> progressPercents;          // every percentage shown
  int beeps = 0;

  // ---- how to answer --------------------------------------------------------------------
  // Answers to questions (Yes/No, OK/Cancel) in order; when empty, `defaultAnswer` decides
  // (nullopt = the box's default button).
  std::deque<MessageAnswer> answers;
  std::optional<MessageAnswer> defaultAnswer;
  std::deque<std::optional<std::string>> fileAnswers;  // nullopt = Cancel
  std::deque<std::optional<LoadAddressInput>> loadAddressAnswers;
  struct LockFuseEditor {
    int deviceIndex;
    int descriptionIndex;
    LockFuseState state;
  };
  std::vector<LockFuseEditor> lockFuseEditors;  // every editor opened, in order
  bool confirmFirmwareUpdate = true;
  // Cancel the running operation once it reports this percentage (or at its start with 0).
  std::optional<int> cancelAtPercent;

  // ---- Host -----------------------------------------------------------------------------
  void SetStatusText(std::string_view text) override;
  MessageAnswer ShowMessage(const MessageBoxRequest& box) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  int RunOperation(Operation& op) override;
  std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;
  std::optional<LoadAddressInput> AskLoadAddress(const std::string& initialText) override;
  void OpenLockFuseEditor(int deviceIndex, int descriptionIndex, const LockFuseState& state) override;
  bool ConfirmFirmwareUpdate(const std::string& currentVersion, const std::string& newVersion) override;
  void Beep() override;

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
