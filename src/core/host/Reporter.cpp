#include "core/host/Reporter.h"

namespace vantor {

UnattendedLog::~UnattendedLog() {
  if (file_ != nullptr) std::fclose(file_);
}

bool UnattendedLog::Open(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = std::fopen(path.c_str(), "a");
  return file_ != nullptr;
}

void UnattendedLog::Write(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (file_ == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fflush(file_);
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
