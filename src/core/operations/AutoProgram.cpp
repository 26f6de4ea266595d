#include "core/operations/AutoProgram.h"

#include <ctime>
#include <optional>
#include <string>

#include "core/operations/CommandSupport.h"
#include "core/operations/LockFuse.h"
#include "core/operations/MemoryOperations.h"
#include "core/operations/SignatureErase.h"
#include "core/images/ImageFiles.h"
#include "core/link/SerialLink.h"
#include "core/operations/TargetConnection.h"

namespace vantor {

namespace {

struct MemorySteps {
  bool eeprom;
  bool reload;
  bool program;
  bool verify;
  bool increment;  // the project's increment setting for this memory
  int incrementAddress;
  MessageId reloadError;
  MessageId programError;
  MessageId verifyError;
};

// The project names a file for this memory and asks to program or verify it, but the image is
// empty because the file could not be loaded.
bool MissingImage(const MemoryImage& image, const std::string& namedFile, bool used) {
  return used && image.length() == 0 && !namedFile.empty() && namedFile != kUnspecified;
}

class Sequence {
 public:
  Sequence(CommandContext& c, bool quiet, bool checkEveryWrite)
      : c_(c), quiet_(quiet), checkEveryWrite_(checkEveryWrite && c.project.checkSignature) {}

  Outcome Run();

 private:
  void Pause() {
    c_.Report(MessageId::kPausing);
    c_.clock().Sleep(c_.project.resetStrobeLength);
  }
  // The memories still run after lock and fuse bits that were not all written, but a chip whose
  // bits failed is not a good chip: the sequence then ends with the error instead of DONE.
  void LockAndFuse() {
    c_.Report(MessageId::kLockBitsProgress);
    const Outcome written = ProgramLockFuse(c_, c_.project.AutoProgramLockFuse(), true, quiet_);
    // The board could not be reached at all: say so once more in the sequence's words.
    if (written.step == Step::kConnect) c_.ShowNotice(MessageId::kErrorProgrammingLockBits);
    if (!written.ok()) lockFuseFailed_ = written;
  }
  // The sequence ends at `step`, for the reason (and with the status) the step's outcome gives.
  bool Fail(Step step, const Outcome& why) {
    result_.status = why.status == Status::kDone ? Status::kFailed : why.status;
    result_.reason = why.reason;
    result_.step = step;
    return false;
  }
  bool Fail(Step step, Reason reason) { return Fail(step, Outcome::Failed(reason)); }
  // The front end asked the sequence to stop: the step that ran has ended, no further one starts.
  bool Stopped() {
    if (!c_.StopRequested()) return false;
    result_.status = Status::kCancelled;
    result_.reason = Reason::kStopped;
    result_.step = Step::kNone;
    return true;
  }
  void Note(const Outcome& r) {
    if (r.signature) result_.signature = r.signature;
    if (r.identifiedDevice >= 0) result_.identifiedDevice = r.identifiedDevice;
  }
  // False when a step failed (its error has been reported).
  bool Memory(const MemorySteps& m, int& byteCount);
  // The chip in the socket identified before the first step that changes it; false when the
  // sequence ends there (refused, declined, or the chip could not be read).
  bool CheckChipFirst();
  // Another chip than the project's answered `sig`: refused by the caller's policy, asked (No by
  // default), or accepted. False when the sequence ends there.
  bool AcceptOtherChip(const Signature& sig);
  bool WritesAnything() const;

  CommandContext& c_;
  bool quiet_;
  bool checkEveryWrite_;
  bool action_ = false;
  // The chip answered as locked: the erase that starts the sequence is what makes it readable,
  // and the signature it reads afterwards is checked as the first one would have been.
  bool lockedAtStart_ = false;
  // The signature was checked (or another chip accepted) at the start: the writes do not ask again.
  bool chipChecked_ = false;
  std::optional<Outcome> lockFuseFailed_;
  Outcome result_;
};

SerialNumberGiven Given(const SerialTicket& ticket) { return {ticket.number, ticket.field.width}; }

bool Sequence::WritesAnything() const {
  const ProjectSettings& p = c_.project;
  const Workspace& w = c_.workspace;
  const bool eeprom = w.eeprom.length() != 0 && w.eeprom.hasData() && p.autoEepromProgram;
  const bool flash = w.flash.length() != 0 && w.flash.hasData() && p.autoFlashProgram;
  return p.autoErase || p.programFuse || eeprom || flash;
}

bool Sequence::AcceptOtherChip(const Signature& sig) {
  // AT89S chips of another kind are written without the question unless every write is checked.
  if (!checkEveryWrite_ && c_.device().algorithm != kAlgorithmAvr) return true;
  const int row = FindDeviceBySignature(sig);
  const std::string answered(row >= 0 ? Device(row).name : c_.Text(MessageId::kUnknownDevice));
  const std::string wanted(c_.device().name);
  const bool refused = c_.policies.For(Topic::kWrongChip) == Policy::kRefuse;
  if (!refused && c_.Decide(Topic::kWrongChip,
                            c_.Format(MessageId::kAskProgramOtherChip, wanted, answered, sig[0], sig[1], sig[2]),
                            /*defaultYes=*/false)) {
    return true;
  }
  if (refused) {
    c_.ShowError(c_.Format(MessageId::kChipAnswersAsOther, answered, sig[0], sig[1], sig[2], wanted));
  }
  c_.Report(c_.Format(MessageId::kOtherChipNothingWritten, answered, sig[0], sig[1], sig[2], wanted));
  return Fail(Step::kSignatureCheck,
              refused ? Outcome::Refused(Reason::kWrongChip) : Outcome::Cancelled(Reason::kWrongChip));
}

bool Sequence::CheckChipFirst() {
  c_.Report(MessageId::kCheckingSignature);
  TargetConnection board(c_);
  if (!board.Connect(c_.connection.baudCode)) return Fail(Step::kConnect, Outcome::Failed(board.failure()));
  Signature sig{};
  if (!ReadChipSignature(c_, sig)) {
    board.Disconnect();
    c_.Report(MessageId::kConnectionErrorVerifyingSignature);
    c_.ShowNotice(MessageId::kConnectionErrorVerifyingSignature);
    return Fail(Step::kSignatureCheck, Reason::kConnection);
  }
  board.DisconnectOrWarn();
  c_.board.lastSignature = sig;
  result_.signature = sig;
  chipChecked_ = true;
  if (IsNoChipSignature(sig)) {
    ReportNoChip(c_, sig, /*afterErase=*/false);
    return Fail(Step::kSignatureCheck, Reason::kNoChip);
  }
  if (IsLockedSignature(sig)) {
    if (c_.project.autoErase) {
      lockedAtStart_ = true;
      return true;
    }
    const bool refused = c_.policies.For(Topic::kEraseLockedChip) == Policy::kRefuse;
    if (!refused && c_.Decide(Topic::kEraseLockedChip, c_.Text(MessageId::kAskEraseLockedDevice), /*defaultYes=*/false)) {
      lockedAtStart_ = true;
      return true;
    }
    if (refused) {
      ShowLockedRefusal(c_);
    }
    c_.Report(MessageId::kSignatureShowsDeviceLocked);
    return Fail(Step::kSignatureCheck,
                refused ? Outcome::Refused(Reason::kLockedChip) : Outcome::Cancelled(Reason::kLockedChip));
  }
  if (FindDeviceBySignature(sig) == c_.deviceIndex) return true;
  return AcceptOtherChip(sig);
}

bool Sequence::Memory(const MemorySteps& m, int& byteCount) {
  MemoryImage& image = c_.workspace.Image(m.eeprom);
  const Step reloadStep = m.eeprom ? Step::kEepromReload : Step::kFlashReload;
  const Step serialStep = m.eeprom ? Step::kEepromSerial : Step::kFlashSerial;
  const Step programStep = m.eeprom ? Step::kEepromProgram : Step::kFlashProgram;
  const Step verifyStep = m.eeprom ? Step::kEepromVerify : Step::kFlashVerify;
  if (Stopped()) return false;
  if (m.reload) {
    if (!c_.workspace.ReloadForChip(c_, image)) {
      c_.Report(m.reloadError);
      return Fail(reloadStep, Reason::kFile);
    }
    ReportImageStatus(c_, image);
    c_.clock().Sleep(50);
  }
  // With the increment on, this chip gets its own number: drawn now (from the image's file, which
  // no other program may take a number from meanwhile), programmed and verified as part of the
  // chip's bytes, and counted on in the image (and its file) only once the chip was verified, so
  // that the verify compares the chip with the number that was programmed. A chip that fails gives
  // its number back.
  SerialReservation serial;
  MemoryRequest request;
  request.autoIncrement = false;
  if (checkEveryWrite_) {
    request.signatureCheck = SignatureCheck::kAlways;
  } else if (chipChecked_) {
    request.signatureCheck = SignatureCheck::kOff;
  }
  if (m.increment) {
    std::string error;
    serial = c_.workspace.ReserveSerial(c_, image, m.incrementAddress, error);
    if (!error.empty()) {
      c_.ShowNotice(error);
      c_.Report(m.programError);
      return Fail(serialStep, Reason::kSerialNumber);
    }
  }
  // The chip's own copy of the image, taken once: its program and its verify use the same bytes
  // whatever another board's reload or count does to the image meanwhile.
  std::vector<std::uint8_t> chipBytes = image.Bytes();
  if (serial && serial.ticket().field.lastByte < static_cast<int>(chipBytes.size())) {
    WriteSerial(chipBytes, serial.ticket().field, serial.ticket().number);
  }
  request.bytes = &chipBytes;
  if (m.program && Stopped()) return false;
  if (m.program) {
    action_ = true;
    byteCount = static_cast<int>(chipBytes.size());
    Pause();
    const Outcome r = m.eeprom ? OnProgramEeprom(c_, request) : OnProgramFlash(c_, request);
    Note(r);
    if (!r.ok()) {
      c_.Report(m.programError);
      return Fail(programStep, r);
    }
    // The chip holds the number now: its record names it, whatever the verify finds.
    if (serial) (m.eeprom ? result_.eepromSerial : result_.flashSerial) = Given(serial.ticket());
    c_.clock().Sleep(50);
  }
  if (m.verify && Stopped()) return false;
  if (m.verify) {
    action_ = true;
    Pause();
    const Outcome r = m.eeprom ? OnVerifyEeprom(c_, request) : OnVerifyFlash(c_, request);
    if (!r.ok()) {
      c_.Report(m.verifyError);
      return Fail(verifyStep, r);
    }
    c_.clock().Sleep(50);
  }
  if (serial && !serial.Commit(c_)) {
    // The chip is good, but the file still holds its number: stop before it is given again.
    return Fail(serialStep, Reason::kSerialNumber);
  }
  return true;
}

Outcome Sequence::Run() {
  const ProjectSettings& p = c_.project;
  char when[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(when, sizeof when, "%Y/%m/%d %H:%M:%S", &local);
  c_.AppendLog("Autoprogram " + p.projectPath + " at " + when);
  result_.device = c_.deviceIndex;

  if (NoPortChosen(c_)) {
    Fail(Step::kNone, Outcome::Refused(Reason::kNoPort));
    return result_;
  }
  c_.Report(MessageId::kAutoProgramStarted);

  if (Stopped()) return result_;
  // The files the serial numbers are counted in are checked before the first frame: a run that
  // could not count on must not touch the chip.
  for (const bool eeprom : {true, false}) {
    const bool counts = eeprom ? (p.autoIncrementEeprom && p.autoEepromProgram) : (p.autoIncrementFlash && p.autoFlashProgram);
    if (!counts) continue;
    if (const std::string problem = c_.workspace.SerialFileProblem(c_.workspace.Image(eeprom)); !problem.empty()) {
      c_.ShowNotice(problem);
      c_.Report(eeprom ? MessageId::kAutoProgramErrorProgrammingEeprom : MessageId::kAutoProgramErrorProgrammingFlash);
      Fail(eeprom ? Step::kEepromSerial : Step::kFlashSerial, Reason::kSerialNumber);
      return result_;
    }
  }
  // So is the project's log: a run whose log cannot be written leaves the chip as it was.
  if (const std::string problem = c_.workspace.LogProblem(); !problem.empty()) {
    c_.ShowNotice(problem + "\nThe project's log (Files/Log) is kept there: nothing was done to the chip.");
    Fail(Step::kNone, Reason::kFile);
    return result_;
  }
  // Lock and fuse bits that would lose the chip to serial programming are asked about before the
  // chip is touched (default No), unless the caller checked them already.
  if (p.programFuse && !c_.fusesConfirmed &&
      !ConfirmFuseSafety(c_, p.AutoProgramLockFuse(), FuseDescriptionIndex(c_.deviceIndex, nullptr))) {
    c_.Report(MessageId::kErrorProgrammingLockBits);
    Fail(Step::kLockFuse, Outcome::Refused(Reason::kUnsafeFuses));
    return result_;
  }
  // With the signature check on, a wrong chip is found before anything on it changes: before the
  // erase, the lock and fuse bits, a serial number drawn, either memory.
  if (p.checkSignature && WritesAnything() && !CheckChipFirst()) return result_;
  if (p.autoErase || lockedAtStart_) {
    action_ = true;
    Pause();
    // The erase names the chip that answered; the project's chip stays the chip of the run, so
    // that a wrong chip in the socket meets the signature check of the steps that write.
    const Outcome r = OnChipErase(c_);
    Note(r);
    if (!r.ok()) {
      c_.Report(MessageId::kAutoProgramErrorErasing);
      Fail(Step::kErase, r);
      return result_;
    }
    // A chip that was locked is known only now, by the signature the erase read.
    if (lockedAtStart_ && r.signature && FindDeviceBySignature(*r.signature) != c_.deviceIndex &&
        !AcceptOtherChip(*r.signature))
      return result_;
    c_.clock().Sleep(50);
  }
  if (p.autoEmptyCheck && Stopped()) return result_;
  if (p.autoEmptyCheck) {
    Pause();
    const Outcome r = OnBlankCheck(c_);
    if (r.reason == Reason::kNotBlank) {
      c_.Report(MessageId::kAutoProgramErrorFlashNotEmpty);
      Fail(Step::kBlankCheck, r);
      return result_;
    }
    if (!r.ok()) {
      c_.Report(MessageId::kAutoProgramErrorChecking);
      Fail(Step::kBlankCheck, r);
      return result_;
    }
    c_.clock().Sleep(50);
  }
  if (p.programFuse && p.programFuseBeforeAll) {
    if (Stopped()) return result_;
    LockAndFuse();
  }

  // A project that names an image file which could not be loaded must not end as DONE with that
  // memory left out: the memory's steps are reported as failed at their reload.
  Workspace& w = c_.workspace;
  if (MissingImage(w.eeprom, p.eepromFileInProject, p.autoEepromProgram || p.autoEepromVerify)) {
    c_.Report(MessageId::kAutoProgramErrorReloadingEeprom);
    Fail(Step::kEepromReload, Reason::kFile);
    return result_;
  }
  if (MissingImage(w.flash, p.flashFileInProject, p.autoFlashProgram || p.autoFlashVerify)) {
    c_.Report(MessageId::kAutoProgramErrorReloadingFlash);
    Fail(Step::kFlashReload, Reason::kFile);
    return result_;
  }

  if (w.eeprom.length() != 0 && w.eeprom.hasData()) {
    if (!Memory({true, p.autoEepromReload, p.autoEepromProgram, p.autoEepromVerify, p.autoIncrementEeprom,
                 p.autoIncAddressEeprom, MessageId::kAutoProgramErrorReloadingEeprom,
                 MessageId::kAutoProgramErrorProgrammingEeprom, MessageId::kAutoProgramErrorVerifyingEeprom},
                result_.eepromBytes))
      return result_;
  }
  if (w.flash.length() != 0 && w.flash.hasData()) {
    if (!Memory({false, p.autoFlashReload, p.autoFlashProgram, p.autoFlashVerify, p.autoIncrementFlash,
                 p.autoIncAddressFlash, MessageId::kAutoProgramErrorReloadingFlash,
                 MessageId::kAutoProgramErrorProgrammingFlash, MessageId::kAutoProgramErrorVerifyingFlash},
                result_.flashBytes))
      return result_;
  }
  if (p.programFuse && !p.programFuseBeforeAll) {
    if (Stopped()) return result_;
    LockAndFuse();
  }
  if (lockFuseFailed_) {
    c_.Report(MessageId::kErrorProgrammingLockBits);
    Fail(Step::kLockFuse, *lockFuseFailed_);
    return result_;
  }

  if (!action_) {
    c_.Report(MessageId::kNoAutoProgramActions);
    Fail(Step::kNone, Reason::kNothingToDo);
    return result_;
  }
  const int flashBytes = result_.flashBytes;
  const int eepromBytes = result_.eepromBytes;
  std::string done;
  if (flashBytes == 0 && eepromBytes == 0) {
    done = c_.Text(MessageId::kAutoProgramDoneNoBuffers);
  } else if (eepromBytes == 0) {
    done = c_.Format(MessageId::kAutoProgramDoneFlash, flashBytes);
  } else if (flashBytes == 0) {
    done = c_.Format(MessageId::kAutoProgramDoneEeprom, eepromBytes);
  } else {
    done = c_.Format(MessageId::kAutoProgramDoneFlashAndEeprom, flashBytes, eepromBytes);
  }
  // The chip's serial number on the same line: an operator labels the board from it.
  if (result_.flashSerial && result_.eepromSerial) {
    done += c_.Format(MessageId::kChipSerialsSuffix, SerialHex(*result_.flashSerial), SerialHex(*result_.eepromSerial));
  } else if (const auto& given = result_.flashSerial ? result_.flashSerial : result_.eepromSerial) {
    done += c_.Format(MessageId::kChipSerialSuffix, SerialHex(*given));
  }
  c_.Report(done);
  result_.status = Status::kDone;
  result_.reason = Reason::kNone;
  return result_;
}

}  // namespace

Outcome RunAutoProgram(CommandContext& c, bool quiet, bool checkEveryWrite) {
  // Every step connects and disconnects: the port stays ours from the first to the last, so that
  // no other program takes it in between. A port that cannot be held now is left to the first
  // connection, which says why.
  const PortHold hold(c.connection.DevicePath());
  return Sequence(c, quiet, checkEveryWrite).Run();
}

}  // namespace vantor
