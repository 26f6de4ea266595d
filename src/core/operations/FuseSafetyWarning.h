// The words for the fuse safety check and the lock mode captions, in the chosen language.
#pragma once

#include <string>
#include <string_view>

#include "core/devices/FuseLockTable.h"
#include "core/devices/FuseSafety.h"
#include "core/localisation/Messages.h"

namespace vantor {

// The question shown before an unsafe fuse choice is taken over: text 1001, one line per
// offending bit in fuse index order (1002 "should be unprogrammed" / 1003 "should be
// programmed" with the bit's name), the external-clock line 1165 when the CKSEL test hit, then
// 1004 "Continue?". Empty when the finding holds nothing.
std::string FuseSafetyWarningText(const FuseLockInfo& info, const FuseSafetyFinding& finding,
                                  Language language);

// Caption of lock mode 0..3: texts 1006..1009 for AVR chips, 1010..1013 for AT89S chips.
// Empty for a mode outside 0..3.
std::string_view LockModeCaption(int mode, bool avr, Language language);

}  // namespace vantor
