// Writing the Flash or EEPROM image into the target.
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "core/link/BoardCommands.h"
#include "core/operations/MemoryOperations.h"
#include "core/localisation/MessageFormat.h"
#include "core/operations/SignatureErase.h"

namespace vantor {

std::uint8_t TimingCode(bool override, int overrideValue, int deviceCode) {
  if (override) return static_cast<std::uint8_t>((255 - 7 * overrideValue) & 0xFF);
  return static_cast<std::uint8_t>(deviceCode & 0xFF);
}

TamkoProgramData::TamkoProgramData(CommandContext& context, MemoryRun& run, bool isFlash)
    : Operation(context.language()),
      limit(isFlash ? context.device().flashSize : context.device().eepromSize),
      c_(context),
      run_(run),
      isFlash_(isFlash),
      writeCommand_(isFlash ? board::kWriteFlashBlock : board::kWriteEepromBlock) {}

int TamkoProgramData::Run() {
  std::fill(run_.marks.begin(), run_.marks.end(), kMarkPending);
  const int n = std::min(run_.length(), limit);
  if (run_.length() > limit) {
    // What is cut is said, and the cautious answer (Cancel) is the default.
    const std::string warning =
        c_.Format(MessageId::kOnlyFirstBytesProcessed, limit, isFlash_ ? "Flash" : "Eeprom") +
        c_.Format(MessageId::kOversizeExcess, run_.length(), run_.length() - limit, limit);
    if (!c_.Decide(Topic::kOversizeImage, warning, /*defaultYes=*/false, MessageId::kNoticeCaption)) {
      // Nothing has been sent; the handler reports the run as cancelled.
      oversizeRefused = true;
      RequestCancel();
      return kResultCancelled;
    }
  }
  const DeviceInfo& device = c_.device();
  if (device.algorithm == kAlgorithmAt89S) return ProgramAt89SBytes(n);

  const ProjectSettings& p = c_.project;
  const std::uint8_t code = isFlash_ ? TimingCode(p.delayByteOverride, p.delayByteValue, device.flashWriteDelay)
                                     : TimingCode(p.delayByteOverride2, p.delayByteValue2, device.eepromWriteDelay);
  if (c_.protocol.SetTiming(code) != Reply::kAck) {
    c_.ShowNotice(MessageId::kConnectionError);
    return kResultFailed;
  }
  if (isFlash_ && device.pageWords > 0) return ProgramPages(n);
  return ProgramBlocks(n);
}

int TamkoProgramData::PostSendWait() const {
  const int ms = c_.connection.delays.postSendDelay;
  return ms > 0 ? ms : BoardProtocol::kNoWait;
}

int TamkoProgramData::ProgramPages(int n) {
  BoardProtocol& protocol = c_.protocol;
  const DeviceInfo& device = c_.device();
  const ProjectSettings& p = c_.project;
  const int pageBytes = device.FlashPageBytes();
  const int quarter = pageBytes / 4;
  BeginProgress(std::string(c_.Text(MessageId::kProgramCaption)), std::string(c_.Text(MessageId::kProgrammingFlash)),
                n / pageBytes);

  const auto connectionError = [&] {
    c_.ShowNotice(MessageId::kConnectionError);
    return kResultFailed;
  };
  if (protocol.ResetAddress() != Reply::kAck) return connectionError();

  std::array<std::uint8_t, 1024> pageBuffer{};
  const int pages = (n + pageBytes - 1) / pageBytes;
  for (int k = 0; k < pages; ++k) {
    const int a = k * pageBytes;
    const int m = std::min(pageBytes, n - a);
    std::copy_n(run_.bytes.begin() + a, m, pageBuffer.begin());
    std::fill(pageBuffer.begin() + m, pageBuffer.begin() + pageBytes, 0xFF);
    const bool erased = std::all_of(pageBuffer.begin(), pageBuffer.begin() + pageBytes,
                                    [](std::uint8_t b) { return b == 0xFF; });
    if (!erased || p.noSynchronization) {
      // The page goes to the board's page buffer in four acknowledged quarters.
      for (int q = 0; q < 4; ++q) {
        const auto part = std::span<const std::uint8_t>(pageBuffer).subspan(static_cast<std::size_t>(q * quarter),
                                                                            static_cast<std::size_t>(quarter));
        switch (protocol.WriteBlock(writeCommand_, part, PostSendWait())) {
          case Reply::kAck:
            continue;
          case Reply::kEsc:
            c_.ShowNotice(MessageId::kConnectionError);
            return kResultPollingError;
          case Reply::kOther:
          case Reply::kNone:
          case Reply::kNotSent:
            return connectionError();
        }
      }
      if (!protocol.LoadExtendedAddress(a)) return connectionError();
      const auto written = protocol.Execute(WritePageInstruction(a));
      if (!written.sent) return connectionError();
      c_.clock().Sleep(p.delayPageOverride ? p.delayPageValue : device.pageWaitMs);
      if (written.AsReply() != Reply::kAck) return connectionError();
    }
    std::fill_n(run_.marks.begin() + a, m, kMarkProgrammed);
    if (cancelRequested()) return kResultCancelled;
    c_.clock().Sleep(c_.connection.delays.pageWriteDelay);
    ReportProgress(k);
  }
  return kResultDone;
}

int TamkoProgramData::ProgramBlocks(int n) {
  constexpr int kBlock = 64;
  BeginProgress(std::string(c_.Text(MessageId::kProgramCaption)),
                std::string(c_.Text(isFlash_ ? MessageId::kProgrammingFlash : MessageId::kProgrammingEeprom)),
                n / kBlock);
  const int blocks = (n + kBlock - 1) / kBlock;
  for (int k = 0; k < blocks; ++k) {
    const int a = k * kBlock;
    const int m = std::min(kBlock, n - a);
    // The board writes from its own address counter, which the connection set to 0.
    const Reply reply = c_.protocol.WriteBlock(
        writeCommand_,
        std::span<const std::uint8_t>(run_.bytes).subspan(static_cast<std::size_t>(a), static_cast<std::size_t>(m)),
        PostSendWait());
    if (reply == Reply::kEsc) return kResultPollingError;
    if (reply != Reply::kAck) {
      c_.ShowNotice(MessageId::kConnectionError);
      return kResultFailed;
    }
    std::fill_n(run_.marks.begin() + a, m, kMarkProgrammed);
    if (cancelRequested()) return kResultCancelled;
    c_.clock().Sleep(c_.connection.delays.pageWriteDelay);
    ReportProgress(k);
  }
  return kResultDone;
}

int TamkoProgramData::ProgramAt89SBytes(int n) {
  const ProjectSettings& p = c_.project;
  BeginProgress(std::string(c_.Text(MessageId::kProgramCaption)),
                std::string(c_.Text(isFlash_ ? MessageId::kProgrammingFlash : MessageId::kProgrammingEeprom)), n);
  for (int i = 0; i < n; ++i) {
    const auto written = c_.protocol.Execute(At89SWriteByteInstruction(i, run_.bytes[static_cast<std::size_t>(i)]));
    if (!written.sent || !written.reply) {  // the reply's value is not tested
      c_.ShowNotice(MessageId::kConnectionError);
      return kResultFailed;
    }
    run_.marks[static_cast<std::size_t>(i)] = kMarkProgrammed;
    if (cancelRequested()) return kResultCancelled;
    c_.clock().Sleep(p.delayByteOverride ? p.delayByteValue : 12);
    ReportProgress(i);
  }
  return kResultDone;
}

namespace {

enum class ChipCheck { kSame, kOther, kLocked, kNoChip, kNotRead };

// Reads the signature over the open connection (the way the command's chip answers) and compares
// it with the command's chip.
ChipCheck CheckChipBeforeProgramming(CommandContext& c, Outcome& outcome) {
  Signature sig{};
  if (!ReadChipSignature(c, sig)) {
    c.ShowNotice(MessageId::kErrorReadingSignatureBeforeProgramming);
    return ChipCheck::kNotRead;
  }
  c.board.lastSignature = sig;
  outcome.signature = sig;
  if (IsLockedSignature(sig)) return ChipCheck::kLocked;
  if (IsNoChipSignature(sig)) return ChipCheck::kNoChip;
  return FindDeviceBySignature(sig) == c.deviceIndex ? ChipCheck::kSame : ChipCheck::kOther;
}

// The serial number this chip gets when the project increments it after programming: drawn
// before the write and counted on afterwards, whatever the write's outcome. False (after a
// notice) when the number cannot be had: nothing is written then.
bool ReserveSerial(CommandContext& c, MemoryImage& image, bool enabled, int address, SerialReservation& reservation) {
  if (!enabled || !image.HasFile() || !image.hasData() || image.length() == 0) return true;
  std::string error;
  reservation = c.workspace.ReserveSerial(c, image, address, error);
  if (error.empty()) return true;
  c.ShowNotice(error);
  return false;
}

// The words for a chip the policy refuses: what answered, and that nothing was written.
void ShowRefusal(CommandContext& c, ChipCheck check, const Signature& sig) {
  if (check == ChipCheck::kLocked) {
    ShowLockedRefusal(c);
    return;
  }
  const int row = FindDeviceBySignature(sig);
  const bool russian = c.language() == Language::Russian;
  const std::string answered = row >= 0 ? std::string(Device(row).name)
                                        : std::string(russian ? "неизвестная микросхема" : "an unknown chip");
  c.ShowError(c.Format(MessageId::kChipAnswersAsOther, answered, sig[0], sig[1], sig[2], std::string(c.device().name)));
}

// The check of the chip in the socket before anything is written. False when nothing is to be
// written (the connection has been released and the reason reported); `outcome` then says why.
bool PassSignatureCheck(CommandContext& c, TargetConnection& board, const MemoryRequest& request, bool isFlash,
                        Outcome& outcome) {
  const bool always = request.signatureCheck == SignatureCheck::kAlways;
  const bool asked = request.signatureCheck == SignatureCheck::kProject && isFlash && c.project.checkSignature;
  if (!asked && !always) return true;
  const ChipCheck check = CheckChipBeforeProgramming(c, outcome);
  const MessageId cancelled = isFlash ? MessageId::kProgrammingCancelled : MessageId::kEepromProgramCancelled;
  outcome.step = Step::kSignatureCheck;
  if (check == ChipCheck::kNotRead) {
    c.Report(MessageId::kConnectionErrorVerifyingSignature);
    c.ShowNotice(MessageId::kConnectionErrorVerifyingSignature);
    board.Disconnect();
    outcome.status = Status::kFailed;
    outcome.reason = Reason::kConnection;
    return false;
  }
  if (check == ChipCheck::kSame) return true;
  if (check == ChipCheck::kNoChip) {
    // No chip answered: there is nothing to write to, whatever the policy.
    board.Disconnect();
    ReportNoChip(c, *outcome.signature, /*afterErase=*/false);
    c.Report(cancelled);
    outcome.status = Status::kFailed;
    outcome.reason = Reason::kNoChip;
    return false;
  }
  const Topic topic = check == ChipCheck::kLocked ? Topic::kEraseLockedChip : Topic::kWrongChip;
  outcome.reason = check == ChipCheck::kLocked ? Reason::kLockedChip : Reason::kWrongChip;
  if (always && c.policies.For(topic) == Policy::kRefuse) {
    // Refused without a question: another chip, or a locked one, is never written.
    board.Disconnect();
    ShowRefusal(c, check, *outcome.signature);
    c.Report(cancelled);
    outcome.status = Status::kRefused;
    return false;
  }
  // Answered No: by the user (cancelled), or by the caller's policy (refused; nobody was asked).
  const auto cancelProgramming = [&] {
    board.Disconnect();
    c.Report(cancelled);
    outcome.status = c.policies.For(topic) == Policy::kRefuse ? Status::kRefused : Status::kCancelled;
    return false;
  };
  if (check == ChipCheck::kOther) {
    // AT89S chips of another kind are written without the question unless every chip is checked.
    const Signature& sig = *outcome.signature;
    const int row = FindDeviceBySignature(sig);
    const std::string answered(row >= 0 ? Device(row).name : c.Text(MessageId::kUnknownDevice));
    if ((always || c.device().algorithm == kAlgorithmAvr) &&
        !c.Decide(Topic::kWrongChip,
                  c.Format(MessageId::kAskProgramOtherChip, std::string(c.device().name), answered, sig[0], sig[1],
                           sig[2]),
                  /*defaultYes=*/false)) {
      return cancelProgramming();
    }
    outcome.reason = Reason::kNone;
    return true;
  }
  if (!c.Decide(Topic::kEraseLockedChip, c.Text(MessageId::kAskEraseLockedDevice), /*defaultYes=*/false)) {
    return cancelProgramming();
  }
  const Reply erased = c.device().algorithm == kAlgorithmAvr ? c.protocol.Execute(ChipEraseInstruction()).AsReply()
                                                             : c.protocol.At89SErase();
  if (erased != Reply::kAck) {
    board.Disconnect();
    c.ShowNotice(MessageId::kConnectionError);
    c.Report(MessageId::kConnectionError);
    outcome.status = Status::kFailed;
    outcome.reason = Reason::kConnection;
    return false;
  }
  outcome.reason = Reason::kNone;
  return true;
}

SerialNumberGiven Given(const SerialTicket& ticket) { return {ticket.number, ticket.field.width}; }

// Runs the program operation and reports; shared by both handlers after connecting.
Outcome RunProgramming(CommandContext& c, TargetConnection& board, MemoryImage& image, bool isFlash,
                       const MemoryRequest& request, const SerialReservation& serial, Outcome r) {
  MemoryRun run = StartRun(image, request.bytes, kMarkFromFile);
  run.marks = image.Marks();
  run.marks.resize(run.bytes.size(), kMarkFromFile);
  if (serial && request.bytes == nullptr) {
    WriteSerial(run.bytes, serial.ticket().field, serial.ticket().number);
    (isFlash ? r.flashSerial : r.eepromSerial) = Given(serial.ticket());
  }
  TamkoProgramData op(c, run, isFlash);
  const int n = std::min(run.length(), op.limit);
  const int result = RunOnImage(c, image, op);
  CommitMarks(c, image, run);
  r.step = isFlash ? Step::kFlashProgram : Step::kEepromProgram;
  if (result != kResultDone) {
    if (op.cancelRequested()) {
      c.Report(isFlash ? MessageId::kProgrammingCancelled : MessageId::kEepromProgramCancelled);
      r.status = Status::kCancelled;
      r.reason = op.oversizeRefused ? Reason::kImageTooLarge : Reason::kNone;
    } else if (result == kResultPollingError) {
      c.ShowNotice(MessageId::kErrorDuringPolling);
      c.Report(MessageId::kErrorDuringPolling);
      r.status = Status::kFailed;
      r.reason = Reason::kPollingError;
    } else if (isFlash) {
      c.ShowNotice(MessageId::kErrorProgrammingFlash);
      c.Report(MessageId::kFlashProgramError);
      r.status = Status::kFailed;
      r.reason = Reason::kConnection;
    } else {
      c.ShowNotice(MessageId::kErrorProgrammingEeprom);
      c.Report(MessageId::kErrorProgrammingEeprom);
      r.status = Status::kFailed;
      r.reason = Reason::kConnection;
    }
  } else {
    c.Report(isFlash ? c.Format(MessageId::kFlashProgramDone, n) : c.Format(MessageId::kEepromProgramDone, n));
    r.status = Status::kDone;
    r.reason = Reason::kNone;
    r.step = Step::kNone;
    (isFlash ? r.flashBytes : r.eepromBytes) = n;
  }
  board.DisconnectOrWarn();
  return r;
}

// Both handlers after their first reports: connect, check the chip, write, count the serial
// number on.
Outcome Program(CommandContext& c, TargetConnection& board, const MemoryRequest& request, bool isFlash) {
  Outcome outcome = OutcomeFor(c, {});
  if (!PassSignatureCheck(c, board, request, isFlash, outcome)) return outcome;
  MemoryImage& image = c.workspace.Image(!isFlash);
  SerialReservation serial;
  const bool increment = isFlash ? c.project.autoIncrementFlash : c.project.autoIncrementEeprom;
  const int address = isFlash ? c.project.autoIncAddressFlash : c.project.autoIncAddressEeprom;
  if (!ReserveSerial(c, image, request.autoIncrement && increment, address, serial)) {
    board.Disconnect();
    outcome.status = Status::kFailed;
    outcome.reason = Reason::kSerialNumber;
    outcome.step = isFlash ? Step::kFlashSerial : Step::kEepromSerial;
    return outcome;
  }
  outcome = RunProgramming(c, board, image, isFlash, request, serial, outcome);
  if (!serial) return outcome;
  const SerialNumberGiven given = Given(serial.ticket());
  if (!serial.Commit(c)) {
    // The file does not hold the next number.
    if (outcome.ok()) {
      outcome.status = Status::kFailed;
      outcome.reason = Reason::kSerialNumber;
      outcome.step = isFlash ? Step::kFlashSerial : Step::kEepromSerial;
    }
  } else if (outcome.ok()) {
    // The number moved on: the status line says to what, and which one the chip got.
    c.Report(c.Format(MessageId::kSerialNumberNow, SerialHex({given.number + 1, given.width}), SerialHex(given)));
  }
  return outcome;
}

Outcome ConnectFailed(CommandContext& c, const TargetConnection& board, Step step) {
  return OutcomeFor(c, Outcome::Failed(board.failure(), step));
}

// An empty image (or no bytes to write) is refused before the board is touched, as a verify is.
bool NothingToWrite(CommandContext& c, const MemoryRequest& request, bool isFlash) {
  const std::size_t length = request.bytes != nullptr ? request.bytes->size()
                                                      : static_cast<std::size_t>(c.workspace.Image(!isFlash).length());
  if (length != 0) return false;
  c.Report(isFlash ? MessageId::kNoFlashFileSelected : MessageId::kNoEepromFileSelected);
  return true;
}

}  // namespace

Outcome OnProgramFlash(CommandContext& c, const MemoryRequest& request) {
  c.Report(MessageId::kProgrammingFlash);
  if (NothingToWrite(c, request, true)) return OutcomeFor(c, Outcome::Refused(Reason::kNoImage));
  if (NoPortChosen(c)) return OutcomeFor(c, Outcome::Refused(Reason::kNoPort));
  TargetConnection board(c);
  if (!board.Connect(c.connection.baudCode)) return ConnectFailed(c, board, Step::kConnect);
  return Program(c, board, request, true);
}

Outcome OnProgramEeprom(CommandContext& c, const MemoryRequest& request) {
  if (c.device().eepromSize == 0) {
    c.Report(MessageId::kDeviceHasNoEeprom);
    return OutcomeFor(c, Outcome::Refused(Reason::kNotOnChip));
  }
  if (NothingToWrite(c, request, false)) return OutcomeFor(c, Outcome::Refused(Reason::kNoImage));
  if (NoPortChosen(c)) return OutcomeFor(c, Outcome::Refused(Reason::kNoPort));
  TargetConnection board(c);
  if (!board.Connect(c.connection.baudCode)) return ConnectFailed(c, board, Step::kConnect);
  c.Report(MessageId::kProgrammingEeprom);
  return Program(c, board, request, false);
}

}  // namespace vantor
