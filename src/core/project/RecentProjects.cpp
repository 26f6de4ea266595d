#include "core/project/RecentProjects.h"

#include <cctype>

#include "core/project/ProjectSettings.h"
#include "core/project/SettingsStore.h"

namespace vantor {

namespace {

std::string KeyName(int index) { return "Project" + std::to_string(index + 1); }

bool SamePathIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool IsEmptyEntry(const std::string& entry) { return entry.empty() || entry == kUnspecified; }

}  // namespace

RecentProjects::RecentProjects(SettingsStore& store) : store_(store) { entries_.fill(kUnspecified); }

void RecentProjects::Load() {
  for (int i = 0; i < kCount; ++i) {
    std::string value = store_.GetString("Recent", KeyName(i), kUnspecified);
    if (value.empty() || value.size() > kMaxEntryChars) value = kUnspecified;
    entries_[static_cast<std::size_t>(i)] = std::move(value);
  }
  if (changed) changed();
}

bool RecentProjects::Save() {
  return store_.Update([this](IniFile& ini) {
    for (int i = 0; i < kCount; ++i) {
      const std::string& entry = entries_[static_cast<std::size_t>(i)];
      ini.WriteString("Recent", KeyName(i), IsEmptyEntry(entry) ? std::string(kUnspecified) : entry);
    }
  });
}

void RecentProjects::AddToTop(const std::string& path) {
  // A path the list cannot hold whole is left out: cut, it would name another file.
  if (path.size() > kMaxEntryChars || IsEmptyEntry(path)) return;
  std::size_t found = kCount - 1;  // when absent, the last entry drops off
  for (std::size_t j = 0; j < entries_.size(); ++j) {
    if (SamePathIgnoringCase(entries_[j], path)) {
      found = j;
      break;
    }
  }
  for (std::size_t i = found; i > 0; --i) entries_[i] = entries_[i - 1];
  entries_[0] = path;
  Save();
  if (changed) changed();
}

std::vector<std::string> RecentProjects::MenuItems() const {
  std::vector<std::string> items;
  for (const std::string& entry : entries_) {
    if (IsEmptyEntry(entry)) break;
    items.push_back(entry);
  }
  return items;
}

std::string RecentProjects::PathForMenuId(int menuId) const {
  const std::vector<std::string> items = MenuItems();
  const int index = menuId - kFirstMenuId;
  if (index < 0 || index >= static_cast<int>(items.size())) return {};
  return items[static_cast<std::size_t>(index)];
}

}  // namespace vantor
