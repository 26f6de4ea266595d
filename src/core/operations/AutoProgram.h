// The production sequence: erase, blank check, lock and fuse bits, and reload / program / verify
// of the EEPROM and the Flash image, with the serial-number increments, as the project says.
#pragma once

#include "core/operations/CommandContext.h"
#include "core/operations/MemoryOperations.h"

namespace vantor {

// Runs the sequence on the context's board. Done when the chip ended good ("Autoprogram: DONE");
// otherwise the outcome names the failing step (reason kStopped when the front end stopped the
// sequence between two steps). Quiet runs write "No board specified" to the unattended log instead
// of showing it. With `checkEveryWrite` (the runs nobody watches) a project with "Auto check
// signature" checks the chip before the first write of either memory; what another or a locked
// chip gets is the context's policy (a production run refuses it).
Outcome RunAutoProgram(CommandContext& c, bool quiet, bool checkEveryWrite = false);
inline Outcome OnAutoProgram(CommandContext& c) { return RunAutoProgram(c, false); }

}  // namespace vantor
