#include "core/workspace/Workspace.h"

#include <algorithm>
#include <cstdio>

#include "core/images/ImageFiles.h"
#include "core/project/ProjectFile.h"

namespace vantor {

Workspace::Workspace() = default;

void Workspace::SetModified(bool modified) {
  if (modified_.exchange(modified, std::memory_order_acq_rel) == modified) return;
  NotifyChanged();
}

void Workspace::ClearModifiedIfClean() {
  if (!flash.modified() && !eeprom.modified()) {
    modified_.store(false, std::memory_order_release);
    NotifyChanged();
  }
}

void Workspace::MarkImageModified(MemoryImage& image) {
  image.SetModified(true);
  SetModified(true);
}

void Workspace::ResetProject() {
  project.Reset();
  NotifyChanged();
}

bool Workspace::LoadProject(const Reporter& r, const std::string& path) {
  if (path == kUnspecified) {
    ResetProject();
    return true;
  }
  if (!LoadProjectFile(path, project)) {
    r.ShowMessage(r.Format(MessageId::kErrorReadingProjectFile, path), MessageIcon::Error);
    return false;
  }
  serials.Forget();
  flash.Close();
  eeprom.Close();
  LoadImageFile(r, flash, project.flashFileInProject);
  LoadImageFile(r, eeprom, project.eepromFileInProject);
  modified_.store(false, std::memory_order_release);
  NotifyChanged();
  return true;
}

bool Workspace::ReloadProject(const Reporter& r) {
  if (project.projectPath.empty()) return false;
  const std::string path = project.projectPath;
  project.Reset();
  project.projectPath = path;
  return LoadProject(r, path);
}

bool Workspace::SaveProject(const Reporter& r, const std::string& path) {
  for (MemoryImage* image : {&flash, &eeprom}) {
    if (image->hasData() && image->length() != 0 && image->HasFile()) SaveFile(r, *image, image->fileName());
  }
  if (!SaveProjectFile(path, project, flash.fileName(), eeprom.fileName())) {
    r.ShowMessage(r.Text(MessageId::kCannotSaveFile), MessageIcon::Error);
    return false;
  }
  modified_.store(false, std::memory_order_release);
  NotifyChanged();
  return true;
}

bool Workspace::LoadFile(const Reporter& r, MemoryImage& image, const std::string& path) {
  if (!LoadImageFile(r, image, path)) return false;
  if (path != kUnspecified) {
    serials.Forget();
    ClearModifiedIfClean();
  }
  return true;
}

bool Workspace::ReloadFile(const Reporter& r, MemoryImage& image) {
  const bool hadFile = image.HasFile();
  if (!ReloadImageFile(r, image)) return false;
  if (hadFile) {
    serials.Forget();
    ClearModifiedIfClean();
  }
  return true;
}

bool Workspace::SaveFile(const Reporter& r, MemoryImage& image, const std::string& path) {
  if (!SaveImageFile(r, image, path)) return false;
  ClearModifiedIfClean();
  return true;
}

bool Workspace::LoadFileAt(const Reporter& r, MemoryImage& image, const std::string& path) {
  if (!LoadImageFileAt(r, image, path)) return false;
  serials.Forget();
  ClearModifiedIfClean();
  return true;
}

void Workspace::CloseImage(MemoryImage& image) {
  image.Close();
  NotifyChanged();
}

void Workspace::CreateBlank(MemoryImage& image, int size) {
  image.CreateBlank(size);
  SetModified(true);
}

void Workspace::AppendLog(std::string_view line) {
  std::lock_guard lock(logMutex_);
  if (project.logFileName.empty()) return;
  const char* mode = project.overwriteLog ? "w" : "a";
  project.overwriteLog = false;
  std::FILE* f = std::fopen(project.logFileName.c_str(), mode);
  if (f == nullptr) return;
  std::fprintf(f, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fclose(f);
}

void Workspace::AddObserver(WorkspaceObserver* observer) {
  std::lock_guard lock(observersMutex_);
  observers_.push_back(observer);
}

void Workspace::RemoveObserver(WorkspaceObserver* observer) {
  std::lock_guard lock(observersMutex_);
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void Workspace::NotifyChanged() {
  std::lock_guard lock(observersMutex_);
  const std::vector<WorkspaceObserver*> observers = observers_;
  for (WorkspaceObserver* o : observers) o->WorkspaceChanged();
}

}  // namespace vantor
