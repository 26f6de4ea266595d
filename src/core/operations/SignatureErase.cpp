#include "core/operations/SignatureErase.h"

#include <string>

#include "core/link/BoardConnection.h"
#include "core/operations/CommandSupport.h"

namespace vantor {

namespace {

bool IsLockedPattern(const Signature& sig) { return sig[0] == 0x00 && sig[1] == 0x01 && sig[2] == 0x02; }

int FindBySignature(const Signature& sig) {
  return FindDeviceBySignature(static_cast<std::uint8_t>(sig[0]), static_cast<std::uint8_t>(sig[1]),
                               static_cast<std::uint8_t>(sig[2]));
}

// What a signature says: the catalogue row, the locked pattern, or the text that names an unknown
// chip. `accept1F` makes a first byte 0x1F an "Unknown ATMEL device" as well as 0x1E.
struct SignatureVerdict {
  int row = -1;
  bool locked = false;
  std::string name;
};

SignatureVerdict JudgeSignature(const CommandContext& c, const Signature& sig, bool accept1F) {
  SignatureVerdict v;
  v.row = FindBySignature(sig);
  if (v.row >= 0) {
    v.name = std::string(Device(v.row).name);
  } else if (sig[0] == 0x1E || (accept1F && sig[0] == 0x1F)) {
    v.name = std::string(c.Text(MessageId::kUnknownAtmelDevice));
  } else if (IsLockedPattern(sig)) {
    v.locked = true;
  } else {
    v.name = std::string(c.Text(MessageId::kUnknownDevice));
  }
  return v;
}

// A catalogue chip other than the command's answered: the caller shows it as the chip.
void NoteIdentified(const CommandContext& c, const SignatureVerdict& verdict, CommandResult& r) {
  if (verdict.row >= 0 && verdict.row != c.deviceIndex) r.identifiedDevice = verdict.row;
}

bool ReadAt89SSignature(CommandContext& c, Signature& sig) {
  sig = kNoSignature;
  const bool is8253 = c.device().name == "AT89S8253";
  for (std::uint8_t i = 0; i < 3; ++i) {
    const auto value = c.protocol.Read(At89SSignatureInstruction(static_cast<std::uint8_t>(is8253 ? 0x30 + i : i)));
    if (!value.reply) return false;
    sig[i] = *value.reply;
  }
  return true;
}

}  // namespace

bool ReadSignatureBytes(CommandContext& c, Signature& signature) {
  signature = kNoSignature;
  for (int i = 0; i < 3; ++i) {
    const auto value = c.protocol.Read(SignatureInstruction(i));
    if (!value.reply) return false;
    signature[static_cast<std::size_t>(i)] = *value.reply;
  }
  return true;
}

CommandResult OnReadSignature(CommandContext& c) {
  c.Report(MessageId::kReadingSignature);
  WaitCursor cursor(c);
  if (NoPortChosen(c)) return {};
  BoardConnection board(c);
  if (!board.ConnectOrRelease(c.connection.baudCode)) return {};
  Signature& sig = c.board.lastSignature;
  const bool read = c.device().algorithm == kAlgorithmAvr ? ReadSignatureBytes(c, sig) : ReadAt89SSignature(c, sig);
  CommandResult r;
  r.signature = sig;
  if (!read) {
    c.ShowNotice(MessageId::kErrorReadingSignature);
    board.Disconnect();
    return r;
  }
  if (!board.Disconnect()) c.ShowNotice(MessageId::kIncorrectDisconnection);

  const SignatureVerdict verdict = JudgeSignature(c, sig, /*accept1F=*/true);
  NoteIdentified(c, verdict, r);
  if (verdict.locked) {
    c.Report(MessageId::kSignatureShowsDeviceLocked);
    return r;
  }
  c.Report(c.Format(MessageId::kSignatureWithName, sig[0], sig[1], sig[2], verdict.name));
  r.complete = verdict.row >= 0;
  if (r.complete) r.lastOperationStatus = 0;
  return r;
}

CommandResult OnChipErase(CommandContext& c) {
  CommandResult r;
  c.Report(MessageId::kErasingDevice);
  WaitCursor cursor(c);
  if (NoPortChosen(c)) return r;
  BoardConnection board(c);
  if (!board.ConnectOrRelease(0)) return r;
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
    return r;
  }
  c.clock().Sleep(15);
  board.Disconnect();

  if (c.device().algorithm != kAlgorithmAvr) {
    c.Report(MessageId::kDeviceErased);
    r.lastOperationStatus = 0;
    return r;
  }

  c.Report(MessageId::kCheckingSignature);
  c.clock().Sleep(85);
  if (!board.ConnectOrRelease(0)) return r;
  bool locked = false;
  Signature& sig = c.board.lastSignature;
  if (!ReadSignatureBytes(c, sig)) {
    c.ShowNotice(MessageId::kErrorReadingSignature);  // the erase counts as done
  } else {
    r.signature = sig;
    if (!board.Disconnect()) c.ShowNotice(MessageId::kIncorrectDisconnection);
    const SignatureVerdict verdict = JudgeSignature(c, sig, /*accept1F=*/false);
    NoteIdentified(c, verdict, r);
    locked = verdict.locked;
    if (locked) {
      c.Report(MessageId::kChipNotErasedDeviceLocked);
    } else {
      c.Report(c.Format(MessageId::kChipErasedWithSignature, sig[0], sig[1], sig[2], verdict.name));
    }
  }
  r.lastOperationStatus = locked ? -1 : 0;
  if (locked) {
    c.ShowNotice(MessageId::kDeviceStillLocked);
  } else {
    c.Report(MessageId::kDeviceErased);
  }
  board.Disconnect();
  return r;
}

}  // namespace vantor
