// The command line's Host: reported texts on stdout, one per line; notices and questions on
// stderr; questions answered by --yes / --no, or on the terminal, or No when nobody can answer;
// long operations with a progress bar on a terminal and plain lines otherwise; Ctrl-C cancels.
// Beside the catalogue's texts that tell a window user what to click, it gives the command
// line's way on stderr ("give --port PATH"); a port that does not exist is said to be missing.
#pragma once

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/host/Host.h"
#include "core/localisation/Messages.h"

namespace vantor {
class SerialLink;
}

namespace vantor::cli {

enum class AnswerPolicy { Ask, Yes, No };

// The word a message box's icon adds to its caption on a terminal ("error", "warning",
// "question"); nullptr for a plain notice.
const char* IconWord(MessageIcon icon);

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
  // The language of the command line's own texts (prompts, hints).
  Language language = Language::English;
  // No notices, hints or progress (errors and questions still).
  bool quiet = false;
  // Progress as plain lines even on a terminal (a protocol trace shares stderr).
  bool plainProgress = false;
  // The board's link: a port that could not be opened because it does not exist is said so.
  const SerialLink* link = nullptr;

  // A line of the command line's own on stderr, in turn with everything else printed there.
  void Diagnostic(const std::string& line);

 private:
  bool AskOnTerminal(const std::string& prompt, bool defaultYes);
  // The command line's hint for a catalogue text that speaks of the window, once each.
  void HintAfterLocked(std::string_view text);

  bool portHinted_ = false;
  bool firmwareHinted_ = false;

  AnswerPolicy policy_;
  std::FILE* out_;
  std::FILE* err_;
  std::mutex outputMutex_;  // the worker and the main thread both print
  bool interactive_;
  struct sigaction previousInterrupt_ {};  // SIGINT's handling before this host took it; put back at the end
};

}  // namespace vantor::cli
