/*
 * Moves a ProjectSettings to and from an INI text through IniFile. Loading accepts only a file
 * whose [Files] section has a Flash key. It then resets the settings, reads each key with a
 * default, and resolves image and log names against the project's folder. Saving first loads the
 * existing file, so every line it does not own survives, and then rewrites its keys in place. Log
 * and OverwriteLog are read but never written here, so they keep whatever the file already holds.
 */
#include "core/project/ProjectFile.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "core/project/IniFile.h"

namespace vantor {

namespace {

// LockMode is read as at most 127 characters before ParseLeadingInt sees it, so any digits past
// that cut are dropped.
constexpr std::size_t kLockModeChars = 127;

constexpr const char* kFiles = "Files";
constexpr const char* kSettings = "Settings";
constexpr const char* kAutoProgram = "AutoProgram";
constexpr const char* kDevice = "Device";
constexpr const char* kDelays = "Delays";

// A value that starts with a nonzero number is true, so "2" and " 1x" are true. An absent or empty
// key falls back to 0, and "yes" parses to 0, so both read as false.
bool ReadBool(const IniFile& ini, const char* section, const char* key) { return ini.GetInt(section, key, 0) != 0; }

void WriteBool(IniFile& ini, const char* section, const char* key, bool value) {
  // Written as the texts "1" and "0", which ReadBool reads back to the same flag.
  ini.WriteString(section, key, value ? "1" : "0");
}

// Keys are numbered from 0, so FuseKey(3) is "Fuse3"; the loops below run 0 to size-1 for both
// arrays.
std::string FuseKey(int i) { return "Fuse" + std::to_string(i); }
std::string BootLockKey(int i) { return "BootLock" + std::to_string(i); }

// "OverwriteLog" is on for exactly these texts, compared as written.
bool OverwriteLogText(const std::string& text) {
  // The match is exact, so "TRUE", "on" or " 1" leave the flag off.
  return text == "1" || text == "yes" || text == "Yes" || text == "true" || text == "True";
}

}  // namespace

// Each bit becomes a 1 or 0 byte. Both loops run over the sizes of fuseBits and bootLockBits, so
// the state's arrays must hold at least that many entries.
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
  // Any nonzero byte counts as a set bit.
  for (std::size_t i = 0; i < fuseBits.size(); ++i) fuseBits[i] = state.fuse[i] != 0;
  for (std::size_t i = 0; i < bootLockBits.size(); ++i) bootLockBits[i] = state.bootLock[i] != 0;
}

// Fields not named here keep their values; LoadProjectFile assigns every one of them itself after
// calling Reset.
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
}

// A relative file name in a project names a file beside the project, wherever the program runs.
static std::string RelativeToProject(const std::string& projectPath, const std::string& name) {
  // kUnspecified, empty and absolute names pass through. For project "/home/u/p/a.prj", "fw.hex"
  // becomes "/home/u/p/fw.hex". With no '/' in the project path the name is returned as given.
  if (name.empty() || name == kUnspecified || name.front() == '/') return name;
  const std::size_t slash = projectPath.find_last_of('/');
  if (slash == std::string::npos) return name;
  return projectPath.substr(0, slash + 1) + name;
}

bool LoadProjectFile(const std::string& path, ProjectSettings& project) {
  IniFile ini;
  // This check runs before Reset, so a file that fails to load or lacks [Files] Flash leaves the
  // caller's settings untouched.
  if (!ini.Load(path) || !ini.Find(kFiles, "Flash")) return false;
  ProjectSettings& p = project;
  p.Reset();

  p.flashInvert = ReadBool(ini, kFiles, "FlashInvert");
  p.polling = ReadBool(ini, kSettings, "Polling");
  // 400 is used when the key is absent or empty.
  p.resetStrobeLength = ini.GetInt(kSettings, "ResetStrobeLength", 400);
  p.checkSignature = ReadBool(ini, kSettings, "CheckSign");
  p.noSynchronization = ReadBool(ini, kSettings, "NoSynchronization");
  p.spiPeriod = ini.GetInt(kSettings, "SPIPeriod", kDefaultSpiPeriod);

  p.autoErase = ReadBool(ini, kAutoProgram, "AutoErase");
  p.autoEmptyCheck = ReadBool(ini, kAutoProgram, "AutoEmptyCheck");
  p.autoFlashReload = ReadBool(ini, kAutoProgram, "AutoFlashReload");
  p.autoFlashProgram = ReadBool(ini, kAutoProgram, "AutoFlashProgram");
  p.autoFlashVerify = ReadBool(ini, kAutoProgram, "AutoFlashVerify");
  p.autoEepromReload = ReadBool(ini, kAutoProgram, "AutoEepromReload");
  p.autoEepromProgram = ReadBool(ini, kAutoProgram, "AutoEepromProgram");
  p.autoEepromVerify = ReadBool(ini, kAutoProgram, "AutoEepromVerify");
  p.autoIncrementFlash = ReadBool(ini, kAutoProgram, "AutoIncrementFlash");
  // The EEPROM keys are the unsuffixed "AutoIncrement" and "AutoIncAddress"; SaveProjectFile
  // writes the same names.
  p.autoIncrementEeprom = ReadBool(ini, kAutoProgram, "AutoIncrement");
  p.programFuse = ReadBool(ini, kAutoProgram, "ProgramFuse");
  p.programFuseBeforeAll = ReadBool(ini, kAutoProgram, "ProgramFuseBeforeAll");
  p.lockMode = ParseLeadingInt(ini.GetString(kAutoProgram, "LockMode", "0", kLockModeChars));
  for (int i = 0; i < static_cast<int>(p.fuseBits.size()); ++i) {
    p.fuseBits[static_cast<std::size_t>(i)] = ReadBool(ini, kAutoProgram, FuseKey(i).c_str());
  }
  for (int i = 0; i < static_cast<int>(p.bootLockBits.size()); ++i) {
    p.bootLockBits[static_cast<std::size_t>(i)] = ReadBool(ini, kAutoProgram, BootLockKey(i).c_str());
  }
  p.autoIncAddressFlash = ini.GetInt(kAutoProgram, "AutoIncAddressFlash", 0);
  p.autoIncAddressEeprom = ini.GetInt(kAutoProgram, "AutoIncAddress", 0);

  p.delayByteOverride = ReadBool(ini, kDelays, "DelayByte");
  p.delayPageOverride = ReadBool(ini, kDelays, "DelayPage");
  p.delayByteValue = ini.GetInt(kDelays, "DelayByteValue", 0);
  p.delayPageValue = ini.GetInt(kDelays, "DelayPageValue", 0);
  p.delayByteOverride2 = ReadBool(ini, kDelays, "DelayByte2");
  p.delayPageOverride2 = ReadBool(ini, kDelays, "DelayPage2");
  p.delayByteValue2 = ini.GetInt(kDelays, "DelayByteValue2", 0);
  p.delayPageValue2 = ini.GetInt(kDelays, "DelayPageValue2", 0);

  // The device: the first catalogue row carrying the stored number; row 0 for an unknown number.
  const auto deviceNo = ini.Find(kDevice, "DeviceNo");
  // An empty or absent DeviceNo gives kDefaultDeviceIndex. A number no catalogue row carries gives
  // row 0 instead, because FindDeviceByNumber returns a negative row for it.
  if (!deviceNo || deviceNo->empty()) {
    p.deviceIndex = kDefaultDeviceIndex;
  } else {
    const int row = FindDeviceByNumber(ParseLeadingInt(*deviceNo));
    p.deviceIndex = row >= 0 ? row : 0;
  }

  // Image names are kept whole, however long (Linux paths reach 4096 bytes).
  p.flashFileInProject = RelativeToProject(path, ini.GetString(kFiles, "Flash", kUnspecified));
  p.eepromFileInProject = RelativeToProject(path, ini.GetString(kFiles, "Eeprom", kUnspecified));

  p.logFileName = RelativeToProject(path, ini.GetString(kFiles, "Log", ""));
  p.overwriteLog = OverwriteLogText(ini.GetString(kFiles, "OverwriteLog", ""));

  p.projectPath = path;
  return true;
}

// The name a project keeps for an image file: the name the file already holds when it still names
// that file (a relative name stays relative), else a name relative to the project's folder for a
// file inside it (so that a copied project folder works on its own copies), else the path as it is.
static std::string NameToWrite(const std::string& projectPath, const std::string& written, const std::string& file) {
  // Take project "/p/x.prj". If the file holds "fw.hex" and the file to save is "/p/fw.hex",
  // "fw.hex" is kept. A new "/p/sub/a.hex" becomes "sub/a.hex". "/q/a.hex" is relative as
  // "../q/a.hex", which starts with "..", so it is written as "/q/a.hex".
  if (file.empty() || file == kUnspecified) return kUnspecified;
  // The stored name is kept only when it is relative and still resolves to exactly the same string
  // as the file.
  if (!written.empty() && written.front() != '/' && RelativeToProject(projectPath, written) == file) return written;
  if (file.front() != '/') return file;
  const std::filesystem::path folder = std::filesystem::path(projectPath).parent_path();
  // Without an absolute project folder, an absolute path cannot be made relative to it, so it is
  // written unchanged.
  if (folder.empty() || !folder.is_absolute()) return file;
  const std::filesystem::path relative = std::filesystem::path(file).lexically_relative(folder);
  if (relative.empty() || *relative.begin() == "..") return file;
  return relative.string();
}

bool SaveProjectFile(const std::string& path, const ProjectSettings& p, const std::string& flashFile,
                     const std::string& eepromFile) {
  IniFile ini;
  // An existing file keeps everything it holds besides these keys; one that exists but cannot be
  // read is not replaced by a file holding only them.
  std::error_code ec;
  // A missing file fails Load with nothing to lose, so writing starts from an empty text.
  if (!ini.Load(path) && std::filesystem::exists(path, ec)) return false;
  // The stored name is read before it is overwritten, so NameToWrite can keep its relative form.
  ini.WriteString(kFiles, "Flash", NameToWrite(path, ini.GetString(kFiles, "Flash", ""), flashFile));
  ini.WriteString(kFiles, "Eeprom", NameToWrite(path, ini.GetString(kFiles, "Eeprom", ""), eepromFile));
  WriteBool(ini, kFiles, "FlashInvert", p.flashInvert);
  WriteBool(ini, kSettings, "Polling", p.polling);
  WriteBool(ini, kSettings, "CheckSign", p.checkSignature);
  WriteBool(ini, kSettings, "NoSynchronization", p.noSynchronization);
  WriteBool(ini, kAutoProgram, "AutoErase", p.autoErase);
  WriteBool(ini, kAutoProgram, "AutoEmptyCheck", p.autoEmptyCheck);
  WriteBool(ini, kAutoProgram, "AutoFlashReload", p.autoFlashReload);
  WriteBool(ini, kAutoProgram, "AutoFlashProgram", p.autoFlashProgram);
  WriteBool(ini, kAutoProgram, "AutoFlashVerify", p.autoFlashVerify);
  WriteBool(ini, kAutoProgram, "AutoEepromReload", p.autoEepromReload);
  WriteBool(ini, kAutoProgram, "AutoEepromProgram", p.autoEepromProgram);
  WriteBool(ini, kAutoProgram, "AutoEepromVerify", p.autoEepromVerify);
  WriteBool(ini, kAutoProgram, "AutoIncrementFlash", p.autoIncrementFlash);
  WriteBool(ini, kAutoProgram, "AutoIncrement", p.autoIncrementEeprom);
  WriteBool(ini, kAutoProgram, "ProgramFuse", p.programFuse);
  WriteBool(ini, kAutoProgram, "ProgramFuseBeforeAll", p.programFuseBeforeAll);
  ini.WriteInt(kAutoProgram, "LockMode", p.lockMode);
  for (int i = 0; i < static_cast<int>(p.fuseBits.size()); ++i) {
    WriteBool(ini, kAutoProgram, FuseKey(i).c_str(), p.fuseBits[static_cast<std::size_t>(i)]);
  }
  for (int i = 0; i < static_cast<int>(p.bootLockBits.size()); ++i) {
    WriteBool(ini, kAutoProgram, BootLockKey(i).c_str(), p.bootLockBits[static_cast<std::size_t>(i)]);
  }
  ini.WriteInt(kSettings, "ResetStrobeLength", p.resetStrobeLength);
  ini.WriteInt(kSettings, "SPIPeriod", p.spiPeriod);
  ini.WriteInt(kAutoProgram, "AutoIncAddressFlash", p.autoIncAddressFlash);
  ini.WriteInt(kAutoProgram, "AutoIncAddress", p.autoIncAddressEeprom);
  // An out-of-range index writes the default device. The file stores the device's number, not its
  // row, and LoadProjectFile maps that number back to the first row carrying it.
  const int row = p.deviceIndex >= 0 && p.deviceIndex < kDeviceCount ? p.deviceIndex : kDefaultDeviceIndex;
  ini.WriteInt(kDevice, "DeviceNo", Device(row).deviceNo);
  WriteBool(ini, kDelays, "DelayByte", p.delayByteOverride);
  WriteBool(ini, kDelays, "DelayPage", p.delayPageOverride);
  ini.WriteInt(kDelays, "DelayByteValue", p.delayByteValue);
  ini.WriteInt(kDelays, "DelayPageValue", p.delayPageValue);
  WriteBool(ini, kDelays, "DelayByte2", p.delayByteOverride2);
  WriteBool(ini, kDelays, "DelayPage2", p.delayPageOverride2);
  ini.WriteInt(kDelays, "DelayByteValue2", p.delayByteValue2);
  ini.WriteInt(kDelays, "DelayPageValue2", p.delayPageValue2);

  // On failure the old file, if any, is intact.
  return ini.Save(path);
}

}  // namespace vantor
