// The project commands (New, Open, Reload, Save, Save As, Close) and the recent projects. The
// project file to open or to save to is asked of the Host (FileRole kOpenProject / kSaveProject),
// an image that has no file yet likewise (kSaveImage); the device lists follow the project's
// device in the front end, which shows `workspace.project.deviceIndex` after each of these.
#pragma once

#include "core/host/Host.h"
#include "core/host/Outcome.h"
#include "core/host/Reporter.h"
#include "core/workspace/Workspace.h"

namespace vantor {

class SettingsStore;
class RecentProjects;

// "Project loaded" / "Project not loaded": fixed English texts, not catalogue entries.
inline constexpr const char* kProjectLoadedText = "Project loaded";
inline constexpr const char* kProjectNotLoadedText = "Project not loaded";

// Saves the images that have bytes (asking for a file where one has none; Cancel leaves that
// image unsaved), then writes the project file at `path`.
bool SaveProjectAndImages(Workspace& workspace, const Reporter& reporter, const std::string& path);

void OnProjectNew(Workspace& workspace, SettingsStore& settings);
Outcome OnProjectOpen(Workspace& workspace, const Reporter& reporter, SettingsStore& settings, RecentProjects& recent);
Outcome OnProjectReload(Workspace& workspace, const Reporter& reporter, SettingsStore& settings);
Outcome OnProjectSave(Workspace& workspace, const Reporter& reporter);
Outcome OnProjectSaveAs(Workspace& workspace, const Reporter& reporter, RecentProjects& recent);
void OnProjectClose(Workspace& workspace, SettingsStore& settings);
// The recent project at `index` (0 the most recent) moves to the top and is loaded (a failed load
// shows its message and leaves the entry on top). No status text. Refused for an index that shows
// no entry.
Outcome OnRecentProject(Workspace& workspace, const Reporter& reporter, SettingsStore& settings,
                        RecentProjects& recent, int index);

}  // namespace vantor
