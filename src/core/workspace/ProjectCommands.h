// The Project menu (New, Open, Reload, Save, Save As, Close) and the recent-project commands. The
// file choosers are the Host's; the device lists follow the project's device in the front end,
// which shows `workspace.project.deviceIndex` after each of these.
#pragma once

#include "core/host/Host.h"
#include "core/host/Reporter.h"
#include "core/workspace/Workspace.h"

namespace vantor {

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

// Saves the images that have bytes (asking for a file where one has none; Cancel leaves that
// image unsaved), then writes the project file at `path`.
bool SaveProjectAndImages(Workspace& workspace, const Reporter& reporter, const std::string& path);

void OnProjectNew(Workspace& workspace, SettingsStore& settings);
bool OnProjectOpen(Workspace& workspace, const Reporter& reporter, SettingsStore& settings, RecentProjects& recent);
bool OnProjectReload(Workspace& workspace, const Reporter& reporter, SettingsStore& settings);
bool OnProjectSave(Workspace& workspace, const Reporter& reporter);
bool OnProjectSaveAs(Workspace& workspace, const Reporter& reporter, RecentProjects& recent);
void OnProjectClose(Workspace& workspace, SettingsStore& settings);
// Commands 32801..32808: the entry moves to the top and its project is loaded (a failed load
// shows its message and leaves the entry on top). No status text. False for an id that shows no
// entry.
bool OnRecentProject(Workspace& workspace, const Reporter& reporter, SettingsStore& settings,
                     RecentProjects& recent, int menuId);

}  // namespace vantor
