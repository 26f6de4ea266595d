// What every command hands back: whether it did what was asked (done / failed / cancelled /
// refused), where and why not, the figures it produced and the lines it reported. The front ends
// decide what to show and which exit status to give from this alone: nobody learns what happened
// from a text, a notice or a field of the board.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/devices/DeviceCatalogue.h"
#include "core/devices/FuseLockTable.h"
#include "core/link/BoardIdentity.h"

namespace vantor {

enum class Status {
  kDone,       // did what was asked
  kFailed,     // tried, and the board, the chip or a file failed it
  kCancelled,  // the user cancelled, answered No, or the run was stopped
  kRefused,    // not started or nothing written: a check before the first write said no
};

// Why a command did not end done. The front ends switch on it.
enum class Reason {
  kNone,
  // the port and the board
  kNoPort,             // no port chosen
  kPortMissing,        // the port named does not exist
  kPortUnavailable,    // it exists but cannot be opened (busy, permission, not a serial device)
  kBoardSilent,        // the board did not answer
  kNoFirmware,         // the board runs no firmware (its boot loader answers)
  kFirmwareMismatch,   // the board runs another firmware version than the program needs
  kConnection,         // an exchange with the board failed on the way
  kUncleanExchange,    // the board sent bytes nobody asked for, or did not acknowledge the end
  // the chip
  kWrongChip,          // another chip answered than the one the command is for
  kLockedChip,         // the chip answers as locked (00 01 02)
  kUnknownChip,        // the signature names no chip of the catalogue
  kNoChip,             // no chip answered: the signature reads FF FF FF (or 00 00 00)
  kStillLocked,        // the erase left the chip locked
  kNotBlank,           // the blank check found a programmed byte
  kVerifyMismatch,     // the chip differs from the image
  kPollingError,       // the chip did not finish a write
  // what the command works with
  kNoImage,            // no image (or an empty one) to program or verify
  kNotOnChip,          // the chip has no such memory, no calibration bytes or no fuse description
  kImageTooLarge,      // the image holds more than the chip and only what fits was not accepted
  kFile,               // an image or project file could not be read or written
  kSerialNumber,       // the serial number could not be drawn or written back
  // lock and fuse bits
  kNoReadFunction,     // the chip's bits cannot be read
  kLockFuseNotWritten, // not every frame of the bits was acknowledged
  kLockFuseMismatch,   // the bits read back differ
  kUnsafeFuses,        // the bits would end serial programming and were refused
  // the board's firmware
  kBadFirmwareImage,   // the image given is not a firmware image of the board
  kBoardNotReady,      // the boot loader did not take the image
  // the run
  kDeclined,           // a question was answered No
  kStopped,            // the run was asked to stop before this step
  kNothingToDo,        // the project asks for no step
};

// The steps of the production sequence (and the step of a single command where it failed).
enum class Step {
  kNone,
  kConnect,
  kSignatureCheck,
  kErase,
  kBlankCheck,
  kLockFuse,
  kEepromReload,
  kEepromSerial,
  kEepromProgram,
  kEepromVerify,
  kFlashReload,
  kFlashSerial,
  kFlashProgram,
  kFlashVerify,
  kFlashRead,
  kEepromRead,
};

// "erase", "blank check", "eeprom reload", "flash verify" ...; empty for kNone.
std::string_view StepName(Step step);

// A serial number a chip was programmed with.
struct SerialNumberGiven {
  std::uint64_t number = 0;
  int width = 0;  // bytes: 1..4
};

// "0x0012": the number in hexadecimal, two digits for each byte of its width.
std::string SerialHex(const SerialNumberGiven& serial);

// The lock and fuse bits read from a chip and the description they were read with.
struct LockFuseReading {
  LockFuseState state;
  int descriptionIndex = -1;
};

struct Outcome {
  Status status = Status::kFailed;
  Reason reason = Reason::kNone;
  Step step = Step::kNone;   // where it failed; kNone for a command that failed as a whole

  // ---- figures -------------------------------------------------------------------------------
  int device = -1;           // the catalogue row the command ran for
  int flashBytes = 0;        // bytes of the Flash programmed, verified or read
  int eepromBytes = 0;       // the same for the EEPROM
  int firstMismatch = -1;    // the first address a verify found different
  std::optional<Signature> signature;  // the signature a step read
  int identifiedDevice = -1; // the catalogue row of the chip that answered, when it differs from `device`
  std::optional<SerialNumberGiven> flashSerial;   // the numbers the chip was programmed with
  std::optional<SerialNumberGiven> eepromSerial;
  std::vector<std::uint8_t> calibration;          // the calibration bytes read
  std::optional<LockFuseReading> lockFuse;        // the bits read (also when they cannot be read: state.valid false)
  std::optional<BoardIdentity> board;             // the board's identity

  // ---- what it said --------------------------------------------------------------------------
  std::vector<std::string> report;  // every line reported (log and status line), in order

  bool ok() const { return status == Status::kDone; }

  static Outcome Done() { return Make(Status::kDone, Reason::kNone, Step::kNone); }
  static Outcome Failed(Reason why, Step where = Step::kNone) { return Make(Status::kFailed, why, where); }
  static Outcome Cancelled(Reason why = Reason::kNone, Step where = Step::kNone) {
    return Make(Status::kCancelled, why, where);
  }
  static Outcome Refused(Reason why, Step where = Step::kNone) { return Make(Status::kRefused, why, where); }

 private:
  static Outcome Make(Status status, Reason reason, Step step) {
    Outcome outcome;
    outcome.status = status;
    outcome.reason = reason;
    outcome.step = step;
    return outcome;
  }
};

// The failing step as a production record and the station's table give it: the step's name, or
// "stopped", "no board", "nothing to do" for a run that ended before a step. Empty when done.
std::string FailedStepText(const Outcome& outcome);

// 0 for done, 1 otherwise (the command line's and the unattended run's exit status).
inline int ExitStatus(const Outcome& outcome) { return outcome.ok() ? 0 : 1; }

}  // namespace vantor
