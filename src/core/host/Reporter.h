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

class Reporter {
 public:
  Reporter(Host& host, Language language, LogSink* log = nullptr, UnattendedLog* unattended = nullptr)
      : host_(host), language_(language), log_(log), unattended_(unattended) {}

  Host& host() const { return host_; }
  Language language() const { return language_; }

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
  void SetStatusText(std::string_view text) const { host_.SetStatusText(text); }
  // Log and status line with the same text.
  void Report(std::string_view text) const;
  void Report(MessageId id) const { Report(Text(id)); }
  // Log, then a notice box with the caption "Programmer Tamkoxx series" and the information icon.
  MessageAnswer ShowNotice(std::string_view text) const;
  MessageAnswer ShowNotice(MessageId id) const { return ShowNotice(Text(id)); }
  // The same without an icon.
  MessageAnswer ShowPlainNotice(std::string_view text) const;
  // A box that is not logged: file messages and questions, caption "Vantor Program 11.70" unless
  // another catalogue caption is given.
  MessageAnswer ShowMessage(std::string_view text, MessageIcon icon, MessageButtons buttons = MessageButtons::Ok,
                            MessageAnswer defaultAnswer = MessageAnswer::Ok,
                            MessageId captionId = MessageId::kProgramTitle) const;
  // A Yes/No question with the question icon.
  bool AskYesNo(std::string_view text, bool defaultNo = false, MessageId captionId = MessageId::kProgramTitle) const;

  // The unattended log ("log.txt" in quiet mode); nothing when there is none.
  bool HasUnattendedLog() const { return unattended_ != nullptr && unattended_->IsOpen(); }
  void WriteUnattendedLog(std::string_view text) const {
    if (unattended_ != nullptr) unattended_->Write(text);
  }

 private:
  Host& host_;
  Language language_;
  LogSink* log_;
  UnattendedLog* unattended_;
};

// Shows the wait cursor for a scope.
class WaitCursor {
 public:
  explicit WaitCursor(const Reporter& reporter) : host_(reporter.host()) { host_.BeginWaitCursor(); }
  ~WaitCursor() { End(); }
  void End() {
    if (active_) {
      host_.EndWaitCursor();
      active_ = false;
    }
  }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  Host& host_;
  bool active_ = true;
};

}  // namespace vantor
