// The command line's Host: reported texts on stdout, one per line; notices and questions on
// stderr; questions answered by --yes / --no, or on the terminal, or No when nobody can answer;
// long operations with a progress bar on a terminal and plain lines otherwise; Ctrl-C cancels.
// Beside the catalogue's texts that tell a window user what to click, it gives the command
// line's way on stderr ("give --port PATH"); a port that does not exist is said to be missing.
// It goes by what a text is (its catalogue id, its topic), never by its words.
#pragma once

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>
#include <string>

#include "core/host/Host.h"
#include "core/localisation/Messages.h"

namespace vantor::cli {

enum class AnswerPolicy { Ask, Yes, No };

// The word a notice's severity puts before its text on a terminal ("error", "warning"); nullptr
// for a plain notice or an information.
const char* SeverityWord(Severity severity);

// A notice as the command line says it, after "vantor-cli: " or a board's port: "error: TEXT",
// "warning: TEXT" or "TEXT". The window's captions stay in the window, and its words for a port
// ("COM port") are said of the Linux port.
std::string NoticeLine(const Notice& notice, Language language);
// A status text as the command line says it (the window's "Select COM port ..." as a port to give).
std::string StatusLine(std::string_view text, std::optional<MessageId> id, Language language);

// A question and the answer it got, on a terminal: "question: TEXT" (the fuse warning that asks
// as it stands: it begins with "Warning:") and "-> Yes".
std::string QuestionLine(const Question& question, Language language);
std::string AnswerLine(const Question& question, bool yes, Language language);

class ConsoleHost final : public Host {
 public:
  ConsoleHost(AnswerPolicy policy, std::FILE* out = stdout, std::FILE* err = stderr);
  ~ConsoleHost() override;

  void SetStatusText(std::string_view text, std::optional<MessageId> id) override;
  void Notify(const Notice& notice) override;
  bool Ask(const Question& question) override;
  void Decided(const Question& question, bool answer) override;
  int RunOperation(Operation& op) override;
  // Nobody chooses files on the command line: the commands take them as words.
  std::optional<std::string> ChooseFile(const FileRequest&) override { return std::nullopt; }
  std::optional<LoadAddressInput> AskLoadAddress(const std::string& initialText) override;

  // Called from the main thread when a second Ctrl-C arrives during an operation, before the
  // process ends (the command line closes the port there).
  std::function<void()> onAbort;
  // The language of the command line's own texts (prompts, hints).
  Language language = Language::English;
  // No notices, hints or progress (errors and questions still).
  bool quiet = false;
  // Progress as plain lines even on a terminal (a protocol trace shares stderr).
  bool plainProgress = false;

  // A line of the command line's own on stderr, in turn with everything else printed there.
  void Diagnostic(const std::string& line);

  // While a read runs and its file is written, its "read: OK" and the image's length-and-checksum
  // lines are kept back: they are true only when the read was done and the file written. EndHold
  // shows them then, and drops them otherwise.
  void HoldImageStatus();
  void EndHold(bool show);

 private:
  bool AskOnTerminal(const std::string& prompt, bool defaultYes);
  // The command line's hint beside a catalogue text that speaks of the window, once each.
  void HintAfterLocked(std::optional<MessageId> id);

  void FlushHeldLocked();

  bool holding_ = false;
  std::vector<std::string> held_;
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
