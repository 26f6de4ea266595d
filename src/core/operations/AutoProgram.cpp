#include "core/operations/AutoProgram.h"

#include <ctime>
#include <string>

#include "core/images/ImageMenu.h"
#include "core/operations/CommandSupport.h"
#include "core/operations/LockFuse.h"
#include "core/operations/MemoryOperations.h"
#include "core/operations/SignatureErase.h"
#include "core/session/Session.h"

namespace vantor {

namespace {

struct MemorySteps {
  MemoryImage& image;
  bool reload;
  bool program;
  bool verify;
  bool& increment;   // the project's increment setting for this memory
  int incrementAddress;
  bool& verifyPassed;
  void (*reloadCommand)(Session&);
  void (*programCommand)(Session&);
  void (*verifyCommand)(Session&);
  int reloadError;
  int programError;
  int verifyError;
};

// The project names a file for this memory and asks to program or verify it, but the image is
// empty because the file could not be loaded.
bool MissingImage(const MemoryImage& image, const std::string& namedFile, bool used) {
  return used && image.length() == 0 && !namedFile.empty() && namedFile != kUnspecified;
}

class Sequence {
 public:
  Sequence(Session& s, bool quiet) : s_(s), quiet_(quiet) {}

  void Run();

 private:
  void Pause() {
    s_.Report(1180);
    s_.clock().Sleep(s_.project.resetStrobeLength);
  }
  void LockAndFuse() {
    s_.Report(1131);
    WaitCursor cursor(s_);
    if (!ProgramLockFuse(s_, s_.project.AutoProgramLockFuse(), true, quiet_)) s_.ShowNotice(1132);
  }
  // False when a step failed (its error has been reported).
  bool Memory(MemorySteps m, int& byteCount);
  bool MemoryStepsOnce(MemorySteps& m, int& byteCount);

  Session& s_;
  bool quiet_;
  bool action_ = false;
  int flashBytes_ = 0;
  int eepromBytes_ = 0;
};

bool Sequence::MemoryStepsOnce(MemorySteps& m, int& byteCount) {
  if (m.reload) {
    m.reloadCommand(s_);
    if (s_.lastOperationStatus < 0) {
      s_.Report(m.reloadError);
      return false;
    }
    s_.clock().Sleep(50);
  }
  if (m.program) {
    action_ = true;
    byteCount = m.image.length();
    Pause();
    m.programCommand(s_);
    if (s_.lastOperationStatus < 0) {
      s_.Report(m.programError);
      return false;
    }
    s_.clock().Sleep(50);
  }
  if (m.verify) {
    action_ = true;
    Pause();
    m.verifyCommand(s_);
    if (s_.lastOperationStatus < 0 || !m.verifyPassed) {
      s_.Report(m.verifyError);
      return false;
    }
    s_.clock().Sleep(50);
  }
  return true;
}

bool Sequence::Memory(MemorySteps m, int& byteCount) {
  if (!m.increment) return MemoryStepsOnce(m, byteCount);
  // The program handler must not increment by itself: the number is incremented once, after the
  // verify, so that the verify compares the chip with the number that was programmed.
  m.increment = false;
  const bool ok = MemoryStepsOnce(m, byteCount);
  m.increment = true;
  if (!ok) return false;
  AutoIncrementSerial(m.image, m.incrementAddress);
  m.image.MarkModified();
  m.image.RefreshView();
  m.image.UpdateLabel();
  return true;
}

void Sequence::Run() {
  ProjectSettings& p = s_.project;
  char when[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(when, sizeof when, "%Y/%m/%d %H:%M:%S", &local);
  s_.AppendLog("Autoprogram " + p.projectPath + " at " + when);

  s_.flashVerifyPassed = true;
  s_.eepromVerifyPassed = true;
  if (NoPortChosen(s_)) return;
  s_.Report(1121);

  if (p.autoErase) {
    action_ = true;
    Pause();
    OnChipErase(s_);
    if (s_.lastOperationStatus < 0) {
      s_.Report(1122);
      return;
    }
    s_.clock().Sleep(50);
  }
  if (p.autoEmptyCheck) {
    Pause();
    OnBlankCheck(s_);
    if (s_.lastOperationStatus == 1) {
      s_.Report(1123);
      return;
    }
    if (s_.lastOperationStatus < 0) {
      s_.Report(1124);
      return;
    }
    s_.clock().Sleep(50);
  }
  if (p.programFuse && p.programFuseBeforeAll) LockAndFuse();

  // A project that names an image file which could not be loaded must not end as DONE with that
  // memory left out: the memory's steps are reported as failed at their reload.
  if (MissingImage(s_.eeprom, p.eepromFileInProject, p.autoEepromProgram || p.autoEepromVerify)) {
    s_.Report(1128);
    return;
  }
  if (MissingImage(s_.flash, p.flashFileInProject, p.autoFlashProgram || p.autoFlashVerify)) {
    s_.Report(1125);
    return;
  }

  if (s_.eeprom.length() != 0 && s_.eeprom.hasData) {
    if (!Memory({s_.eeprom, p.autoEepromReload, p.autoEepromProgram, p.autoEepromVerify, p.autoIncrementEeprom,
                 p.autoIncAddressEeprom, s_.eepromVerifyPassed, &OnEepromReload, &OnProgramEeprom, &OnVerifyEeprom,
                 1128, 1129, 1130},
                eepromBytes_))
      return;
  }
  if (s_.flash.length() != 0 && s_.flash.hasData) {
    if (!Memory({s_.flash, p.autoFlashReload, p.autoFlashProgram, p.autoFlashVerify, p.autoIncrementFlash,
                 p.autoIncAddressFlash, s_.flashVerifyPassed, &OnFlashReload, &OnProgramFlash, &OnVerifyFlash, 1125,
                 1126, 1127},
                flashBytes_))
      return;
  }
  if (p.programFuse && !p.programFuseBeforeAll) LockAndFuse();

  if (!action_) {
    s_.Report(1133);
    return;
  }
  if (s_.flashVerifyPassed && s_.eepromVerifyPassed) {
    if (flashBytes_ == 0 && eepromBytes_ == 0) {
      s_.Report(1063);
    } else if (eepromBytes_ == 0) {
      s_.Report(s_.Format(1064, flashBytes_));
    } else if (flashBytes_ == 0) {
      s_.Report(s_.Format(1065, eepromBytes_));
    } else {
      s_.Report(s_.Format(1066, flashBytes_, eepromBytes_));
    }
    s_.autoProgramSucceeded = true;
  } else {
    s_.Report(1067);
  }
}

}  // namespace

void RunAutoProgram(Session& session, bool quiet) { Sequence(session, quiet).Run(); }

void OnAutoProgram(Session& session) { RunAutoProgram(session, false); }

}  // namespace vantor
