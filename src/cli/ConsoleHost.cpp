#include "cli/ConsoleHost.h"

#include <cerrno>
#include <csignal>
#include <cctype>
#include <cstring>
#include <unistd.h>

#include <chrono>
#include <iostream>

#include "cli/CliTexts.h"
#include "core/images/FileIO.h"
#include "core/link/SerialLink.h"
#include "core/operations/Operation.h"

namespace vantor::cli {

namespace {

std::atomic<int> gInterrupts{0};
std::atomic<bool> gOperationRunning{false};

extern "C" void OnInterrupt(int) {
  const int count = gInterrupts.fetch_add(1) + 1;
  if (!gOperationRunning.load() && count >= 1) {
    // Nothing to cancel between steps: end now, as Ctrl-C always does, and leave no temporary
    // file of a save behind.
    RemovePendingTemporaries();
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
  }
}

bool EqualIgnoringCase(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Whether `text` is the catalogue's text `id` (in either language), or begins with it.
bool IsText(std::string_view text, MessageId id, bool prefix = false) {
  for (Language language : {Language::English, Language::Russian}) {
    const std::string_view catalogue = GetMessageText(id, language);
    if (prefix ? text.substr(0, catalogue.size()) == catalogue : text == catalogue) return true;
  }
  return false;
}

// Progress on stderr: a redrawn bar on a terminal, a plain line every 10 % otherwise.
class ConsoleProgress final : public ProgressSink {
 public:
  ConsoleProgress(std::FILE* err, std::mutex& mutex, bool terminal)
      : err_(err), mutex_(mutex), terminal_(terminal), start_(std::chrono::steady_clock::now()) {}

  void OnBeginProgress(const std::string& caption, const std::string& text) override {
    std::lock_guard lock(mutex_);
    (void)caption;
    text_ = text;
    percent_ = 0;
    lastPlain_ = -1;
    DrawLocked();
  }
  void OnProgress(int percent, const std::string& percentText) override {
    std::lock_guard lock(mutex_);
    (void)percentText;
    percent_ = percent;
    DrawLocked();
  }
  void Tick() {
    std::lock_guard lock(mutex_);
    if (terminal_ && !text_.empty()) DrawLocked();
  }
  void Finish() {
    std::lock_guard lock(mutex_);
    if (terminal_ && drawn_) std::fputs("\r\033[K", err_);
    std::fflush(err_);
  }

 private:
  void DrawLocked() {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (terminal_) {
      constexpr int kWidth = 30;
      const int filled = percent_ * kWidth / 100;
      std::fprintf(err_, "\r\033[K%s [%.*s%*s] %3d%% %5.1fs", text_.c_str(), filled,
                   "##############################", kWidth - filled, "", percent_, elapsed);
      drawn_ = true;
    } else if (percent_ / 10 != lastPlain_) {
      lastPlain_ = percent_ / 10;
      std::fprintf(err_, "%s: %d%% (%.1fs)\n", text_.c_str(), percent_, elapsed);
    }
    std::fflush(err_);
  }

  std::FILE* err_;
  std::mutex& mutex_;
  bool terminal_;
  std::chrono::steady_clock::time_point start_;
  std::string text_;
  int percent_ = 0;
  int lastPlain_ = -1;
  bool drawn_ = false;
};

// What a quiet run shows of an operation's progress: nothing.
class NoProgress final : public ProgressSink {
 public:
  void OnBeginProgress(const std::string&, const std::string&) override {}
  void OnProgress(int, const std::string&) override {}
};

}  // namespace

const char* IconWord(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Error: return "error";
    case MessageIcon::Warning: return "warning";
    case MessageIcon::Question: return "question";
    default: return nullptr;
  }
}

ConsoleHost::ConsoleHost(AnswerPolicy policy, std::FILE* out, std::FILE* err)
    : policy_(policy), out_(out), err_(err), interactive_(::isatty(STDIN_FILENO) && ::isatty(fileno(err))) {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &previousInterrupt_);
}

ConsoleHost::~ConsoleHost() { sigaction(SIGINT, &previousInterrupt_, nullptr); }

void ConsoleHost::SetStatusText(std::string_view text) {
  std::lock_guard lock(outputMutex_);
  std::fprintf(out_, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(out_);
  HintAfterLocked(text);
}

void ConsoleHost::Diagnostic(const std::string& line) {
  std::lock_guard lock(outputMutex_);
  std::fprintf(err_, "%s\n", line.c_str());
  std::fflush(err_);
}

void ConsoleHost::HintAfterLocked(std::string_view text) {
  if (quiet) return;
  CliText hint;
  bool* given;
  if (IsText(text, MessageId::kSelectComPort)) {
    hint = CliText::kHintGivePort;
    given = &portHinted_;
  } else if (IsText(text, MessageId::kVersionConflictUseSettingsMenu) ||
             IsText(text, MessageId::kProgrammerHasNoFirmware)) {
    hint = CliText::kHintUpdateFirmware;
    given = &firmwareHinted_;
  } else {
    return;
  }
  if (*given) return;
  *given = true;
  const std::string_view words = Text(hint, language);
  std::fprintf(err_, "vantor-cli: %.*s\n", static_cast<int>(words.size()), words.data());
  std::fflush(err_);
}

bool ConsoleHost::AskOnTerminal(const std::string& prompt, bool defaultYes) {
  std::fprintf(err_, "%s %s ", prompt.c_str(), defaultYes ? "[Y/n]" : "[y/N]");
  std::fflush(err_);
  std::string line;
  if (!std::getline(std::cin, line)) return false;
  if (line.empty()) return defaultYes;
  return line[0] == 'y' || line[0] == 'Y';
}

MessageAnswer ConsoleHost::ShowMessage(const MessageBoxRequest& box) {
  std::lock_guard lock(outputMutex_);
  const bool notice = box.buttons == MessageButtons::Ok;
  if (notice && link != nullptr && link->lastOpenError() == ENOENT && !link->devicePath().empty() &&
      box.text.starts_with(link->devicePath())) {
    // Nothing holds a port that is not there: say that, not what might hold it.
    const std::string words = Text(CliText::kPortDoesNotExist, language, {link->devicePath()});
    std::fprintf(err_, "vantor-cli: %s\n", words.c_str());
    std::fflush(err_);
    return MessageAnswer::Ok;
  }
  // Quiet: the notices go; errors, warnings and questions stay.
  if (quiet && notice && (box.icon == MessageIcon::Information || box.icon == MessageIcon::None) &&
      !IsText(box.text, MessageId::kCannotOpenComPort, /*prefix=*/true)) {
    return MessageAnswer::Ok;
  }
  const char* word = IconWord(box.icon);
  // A caption that already says it ("Warning") needs no second word.
  if (word != nullptr && EqualIgnoringCase(box.caption, word)) word = nullptr;
  std::fprintf(err_, "%s%s%s: %s\n", box.caption.c_str(), word ? " " : "", word ? word : "", box.text.c_str());
  std::fflush(err_);
  HintAfterLocked(box.text);
  if (notice) return MessageAnswer::Ok;
  const bool yesNo = box.buttons == MessageButtons::YesNo;
  const MessageAnswer positive = yesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
  const MessageAnswer negative = yesNo ? MessageAnswer::No : MessageAnswer::Cancel;
  bool yes = false;
  switch (policy_) {
    case AnswerPolicy::Yes: yes = true; break;
    case AnswerPolicy::No: yes = false; break;
    case AnswerPolicy::Ask:
      yes = interactive_ && AskOnTerminal(std::string(Text(yesNo ? CliText::kAnswerPrompt : CliText::kContinuePrompt,
                                                            language)),
                                          box.defaultAnswer == positive);
      break;
  }
  const CliText answer = yes ? (yesNo ? CliText::kAnswerYes : CliText::kAnswerOk)
                             : (yesNo ? CliText::kAnswerNo : CliText::kAnswerCancel);
  const std::string_view answerText = Text(answer, language);
  std::fprintf(err_, "-> %.*s\n", static_cast<int>(answerText.size()), answerText.data());
  std::fflush(err_);
  return yes ? positive : negative;
}

int ConsoleHost::RunOperation(Operation& op) {
  // A redrawn bar when the output goes to a terminal; plain lines in logs and pipes.
  // Quiet: nothing at all.
  ConsoleProgress progress(err_, outputMutex_,
                           !plainProgress && ::isatty(fileno(out_)) != 0 && ::isatty(fileno(err_)) != 0);
  NoProgress silent;
  if (quiet) {
    op.SetProgressSink(&silent);
  } else {
    op.SetProgressSink(&progress);
  }
  OperationWorker worker(op);
  gInterrupts.store(0);
  gOperationRunning.store(true);
  if (!worker.Start()) {
    gOperationRunning.store(false);
    op.SetProgressSink(nullptr);
    return kResultNotStarted;
  }
  bool cancelSent = false;
  while (!worker.WaitFor(std::chrono::milliseconds(150))) {
    const int interrupts = gInterrupts.load();
    if (interrupts >= 1 && !cancelSent && !op.cancelHidden()) {
      cancelSent = true;
      op.RequestCancel();
      std::lock_guard lock(outputMutex_);
      std::fprintf(err_, "\n%s\n", std::string(Text(CliText::kCancelling, language)).c_str());
    }
    if (interrupts >= 2 || (interrupts >= 1 && op.cancelHidden())) {
      if (onAbort) onAbort();
      std::fprintf(err_, "\n%s\n", std::string(Text(CliText::kAborted, language)).c_str());
      std::_Exit(130);
    }
    if (!quiet) progress.Tick();
  }
  gOperationRunning.store(false);
  if (!quiet) progress.Finish();
  op.SetProgressSink(nullptr);
  return worker.Finish();
}

std::optional<std::string> ConsoleHost::ChooseFile(const FileDialogRequest& request) {
  (void)request;
  std::optional<std::string> file = nextFile;
  nextFile.reset();
  return file;
}

std::optional<LoadAddressInput> ConsoleHost::AskLoadAddress(const std::string& initialText) {
  return LoadAddressInput{initialText, false};
}

bool ConsoleHost::ConfirmFirmwareUpdate(const std::string& currentVersion, const std::string& newVersion) {
  MessageBoxRequest box;
  box.caption = std::string(Text(CliText::kFirmwareUpdateCaption, language));
  box.text = Text(CliText::kFirmwareUpdateQuestion, language, {currentVersion, newVersion});
  box.icon = MessageIcon::Question;
  box.buttons = MessageButtons::YesNo;
  box.defaultAnswer = MessageAnswer::No;
  return ShowMessage(box) == MessageAnswer::Yes;
}

}  // namespace vantor::cli
