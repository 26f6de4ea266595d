/*
 * Carries out the project menu commands against a Workspace. Each command asks the Host for a file
 * where one is needed, lets the Workspace reset, load, reload or save the project, then records
 * the outcome in the recent-projects list and the load-most-recent setting. Every save goes
 * through SaveProjectAndImages: it first gives file names to images that hold bytes but have no
 * file, then lets Workspace::SaveProject write those images and the project file. Open and
 * recent-project loads move the path to the top of the list, while New and Close turn
 * load-most-recent off.
 */
#include "core/workspace/ProjectCommands.h"

#include "core/project/RecentProjects.h"
#include "core/project/SettingsStore.h"

namespace vantor {

bool SaveProjectAndImages(Workspace& w, const Reporter& r, const std::string& path) {
  for (MemoryImage* image : {&w.flash, &w.eeprom}) {
    // Empty or unloaded images are skipped, and so are images that already have a file, since
    // Workspace::SaveProject writes those itself.
    if (!image->hasData() || image->length() == 0 || image->HasFile()) continue;
    // Cancel leaves the image without a file.
    if (const auto chosen = r.host().ChooseFile({FileRole::kSaveImage, image->isEeprom()})) image->SetFileName(*chosen);
  }
  // An image whose chooser was cancelled still has no file, so SaveProject skips it.
  return w.SaveProject(r, path);
}

namespace {

Outcome Saved(bool saved) { return saved ? Outcome::Done() : Outcome::Failed(Reason::kFile); }

// Asks for a project file name; the project takes it and is saved there. Cancelled when none is
// chosen.
Outcome SaveAs(Workspace& w, const Reporter& r) {
  const auto chosen = r.host().ChooseFile({FileRole::kSaveProject, false});
  if (!chosen) return Outcome::Cancelled();
  // The path is set before saving, so the project keeps the new path even when the write fails,
  // and observers are notified in both cases.
  w.project.projectPath = *chosen;
  const bool saved = SaveProjectAndImages(w, r, *chosen);
  w.NotifyChanged();
  return Saved(saved);
}

}  // namespace

void OnProjectNew(Workspace& w, SettingsStore& settings) {
  w.ResetProject();
  w.SetModified(false);
  settings.SetLoadMostRecent(false);
}

Outcome OnProjectOpen(Workspace& w, const Reporter& r, SettingsStore& settings, RecentProjects& recent) {
  const auto chosen = r.host().ChooseFile({FileRole::kOpenProject, false});
  if (chosen && w.LoadProject(r, *chosen)) {
    r.Report(kProjectLoadedText);
    recent.AddToTop(w.project.projectPath);
    settings.SetLoadMostRecent(true);
    return Outcome::Done();
  }
  r.Report(kProjectNotLoadedText);
  // A chosen file that failed to load gives Failed, and no choice at all gives Cancelled; both
  // report the not-loaded text first.
  return chosen ? Outcome::Failed(Reason::kFile) : Outcome::Cancelled();
}

Outcome OnProjectReload(Workspace& w, const Reporter& r, SettingsStore& settings) {
  if (w.ReloadProject(r)) {
    r.Report(kProjectLoadedText);
    settings.SetLoadMostRecent(true);
    return Outcome::Done();
  }
  r.Report(kProjectNotLoadedText);
  return Outcome::Failed(Reason::kFile);
}

Outcome OnProjectSave(Workspace& w, const Reporter& r) {
  if (w.project.HasFile()) return Saved(SaveProjectAndImages(w, r, w.project.projectPath));
  return SaveAs(w, r);
}

Outcome OnProjectSaveAs(Workspace& w, const Reporter& r, RecentProjects& recent) {
  Outcome saved = SaveAs(w, r);
  // Only a project that ends up with a path is added to the recent list.
  if (w.project.HasFile()) recent.AddToTop(w.project.projectPath);
  return saved;
}

void OnProjectClose(Workspace& w, SettingsStore& settings) {
  w.ResetProject();
  w.CloseImage(w.flash);
  w.CloseImage(w.eeprom);
  w.SetModified(false);  // nothing is left to save
  settings.SetLoadMostRecent(false);
}

Outcome OnRecentProject(Workspace& w, const Reporter& r, SettingsStore& settings, RecentProjects& recent, int index) {
  const std::string path = recent.PathAt(index);
  // An empty path means no entry at that index, so nothing is moved or loaded.
  if (path.empty()) return Outcome::Refused(Reason::kFile);
  // The entry moves to the top before loading, so a failed load still leaves it there; unlike
  // Open, no status text is reported.
  recent.AddToTop(path);
  const bool loaded = w.LoadProject(r, path);
  settings.SetLoadMostRecent(true);
  return Saved(loaded);
}

}  // namespace vantor
