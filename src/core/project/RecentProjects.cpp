#include "core/project/RecentProjects.h"

#include <cctype>
#include <utility>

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

namespace {

std::array<std::string, RecentProjects::kCount> Read(const std::function<std::string(const std::string&)>& get) {
  std::array<std::string, RecentProjects::kCount> entries;
  for (int i = 0; i < RecentProjects::kCount; ++i) {
    std::string value = get(KeyName(i));
    if (value.empty() || value.size() > RecentProjects::kMaxEntryChars) value = kUnspecified;
    entries[static_cast<std::size_t>(i)] = std::move(value);
  }
  return entries;
}

void Write(IniFile& ini, const std::array<std::string, RecentProjects::kCount>& entries) {
  for (int i = 0; i < RecentProjects::kCount; ++i) {
    const std::string& entry = entries[static_cast<std::size_t>(i)];
    ini.WriteString("Recent", KeyName(i), IsEmptyEntry(entry) ? std::string(kUnspecified) : entry);
  }
}

void MoveToTop(std::array<std::string, RecentProjects::kCount>& entries, const std::string& path) {
  std::size_t found = entries.size() - 1;  // when absent, the last entry drops off
  for (std::size_t j = 0; j < entries.size(); ++j) {
    if (SamePathIgnoringCase(entries[j], path)) {
      found = j;
      break;
    }
  }
  for (std::size_t i = found; i > 0; --i) entries[i] = entries[i - 1];
  entries[0] = path;
}

}  // namespace

void RecentProjects::Load() {
  entries_ = Read([this](const std::string& key) { return store_.GetString("Recent", key, kUnspecified); });
  if (changed) changed();
}

bool RecentProjects::Save() {
  return store_.Update([this](IniFile& ini) { Write(ini, entries_); });
}

void RecentProjects::AddToTop(const std::string& path) {
  // A path the list cannot hold whole is left out: cut, it would name another file.
  if (path.size() > kMaxEntryChars || IsEmptyEntry(path)) return;
  // The list as the file holds it now, under the settings file's lock: programs adding projects
  // at the same time each keep theirs.
  bool read = false;
  store_.Update([&](IniFile& ini) {
    read = true;
    entries_ = Read([&ini](const std::string& key) { return ini.GetString("Recent", key, kUnspecified); });
    MoveToTop(entries_, path);
    Write(ini, entries_);
  });
  if (!read) MoveToTop(entries_, path);  // the file could not be read: this program's list still changes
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

std::string RecentProjects::PathAt(int index) const {
  const std::vector<std::string> items = MenuItems();
  if (index < 0 || index >= static_cast<int>(items.size())) return {};
  return items[static_cast<std::size_t>(index)];
}

}  // namespace vantor
