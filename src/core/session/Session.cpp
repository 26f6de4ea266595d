#include "core/session/Session.h"

#include "core/project/SettingsStore.h"

namespace vantor {

std::string ConnectionParameters::DevicePath() const {
  return portPath.empty() ? DevicePathForCom(comPort) : portPath;
}

Session::Session(Host& host, Clock& clock)
    : selection(DeviceSelection::Binding{&project.deviceIndex, &project.modified, &project.spiPeriod,
                                         [this] { host_.RefreshMainWindow(); }}),
      host_(host),
      clock_(clock) {
  project.owner = this;
  flash.Attach(*this);
  eeprom.Attach(*this);
  flash.fileName = kUnspecified;
  eeprom.fileName = kUnspecified;
  programmerIdText = std::string(Text(1034));
}

Session::~Session() {
  if (unattendedLog != nullptr) std::fclose(unattendedLog);
}

void Session::AppendLog(std::string_view line) {
  if (project.logFileName.empty()) return;
  const char* mode = project.overwriteLog ? "w" : "a";
  project.overwriteLog = false;
  std::FILE* f = std::fopen(project.logFileName.c_str(), mode);
  if (f == nullptr) return;
  std::fprintf(f, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fclose(f);
}

void Session::Report(std::string_view text) {
  AppendLog(text);
  SetStatusText(text);
}

MessageAnswer Session::ShowNotice(std::string_view text) {
  AppendLog(text);
  return host_.ShowMessage({std::string(text), std::string(Text(msg::kNoticeCaption)),
                            MessageIcon::Information, MessageButtons::Ok, MessageAnswer::Ok});
}

MessageAnswer Session::ShowPlainNotice(std::string_view text) {
  AppendLog(text);
  return host_.ShowMessage({std::string(text), std::string(Text(msg::kNoticeCaption)), MessageIcon::None,
                            MessageButtons::Ok, MessageAnswer::Ok});
}

MessageAnswer Session::ShowMessage(std::string_view text, MessageIcon icon, MessageButtons buttons,
                                   MessageAnswer defaultAnswer, int captionId) {
  return host_.ShowMessage({std::string(text), std::string(Text(captionId)), icon, buttons, defaultAnswer});
}

bool Session::AskYesNo(std::string_view text, bool defaultNo, int captionId) {
  return ShowMessage(text, MessageIcon::Question, MessageButtons::YesNo,
                     defaultNo ? MessageAnswer::No : MessageAnswer::Yes, captionId) == MessageAnswer::Yes;
}

void Session::WriteUnattendedLog(std::string_view text) {
  if (unattendedLog == nullptr) return;
  std::fprintf(unattendedLog, "%.*s", static_cast<int>(text.size()), text.data());
  std::fflush(unattendedLog);
}

void Session::TakeSelectedDevice() {
  const int selected = selection.SelectedDeviceIndex();
  if (selected >= 0) project.deviceIndex = selected;
}

}  // namespace vantor
