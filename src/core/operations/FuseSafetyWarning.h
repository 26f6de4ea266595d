// The words for the fuse safety check and the lock mode captions, in the chosen language.
#pragma once

#include <string>
#include <string_view>

#include "core/devices/FuseLockTable.h"
#include "core/devices/FuseSafety.h"
#include "core/localisation/Messages.h"

namespace vantor {

// The question shown before an unsafe fuse choice is taken over: kFuseWarningNotSerialProgrammable,
// one line per offending bit in fuse index order (kFuseWarningShouldBeUnprogrammed /
// kFuseWarningShouldBeProgrammed with the bit's name), kFuseWarningExternalClockOnly when the
// CKSEL test hit, then kFuseWarningContinue ("Continue?"). Empty when the finding holds nothing.
std::string FuseSafetyWarningText(const FuseLockInfo& info, const FuseSafetyFinding& finding,
                                  Language language);

// Caption of lock mode 0..3: kNo, kLockModeWriteProtect, kLockModeReadWriteProtect,
// kLockModeLb1Lb2Lb3For89SOnly for AVR chips; kLockModeNoLocking, kLockBitsLb1, kLockBitsLb1Lb2,
// kLockBitsLb1Lb2Lb3 for AT89S chips.
// Empty for a mode outside 0..3.
std::string_view LockModeCaption(int mode, bool avr, Language language);

}  // namespace vantor
