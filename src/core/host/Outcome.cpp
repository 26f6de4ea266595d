#include "core/host/Outcome.h"

#include <algorithm>
#include <cstdio>

namespace vantor {

std::string SerialHex(const SerialNumberGiven& serial) {
  const int digits = 2 * std::clamp(serial.width, 1, 8);
  char text[32];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(serial.number));
  return text;
}

std::string_view StepName(Step step) {
  switch (step) {
    case Step::kNone: return {};
    case Step::kConnect: return "connect";
    case Step::kSignatureCheck: return "signature check";
    case Step::kErase: return "erase";
    case Step::kBlankCheck: return "blank check";
    case Step::kLockFuse: return "lock/fuse";
    case Step::kEepromReload: return "eeprom reload";
    case Step::kEepromSerial: return "eeprom serial number";
    case Step::kEepromProgram: return "eeprom program";
    case Step::kEepromVerify: return "eeprom verify";
    case Step::kFlashReload: return "flash reload";
    case Step::kFlashSerial: return "flash serial number";
    case Step::kFlashProgram: return "flash program";
    case Step::kFlashVerify: return "flash verify";
    case Step::kFlashRead: return "flash read";
    case Step::kEepromRead: return "eeprom read";
  }
  return {};
}

std::string FailedStepText(const Outcome& outcome) {
  if (outcome.ok()) return {};
  switch (outcome.reason) {
    case Reason::kStopped: return "stopped";
    case Reason::kNoPort: if (outcome.step == Step::kNone) return "no board"; break;
    case Reason::kNothingToDo: return "nothing to do";
    default: break;
  }
  return std::string(StepName(outcome.step));
}

}  // namespace vantor
