// The per-user settings: ${XDG_CONFIG_HOME:-~/.config}/Vantor/vantor.ini, shared by the desktop
// program and the command line. Sections "Connect" (COM, Port, HighSpeed, Special1..4),
// "Language" (Russian), "Recent" (LoadMostRecent, Project1..8) and "HexView" (CyrillicCharacters).
// A value that cannot be read yields its default; errors of the store are not reported.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/link/Board.h"
#include "core/localisation/Messages.h"
#include "core/project/IniFile.h"

namespace vantor {

// The settings file: $XDG_CONFIG_HOME/Vantor/vantor.ini when XDG_CONFIG_HOME is an absolute
// path, else $HOME/.config/Vantor/vantor.ini (the user database's home when HOME is unset).
std::string DefaultSettingsPath();

class SettingsStore {
 public:
  // The store at DefaultSettingsPath().
  SettingsStore();
  explicit SettingsStore(std::string path);

  const std::string& path() const { return path_; }
  // Reads the file again (another program may have written it).
  void Reload();

  int GetInt(std::string_view section, std::string_view key, int defaultValue) const;
  std::string GetString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
  // Each write reads the file afresh, changes the one value and writes the file back, so values
  // another program wrote in the meantime are kept. False when the file could not be written.
  bool WriteInt(std::string_view section, std::string_view key, int value);
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  // Several values in one write. The read, the change and the write happen under an exclusive
  // lock (flock on "<settings file>.lock"), so programs updating the file at the same time each
  // see the others' values and none is lost. A lock another program holds for longer than 10 s
  // ends the update unwritten (false; lastError() names the holder).
  bool Update(const std::function<void(IniFile&)>& change);
  // Why the last update was not written (another program held the lock, the file could not be
  // read or written); empty after one that was.
  const std::string& lastError() const { return lastError_; }

  // Connect/COM, Port, HighSpeed and Special1..4. A baud code outside 0..4 reads as 0 and a
  // delay outside 0..1000 ms as 0.
  void LoadConnection(ConnectionParameters& connection) const;
  // Connect/COM, Port and HighSpeed (start-up, board settings, exit).
  bool SaveConnection(const ConnectionParameters& connection);
  // Connect/Special1..4 (advanced board settings).
  bool SaveBoardDelays(const ConnectionParameters& connection);

  // Language/Russian: 1 = Russian.
  Language LoadLanguage() const;
  bool SaveLanguage(Language language);

  // HexView/CyrillicCharacters: 1 = the hex views' character column shows bytes from 0x80 by the
  // Cyrillic code page, 0 = as '.'. Nothing until the user chose (the column then follows the
  // language).
  std::optional<bool> LoadCyrillicCharacters() const;
  bool SaveCyrillicCharacters(bool on);

  // Recent/LoadMostRecent.
  bool LoadMostRecent() const;
  bool SetLoadMostRecent(bool on);
  // The project to open at start-up: Recent/Project1 when LoadMostRecent is on, else
  // "[Unspecified]".
  std::string MostRecentProject() const;

 private:
  std::string path_;
  IniFile ini_;
  std::string lastError_;
};

}  // namespace vantor
