#include "core/operations/SignatureErase.h"

#include <string>

#include "core/localisation/MessageFormat.h"
#include "core/operations/CommandSupport.h"

namespace vantor {

namespace {

// What a signature says: the catalogue row, the locked pattern, or the text that names an unknown
// chip. `accept1F` makes a first byte 0x1F an "Unknown ATMEL device" as well as 0x1E.
struct SignatureVerdict {
  int row = -1;
  bool locked = false;
  std::string name;
};

SignatureVerdict JudgeSignature(const CommandContext& c, const Signature& sig, bool accept1F) {
  SignatureVerdict v;
  v.row = FindDeviceBySignature(sig);
  if (v.row >= 0) {
    v.name = std::string(Device(v.row).name);
  } else if (sig[0] == 0x1E || (accept1F && sig[0] == 0x1F)) {
    v.name = std::string(c.Text(MessageId::kUnknownAtmelDevice));
  } else if (IsLockedSignature(sig)) {
    v.locked = true;
  } else {
    v.name = std::string(c.Text(MessageId::kUnknownDevice));
  }
  return v;
}

// A catalogue chip other than the command's answered: the caller shows it as the chip.
void NoteIdentified(const CommandContext& c, const SignatureVerdict& verdict, Outcome& r) {
  if (verdict.row >= 0 && verdict.row != c.deviceIndex) r.identifiedDevice = verdict.row;
}

// The three signature bytes of an AT89S chip (the AT89S8253 keeps them at 0x30).
bool ReadAt89SSignature(BoardProtocol& protocol, const DeviceInfo& device, Signature& sig) {
  sig = kNoSignature;
  const bool is8253 = device.name == "AT89S8253";
  for (std::uint8_t i = 0; i < 3; ++i) {
    const auto value = protocol.Read(At89SSignatureInstruction(static_cast<std::uint8_t>(is8253 ? 0x30 + i : i)));
    if (!value.reply) return false;
    sig[i] = *value.reply;
  }
  return true;
}

bool ReadAvrSignature(BoardProtocol& protocol, Signature& signature) {
  signature = kNoSignature;
  for (int i = 0; i < 3; ++i) {
    const auto value = protocol.Read(SignatureInstruction(i));
    if (!value.reply) return false;
    signature[static_cast<std::size_t>(i)] = *value.reply;
  }
  return true;
}

bool ReadAnySignature(BoardProtocol& protocol, const DeviceInfo& device, Signature& sig) {
  return device.algorithm == kAlgorithmAvr ? ReadAvrSignature(protocol, sig) : ReadAt89SSignature(protocol, device, sig);
}

// "Device is locked": what the signature of a locked chip says.
void ReportLocked(CommandContext& c) { c.Report(MessageId::kSignatureShowsDeviceLocked); }

}  // namespace

void ReportNoChip(CommandContext& c, const Signature& sig, bool afterErase) {
  c.Report(afterErase ? c.Format(MessageId::kChipNotErasedNoChip, sig[0], sig[1], sig[2])
                      : c.Format(MessageId::kNoChipAnsweredSignature, sig[0], sig[1], sig[2]));
  c.ShowError(c.Text(MessageId::kNoChipInSocket));
}

void ShowLockedRefusal(CommandContext& c) {
  c.ShowError(c.Text(MessageId::kLockedChipNothingWritten));
}

bool ReadSignatureBytes(CommandContext& c, Signature& signature) { return ReadAvrSignature(c.protocol, signature); }

bool ReadChipSignature(CommandContext& c, Signature& signature) {
  return ReadAnySignature(c.protocol, c.device(), signature);
}

std::optional<Signature> ReadSignatureQuietly(Board& board, int deviceIndex) {
  const DeviceInfo& device = Device(deviceIndex);
  const ProjectSettings defaults;
  TargetSetup setup;
  setup.deviceClass = static_cast<std::uint8_t>(device.boardDeviceCode);
  setup.spiCode = SpiPeriodCode(defaults.spiPeriod, device);
  setup.polling = defaults.polling;
  setup.avr = device.algorithm == kAlgorithmAvr;
  setup.resetStrobeMs = defaults.resetStrobeLength;
  BoardConnection connection(board.link, board.clock());
  if (!connection.Connect(board.connection.DevicePath(), board.connection.baudCode, setup).ok()) {
    connection.ReleaseIfOpen();
    return std::nullopt;
  }
  Signature sig{};
  const bool read = ReadAnySignature(connection.protocol(), device, sig);
  connection.Disconnect();
  if (!read) return std::nullopt;
  return sig;
}

Reason ChipCannotBeRead(CommandContext& c) {
  Signature sig{};
  if (!ReadChipSignature(c, sig)) return Reason::kNone;
  c.board.lastSignature = sig;
  if (IsNoChipSignature(sig)) {
    ReportNoChip(c, sig, /*afterErase=*/false);
    return Reason::kNoChip;
  }
  if (!JudgeSignature(c, sig, /*accept1F=*/true).locked) return Reason::kNone;
  ReportLocked(c);
  return Reason::kLockedChip;
}

Outcome OnReadSignature(CommandContext& c) {
  c.Report(MessageId::kReadingSignature);
  if (NoPortChosen(c)) return OutcomeFor(c, Outcome::Refused(Reason::kNoPort));
  TargetConnection board(c);
  if (!board.Connect(c.connection.baudCode)) return OutcomeFor(c, Outcome::Failed(board.failure(), Step::kConnect));
  Signature& sig = c.board.lastSignature;
  const bool read = ReadChipSignature(c, sig);
  Outcome r = OutcomeFor(c, Outcome::Failed(Reason::kConnection, Step::kSignatureCheck));
  r.signature = sig;
  if (!read) {
    c.ShowNotice(MessageId::kErrorReadingSignature);
    board.Disconnect();
    return r;
  }
  board.DisconnectOrWarn();

  if (IsNoChipSignature(sig)) {
    ReportNoChip(c, sig, /*afterErase=*/false);
    r.reason = Reason::kNoChip;
    return r;
  }
  const SignatureVerdict verdict = JudgeSignature(c, sig, /*accept1F=*/true);
  NoteIdentified(c, verdict, r);
  if (verdict.locked) {
    ReportLocked(c);
    r.reason = Reason::kLockedChip;
    return r;
  }
  c.Report(c.Format(MessageId::kSignatureWithName, sig[0], sig[1], sig[2], verdict.name));
  if (verdict.row >= 0) {
    r.status = Status::kDone;
    r.reason = Reason::kNone;
    r.step = Step::kNone;
  } else {
    r.reason = Reason::kUnknownChip;
  }
  return r;
}

Outcome OnChipErase(CommandContext& c) {
  c.Report(MessageId::kErasingDevice);
  if (NoPortChosen(c)) return OutcomeFor(c, Outcome::Refused(Reason::kNoPort));
  TargetConnection board(c);
  if (!board.Connect(0)) return OutcomeFor(c, Outcome::Failed(board.failure(), Step::kConnect));
  BoardProtocol& protocol = c.protocol;
  bool ok;
  if (c.device().name == "ATtiny26") {
    // This chip is erased twice around a dummy write; the second erase's reply is awaited below.
    ok = protocol.Execute(ChipEraseInstruction()).AsReply() == Reply::kAck;
    if (ok) {
      c.clock().Sleep(7);
      ok = protocol.Execute({0x40, 0x00, 0x00, 0xFF}).AsReply() == Reply::kAck;
    }
  } else {
    ok = true;
  }
  // The last erase: its acknowledgement comes after the erase time.
  if (ok) ok = protocol.Execute(ChipEraseInstruction(), /*waitBeforeReplyMs=*/10).AsReply() == Reply::kAck;
  if (!ok) {
    board.Disconnect();
    c.ShowNotice(MessageId::kConnectionError);
    c.Report(MessageId::kConnectionError);
    return OutcomeFor(c, Outcome::Failed(Reason::kConnection, Step::kErase));
  }
  c.clock().Sleep(15);

  if (c.device().algorithm != kAlgorithmAvr) {
    // The board takes the erase whether or not a chip is there: the signature says whether one
    // answered it.
    Signature& sig = c.board.lastSignature;
    const bool read = ReadChipSignature(c, sig);
    board.Disconnect();
    if (read && IsNoChipSignature(sig)) {
      ReportNoChip(c, sig, /*afterErase=*/true);
      Outcome r = OutcomeFor(c, Outcome::Failed(Reason::kNoChip, Step::kErase));
      r.signature = sig;
      return r;
    }
    c.Report(MessageId::kDeviceErased);
    Outcome done = OutcomeFor(c, Outcome::Done());
    if (read) done.signature = sig;
    return done;
  }
  board.Disconnect();

  c.Report(MessageId::kCheckingSignature);
  c.clock().Sleep(85);
  // A second connection for the check after the erase.
  TargetConnection check(c);
  if (!check.Connect(0)) return OutcomeFor(c, Outcome::Failed(check.failure(), Step::kSignatureCheck));
  Outcome r = OutcomeFor(c, Outcome::Done());
  bool locked = false;
  Signature& sig = c.board.lastSignature;
  if (!ReadSignatureBytes(c, sig)) {
    c.ShowNotice(MessageId::kErrorReadingSignature);  // the erase counts as done
  } else if (IsNoChipSignature(sig)) {
    // The board took the erase, but no chip answered it: nothing was erased.
    r.signature = sig;
    check.DisconnectOrWarn();
    ReportNoChip(c, sig, /*afterErase=*/true);
    r.status = Status::kFailed;
    r.reason = Reason::kNoChip;
    r.step = Step::kErase;
    return r;
  } else {
    r.signature = sig;
    check.DisconnectOrWarn();
    const SignatureVerdict verdict = JudgeSignature(c, sig, /*accept1F=*/false);
    NoteIdentified(c, verdict, r);
    locked = verdict.locked;
    if (locked) {
      c.Report(MessageId::kChipNotErasedDeviceLocked);
    } else {
      c.Report(c.Format(MessageId::kChipErasedWithSignature, sig[0], sig[1], sig[2], verdict.name));
    }
  }
  if (locked) {
    c.ShowNotice(MessageId::kDeviceStillLocked);
    r.status = Status::kFailed;
    r.reason = Reason::kStillLocked;
    r.step = Step::kErase;
  } else {
    c.Report(MessageId::kDeviceErased);
  }
  check.Disconnect();
  return r;
}

}  // namespace vantor
