#include "cli/ConsoleHost.h"

#include <csignal>
#include <cctype>
#include <cstring>
#include <unistd.h>

#include <chrono>
#include <iostream>

#include "core/operations/Operation.h"

namespace vantor::cli {

namespace {

std::atomic<int> gInterrupts{0};
std::atomic<bool> gOperationRunning{false};

extern "C" void OnInterrupt(int) {
  const int count = gInterrupts.fetch_add(1) + 1;
  if (!gOperationRunning.load() && count >= 1) {
    // Nothing to cancel between steps: end now, as Ctrl-C always does.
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

const char* IconWord(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Error: return "error";
    case MessageIcon::Warning: return "warning";
    case MessageIcon::Question: return "question";
    default: return nullptr;
  }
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

}  // namespace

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
  const char* word = IconWord(box.icon);
  // A caption that already says it ("Warning") needs no second word.
  if (word != nullptr && EqualIgnoringCase(box.caption, word)) word = nullptr;
  std::fprintf(err_, "%s%s%s: %s\n", box.caption.c_str(), word ? " " : "", word ? word : "", box.text.c_str());
  std::fflush(err_);
  if (box.buttons == MessageButtons::Ok) return MessageAnswer::Ok;
  const bool yesNo = box.buttons == MessageButtons::YesNo;
  const MessageAnswer positive = yesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
  const MessageAnswer negative = yesNo ? MessageAnswer::No : MessageAnswer::Cancel;
  bool yes = false;
  switch (policy_) {
    case AnswerPolicy::Yes: yes = true; break;
    case AnswerPolicy::No: yes = false; break;
    case AnswerPolicy::Ask:
      yes = interactive_ && AskOnTerminal(yesNo ? "Answer" : "Continue?", box.defaultAnswer == positive);
      break;
  }
  std::fprintf(err_, "-> %s\n", yes ? (yesNo ? "Yes" : "OK") : (yesNo ? "No" : "Cancel"));
  std::fflush(err_);
  return yes ? positive : negative;
}

int ConsoleHost::RunOperation(Operation& op) {
  // A redrawn bar when the output goes to a terminal; plain lines in logs and pipes.
  ConsoleProgress progress(err_, outputMutex_, ::isatty(fileno(out_)) != 0 && ::isatty(fileno(err_)) != 0);
  op.SetProgressSink(&progress);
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
      std::fputs("\nCancelling after the current step (Ctrl-C again to abort now)...\n", err_);
    }
    if (interrupts >= 2 || (interrupts >= 1 && op.cancelHidden())) {
      if (onAbort) onAbort();
      std::fputs("\nAborted.\n", err_);
      std::_Exit(130);
    }
    progress.Tick();
  }
  gOperationRunning.store(false);
  progress.Finish();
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
  box.caption = "Self-Program Settings";
  box.text = "Current version: " + currentVersion + "\nNew version: " + newVersion + "\nUpdate?";
  box.icon = MessageIcon::Question;
  box.buttons = MessageButtons::YesNo;
  box.defaultAnswer = MessageAnswer::No;
  return ShowMessage(box) == MessageAnswer::Yes;
}

}  // namespace vantor::cli
