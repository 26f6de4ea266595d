#include "core/operations/FuseSafetyWarning.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vantor {

namespace {

constexpr int kWarningHead = 1001;
constexpr int kShouldBeUnprogrammed = 1002;
constexpr int kShouldBeProgrammed = 1003;
constexpr int kContinue = 1004;
constexpr int kExternalClockOnly = 1165;
constexpr int kAvrLockModeFirst = 1006;
constexpr int kAt89SLockModeFirst = 1010;

}  // namespace

std::string FuseSafetyWarningText(const FuseLockInfo& info, const FuseSafetyFinding& finding,
                                  Language language) {
  if (!finding.Any()) return {};
  std::vector<std::pair<int, bool>> bits = finding.bits;
  std::stable_sort(bits.begin(), bits.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  std::string text(GetMessageText(kWarningHead, language));
  for (const auto& [index, shouldBeProgrammed] : bits) {
    if (index < 0 || index >= static_cast<int>(info.fuseNames.size())) continue;
    const std::string name(info.fuseNames[static_cast<std::size_t>(index)]);
    const std::string_view line =
        GetMessageText(shouldBeProgrammed ? kShouldBeProgrammed : kShouldBeUnprogrammed, language);
    text += FormatText(line, name.c_str());
  }
  if (finding.externalClock) text += GetMessageText(kExternalClockOnly, language);
  text += GetMessageText(kContinue, language);
  return text;
}

std::string_view LockModeCaption(int mode, bool avr, Language language) {
  if (mode < 0 || mode > 3) return {};
  return GetMessageText((avr ? kAvrLockModeFirst : kAt89SLockModeFirst) + mode, language);
}

}  // namespace vantor
