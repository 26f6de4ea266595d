// The production sequence: erase, blank check, lock and fuse bits, and reload / program / verify
// of the EEPROM and the Flash image, with the serial-number increments, as the project says.
#pragma once

#include "core/operations/CommandContext.h"

namespace vantor {

struct AutoProgramResult {
  bool succeeded = false;  // the sequence ended with a DONE text
  int flashBytes = 0;      // bytes of the Flash image programmed
  int eepromBytes = 0;
  int deviceIndex = -1;    // the chip the sequence ended with
};

// Runs the sequence on the context's board; quiet runs write "No board specified" to the
// unattended log instead of showing it.
AutoProgramResult RunAutoProgram(CommandContext& c, bool quiet);
inline AutoProgramResult OnAutoProgram(CommandContext& c) { return RunAutoProgram(c, false); }

}  // namespace vantor
