// Programming, reading, verifying and blank-checking the target's memories: the operation bodies
// that run on the worker thread, and the command handlers that connect, run them and report.
#pragma once

#include <cstdint>

#include "core/operations/Operation.h"

namespace vantor {

class Session;
class MemoryImage;

// Board timing code for the 'W' command: 255 - 7 * override value (8 bits) when the project
// overrides it, else the low byte of the device's code.
std::uint8_t TimingCode(bool override, int overrideValue, int deviceCode);

class TamkoProgramData final : public Operation {
 public:
  TamkoProgramData(Session& session, MemoryImage& image, bool isFlash);
  int Run() override;

  MemoryImage* image;
  bool isFlash;
  std::uint8_t writeCommand;  // '{' Flash, '>' EEPROM
  int limit;                  // flashSize or eepromSize

 private:
  int ProgramPages(int n);
  int ProgramBlocks(int n);
  int ProgramAt89SBytes(int n);
  Session& s_;
};

class TamkoReadData final : public Operation {
 public:
  TamkoReadData(Session& session, MemoryImage& image, bool isFlash);
  int Run() override;

  MemoryImage* image;
  bool isFlash;
  std::uint8_t readCommand;  // '}' Flash, '<' EEPROM

 private:
  Session& s_;
};

class TamkoVerifyData final : public Operation {
 public:
  TamkoVerifyData(Session& session, MemoryImage& image, bool isFlash);
  int Run() override;

  MemoryImage* image;
  bool isFlash;
  std::uint8_t readCommand;
  int limit;
  bool verifyPassed = true;

 private:
  void Compare(int address, std::uint8_t chipByte);
  Session& s_;
};

class TamkoBlankCheck final : public Operation {
 public:
  explicit TamkoBlankCheck(Session& session);
  int Run() override;

 private:
  Session& s_;
};

// Command handlers. Their outcome is the log, the status line, the notices and the values they
// leave in the session (lastOperationStatus, the verify flags, firstMismatchAddress).
void OnProgramFlash(Session& session);
void OnProgramEeprom(Session& session);
void CheckSignatureBeforeProgramming(Session& session);
void AutoIncrementSerial(MemoryImage& image, int address);
// Read handlers return true when the memory was read completely.
bool OnReadFlash(Session& session);
bool OnReadEeprom(Session& session);
void OnVerifyFlash(Session& session);
void OnVerifyEeprom(Session& session);
void OnBlankCheck(Session& session);
// True when the calibration bytes were read and shown.
bool OnReadCalibration(Session& session);

}  // namespace vantor
