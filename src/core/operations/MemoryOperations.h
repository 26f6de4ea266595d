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
  bool oversizeRefused = false;  // the image is larger than the chip and only what fits was not taken

 private:
  int ProgramPages(int n);
  int ProgramBlocks(int n);
  int ProgramAt89SBytes(int n);
  // The user's post-send delay as the wait before a block's acknowledgement (none when 0).
  int PostSendWait() const;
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
  std::uint8_t firstMismatchExpected = 0;  // the image's byte there
  std::uint8_t firstMismatchRead = 0;      // the chip's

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
// What another or a locked chip then gets is the caller's policy (Policies::wrongChip and
// lockedChip): asked, refused, or written all the same.
enum class SignatureCheck {
  kProject,  // as the project says: "Auto check signature", for the Flash of AVR chips
  kAlways,   // for both memories of every chip
  kOff,      // never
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

// Command handlers. Their outcome is the log, the status line, the notices and the Outcome.
Outcome OnProgramFlash(CommandContext& c, const MemoryRequest& request = {});
Outcome OnProgramEeprom(CommandContext& c, const MemoryRequest& request = {});
// Read handlers: done when the memory was read whole; the image then holds it.
Outcome OnReadFlash(CommandContext& c);
Outcome OnReadEeprom(CommandContext& c);
Outcome OnVerifyFlash(CommandContext& c, const MemoryRequest& request = {});
Outcome OnVerifyEeprom(CommandContext& c, const MemoryRequest& request = {});
// Done when the Flash is blank; failed with kNotBlank when it is not.
Outcome OnBlankCheck(CommandContext& c);
// Done when the calibration bytes were read and shown (Outcome::calibration).
Outcome OnReadCalibration(CommandContext& c);

}  // namespace vantor
