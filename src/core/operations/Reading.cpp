// Reading the target's memories, comparing them with the images, and the blank check.
#include <algorithm>
#include <functional>
#include <string>

#include "core/link/BoardCommands.h"
#include "core/operations/CommandSupport.h"
#include "core/operations/MemoryOperations.h"
#include "core/operations/SignatureErase.h"
#include "core/images/ImageFiles.h"

namespace vantor {

namespace {

constexpr int kBlock = 64;

// 'W' with the read timing code of this memory, acknowledged by '\r'.
bool SendReadTiming(CommandContext& c, bool isFlash) {
  const DeviceInfo& device = c.device();
  const ProjectSettings& p = c.project;
  const std::uint8_t code = isFlash ? TimingCode(p.delayByteOverride, p.delayByteValue, device.flashReadDelay)
                                    : TimingCode(p.delayByteOverride2, p.delayByteValue2, device.eepromReadDelay);
  if (c.protocol.SetTiming(code) != Reply::kAck) {
    c.ShowNotice(MessageId::kConnectionError);
    return false;
  }
  return true;
}

// The user's pre-read delay before a block is asked for (none when 0).
void WaitBeforeRead(CommandContext& c) {
  if (c.connection.delays.preReadDelay > 0) c.clock().Sleep(c.connection.delays.preReadDelay);
}

// Load Extended Address for byte address a (bits 17 and up), then read m bytes from the board's
// address counter. nullptr (after the "Connection error" notice) when the exchange failed.
const std::uint8_t* ReadBlock(CommandContext& c, std::uint8_t readCommand, int a, int m) {
  if (!c.protocol.LoadExtendedAddress(a)) {
    c.ShowNotice(MessageId::kConnectionError);
    return nullptr;
  }
  WaitBeforeRead(c);
  const std::uint8_t* data = c.protocol.ReadBlock(readCommand, m);
  if (data == nullptr) c.ShowNotice(MessageId::kConnectionError);
  return data;
}

// AT89S program memory byte i, or -1 (after the notice) when the exchange failed.
int ReadAt89SByte(CommandContext& c, int i) {
  const auto value = c.protocol.Read(At89SReadByteInstruction(i)).reply;
  if (!value) {
    c.ShowNotice(MessageId::kConnectionError);
    return -1;
  }
  return *value;
}

// Reads the first n bytes of the memory for `op` and hands them on as they arrive: AT89S chips
// byte by byte with their read instruction (a wait of 5 ms or the override after each), the others
// after the read timing code in blocks of 64 from the board's counter, each preceded by the
// extended address (the user's page read delay after each). Between steps the cancel flag is seen
// and progress reported. kResultDone once all n bytes were handed on.
int ReadMemory(CommandContext& c, Operation& op, bool isFlash, int n,
               const std::function<void(int address, const std::uint8_t* bytes, int count)>& take) {
  const ProjectSettings& p = c.project;
  if (c.device().algorithm == kAlgorithmAt89S) {
    for (int i = 0; i < n; ++i) {
      const int value = ReadAt89SByte(c, i);
      if (value < 0) return kResultFailed;
      const auto byte = static_cast<std::uint8_t>(value);
      take(i, &byte, 1);
      if (op.cancelRequested()) return kResultCancelled;
      op.ReportProgress(i / kBlock);
      c.clock().Sleep(p.delayByteOverride ? p.delayByteValue : 5);
    }
    return kResultDone;
  }
  if (!SendReadTiming(c, isFlash)) return kResultFailed;
  const std::uint8_t readCommand = isFlash ? board::kReadFlashBlock : board::kReadEepromBlock;
  const int blocks = (n + kBlock - 1) / kBlock;
  for (int k = 0; k < blocks; ++k) {
    const int a = k * kBlock;
    const int m = std::min(kBlock, n - a);
    const std::uint8_t* data = ReadBlock(c, readCommand, a, m);
    if (data == nullptr) return kResultFailed;
    take(a, data, m);
    if (op.cancelRequested()) return kResultCancelled;
    c.clock().Sleep(c.connection.delays.pageReadDelay);
    op.ReportProgress(k);
  }
  return kResultDone;
}

}  // namespace

// ---- reading -------------------------------------------------------------------------------

TamkoReadData::TamkoReadData(CommandContext& context, MemoryRun& run, bool isFlash)
    : Operation(context.language()), c_(context), run_(run), isFlash_(isFlash) {}

int TamkoReadData::Run() {
  const int length = run_.length();
  BeginProgress(std::string(c_.Text(MessageId::kReadCaption)),
                std::string(c_.Text(isFlash_ ? MessageId::kReadingFlash : MessageId::kReadingEeprom)), length / kBlock);
  return ReadMemory(c_, *this, isFlash_, length, [&](int a, const std::uint8_t* bytes, int m) {
    std::copy_n(bytes, m, run_.bytes.begin() + a);
    std::fill_n(run_.marks.begin() + a, m, kMarkRead);
  });
}

namespace {

// A locked chip or an empty socket (ChipCannotBeRead): the board is released and the command
// fails there, before anything is read.
Outcome Refuse(CommandContext& c, TargetConnection& board, Reason why) {
  board.DisconnectOrWarn();
  return OutcomeFor(c, Outcome::Failed(why, Step::kSignatureCheck));
}

// The chip's memory is read into an image of its own; it replaces the workspace's image only when
// the whole of it came in over a clean exchange. A read that fails or is cancelled leaves the
// image as it was (its bytes, its file, its modified mark).
Outcome RunRead(CommandContext& c, bool isFlash) {
  MemoryImage& image = c.workspace.Image(!isFlash);
  TargetConnection board(c);
  const Step step = isFlash ? Step::kFlashRead : Step::kEepromRead;
  if (!board.Connect(c.connection.baudCode)) return OutcomeFor(c, Outcome::Failed(board.failure(), Step::kConnect));
  if (const Reason why = ChipCannotBeRead(c); why != Reason::kNone) return Refuse(c, board, why);
  const auto size = static_cast<std::size_t>(isFlash ? c.device().flashSize : c.device().eepromSize);
  MemoryRun run;
  run.bytes.assign(size, 0xFF);
  run.marks.assign(size, kMarkPending);
  TamkoReadData op(c, run, isFlash);
  const int result = RunOnImage(c, image, op);
  // The bytes are only as good as the exchange that brought them.
  const bool clean = result != kResultDone ? (board.DisconnectOrWarn(), true) : board.DisconnectClean();
  if (result == kResultDone && clean) {
    image.AssignUnsaved(std::move(run.bytes), kMarkRead);
    c.workspace.NotifyChanged();
  }
  Outcome r = OutcomeFor(c, {});
  if (result != kResultDone || !clean) {
    if (op.cancelRequested()) {
      c.Report(isFlash ? MessageId::kFlashReadCancelled : MessageId::kEepromReadCancelled);
      r = OutcomeFor(c, Outcome::Cancelled(Reason::kNone, step));
    } else if (!clean) {
      c.Report(isFlash ? MessageId::kFlashReadError : MessageId::kErrorReadingEeprom);
      r = OutcomeFor(c, Outcome::Failed(Reason::kUncleanExchange, step));
    } else if (isFlash) {
      c.ShowNotice(MessageId::kErrorReadingFlash);
      c.Report(MessageId::kFlashReadError);
      r = OutcomeFor(c, Outcome::Failed(Reason::kConnection, step));
    } else {
      c.ShowNotice(MessageId::kErrorReadingEeprom);
      c.Report(MessageId::kErrorReadingEeprom);
      r = OutcomeFor(c, Outcome::Failed(Reason::kConnection, step));
    }
  } else {
    c.Report(isFlash ? MessageId::kFlashReadOk : MessageId::kEepromReadOk);
    r.status = Status::kDone;
    (isFlash ? r.flashBytes : r.eepromBytes) = image.length();
  }
  ReportImageStatus(c, image);
  return r;
}

}  // namespace

Outcome OnReadFlash(CommandContext& c) {
  c.Report(MessageId::kReadingFlash);
  if (NoPortChosen(c)) return OutcomeFor(c, Outcome::Refused(Reason::kNoPort));
  return RunRead(c, true);
}

Outcome OnReadEeprom(CommandContext& c) {
  c.Report(MessageId::kReadingEeprom);
  if (c.device().eepromSize == 0) {
    c.Report(MessageId::kDeviceHasNoEeprom);
    return OutcomeFor(c, Outcome::Refused(Reason::kNotOnChip));
  }
  if (NoPortChosen(c)) return OutcomeFor(c, Outcome::Refused(Reason::kNoPort));
  return RunRead(c, false);
}

// ---- verification --------------------------------------------------------------------------

TamkoVerifyData::TamkoVerifyData(CommandContext& context, MemoryRun& run, bool isFlash)
    : Operation(context.language()),
      limit(isFlash ? context.device().flashSize : context.device().eepromSize),
      c_(context),
      run_(run),
      isFlash_(isFlash) {}

void TamkoVerifyData::Compare(int address, std::uint8_t chipByte) {
  const auto i = static_cast<std::size_t>(address);
  if (run_.bytes[i] == chipByte) {
    run_.marks[i] = kMarkVerified;
    return;
  }
  verifyPassed = false;
  if (firstMismatchAddress == -1) {
    firstMismatchAddress = address;
    firstMismatchExpected = run_.bytes[i];
    firstMismatchRead = chipByte;
  }
  run_.marks[i] = kMarkPending;
}

int TamkoVerifyData::Run() {
  std::fill(run_.marks.begin(), run_.marks.end(), kMarkPending);
  const int n = std::min(run_.length(), limit);
  BeginProgress(std::string(c_.Text(MessageId::kVerifyCaption)),
                std::string(c_.Text(isFlash_ ? MessageId::kVerifyingFlash : MessageId::kVerifyingEepromProgress)),
                n / kBlock);
  // Bytes beyond the device's size are never compared (they stay marked pending).
  return ReadMemory(c_, *this, isFlash_, n, [&](int a, const std::uint8_t* bytes, int m) {
    for (int i = 0; i < m; ++i) Compare(a + i, bytes[i]);
  });
}

namespace {

Outcome RunVerify(CommandContext& c, bool isFlash, MemoryRun& run) {
  MemoryImage& image = c.workspace.Image(!isFlash);
  const Step step = isFlash ? Step::kFlashVerify : Step::kEepromVerify;
  if (NoPortChosen(c)) return OutcomeFor(c, Outcome::Refused(Reason::kNoPort));
  TargetConnection board(c);
  if (!board.Connect(c.connection.baudCode)) return OutcomeFor(c, Outcome::Failed(board.failure(), Step::kConnect));
  if (const Reason why = ChipCannotBeRead(c); why != Reason::kNone) return Refuse(c, board, why);
  TamkoVerifyData op(c, run, isFlash);
  const int n = std::min(run.length(), op.limit);
  const int result = RunOnImage(c, image, op);
  CommitMarks(c, image, run);
  // A verify is only as good as the exchange that read the chip.
  const bool clean = result != kResultDone ? (board.DisconnectOrWarn(), true) : board.DisconnectClean();
  Outcome r = OutcomeFor(c, {});
  r.firstMismatch = op.firstMismatchAddress;
  if (!clean && !op.cancelRequested()) {
    c.Report(isFlash ? MessageId::kConnectionErrorVerifyingFlash : MessageId::kConnectionErrorVerifyingEeprom);
    r.reason = Reason::kUncleanExchange;
    r.step = step;
  } else if (result != kResultDone) {
    if (op.cancelRequested()) {
      c.Report(isFlash ? MessageId::kFlashVerificationCancelled : MessageId::kEepromVerificationCancelled);
      r.status = Status::kCancelled;
    } else {
      c.ShowNotice(isFlash ? MessageId::kConnectionErrorVerifyingFlash : MessageId::kConnectionErrorVerifyingEeprom);
      c.Report(isFlash ? MessageId::kConnectionErrorVerifyingFlash : MessageId::kConnectionErrorVerifyingEeprom);
      r.reason = Reason::kConnection;
    }
    r.step = step;
  } else if (op.verifyPassed) {
    c.Report(isFlash ? c.Format(MessageId::kFlashVerifyOk, n) : c.Format(MessageId::kEepromVerifyOk, n));
    r.status = Status::kDone;
    (isFlash ? r.flashBytes : r.eepromBytes) = n;
  } else {
    const int at = op.firstMismatchAddress;
    c.Report(isFlash ? c.Format(MessageId::kFlashVerifyErrorAtByte, at, at)
                     : c.Format(MessageId::kEepromVerifyErrorAtByte, at, at));
    c.Report(c.Format(MessageId::kVerifyExpectedRead, at, op.firstMismatchExpected, op.firstMismatchRead));
    r.reason = Reason::kVerifyMismatch;
    r.step = step;
  }
  return r;
}

}  // namespace

Outcome OnVerifyFlash(CommandContext& c, const MemoryRequest& request) {
  c.Report(MessageId::kVerifyingFlash);
  MemoryRun run = StartRun(c.workspace.flash, request.bytes, kMarkPending);
  if (run.length() == 0) {
    c.Report(MessageId::kNoFlashFileSelected);
    return OutcomeFor(c, Outcome::Refused(Reason::kNoImage));
  }
  return RunVerify(c, true, run);
}

Outcome OnVerifyEeprom(CommandContext& c, const MemoryRequest& request) {
  c.Report(MessageId::kVerifyingEeprom);
  MemoryRun run = StartRun(c.workspace.eeprom, request.bytes, kMarkPending);
  if (run.length() == 0) {
    c.Report(MessageId::kNoEepromFileSelected);
    return OutcomeFor(c, Outcome::Refused(Reason::kNoImage));
  }
  if (c.device().eepromSize == 0) {
    c.Report(MessageId::kDeviceHasNoEepromToVerify);
    return OutcomeFor(c, Outcome::Refused(Reason::kNotOnChip));
  }
  return RunVerify(c, false, run);
}

// ---- blank check ---------------------------------------------------------------------------

TamkoBlankCheck::TamkoBlankCheck(CommandContext& context) : Operation(context.language()), c_(context) {}

int TamkoBlankCheck::Run() {
  const DeviceInfo& device = c_.device();
  const int size = device.flashSize;
  BeginProgress(std::string(c_.Text(MessageId::kBlankCheckCaption)), std::string(c_.Text(MessageId::kCheckingFlash)),
                size / kBlock);
  if (device.algorithm == kAlgorithmAt89S) {
    for (int i = 0; i < size; ++i) {
      const int value = ReadAt89SByte(c_, i);
      if (value < 0) return kResultFailed;
      if (value != 0xFF) return kResultPollingError;  // here: not blank
      if (cancelRequested()) return kResultCancelled;
      ReportProgress(i / kBlock);
    }
    return kResultDone;
  }
  if (!SendReadTiming(c_, true)) return kResultFailed;
  // The board reads on from its address counter to the end. The chips above 128 KiB also need the
  // extended address once the counter crosses into the upper half; without it the lower half
  // would be read twice and the upper half never checked. Smaller chips never get the
  // instruction, so their exchange is unchanged.
  int extended = 0;
  for (int k = 0; k < size / kBlock; ++k) {
    const int a = k * kBlock;
    const int m = std::min(kBlock, size - a);
    if ((a >> 17) != extended) {
      extended = a >> 17;
      if (!c_.protocol.LoadExtendedAddress(a)) {
        c_.ShowNotice(MessageId::kConnectionError);
        return kResultFailed;
      }
    }
    WaitBeforeRead(c_);
    const std::uint8_t* data = c_.protocol.ReadBlock(board::kReadFlashBlock, m);
    if (data == nullptr) {
      c_.ShowNotice(MessageId::kConnectionError);
      return kResultFailed;
    }
    if (std::any_of(data, data + m, [](std::uint8_t b) { return b != 0xFF; })) return kResultPollingError;
    if (cancelRequested()) return kResultCancelled;
    c_.clock().Sleep(c_.connection.delays.pageReadDelay);
    ReportProgress(k);
  }
  return kResultDone;
}

Outcome OnBlankCheck(CommandContext& c) {
  c.Report(MessageId::kCheckingDevice);
  if (NoPortChosen(c)) return OutcomeFor(c, Outcome::Refused(Reason::kNoPort));
  TargetConnection board(c);
  if (!board.Connect(c.connection.baudCode)) return OutcomeFor(c, Outcome::Failed(board.failure(), Step::kConnect));
  if (const Reason why = ChipCannotBeRead(c); why != Reason::kNone) return Refuse(c, board, why);
  TamkoBlankCheck op(c);
  const int result = c.host().RunOperation(op);
  // "Blank" is only as good as the exchange that read the chip.
  const bool clean = result != kResultDone ? (board.DisconnectOrWarn(), true) : board.DisconnectClean();
  Outcome r = OutcomeFor(c, Outcome::Failed(Reason::kConnection, Step::kBlankCheck));
  if (!clean && !op.cancelRequested()) {
    r.reason = Reason::kUncleanExchange;
    c.Report(MessageId::kBlankCheckError);
  } else if (result == kResultPollingError) {
    r.reason = Reason::kNotBlank;
    c.Report(MessageId::kBlankCheckFlashNotEmpty);
  } else if (result == kResultDone) {
    r = OutcomeFor(c, Outcome::Done());
    c.Report(MessageId::kBlankCheckFlashBlank);
  } else if (op.cancelRequested()) {
    r.status = Status::kCancelled;
    r.reason = Reason::kNone;
    c.Report(MessageId::kBlankCheckCancelled);
  } else {
    c.ShowNotice(MessageId::kErrorCheckingFlash);
    c.Report(MessageId::kBlankCheckError);
  }
  return r;
}

// ---- calibration bytes ---------------------------------------------------------------------

Outcome OnReadCalibration(CommandContext& c) {
  // Nothing to read on a chip without calibration bytes (the front ends say so in their words).
  if (c.device().calibrationCount == 0) return OutcomeFor(c, Outcome::Refused(Reason::kNotOnChip));
  if (NoPortChosen(c)) return OutcomeFor(c, Outcome::Refused(Reason::kNoPort));
  TargetConnection board(c);
  if (!board.ConnectWithoutRelease(0)) return OutcomeFor(c, Outcome::Failed(board.failure(), Step::kConnect));
  c.Report(MessageId::kReadingCalibrationBytes);
  c.clock().Sleep(40);
  const int count = c.device().calibrationCount;
  std::string box(c.Text(count == 1 ? MessageId::kCalibrationByteHeading : MessageId::kCalibrationBytesHeading));
  std::string status(c.Text(count == 1 ? MessageId::kCalibrationByteStatus : MessageId::kCalibrationBytesStatus));
  Outcome r = OutcomeFor(c, Outcome::Done());
  for (int i = 0; i < count; ++i) {
    const auto read = c.protocol.Read(CalibrationInstruction(i));
    if (!read.reply) {
      if (!read.sent) c.Report(MessageId::kErrorReadingCalibrationBytes);
      board.Disconnect();
      c.Report(MessageId::kErrorReadingCalibrationBytes);
      c.ShowNotice(MessageId::kConnectionError);
      return OutcomeFor(c, Outcome::Failed(Reason::kConnection));
    }
    box += FormatText("\n    %s MHz: 0x%02X", CalibrationFrequencyMHz(c.device(), i).c_str(), *read.reply);
    status += FormatText(" %02X", *read.reply);
    r.calibration.push_back(*read.reply);
  }
  c.Report(status);
  c.ShowNotice(box);
  board.Disconnect();
  return r;
}

}  // namespace vantor
