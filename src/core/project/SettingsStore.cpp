#include "core/project/SettingsStore.h"

#include "common/FileLock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/images/FileIO.h"
#include "core/project/ProjectSettings.h"
#include "core/link/Board.h"

namespace vantor {

namespace {

constexpr const char* kConnect = "Connect";
constexpr int kMaxBoardDelayMs = 1000;
constexpr int kBaudCodeCount = 5;

int InRange(int value, int low, int high) { return value < low || value > high ? 0 : value; }

}  // namespace

std::string DefaultSettingsPath() {
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
      const passwd* pw = ::getpwuid(::getuid());
      home = pw != nullptr ? pw->pw_dir : "/tmp";
    }
    base = std::string(home) + "/.config";
  }
  return base + "/Vantor/vantor.ini";
}

SettingsStore::SettingsStore() : SettingsStore(DefaultSettingsPath()) {}

SettingsStore::SettingsStore(std::string path) : path_(std::move(path)) { Reload(); }

void SettingsStore::Reload() {
  if (!ini_.Load(path_)) ini_ = IniFile();
}

int SettingsStore::GetInt(std::string_view section, std::string_view key, int defaultValue) const {
  return ini_.GetInt(section, key, defaultValue);
}

std::string SettingsStore::GetString(std::string_view section, std::string_view key,
                                     std::string_view defaultValue) const {
  return ini_.GetString(section, key, defaultValue);
}

namespace {

// An exclusive lock on "<settings file>.lock" for one read-modify-write of the settings. The lock
// is on a file of its own because the settings file itself is replaced by each save. Without the
// lock file (a folder that cannot be written) the update goes on unlocked; its save fails there
// anyway.
class SettingsLock {
 public:
  explicit SettingsLock(const std::string& settingsPath) {
    const std::string path = settingsPath + ".lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    if (common::LockWithin(fd_, kPatience) == common::LockWait::kTimedOut) {
      heldBy_ = path + " has been held by " + common::LockHolder(fd_) + " for " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kPatience).count()) +
                " s; the settings were not saved";
    }
  }
  // Why the lock was not had (empty when it was, or when there is no lock file).
  const std::string& heldBy() const { return heldBy_; }
  static constexpr std::chrono::milliseconds kPatience{10000};
  ~SettingsLock() {
    if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
  }
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;

 private:
  int fd_ = -1;
  std::string heldBy_;
};

}  // namespace

bool SettingsStore::Update(const std::function<void(IniFile&)>& change) {
  std::error_code ignored;
  const std::filesystem::path dir = std::filesystem::path(path_).parent_path();
  if (!dir.empty()) std::filesystem::create_directories(dir, ignored);
  const SettingsLock lock(path_);
  lastError_.clear();
  if (!lock.heldBy().empty()) {
    lastError_ = lock.heldBy();
    return false;
  }
  if (!ini_.Load(path_)) {
    // A file that exists but cannot be read is left alone rather than replaced by these values.
    if (std::filesystem::exists(path_, ignored)) {
      lastError_ = WithReadProblem("cannot read '" + path_ + "'", path_);
      return false;
    }
    ini_ = IniFile();
  }
  change(ini_);
  if (ini_.Save(path_)) return true;
  lastError_ = CheckWritable(path_);
  if (lastError_.empty()) lastError_ = "cannot write '" + path_ + "'";
  return false;
}

bool SettingsStore::WriteInt(std::string_view section, std::string_view key, int value) {
  return Update([&](IniFile& ini) { ini.WriteInt(section, key, value); });
}

bool SettingsStore::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  return Update([&](IniFile& ini) { ini.WriteString(section, key, value); });
}

void SettingsStore::LoadConnection(ConnectionParameters& connection) const {
  connection.comPort = GetInt(kConnect, "COM", 0);
  if (connection.comPort < 0) connection.comPort = 0;
  connection.portPath = GetString(kConnect, "Port", "");
  connection.baudCode = InRange(GetInt(kConnect, "HighSpeed", 0), 0, kBaudCodeCount - 1);
  connection.delays.preReadDelay = InRange(GetInt(kConnect, "Special1", 0), 0, kMaxBoardDelayMs);
  connection.delays.pageReadDelay = InRange(GetInt(kConnect, "Special2", 0), 0, kMaxBoardDelayMs);
  connection.delays.pageWriteDelay = InRange(GetInt(kConnect, "Special3", 0), 0, kMaxBoardDelayMs);
  connection.delays.postSendDelay = InRange(GetInt(kConnect, "Special4", 0), 0, kMaxBoardDelayMs);
}

bool SettingsStore::SaveConnection(const ConnectionParameters& connection) {
  return Update([&](IniFile& ini) {
    ini.WriteInt(kConnect, "COM", connection.comPort);
    ini.WriteString(kConnect, "Port", connection.portPath);
    ini.WriteInt(kConnect, "HighSpeed", connection.baudCode);
  });
}

bool SettingsStore::SaveBoardDelays(const ConnectionParameters& connection) {
  return Update([&](IniFile& ini) {
    ini.WriteInt(kConnect, "Special1", connection.delays.preReadDelay);
    ini.WriteInt(kConnect, "Special2", connection.delays.pageReadDelay);
    ini.WriteInt(kConnect, "Special3", connection.delays.pageWriteDelay);
    ini.WriteInt(kConnect, "Special4", connection.delays.postSendDelay);
  });
}

Language SettingsStore::LoadLanguage() const {
  return GetInt("Language", "Russian", 0) != 0 ? Language::Russian : Language::English;
}

bool SettingsStore::SaveLanguage(Language language) {
  return WriteInt("Language", "Russian", language == Language::Russian ? 1 : 0);
}

std::optional<bool> SettingsStore::LoadCyrillicCharacters() const {
  const int value = GetInt("HexView", "CyrillicCharacters", -1);
  if (value < 0) return std::nullopt;
  return value != 0;
}

bool SettingsStore::SaveCyrillicCharacters(bool on) { return WriteInt("HexView", "CyrillicCharacters", on ? 1 : 0); }

bool SettingsStore::LoadMostRecent() const { return GetInt("Recent", "LoadMostRecent", 0) != 0; }

bool SettingsStore::SetLoadMostRecent(bool on) { return WriteInt("Recent", "LoadMostRecent", on ? 1 : 0); }

std::string SettingsStore::MostRecentProject() const {
  if (!LoadMostRecent()) return kUnspecified;
  return GetString("Recent", "Project1", kUnspecified);
}

}  // namespace vantor
