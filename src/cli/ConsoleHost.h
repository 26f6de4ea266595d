// The command line's Host: reported texts on stdout, one per line; notices and questions on
// stderr; questions answered by --yes / --no, or on the terminal, or No when nobody can answer;
// long operations with a progress bar on a terminal and plain lines otherwise; Ctrl-C cancels.
#pragma once

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/host/Host.h"

namespace vantor::cli {

enum class AnswerPolicy { Ask, Yes, No };

class ConsoleHost final : public Host {
 public:
  ConsoleHost(AnswerPolicy policy, std::FILE* out = stdout, std::FILE* err = stderr);
  ~ConsoleHost() override;

  void SetStatusText(std::string_view text) override;
  MessageAnswer ShowMessage(const MessageBoxRequest& box) override;
  int RunOperation(Operation& op) override;
  std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;
  std::optional<LoadAddressInput> AskLoadAddress(const std::string& initialText) override;
  bool ConfirmFirmwareUpdate(const std::string& currentVersion, const std::string& newVersion) override;

  // Called from the main thread when a second Ctrl-C arrives during an operation, before the
  // process ends (the command line closes the port there).
  std::function<void()> onAbort;
  // Paths the file choosers answer with (set by commands that take a file argument).
  std::optional<std::string> nextFile;

 private:
  bool AskOnTerminal(const std::string& prompt, bool defaultYes);

  AnswerPolicy policy_;
  std::FILE* out_;
  std::FILE* err_;
  std::mutex outputMutex_;  // the worker and the main thread both print
  bool interactive_;
  struct sigaction previousInterrupt_ {};  // SIGINT's handling before this host took it; put back at the end
};

}  // namespace vantor::cli
