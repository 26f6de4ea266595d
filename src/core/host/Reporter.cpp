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

void Reporter::Report(std::string_view text) const {
  AppendLog(text);
  SetStatusText(text);
}

MessageAnswer Reporter::ShowNotice(std::string_view text) const {
  AppendLog(text);
  return host_.ShowMessage({std::string(text), std::string(Text(MessageId::kNoticeCaption)), MessageIcon::Information,
                            MessageButtons::Ok, MessageAnswer::Ok});
}

MessageAnswer Reporter::ShowPlainNotice(std::string_view text) const {
  AppendLog(text);
  return host_.ShowMessage({std::string(text), std::string(Text(MessageId::kNoticeCaption)), MessageIcon::None,
                            MessageButtons::Ok, MessageAnswer::Ok});
}

MessageAnswer Reporter::ShowMessage(std::string_view text, MessageIcon icon, MessageButtons buttons,
                                    MessageAnswer defaultAnswer, MessageId captionId) const {
  return host_.ShowMessage({std::string(text), std::string(Text(captionId)), icon, buttons, defaultAnswer});
}

bool Reporter::AskYesNo(std::string_view text, bool defaultNo, MessageId captionId) const {
  return ShowMessage(text, MessageIcon::Question, MessageButtons::YesNo,
                     defaultNo ? MessageAnswer::No : MessageAnswer::Yes, captionId) == MessageAnswer::Yes;
}

}  // namespace vantor
