/*
 * Assembles the localized fuse safety question from a finding and maps lock mode numbers to
 * captions. The warning is a fixed sequence: a heading, then one line per flagged bit sorted by
 * fuse index, then optional debugWIRE, external clock and slow clock lines, then the closing
 * question.
 */
#include "core/operations/FuseSafetyWarning.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "core/localisation/MessageFormat.h"

namespace vantor {

namespace {

// Lock modes 0..3.
constexpr std::array<MessageId, 4> kAvrLockModes = {MessageId::kNo, MessageId::kLockModeWriteProtect,
                                                    MessageId::kLockModeReadWriteProtect,
                                                    MessageId::kLockModeLb1Lb2Lb3For89SOnly};
// Both arrays are indexed by lock mode; LockModeCaption picks one by its avr flag.
constexpr std::array<MessageId, 4> kAt89SLockModes = {MessageId::kLockModeNoLocking, MessageId::kLockBitsLb1,
                                                      MessageId::kLockBitsLb1Lb2, MessageId::kLockBitsLb1Lb2Lb3};

}  // namespace

std::string FuseSafetyWarningText(const FuseLockInfo& info, const FuseSafetyFinding& finding,
                                  Language language) {
  if (!finding.Any()) return {};
  // Copied so the finding itself is not reordered; stable_sort keeps entries with equal indexes in
  // their original order.
  std::vector<std::pair<int, bool>> bits = finding.bits;
  std::stable_sort(bits.begin(), bits.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  std::string text(GetMessageText(MessageId::kFuseWarningNotSerialProgrammable, language));
  for (const auto& [index, shouldBeProgrammed] : bits) {
    // An index with no name in this description is dropped rather than read out of range.
    if (index < 0 || index >= static_cast<int>(info.fuseNames.size())) continue;
    const std::string_view name = info.fuseNames[static_cast<std::size_t>(index)];
    text += shouldBeProgrammed ? FormatMessage(MessageId::kFuseWarningShouldBeProgrammed, language, name)
                               : FormatMessage(MessageId::kFuseWarningShouldBeUnprogrammed, language, name);
  }
  if (finding.debugWire) text += GetMessageText(MessageId::kFuseWarningDebugWire, language);
  if (finding.externalClock) text += GetMessageText(MessageId::kFuseWarningExternalClockOnly, language);
  // Zero means no slow clock was found. Otherwise the message gets the frequency and an eighth of
  // it, so 128 gives 128 and 16.
  if (finding.slowOscillatorKHz != 0) {
    text += FormatMessage(MessageId::kFuseWarningSlowClock, language, finding.slowOscillatorKHz,
                          finding.slowOscillatorKHz / 8);
  }
  text += GetMessageText(MessageId::kFuseWarningContinue, language);
  return text;
}

std::string_view LockModeCaption(int mode, bool avr, Language language) {
  if (mode < 0 || mode > 3) return {};
  return GetMessageText((avr ? kAvrLockModes : kAt89SLockModes)[static_cast<std::size_t>(mode)], language);
}

}  // namespace vantor
