// The eight most recently used projects, most recent first, kept in the settings store as
// Recent/Project1..8. An entry holding "[Unspecified]" is empty.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace vantor {

class SettingsStore;

class RecentProjects {
 public:
  static constexpr int kCount = 8;
  static constexpr std::size_t kMaxEntryChars = 1025;

  explicit RecentProjects(SettingsStore& store);

  // Reads Project1..8 (default "[Unspecified]"). A stored text longer than 1025 characters is
  // not a path this list can hold; it reads as an empty entry rather than a cut, wrong path.
  void Load();
  // Writes the eight entries; an empty one as "[Unspecified]".
  bool Save();
  // Puts `path` at the top of the list as the settings file holds it now (read, changed and
  // written under the store's lock, so that other programs' additions stay): an entry equal to it
  // without regard to letter case moves up (taking the new spelling), otherwise the oldest entry
  // drops off. Then `changed`. An empty path, or one longer than an entry holds, leaves the list
  // as it is.
  void AddToTop(const std::string& path);

  const std::array<std::string, kCount>& entries() const { return entries_; }
  // What the Project menu lists: nothing when entry 0 is empty, else the entries from the top up
  // to the first empty one.
  std::vector<std::string> MenuItems() const;
  // The path of the menu's item `index` (0 the top one), or empty when there is no such item.
  std::string PathAt(int index) const;

  // Called after the list changed (the window rebuilds its menu).
  std::function<void()> changed;

 private:
  SettingsStore& store_;
  std::array<std::string, kCount> entries_;
};

}  // namespace vantor
