// How a command speaks: texts in the user's language, the project log, the status line, notice
// boxes and questions through the Host, and the unattended log of a quiet run. One Reporter is
// made per command run; it owns nothing.
#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <optional>

#include "core/host/Host.h"
#include "core/localisation/MessageFormat.h"
#include "core/localisation/Messages.h"

namespace vantor {

// Where "AppendLog" lines go (the project's Files/Log); the workspace is one.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void AppendLog(std::string_view line) = 0;
};

// "log.txt" of an unattended run: appended to and flushed line by line. Shared by every board of
// a run, so writes are serialised. A log that cannot be opened or written does not stop the run;
// the first such failure goes to `onFailure`, once.
class UnattendedLog {
 public:
  // The log's path as opened and the system's reason (strerror). Called with the log's lock
  // held: it must not write to this log.
  using FailureHook = std::function<void(const std::string& path, const std::string& reason)>;

  UnattendedLog() = default;
  explicit UnattendedLog(FailureHook onFailure) : onFailure_(std::move(onFailure)) {}
  ~UnattendedLog();
  UnattendedLog(const UnattendedLog&) = delete;
  UnattendedLog& operator=(const UnattendedLog&) = delete;

  bool Open(const std::string& path);  // append; false when the file cannot be opened
  // Keeps what is written in memory instead, until TakeBuffered: one board's run of several, whose
  // lines go to the shared log together when the run ends.
  void OpenBuffer();
  std::string TakeBuffered();
  bool IsOpen() const { return file_ != nullptr || buffering_; }
  // False when the text could not be written whole (the log stays open for later lines).
  bool Write(std::string_view text);

 private:
  void Failed(int error);

  std::mutex mutex_;
  std::FILE* file_ = nullptr;
  bool buffering_ = false;
  std::string buffer_;
  std::string path_;
  FailureHook onFailure_;
  bool failed_ = false;
};

// The lines a command reported (log and status line), in order: they become its outcome's report.
// Shared by the command's thread and its operation's worker thread.
class ReportLines {
 public:
  void Add(std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class Reporter {
 public:
  Reporter(Host& host, Language language, LogSink* log = nullptr, UnattendedLog* unattended = nullptr)
      : host_(host), language_(language), log_(log), unattended_(unattended) {}

  Host& host() const { return host_; }
  Language language() const { return language_; }

  // What the questions that decide about a chip or an image get; set by the caller before a run.
  Policies policies;
  // Where the lines this reporter reports are kept as well (a command's outcome); none when null.
  ReportLines* lines = nullptr;

  std::string_view Text(MessageId id) const { return GetMessageText(id, language_); }
  // The message's text filled with `args`; the id must be a constant, checked against the
  // arguments while compiling (MessageFormat.h).
  template <typename... Args>
  std::string Format(MessageFormatFor<Args...> id, Args&&... args) const {
    return FormatMessage(id, language_, std::forward<Args>(args)...);
  }

  // A line in the project log (Files/Log); nothing when the project names no log.
  void AppendLog(std::string_view line) const {
    if (log_ != nullptr) log_->AppendLog(line);
  }
  void SetStatusText(std::string_view text) const { host_.SetStatusText(text, std::nullopt); }
  // Log and status line with the same text; the line is kept for the outcome.
  void Report(std::string_view text) const { Report(text, std::nullopt); }
  void Report(MessageId id) const { Report(Text(id), id); }
  // A text made from the catalogue's `id` (filled with values).
  void Report(std::string_view text, MessageId id) const { Report(text, std::optional<MessageId>(id)); }

  // Log, then a notice with the caption "Programmer Tamkoxx series": about the board or the chip.
  void ShowNotice(std::string_view text) const { ShowNotice(text, std::nullopt); }
  void ShowNotice(MessageId id) const { ShowNotice(Text(id), id); }
  // Log, then a notice that only reports (the board's information, calibration bytes).
  void ShowPlainNotice(std::string_view text) const;
  // A notice that is not logged, caption "Vantor Program 11.70" unless another catalogue caption
  // is given: file messages and the verdicts of a check.
  void ShowError(std::string_view text, MessageId captionId = MessageId::kProgramTitle) const {
    Show(text, Severity::kError, captionId);
  }
  void ShowInformation(std::string_view text, MessageId captionId = MessageId::kProgramTitle) const {
    Show(text, Severity::kInformation, captionId);
  }
  // A notice as it is, logged when `log`.
  void Notify(const Notice& notice, bool log) const;

  // The answer to a question: the policy's for its topic, or else the host's. Caption "Vantor
  // Program 11.70" unless another catalogue caption is given.
  bool Decide(Topic topic, std::string_view text, bool defaultYes = true,
              MessageId captionId = MessageId::kProgramTitle) const;
  bool Decide(const Question& question) const;

  // The unattended log ("log.txt" in quiet mode); nothing when there is none.
  void WriteUnattendedLog(std::string_view text) const {
    if (unattended_ != nullptr) unattended_->Write(text);
  }

 private:
  void Report(std::string_view text, std::optional<MessageId> id) const;
  void ShowNotice(std::string_view text, std::optional<MessageId> id) const;
  void Show(std::string_view text, Severity severity, MessageId captionId) const;

  Host& host_;
  Language language_;
  LogSink* log_;
  UnattendedLog* unattended_;
};

}  // namespace vantor
