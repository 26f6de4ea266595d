#include "frontend/DeviceNames.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "core/devices/DeviceCatalogue.h"

namespace vantor {

namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The short names of a full chip name, lower case: "m328p"; "89s51" and "s51" for an AT89S chip.
std::vector<std::string> ShortNames(std::string_view chipName) {
  const std::string l = Lower(chipName);
  struct Prefix {
    std::string_view full;
    std::string_view abbreviation;
  };
  static constexpr Prefix kPrefixes[] = {{"atxmega", "x"}, {"atmega", "m"}, {"attiny", "t"}};
  for (const Prefix& p : kPrefixes) {
    if (StartsWith(l, p.full) && l.size() > p.full.size() && IsDigit(l[p.full.size()])) {
      return {std::string(p.abbreviation) + l.substr(p.full.size())};
    }
  }
  if (l.size() > 2 && StartsWith(l, "at") && IsDigit(l[2])) {
    std::vector<std::string> names{l.substr(2)};
    if (StartsWith(l, "at89s") && l.size() > 5 && IsDigit(l[5])) names.push_back("s" + l.substr(5));
    return names;
  }
  return {};
}

// A typed name with its short prefix spelled out, lower case: "m328p" -> "atmega328p",
// "s51" -> "at89s51", "90can32" -> "at90can32", "tiny85" -> "attiny85". Other names as they are.
std::string SpellOut(const std::string& l) {
  if (l.size() < 2 || StartsWith(l, "at")) return l;
  for (std::string_view family : {"xmega", "mega", "tiny"}) {
    if (StartsWith(l, family)) return "at" + l;
  }
  if (IsDigit(l[0])) return "at" + l;
  if (!IsDigit(l[1])) return l;
  switch (l[0]) {
    case 'm': return "atmega" + l.substr(1);
    case 't': return "attiny" + l.substr(1);
    case 'x': return "atxmega" + l.substr(1);
    case 's': return "at89s" + l.substr(1);
    default: return l;
  }
}

// Whether `name` fits a row name in which an 'x' after a digit stands for one digit or none
// ("atmega64xrfr2" takes "atmega64rfr2" and "atmega644rfr2"). Both lower case.
bool FitsWildcard(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return name.empty();
  const bool wildcard = pattern[0] == 'x';
  if (wildcard && FitsWildcard(pattern.substr(1), name)) return true;
  if (name.empty()) return false;
  if (wildcard) return IsDigit(name[0]) && FitsWildcard(pattern.substr(1), name.substr(1));
  return pattern[0] == name[0] && FitsWildcard(pattern.substr(1), name.substr(1));
}

bool HasDigitWildcard(std::string_view rowName) {
  for (std::size_t i = 1; i < rowName.size(); ++i) {
    if (rowName[i] == 'x' && IsDigit(rowName[i - 1])) return true;
  }
  return false;
}

// Edits between two names: a character put in, left out or changed, or two neighbours swapped
// ("382" for "328") each count as one; no character is edited twice (optimal string alignment).
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> beforePrevious(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], beforePrevious[j - 2] + 1);
      }
    }
    std::swap(beforePrevious, previous);
    std::swap(previous, current);
  }
  return previous[b.size()];
}

// The full (row or chip) name equal to `l`, lower case.
std::optional<DeviceMatch> FullName(const std::string& l) {
  for (const DeviceName& n : DeviceNameList()) {
    if (n.kind != DeviceName::Kind::kShort && Lower(n.name) == l) return DeviceMatch{n.row, n.chip};
  }
  return std::nullopt;
}

}  // namespace

std::string ShortChipName(std::string_view chipName) {
  std::vector<std::string> names = ShortNames(chipName);
  return names.empty() ? std::string() : names.front();
}

const std::vector<DeviceName>& DeviceNameList() {
  static const std::vector<DeviceName> list = [] {
    std::vector<DeviceName> names;
    std::unordered_set<std::string> seen;
    const auto add = [&](std::string name, int row, DeviceName::Kind kind, std::string chip) {
      if (seen.insert(Lower(name)).second) names.push_back({std::move(name), row, kind, std::move(chip)});
    };
    for (int row = 0; row < kDeviceCount; ++row) {
      const std::string rowName(Device(row).name);
      add(rowName, row, DeviceName::Kind::kRow, rowName);
      const std::vector<std::string> chips = CoveredChipNames(rowName);
      // A row of one chip is that chip: its short names stand for the row's name.
      const bool single = chips.size() == 1;
      for (const std::string& chip : chips) add(chip, row, DeviceName::Kind::kChip, single ? rowName : chip);
      for (const std::string& chip : chips) {
        for (std::string s : ShortNames(chip)) add(std::move(s), row, DeviceName::Kind::kShort, single ? rowName : chip);
      }
    }
    return names;
  }();
  return list;
}

std::optional<DeviceMatch> ResolveDeviceName(std::string_view typed) {
  const std::string l = Lower(typed);
  if (l.empty()) return std::nullopt;
  for (const DeviceName& n : DeviceNameList()) {
    if (Lower(n.name) == l) return DeviceMatch{n.row, n.chip};
  }
  const std::string full = SpellOut(l);
  if (auto m = FullName(full)) return m;
  // The same chip in another speed or voltage grade.
  std::vector<std::string> forms{full};
  if (full.size() > 3 && (full.back() == 'l' || full.back() == 'v') && IsDigit(full[full.size() - 2])) {
    forms.push_back(full.substr(0, full.size() - 1));
    if (auto m = FullName(forms.back())) return m;
  }
  // The part an "A" part replaced.
  for (const std::string& form : forms) {
    if (auto m = FullName(form + "a")) return m;
  }
  for (const std::string& form : forms) {
    for (int row = 0; row < kDeviceCount; ++row) {
      const std::string_view rowName = Device(row).name;
      if (HasDigitWildcard(rowName) && FitsWildcard(Lower(rowName), form)) return DeviceMatch{row, std::string(rowName)};
    }
  }
  return std::nullopt;
}

std::vector<std::string> SuggestDeviceNames(std::string_view typed, std::size_t limit) {
  const std::string l = Lower(typed);
  if (l.empty() || limit == 0) return {};
  const std::string full = SpellOut(l);
  const std::size_t within = std::clamp<std::size_t>(l.size() / 3, 1, 3);
  // Nearest first; among names as near, the one that shares the longer start with what was
  // typed (part numbers differ at their end), then catalogue order.
  struct Candidate {
    std::size_t distance;
    std::size_t shared;
    std::size_t order;
    const std::string* name;
  };
  const auto sharedStart = [](const std::string& a, const std::string& b) {
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    return n;
  };
  std::vector<Candidate> near;
  const std::vector<DeviceName>& list = DeviceNameList();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const DeviceName& n = list[i];
    const std::string candidate = Lower(n.name);
    std::size_t distance = EditDistance(l, candidate);
    if (full != l) distance = std::min(distance, EditDistance(full, candidate));
    if (distance > within) continue;
    const std::size_t shared = std::max(sharedStart(l, candidate), sharedStart(full, candidate));
    near.push_back({distance, shared, i, n.kind == DeviceName::Kind::kShort ? &n.chip : &n.name});
  }
  std::stable_sort(near.begin(), near.end(), [](const Candidate& a, const Candidate& b) {
    if (a.distance != b.distance) return a.distance < b.distance;
    if (a.shared != b.shared) return a.shared > b.shared;
    return a.order < b.order;
  });
  std::vector<std::string> names;
  for (const Candidate& c : near) {
    if (names.size() == limit) break;
    if (std::find(names.begin(), names.end(), *c.name) == names.end()) names.push_back(*c.name);
  }
  return names;
}

bool DeviceRowMatches(int row, std::string_view filter) {
  const std::string l = Lower(filter);
  if (l.empty()) return true;
  for (const DeviceName& n : DeviceNameList()) {
    if (n.row == row && Lower(n.name).find(l) != std::string::npos) return true;
  }
  const std::optional<DeviceMatch> m = ResolveDeviceName(filter);
  return m && m->row == row;
}

}  // namespace vantor
