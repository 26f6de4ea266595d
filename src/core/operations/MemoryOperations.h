// Programming, reading, verifying and blank-checking the target's memories: the operation bodies
// that run on the worker thread, and the command handlers that connect, run them and report.
#pragma once

#include <cstdint>
#include <vector>

#include "core/operations/CommandContext.h"
#include "core/operations/CommandSupport.h"
#include "core/operations/Operation.h"

namespace vantor {

// Board timing code for the 'W' command: 255 - 7 * override value (8 bits) when the project
// overrides it, else the low byte of the device's code.
std::uint8_t TimingCode(bool override, int overrideValue, int deviceCode);

class TamkoProgramData final : public Operation {
 public:
  TamkoProgramData(CommandContext& context, MemoryRun& run, bool isFlash);
  int Run() override;

  int limit;  // flashSize or eepromSize

 private:
  int ProgramPages(int n);
  int ProgramBlocks(int n);
  int ProgramAt89SBytes(int n);
  CommandContext& c_;
  MemoryRun& run_;
  bool isFlash_;
  std::uint8_t writeCommand_;  // '{' Flash, '>' EEPROM
};

class TamkoReadData final : public Operation {
 public:
  TamkoReadData(CommandContext& context, MemoryRun& run, bool isFlash);
  int Run() override;

 private:
  CommandContext& c_;
  MemoryRun& run_;
  bool isFlash_;
};

class TamkoVerifyData final : public Operation {
 public:
  TamkoVerifyData(CommandContext& context, MemoryRun& run, bool isFlash);
  int Run() override;

  int limit;
  bool verifyPassed = true;
  int firstMismatchAddress = -1;

 private:
  void Compare(int address, std::uint8_t chipByte);
  CommandContext& c_;
  MemoryRun& run_;
  bool isFlash_;
};

class TamkoBlankCheck final : public Operation {
 public:
  explicit TamkoBlankCheck(CommandContext& context);
  int Run() override;

 private:
  CommandContext& c_;
};

// Whether the chip's signature is compared with the command's chip before anything is written.
enum class SignatureCheck {
  kProject,   // as the project says: "Auto check signature" for the Flash, with its questions
  kRequired,  // always, for both memories, and another or a locked chip is refused without a question
  kOff,       // never
};

// What a program or verify command works with.
struct MemoryRequest {
  // The bytes the chip gets or is compared with; the image's own bytes when null (an
  // auto-program run gives each chip its own serial number this way).
  const std::vector<std::uint8_t>* bytes = nullptr;
  // The project's serial-number increment after programming (an auto-program run counts the
  // number itself, once the chip was verified).
  bool autoIncrement = true;
  SignatureCheck signatureCheck = SignatureCheck::kProject;
};

// Command handlers. Their outcome is the log, the status line, the notices and the result.
CommandResult OnProgramFlash(CommandContext& c, const MemoryRequest& request = {});
CommandResult OnProgramEeprom(CommandContext& c, const MemoryRequest& request = {});
// Reads the signature over the open connection and compares it with the command's chip:
// lastOperationStatus 0 the same chip, 1 another chip, 2 locked, -1 not read.
CommandResult CheckSignatureBeforeProgramming(CommandContext& c);
// Read handlers: `complete` when the memory was read whole; the image then holds it.
CommandResult OnReadFlash(CommandContext& c);
CommandResult OnReadEeprom(CommandContext& c);
CommandResult OnVerifyFlash(CommandContext& c, const MemoryRequest& request = {});
CommandResult OnVerifyEeprom(CommandContext& c, const MemoryRequest& request = {});
// lastOperationStatus 0 blank, 1 not blank, -1 failed or cancelled.
CommandResult OnBlankCheck(CommandContext& c);
// `complete` when the calibration bytes were read and shown.
CommandResult OnReadCalibration(CommandContext& c);

}  // namespace vantor
