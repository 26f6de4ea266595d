// ProjectSettings: reset, load and save of project files, and the Project menu commands.
#include <filesystem>
#include <string>
#include <system_error>

#include "core/images/MemoryImage.h"
#include "core/project/IniFile.h"
#include "core/project/ProjectMenu.h"
#include "core/project/ProjectSettings.h"
#include "core/project/RecentProjects.h"
#include "core/project/SettingsStore.h"
#include "core/session/Session.h"

namespace vantor {

namespace {

constexpr int kMsgCannotSave = 1015;
constexpr int kMsgProjectReadError = 1024;
constexpr std::size_t kImagePathChars = 249;  // a 250-character buffer
constexpr std::size_t kLockModeChars = 127;

constexpr const char* kFiles = "Files";
constexpr const char* kSettings = "Settings";
constexpr const char* kAutoProgram = "AutoProgram";
constexpr const char* kDevice = "Device";
constexpr const char* kDelays = "Delays";

bool ReadBool(const IniFile& ini, const char* section, const char* key) { return ini.GetInt(section, key, 0) != 0; }

void WriteBool(IniFile& ini, const char* section, const char* key, bool value) {
  ini.WriteString(section, key, value ? "1" : "0");
}

std::string FuseKey(int i) { return "Fuse" + std::to_string(i); }
std::string BootLockKey(int i) { return "BootLock" + std::to_string(i); }

// "OverwriteLog" is on for exactly these texts, compared as written.
bool OverwriteLogText(const std::string& text) {
  return text == "1" || text == "yes" || text == "Yes" || text == "true" || text == "True";
}

std::string ImageFileName(const MemoryImage& image) { return image.fileName.empty() ? kUnspecified : image.fileName; }

}  // namespace

LockFuseState ProjectSettings::AutoProgramLockFuse() const {
  LockFuseState state;
  state.valid = lockFuseValid;
  state.lockMode = lockMode;
  for (std::size_t i = 0; i < fuseBits.size(); ++i) state.fuse[i] = fuseBits[i] ? 1 : 0;
  for (std::size_t i = 0; i < bootLockBits.size(); ++i) state.bootLock[i] = bootLockBits[i] ? 1 : 0;
  return state;
}

void ProjectSettings::SetAutoProgramLockFuse(const LockFuseState& state) {
  lockFuseValid = state.valid;
  lockMode = state.lockMode;
  for (std::size_t i = 0; i < fuseBits.size(); ++i) fuseBits[i] = state.fuse[i] != 0;
  for (std::size_t i = 0; i < bootLockBits.size(); ++i) bootLockBits[i] = state.bootLock[i] != 0;
}

void ProjectSettings::ClearModifiedIfClean() {
  if (owner == nullptr) return;
  if (!owner->flash.modified && !owner->eeprom.modified) {
    modified = false;
    owner->host().RefreshMainWindow();
  }
}

void ProjectSettings::Reset() {
  projectPath = kUnspecified;
  flashFileInProject = kUnspecified;
  eepromFileInProject = kUnspecified;
  flashInvert = false;
  polling = false;
  autoErase = false;
  autoEmptyCheck = false;
  autoFlashReload = false;
  autoFlashProgram = false;
  autoFlashVerify = false;
  autoEepromReload = false;
  autoEepromProgram = false;
  autoEepromVerify = false;
  autoIncrementFlash = false;
  autoIncrementEeprom = false;
  programFuse = false;
  lockFuseValid = false;
  lockMode = 0;
  fuseBits.fill(false);
  bootLockBits.fill(false);
  autoIncAddressFlash = 0;
  autoIncAddressEeprom = 0;
  spiPeriod = kDefaultSpiPeriod;
  if (owner != nullptr) {
    // The "Inv" check box and the Flash view's byte swap follow flashInvert.
    owner->host().RefreshImageView(owner->flash);
    owner->host().RefreshMainWindow();
  }
}

// A relative file name in a project names a file beside the project, wherever the program runs.
static std::string RelativeToProject(const std::string& projectPath, const std::string& name) {
  if (name.empty() || name == kUnspecified || name.front() == '/') return name;
  const std::size_t slash = projectPath.find_last_of('/');
  if (slash == std::string::npos) return name;
  return projectPath.substr(0, slash + 1) + name;
}

bool ProjectSettings::Load(const std::string& path) {
  if (path == kUnspecified) {
    Reset();
    return true;
  }
  IniFile ini;
  if (!ini.Load(path) || !ini.Find(kFiles, "Flash")) {
    if (owner != nullptr) {
      owner->ShowMessage(owner->Format(kMsgProjectReadError, path.c_str()), MessageIcon::Error);
    }
    return false;
  }
  Reset();

  flashInvert = ReadBool(ini, kFiles, "FlashInvert");
  polling = ReadBool(ini, kSettings, "Polling");
  resetStrobeLength = ini.GetInt(kSettings, "ResetStrobeLength", 400);
  checkSignature = ReadBool(ini, kSettings, "CheckSign");
  noSynchronization = ReadBool(ini, kSettings, "NoSynchronization");
  spiPeriod = ini.GetInt(kSettings, "SPIPeriod", kDefaultSpiPeriod);

  autoErase = ReadBool(ini, kAutoProgram, "AutoErase");
  autoEmptyCheck = ReadBool(ini, kAutoProgram, "AutoEmptyCheck");
  autoFlashReload = ReadBool(ini, kAutoProgram, "AutoFlashReload");
  autoFlashProgram = ReadBool(ini, kAutoProgram, "AutoFlashProgram");
  autoFlashVerify = ReadBool(ini, kAutoProgram, "AutoFlashVerify");
  autoEepromReload = ReadBool(ini, kAutoProgram, "AutoEepromReload");
  autoEepromProgram = ReadBool(ini, kAutoProgram, "AutoEepromProgram");
  autoEepromVerify = ReadBool(ini, kAutoProgram, "AutoEepromVerify");
  autoIncrementFlash = ReadBool(ini, kAutoProgram, "AutoIncrementFlash");
  autoIncrementEeprom = ReadBool(ini, kAutoProgram, "AutoIncrement");
  programFuse = ReadBool(ini, kAutoProgram, "ProgramFuse");
  programFuseBeforeAll = ReadBool(ini, kAutoProgram, "ProgramFuseBeforeAll");
  lockMode = ParseLeadingInt(ini.GetString(kAutoProgram, "LockMode", "0", kLockModeChars));
  for (int i = 0; i < static_cast<int>(fuseBits.size()); ++i) {
    fuseBits[static_cast<std::size_t>(i)] = ReadBool(ini, kAutoProgram, FuseKey(i).c_str());
  }
  for (int i = 0; i < static_cast<int>(bootLockBits.size()); ++i) {
    bootLockBits[static_cast<std::size_t>(i)] = ReadBool(ini, kAutoProgram, BootLockKey(i).c_str());
  }
  autoIncAddressFlash = ini.GetInt(kAutoProgram, "AutoIncAddressFlash", 0);
  autoIncAddressEeprom = ini.GetInt(kAutoProgram, "AutoIncAddress", 0);

  delayByteOverride = ReadBool(ini, kDelays, "DelayByte");
  delayPageOverride = ReadBool(ini, kDelays, "DelayPage");
  delayByteValue = ini.GetInt(kDelays, "DelayByteValue", 0);
  delayPageValue = ini.GetInt(kDelays, "DelayPageValue", 0);
  delayByteOverride2 = ReadBool(ini, kDelays, "DelayByte2");
  delayPageOverride2 = ReadBool(ini, kDelays, "DelayPage2");
  delayByteValue2 = ini.GetInt(kDelays, "DelayByteValue2", 0);
  delayPageValue2 = ini.GetInt(kDelays, "DelayPageValue2", 0);

  // The device: the first catalogue row carrying the stored number; row 0 for an unknown number.
  const auto deviceNo = ini.Find(kDevice, "DeviceNo");
  if (!deviceNo || deviceNo->empty()) {
    deviceIndex = kDefaultDeviceIndex;
  } else {
    const int row = FindDeviceByNumber(ParseLeadingInt(*deviceNo));
    deviceIndex = row >= 0 ? row : 0;
  }

  if (owner != nullptr) {
    Session& s = *owner;
    s.host().RefreshImageView(s.flash);  // the byte swap follows flashInvert
    s.flash.Close();
    s.eeprom.Close();
    // Their own messages appear; their results do not change the outcome.
    flashFileInProject = RelativeToProject(path, ini.GetString(kFiles, "Flash", kUnspecified, kImagePathChars));
    eepromFileInProject = RelativeToProject(path, ini.GetString(kFiles, "Eeprom", kUnspecified, kImagePathChars));
    s.flash.LoadFile(flashFileInProject);
    s.eeprom.LoadFile(eepromFileInProject);
  }

  logFileName = RelativeToProject(path, ini.GetString(kFiles, "Log", ""));
  overwriteLog = OverwriteLogText(ini.GetString(kFiles, "OverwriteLog", ""));

  modified = false;
  projectPath = path;
  if (owner != nullptr) owner->host().RefreshMainWindow();
  return true;
}

bool ProjectSettings::Save(const std::string& path) {
  if (owner != nullptr) {
    for (MemoryImage* image : {&owner->flash, &owner->eeprom}) {
      if (!image->hasData || image->length() == 0) continue;
      if (image->HasFile()) {
        image->SaveFile(image->fileName);
      } else {
        image->SaveAs();  // Cancel leaves the image without a file
      }
    }
  }

  IniFile ini;
  // An existing file keeps everything it holds besides these keys; one that exists but cannot be
  // read is not replaced by a file holding only them.
  std::error_code ec;
  if (!ini.Load(path) && std::filesystem::exists(path, ec)) {
    if (owner != nullptr) owner->ShowMessage(owner->Text(kMsgCannotSave), MessageIcon::Error);
    return false;
  }
  if (owner != nullptr) {
    ini.WriteString(kFiles, "Flash", ImageFileName(owner->flash));
    ini.WriteString(kFiles, "Eeprom", ImageFileName(owner->eeprom));
  } else {
    ini.WriteString(kFiles, "Flash", kUnspecified);
    ini.WriteString(kFiles, "Eeprom", kUnspecified);
  }
  WriteBool(ini, kFiles, "FlashInvert", flashInvert);
  WriteBool(ini, kSettings, "Polling", polling);
  WriteBool(ini, kSettings, "CheckSign", checkSignature);
  WriteBool(ini, kSettings, "NoSynchronization", noSynchronization);
  WriteBool(ini, kAutoProgram, "AutoErase", autoErase);
  WriteBool(ini, kAutoProgram, "AutoEmptyCheck", autoEmptyCheck);
  WriteBool(ini, kAutoProgram, "AutoFlashReload", autoFlashReload);
  WriteBool(ini, kAutoProgram, "AutoFlashProgram", autoFlashProgram);
  WriteBool(ini, kAutoProgram, "AutoFlashVerify", autoFlashVerify);
  WriteBool(ini, kAutoProgram, "AutoEepromReload", autoEepromReload);
  WriteBool(ini, kAutoProgram, "AutoEepromProgram", autoEepromProgram);
  WriteBool(ini, kAutoProgram, "AutoEepromVerify", autoEepromVerify);
  WriteBool(ini, kAutoProgram, "AutoIncrementFlash", autoIncrementFlash);
  WriteBool(ini, kAutoProgram, "AutoIncrement", autoIncrementEeprom);
  WriteBool(ini, kAutoProgram, "ProgramFuse", programFuse);
  WriteBool(ini, kAutoProgram, "ProgramFuseBeforeAll", programFuseBeforeAll);
  ini.WriteInt(kAutoProgram, "LockMode", lockMode);
  for (int i = 0; i < static_cast<int>(fuseBits.size()); ++i) {
    WriteBool(ini, kAutoProgram, FuseKey(i).c_str(), fuseBits[static_cast<std::size_t>(i)]);
  }
  for (int i = 0; i < static_cast<int>(bootLockBits.size()); ++i) {
    WriteBool(ini, kAutoProgram, BootLockKey(i).c_str(), bootLockBits[static_cast<std::size_t>(i)]);
  }
  ini.WriteInt(kSettings, "ResetStrobeLength", resetStrobeLength);
  ini.WriteInt(kSettings, "SPIPeriod", spiPeriod);
  ini.WriteInt(kAutoProgram, "AutoIncAddressFlash", autoIncAddressFlash);
  ini.WriteInt(kAutoProgram, "AutoIncAddress", autoIncAddressEeprom);
  const int row = deviceIndex >= 0 && deviceIndex < kDeviceCount ? deviceIndex : kDefaultDeviceIndex;
  ini.WriteInt(kDevice, "DeviceNo", Device(row).deviceNo);
  WriteBool(ini, kDelays, "DelayByte", delayByteOverride);
  WriteBool(ini, kDelays, "DelayPage", delayPageOverride);
  ini.WriteInt(kDelays, "DelayByteValue", delayByteValue);
  ini.WriteInt(kDelays, "DelayPageValue", delayPageValue);
  WriteBool(ini, kDelays, "DelayByte2", delayByteOverride2);
  WriteBool(ini, kDelays, "DelayPage2", delayPageOverride2);
  ini.WriteInt(kDelays, "DelayByteValue2", delayByteValue2);
  ini.WriteInt(kDelays, "DelayPageValue2", delayPageValue2);

  if (!ini.Save(path)) {
    // The old file, if any, is intact; the project stays marked as changed.
    if (owner != nullptr) owner->ShowMessage(owner->Text(kMsgCannotSave), MessageIcon::Error);
    return false;
  }
  modified = false;
  return true;
}

bool ProjectSettings::SaveAs() {
  if (owner == nullptr) return false;
  const auto chosen = owner->host().ChooseFile(ProjectSaveDialog());
  if (!chosen) return false;
  projectPath = *chosen;
  Save(*chosen);
  return true;
}

bool ProjectSettings::BrowseAndLoad() {
  if (owner == nullptr) return false;
  const auto chosen = owner->host().ChooseFile(ProjectOpenDialog());
  if (!chosen) return false;
  return Load(*chosen);
}

bool ProjectSettings::Reload() {
  if (projectPath.empty()) return false;
  const std::string path = projectPath;
  Reset();
  projectPath = path;
  return Load(path);
}

// ---- the Project menu ------------------------------------------------------------------------

FileDialogRequest ProjectOpenDialog() {
  FileDialogRequest r;
  r.save = false;
  r.defaultExtension = "vn2";
  r.initialName = "Untitled";
  r.filters = {{"Vantor Projects", {"*.vn2"}}, {"Vantor Projects (*.vantor)", {"*.vantor"}}};
  return r;
}

FileDialogRequest ProjectSaveDialog() {
  FileDialogRequest r;
  r.save = true;
  r.defaultExtension = "vn2";
  r.initialName = "Untitled";
  r.filters = {{"Vantor Projects (*.vn2)", {"*.vn2"}}, {"Vantor Projects (*.vantor)", {"*.vantor"}}};
  return r;
}

void OnProjectNew(Session& session, SettingsStore& settings) {
  session.project.Reset();
  session.project.modified = false;
  settings.SetLoadMostRecent(false);
  session.host().RefreshMainWindow();
}

void OnProjectOpen(Session& session, SettingsStore& settings, RecentProjects& recent) {
  ProjectSettings& project = session.project;
  if (project.BrowseAndLoad()) {
    session.Report(kProjectLoadedText);
    recent.AddToTop(project.projectPath);
    settings.SetLoadMostRecent(true);
    session.selection.ShowDevice(project.deviceIndex);
  } else {
    session.Report(kProjectNotLoadedText);
  }
  session.host().RefreshMainWindow();
}

void OnProjectReload(Session& session, SettingsStore& settings) {
  ProjectSettings& project = session.project;
  if (project.Reload()) {
    session.Report(kProjectLoadedText);
    settings.SetLoadMostRecent(true);
    session.selection.ShowDevice(project.deviceIndex);
  } else {
    session.Report(kProjectNotLoadedText);
  }
  session.host().RefreshMainWindow();
}

void OnProjectSave(Session& session) {
  ProjectSettings& project = session.project;
  if (project.HasFile()) {
    project.Save(project.projectPath);
  } else {
    project.SaveAs();
  }
  session.host().RefreshMainWindow();
}

void OnProjectSaveAs(Session& session, RecentProjects& recent) {
  ProjectSettings& project = session.project;
  project.SaveAs();
  if (project.HasFile()) recent.AddToTop(project.projectPath);
  session.host().RefreshMainWindow();
}

void OnProjectClose(Session& session, SettingsStore& settings) {
  session.project.Reset();
  session.flash.Close();
  session.eeprom.Close();
  settings.SetLoadMostRecent(false);
  session.host().RefreshMainWindow();
}

bool OnRecentProject(Session& session, SettingsStore& settings, RecentProjects& recent, int menuId) {
  const std::string path = recent.PathForMenuId(menuId);
  if (path.empty()) return false;
  recent.AddToTop(path);
  session.project.Load(path);
  settings.SetLoadMostRecent(true);
  session.selection.ShowDevice(session.project.deviceIndex);
  return true;
}

}  // namespace vantor
