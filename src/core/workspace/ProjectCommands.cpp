#include "core/workspace/ProjectCommands.h"

#include "core/images/FileDialogs.h"
#include "core/project/RecentProjects.h"
#include "core/project/SettingsStore.h"

namespace vantor {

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

bool SaveProjectAndImages(Workspace& w, const Reporter& r, const std::string& path) {
  for (MemoryImage* image : {&w.flash, &w.eeprom}) {
    if (!image->hasData() || image->length() == 0 || image->HasFile()) continue;
    // Cancel leaves the image without a file.
    if (const auto chosen = r.host().ChooseFile(ImageSaveDialog(image->isEeprom()))) image->SetFileName(*chosen);
  }
  return w.SaveProject(r, path);
}

namespace {

// Asks for a project file name; the project takes it and is saved there. False on Cancel.
bool SaveAs(Workspace& w, const Reporter& r) {
  const auto chosen = r.host().ChooseFile(ProjectSaveDialog());
  if (!chosen) return false;
  w.project.projectPath = *chosen;
  SaveProjectAndImages(w, r, *chosen);
  w.NotifyChanged();
  return true;
}

}  // namespace

void OnProjectNew(Workspace& w, SettingsStore& settings) {
  w.ResetProject();
  w.SetModified(false);
  settings.SetLoadMostRecent(false);
}

bool OnProjectOpen(Workspace& w, const Reporter& r, SettingsStore& settings, RecentProjects& recent) {
  const auto chosen = r.host().ChooseFile(ProjectOpenDialog());
  if (chosen && w.LoadProject(r, *chosen)) {
    r.Report(kProjectLoadedText);
    recent.AddToTop(w.project.projectPath);
    settings.SetLoadMostRecent(true);
    return true;
  }
  r.Report(kProjectNotLoadedText);
  return false;
}

bool OnProjectReload(Workspace& w, const Reporter& r, SettingsStore& settings) {
  if (w.ReloadProject(r)) {
    r.Report(kProjectLoadedText);
    settings.SetLoadMostRecent(true);
    return true;
  }
  r.Report(kProjectNotLoadedText);
  return false;
}

bool OnProjectSave(Workspace& w, const Reporter& r) {
  if (w.project.HasFile()) return SaveProjectAndImages(w, r, w.project.projectPath);
  return SaveAs(w, r);
}

bool OnProjectSaveAs(Workspace& w, const Reporter& r, RecentProjects& recent) {
  const bool saved = SaveAs(w, r);
  if (w.project.HasFile()) recent.AddToTop(w.project.projectPath);
  return saved;
}

void OnProjectClose(Workspace& w, SettingsStore& settings) {
  w.ResetProject();
  w.CloseImage(w.flash);
  w.CloseImage(w.eeprom);
  settings.SetLoadMostRecent(false);
}

bool OnRecentProject(Workspace& w, const Reporter& r, SettingsStore& settings, RecentProjects& recent, int menuId) {
  const std::string path = recent.PathForMenuId(menuId);
  if (path.empty()) return false;
  recent.AddToTop(path);
  w.LoadProject(r, path);
  settings.SetLoadMostRecent(true);
  return true;
}

}  // namespace vantor
