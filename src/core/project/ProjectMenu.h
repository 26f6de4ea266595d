// The Project menu (New, Open, Reload, Save, Save As, Close) and the recent-project commands.
// The file dialogs and the settings file: ProjectSettings (ProjectFile.cpp), SettingsStore.
#pragma once

#include "core/host/Host.h"

namespace vantor {

class Session;
class SettingsStore;
class RecentProjects;

// The project file dialogs.
FileDialogRequest ProjectOpenDialog();
FileDialogRequest ProjectSaveDialog();

// "Project loaded" / "Project not loaded": fixed English texts, not catalogue entries.
inline constexpr const char* kProjectLoadedText = "Project loaded";
inline constexpr const char* kProjectNotLoadedText = "Project not loaded";

inline constexpr int kMenuProjectNew = 32784;
inline constexpr int kMenuProjectOpen = 32780;
inline constexpr int kMenuProjectReload = 32783;
inline constexpr int kMenuProjectSave = 32781;
inline constexpr int kMenuProjectSaveAs = 32782;
inline constexpr int kMenuProjectClose = 32792;

void OnProjectNew(Session& session, SettingsStore& settings);
void OnProjectOpen(Session& session, SettingsStore& settings, RecentProjects& recent);
void OnProjectReload(Session& session, SettingsStore& settings);
void OnProjectSave(Session& session);
void OnProjectSaveAs(Session& session, RecentProjects& recent);
void OnProjectClose(Session& session, SettingsStore& settings);
// Commands 32801..32808: the entry moves to the top and its project is loaded (a failed load
// shows its message and leaves the entry on top). No status text. False for an id that shows no
// entry.
bool OnRecentProject(Session& session, SettingsStore& settings, RecentProjects& recent, int menuId);

}  // namespace vantor
