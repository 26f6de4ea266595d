// An outcome's status and reason as words, so that a failed comparison says "refused / wrong chip"
// instead of two numbers.
#pragma once

#include <string>

#include "core/host/Outcome.h"

namespace vantor::test {

// Each status gets one word; a value outside the four enumerators falls out of the switch and
// reads "?".
inline std::string Text(Status status) {
  switch (status) {
    case Status::kDone: return "done";
    case Status::kFailed: return "failed";
    case Status::kCancelled: return "cancelled";
    case Status::kRefused: return "refused";
  }
  return "?";
}

// Reasons follow the same scheme, one phrase per enumerator and "?" for any other value, so a
// reason with no case shows up as "?" in a failure message.
inline std::string Text(Reason reason) {
  switch (reason) {
    case Reason::kNone: return "none";
    case Reason::kNoPort: return "no port";
    case Reason::kPortMissing: return "port missing";
    case Reason::kPortUnavailable: return "port unavailable";
    case Reason::kBoardSilent: return "board silent";
    case Reason::kNoFirmware: return "no firmware";
    case Reason::kFirmwareMismatch: return "firmware mismatch";
    case Reason::kConnection: return "connection";
    case Reason::kUncleanExchange: return "unclean exchange";
    case Reason::kWrongChip: return "wrong chip";
    case Reason::kLockedChip: return "locked chip";
    case Reason::kUnknownChip: return "unknown chip";
    case Reason::kNoChip: return "no chip";
    case Reason::kStillLocked: return "still locked";
    case Reason::kNotBlank: return "not blank";
    case Reason::kVerifyMismatch: return "verify mismatch";
    case Reason::kPollingError: return "polling error";
    case Reason::kNoImage: return "no image";
    case Reason::kNotOnChip: return "not on chip";
    case Reason::kImageTooLarge: return "image too large";
    case Reason::kFile: return "file";
    case Reason::kSerialNumber: return "serial number";
    case Reason::kNoReadFunction: return "no read function";
    case Reason::kLockFuseNotWritten: return "lock/fuse not written";
    case Reason::kLockFuseMismatch: return "lock/fuse mismatch";
    case Reason::kUnsafeFuses: return "unsafe fuses";
    case Reason::kBadFirmwareImage: return "bad firmware image";
    case Reason::kBoardNotReady: return "board not ready";
    case Reason::kDeclined: return "declined";
    case Reason::kStopped: return "stopped";
    case Reason::kNothingToDo: return "nothing to do";
  }
  return "?";
}

// "refused / wrong chip / signature check": the three a front end decides on.
inline std::string Summary(const Outcome& outcome) {
  // The step's text is copied so that an empty one can be replaced by "-"; a good run reads "done
  // / none / -".
  std::string step(StepName(outcome.step));
  // Status, reason and step are joined with " / " in that order, the order the tests' expected
  // strings are written in.
  return Text(outcome.status) + " / " + Text(outcome.reason) + " / " + (step.empty() ? "-" : step);
}

}  // namespace vantor::test
