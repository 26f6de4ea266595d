// The current project: device, image files, programming options, the auto-program steps with
// their lock and fuse state, serial-number increments and timing overrides. Stored as an INI
// text file (.vn2 / .vantor): ProjectFile.h reads and writes it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/devices/DeviceCatalogue.h"
#include "core/devices/FuseLockTable.h"
#include "core/images/MemoryImage.h"

namespace vantor {

class ProjectSettings {
 public:
  std::string projectPath = kUnspecified;  // "[Unspecified]" or empty = none
  std::string logFileName;                 // Files/Log, read only; empty = no log
  bool overwriteLog = false;               // Files/OverwriteLog, read only
  bool flashInvert = false;                // Files/FlashInvert
  bool polling = false;                    // Settings/Polling
  int resetStrobeLength = 20;              // Settings/ResetStrobeLength, ms (400 when missing)
  bool checkSignature = false;             // Settings/CheckSign
  bool noSynchronization = false;          // Settings/NoSynchronization
  bool autoErase = false;                  // AutoProgram/...
  bool autoEmptyCheck = false;
  bool autoFlashReload = false;
  bool autoFlashProgram = false;
  bool autoFlashVerify = false;
  bool autoEepromReload = false;
  bool autoEepromProgram = false;
  bool autoEepromVerify = false;
  bool autoIncrementFlash = false;         // AutoProgram/AutoIncrementFlash
  bool autoIncrementEeprom = false;        // AutoProgram/AutoIncrement
  bool programFuse = false;
  bool programFuseBeforeAll = false;
  bool lockFuseValid = false;              // not stored
  int lockMode = 0;                        // AutoProgram/LockMode
  std::array<bool, 32> fuseBits{};         // AutoProgram/Fuse0..31
  std::array<bool, 16> bootLockBits{};     // AutoProgram/BootLock0..15
  int autoIncAddressFlash = 0;             // AutoProgram/AutoIncAddressFlash
  int autoIncAddressEeprom = 0;            // AutoProgram/AutoIncAddress
  int deviceIndex = kDefaultDeviceIndex;   // Device/DeviceNo holds the row's deviceNo
  int spiPeriod = kDefaultSpiPeriod;       // Settings/SPIPeriod
  bool delayByteOverride = false;          // Delays/DelayByte
  bool delayPageOverride = false;          // Delays/DelayPage
  int delayByteValue = 15;                 // Delays/DelayByteValue (0 when missing)
  int delayPageValue = 15;                 // Delays/DelayPageValue (0 when missing)
  bool delayByteOverride2 = false;         // Delays/DelayByte2
  bool delayPageOverride2 = false;         // Delays/DelayPage2
  int delayByteValue2 = 10;                // Delays/DelayByteValue2 (0 when missing)
  int delayPageValue2 = 10;                // Delays/DelayPageValue2 (0 when missing)

  // The image files the loaded project names (relative names taken beside the project file),
  // whether or not they could be loaded; "[Unspecified]" for none.
  std::string flashFileInProject = kUnspecified;
  std::string eepromFileInProject = kUnspecified;

  bool HasFile() const { return !projectPath.empty() && projectPath != kUnspecified; }

  // The auto-program lock and fuse state as a LockFuseState, and back.
  LockFuseState AutoProgramLockFuse() const;
  void SetAutoProgramLockFuse(const LockFuseState& state);

  // Back to a new project's settings (the device, the delays and a few options stay).
  void Reset();
};

}  // namespace vantor
