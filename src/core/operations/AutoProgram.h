// The production sequence: erase, blank check, lock and fuse bits, and reload / program / verify
// of the EEPROM and the Flash image, with the serial-number increments, as the project says.
#pragma once

#include <optional>
#include <string>

#include "core/operations/CommandContext.h"
#include "core/operations/MemoryOperations.h"

namespace vantor {

inline constexpr const char* kStoppedStep = "stopped";

struct AutoProgramResult {
  bool succeeded = false;  // the sequence ended with a DONE text
  int flashBytes = 0;      // bytes of the Flash image programmed
  int eepromBytes = 0;
  int deviceIndex = -1;    // the chip the sequence ran for
  std::string failedStep;  // "erase", "blank check", "eeprom program", "flash verify" ...; empty when done
  bool stopped = false;    // the front end stopped the sequence between two steps (failedStep "stopped")
  std::optional<Signature> signature;           // the chip's signature, when a step read it
  std::optional<SerialTicket> flashSerial;      // the serial numbers the chip was programmed with
  std::optional<SerialTicket> eepromSerial;
};

// Runs the sequence on the context's board; quiet runs write "No board specified" to the
// unattended log instead of showing it. With `strictSignature` (the runs nobody watches) a
// project with "Auto check signature" checks the chip before the first write of either memory and
// refuses another or a locked chip without a question, whatever would answer it.
AutoProgramResult RunAutoProgram(CommandContext& c, bool quiet, bool strictSignature = false);
inline AutoProgramResult OnAutoProgram(CommandContext& c) { return RunAutoProgram(c, false); }

}  // namespace vantor
