/*
 * Carries the command line's Host: status texts go to out_, while notices, questions, answers,
 * hints and progress go to err_, all printed under one mutex because the operation's worker thread
 * and the main thread both write. RunOperation starts an OperationWorker, hands the operation a
 * progress sink and polls every 150 ms, turning a Ctrl-C into a cancel request and a second one
 * into an immediate exit. The SIGINT handler and RunOperation share two atomics, so the handler
 * ends the process only when no operation is running. Image status lines can be held back between
 * HoldImageStatus and EndHold, and held lines are flushed before other output.
 */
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
#include "core/operations/Operation.h"

namespace vantor::cli {

namespace {

// Ctrl-C presses counted since the current operation began; RunOperation resets it to zero and
// reads it while it waits.
std::atomic<int> gInterrupts{0};
// True only while RunOperation waits on a worker; the handler then leaves cancelling to that loop
// instead of ending the process.
std::atomic<bool> gOperationRunning{false};

extern "C" void OnInterrupt(int) {
  const int count = gInterrupts.fetch_add(1) + 1;
  if (!gOperationRunning.load() && count >= 1) {
    // Nothing to cancel between steps: end now, as Ctrl-C always does, and leave no temporary
    // file of a save behind.
    RemovePendingTemporaries();
    // Outside an operation the default SIGINT action is put back and the signal raised again, so
    // the process ends as an uncaught Ctrl-C would end it.
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
  }
}

// Texts of different length never match, so "Warning" equals "warning" but not "Warnings";
// characters go through unsigned char because tolower takes only non-negative values or EOF.
bool EqualIgnoringCase(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Progress on stderr: a redrawn bar on a terminal, a plain line every 10 % otherwise.
class ConsoleProgress final : public ProgressSink {
 public:
  // start_ is taken here, so the seconds shown count from the start of the whole operation, not
  // from each new caption.
  ConsoleProgress(std::FILE* err, std::mutex& mutex, bool terminal)
      : err_(err), mutex_(mutex), terminal_(terminal), start_(std::chrono::steady_clock::now()) {}

  void OnBeginProgress(const std::string& caption, const std::string& text) override {
    std::lock_guard lock(mutex_);
    (void)caption;
    text_ = text;
    // A new caption starts over at 0 % and forgets the last decile, so plain mode prints a 0 %
    // line for the new step as well.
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
  // Called on each 150 ms wake-up of RunOperation so a terminal bar's seconds keep moving while
  // the percent stands still; nothing is drawn in plain mode or before the first OnBeginProgress.
  void Tick() {
    std::lock_guard lock(mutex_);
    if (terminal_ && !text_.empty()) DrawLocked();
  }
  void Finish() {
    std::lock_guard lock(mutex_);
    // The line is erased only if a bar was drawn, so a log gets no stray escape codes.
    if (terminal_ && drawn_) std::fputs("\r\033[K", err_);
    std::fflush(err_);
  }

 private:
  void DrawLocked() {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (terminal_) {
      constexpr int kWidth = 30;
      // With 30 cells, 50 % fills 15 with '#' and pads the other 15 with spaces; the %.*s
      // precision cuts the literal of 30 '#' to that many.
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

// Information and plain notices get no word, so Notify prints only the caption before their text.
const char* SeverityWord(Severity severity) {
  switch (severity) {
    case Severity::kError: return "error";
    case Severity::kWarning: return "warning";
    default: return nullptr;
  }
}

std::string QuestionLine(const Question& question, Language language) {
  if (question.topic == Topic::kFirmwareUpdate) {
    // Missing values become empty strings, so the question still reads, with blanks where the
    // versions go.
    const std::string current = question.values.size() > 0 ? question.values[0] : std::string();
    const std::string next = question.values.size() > 1 ? question.values[1] : std::string();
    return std::string(Text(CliText::kFirmwareUpdateCaption, language)) + " question: " +
           Text(CliText::kFirmwareUpdateQuestion, language, {current, next});
  }
  // A warning that asks says so in its caption ("Warning: ...").
  if (question.topic == Topic::kFuseWarning) return CaptionedLine(question.caption, question.text);
  std::string line = question.caption;
  // A caption already reading "question" in any case is not doubled: "Fuses" gives "Fuses
  // question: TEXT", "Question" gives "Question: TEXT".
  if (!EqualIgnoringCase(question.caption, "question")) line += " question";
  return line + ": " + question.text;
}

std::string AnswerLine(const Question& question, bool yes, Language language) {
  // Only the "only the first bytes" question is an OK / Cancel question.
  const bool okCancel = question.topic == Topic::kOversizeImage;
  // Yes on the oversize-image question prints "-> OK", No on any other question "-> No", both in
  // the host's language.
  const CliText answer = yes ? (okCancel ? CliText::kAnswerOk : CliText::kAnswerYes)
                             : (okCancel ? CliText::kAnswerCancel : CliText::kAnswerNo);
  return "-> " + std::string(Text(answer, language));
}

ConsoleHost::ConsoleHost(AnswerPolicy policy, std::FILE* out, std::FILE* err)
    : policy_(policy), out_(out), err_(err), interactive_(::isatty(STDIN_FILENO) && ::isatty(fileno(err))) {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  // The previous handling is kept in previousInterrupt_ and put back by the destructor; sa_flags
  // stays zero.
  sigaction(SIGINT, &sa, &previousInterrupt_);
}

ConsoleHost::~ConsoleHost() { sigaction(SIGINT, &previousInterrupt_, nullptr); }

void ConsoleHost::SetStatusText(std::string_view text, std::optional<MessageId> id) {
  std::lock_guard lock(outputMutex_);
  // Held lines go out first so output keeps its order; while holding, the flush returns at once.
  FlushHeldLocked();
  // Only these four image-result ids are held, and only between HoldImageStatus and EndHold; every
  // other status prints at once.
  if (holding_ && (id == MessageId::kFlashLengthAndChecksum || id == MessageId::kEepromLengthAndChecksum ||
                   id == MessageId::kFlashReadOk || id == MessageId::kEepromReadOk)) {
    held_.emplace_back(text);
    return;
  }
  std::fprintf(out_, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(out_);
  HintAfterLocked(id);
}

void ConsoleHost::HoldImageStatus() {
  std::lock_guard lock(outputMutex_);
  holding_ = true;
}

void ConsoleHost::EndHold(bool show) {
  std::lock_guard lock(outputMutex_);
  holding_ = false;
  // Dropped lines are cleared before the flush, so EndHold(false) prints nothing and EndHold(true)
  // prints them in the order they came.
  if (!show) held_.clear();
  FlushHeldLocked();
}

void ConsoleHost::FlushHeldLocked() {
  if (holding_ || held_.empty()) return;
  for (const std::string& line : held_) std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
  held_.clear();
}

void ConsoleHost::Diagnostic(const std::string& line) {
  std::lock_guard lock(outputMutex_);
  std::fprintf(err_, "%s\n", line.c_str());
  std::fflush(err_);
}

void ConsoleHost::HintAfterLocked(std::optional<MessageId> id) {
  // Quiet runs and texts without an id get no hint.
  if (quiet || !id) return;
  CliText hint;
  bool* given;
  if (*id == MessageId::kSelectComPort) {
    hint = CliText::kHintGivePort;
    given = &portHinted_;
  } else if (*id == MessageId::kVersionConflictUseSettingsMenu || *id == MessageId::kProgrammerHasNoFirmware) {
    hint = CliText::kHintUpdateFirmware;
    given = &firmwareHinted_;
  } else {
    return;
  }
  // Each hint appears at most once per host: its flag is set on first use, so a repeated
  // port-selection status brings the port hint only the first time.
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
  // End of input or a read failure answers No whatever the default; an empty line takes the
  // default; otherwise only a first character of y or Y is yes, so "yes" agrees and "n" or "x"
  // refuses.
  if (!std::getline(std::cin, line)) return false;
  if (line.empty()) return defaultYes;
  return line[0] == 'y' || line[0] == 'Y';
}

void ConsoleHost::Notify(const Notice& notice) {
  std::lock_guard lock(outputMutex_);
  FlushHeldLocked();
  // A missing port is reported even in a quiet run and brings no hint.
  if (notice.topic == NoticeTopic::kPortMissing) {
    // Nothing holds a port that is not there: say that, not what might hold it.
    const std::string words = Text(CliText::kPortDoesNotExist, language, {notice.port});
    std::fprintf(err_, "vantor-cli: %s\n", words.c_str());
    std::fflush(err_);
    return;
  }
  // Quiet: the notices go; errors, warnings and what stops the board being reached stay.
  const bool portProblem = notice.topic == NoticeTopic::kPortUnavailable || notice.topic == NoticeTopic::kNoPort;
  // In a quiet run only information and plain notices are dropped, and of those a port problem
  // carrying kCannotOpenComPort still shows.
  if (quiet && (notice.severity == Severity::kInformation || notice.severity == Severity::kPlain) &&
      !(portProblem && notice.id == MessageId::kCannotOpenComPort)) {
    return;
  }
  // A caption equal to the severity word drops the word: caption "Warning" with a warning prints
  // "Warning: TEXT", not "Warning warning: TEXT".
  const char* word = SeverityWord(notice.severity);
  // A caption that already says it ("Warning"), or a text that begins with its caption, needs no
  // second word.
  if (word != nullptr && EqualIgnoringCase(notice.caption, word)) word = nullptr;
  // When CaptionedLine gives back the bare text, that text is printed alone without the caption.
  if (CaptionedLine(notice.caption, notice.text) == notice.text) {
    std::fprintf(err_, "%s\n", notice.text.c_str());
    std::fflush(err_);
    HintAfterLocked(notice.id);
    return;
  }
  std::fprintf(err_, "%s%s%s: %s\n", notice.caption.c_str(), word ? " " : "", word ? word : "", notice.text.c_str());
  std::fflush(err_);
  HintAfterLocked(notice.id);
}

bool ConsoleHost::Ask(const Question& question) {
  std::lock_guard lock(outputMutex_);
  FlushHeldLocked();
  std::fprintf(err_, "%s\n", QuestionLine(question, language).c_str());
  std::fflush(err_);
  bool yes = false;
  switch (policy_) {
    case AnswerPolicy::Yes: yes = true; break;
    case AnswerPolicy::No: yes = false; break;
    // Under the Ask policy an answer is read only when interactive_, otherwise the question is
    // refused; the oversize-image question uses the continue prompt to match its OK / Cancel
    // answer.
    case AnswerPolicy::Ask: {
      const bool okCancel = question.topic == Topic::kOversizeImage;
      yes = interactive_ &&
            AskOnTerminal(std::string(Text(okCancel ? CliText::kContinuePrompt : CliText::kAnswerPrompt, language)),
                          question.defaultYes);
      break;
    }
  }
  // The answer is echoed however it was reached, so a log shows both the question and its outcome.
  std::fprintf(err_, "%s\n", AnswerLine(question, yes, language).c_str());
  std::fflush(err_);
  return yes;
}

// A question answered without asking still prints both its question line and its answer line.
void ConsoleHost::Decided(const Question& question, bool answer) {
  std::lock_guard lock(outputMutex_);
  FlushHeldLocked();
  std::fprintf(err_, "%s\n%s\n", QuestionLine(question, language).c_str(), AnswerLine(question, answer, language).c_str());
  std::fflush(err_);
}

int ConsoleHost::RunOperation(Operation& op) {
  // A redrawn bar when the output goes to a terminal; plain lines in logs and pipes.
  // Quiet: nothing at all.
  ConsoleProgress progress(err_, outputMutex_,
                           !plainProgress && ::isatty(fileno(out_)) != 0 && ::isatty(fileno(err_)) != 0);
  // The bar needs plainProgress off and both out_ and err_ on terminals; both sinks live on this
  // frame, so each return below clears the operation's sink first.
  NoProgress silent;
  if (quiet) {
    op.SetProgressSink(&silent);
  } else {
    op.SetProgressSink(&progress);
  }
  OperationWorker worker(op);
  // Counts start at zero for each operation, and the flag goes up before the worker starts, so
  // from now on a Ctrl-C is left to the loop below.
  gInterrupts.store(0);
  gOperationRunning.store(true);
  if (!worker.Start()) {
    gOperationRunning.store(false);
    op.SetProgressSink(nullptr);
    return kResultNotStarted;
  }
  bool cancelSent = false;
  // WaitFor gives true once the worker is done; each 150 ms timeout is a chance to look at Ctrl-C
  // and redraw.
  while (!worker.WaitFor(std::chrono::milliseconds(150))) {
    const int interrupts = gInterrupts.load();
    // The first Ctrl-C asks the operation to cancel, once, and says so; an operation with
    // cancelHidden is never asked.
    if (interrupts >= 1 && !cancelSent && !op.cancelHidden()) {
      cancelSent = true;
      op.RequestCancel();
      std::lock_guard lock(outputMutex_);
      std::fprintf(err_, "\n%s\n", std::string(Text(CliText::kCancelling, language)).c_str());
    }
    // A second Ctrl-C, or the first when the operation cannot be cancelled, runs onAbort and
    // leaves with status 130 (128 plus SIGINT's 2, the shell's code for a Ctrl-C) without
    // unwinding.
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
  // The worker's result becomes the operation's status.
  return worker.Finish();
}

std::optional<LoadAddressInput> ConsoleHost::AskLoadAddress(const std::string& initialText) {
  // The given text comes back as it stands, with no prompt.
  return LoadAddressInput{initialText, false};
}

}  // namespace vantor::cli
