#include "core/host/Reporter.h"

#include <utility>

#include <cerrno>
#include <cstring>

namespace vantor {

UnattendedLog::~UnattendedLog() {
  if (file_ != nullptr) std::fclose(file_);
}

bool UnattendedLog::Open(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (file_ != nullptr) std::fclose(file_);
  path_ = path;
  file_ = std::fopen(path.c_str(), "a");
  if (file_ == nullptr) Failed(errno);
  return file_ != nullptr;
}

void UnattendedLog::OpenBuffer() {
  std::lock_guard lock(mutex_);
  buffering_ = true;
}

std::string UnattendedLog::TakeBuffered() {
  std::lock_guard lock(mutex_);
  return std::exchange(buffer_, {});
}

bool UnattendedLog::Write(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (buffering_) {
    buffer_.append(text);
    return true;
  }
  if (file_ == nullptr) return false;
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), file_) == text.size();
  // A full disk shows only when the buffer goes out.
  if (std::fflush(file_) != 0 || !written) {
    Failed(errno != 0 ? errno : EIO);
    std::clearerr(file_);
    return false;
  }
  return true;
}

void UnattendedLog::Failed(int error) {
  if (failed_) return;
  failed_ = true;
  if (onFailure_) onFailure_(path_, std::strerror(error));
}

void Reporter::Report(std::string_view text, std::optional<MessageId> id) const {
  AppendLog(text);
  host_.SetStatusText(text, id);
  if (lines != nullptr) lines->Add(text);
}

void Reporter::ShowNotice(std::string_view text, std::optional<MessageId> id) const {
  Notice notice;
  notice.text = std::string(text);
  notice.caption = std::string(Text(MessageId::kNoticeCaption));
  notice.id = id;
  Notify(notice, /*log=*/true);
}

void Reporter::ShowPlainNotice(std::string_view text) const {
  Notice notice;
  notice.text = std::string(text);
  notice.caption = std::string(Text(MessageId::kNoticeCaption));
  notice.severity = Severity::kPlain;
  Notify(notice, /*log=*/true);
}

void Reporter::Show(std::string_view text, Severity severity, MessageId captionId) const {
  Notice notice;
  notice.text = std::string(text);
  notice.caption = std::string(Text(captionId));
  notice.severity = severity;
  Notify(notice, /*log=*/false);
}

void Reporter::Notify(const Notice& notice, bool log) const {
  if (log) AppendLog(notice.text);
  host_.Notify(notice);
}

bool Reporter::Decide(Topic topic, std::string_view text, bool defaultYes, MessageId captionId) const {
  return Decide(Question{topic, std::string(text), std::string(Text(captionId)), defaultYes, {}});
}

bool Reporter::Decide(const Question& question) const {
  switch (policies.For(question.topic)) {
    case Policy::kAsk:
      return host_.Ask(question);
    case Policy::kRefuse:
      host_.Decided(question, false);
      return false;
    case Policy::kGoOn:
      host_.Decided(question, true);
      return true;
  }
  return false;
}

}  // namespace vantor
