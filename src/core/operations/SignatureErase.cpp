#include "core/operations/SignatureErase.h"

#include <string>

#include "core/link/BoardCommands.h"
#include "core/link/BoardConnection.h"
#include "core/operations/CommandSupport.h"
#include "core/session/Session.h"

namespace vantor {

namespace {

bool IsLockedPattern(const std::array<std::uint32_t, 3>& sig) {
  return sig[0] == 0x00 && sig[1] == 0x01 && sig[2] == 0x02;
}

int FindBySignature(const std::array<std::uint32_t, 3>& sig) {
  return FindDeviceBySignature(static_cast<std::uint8_t>(sig[0]), static_cast<std::uint8_t>(sig[1]),
                               static_cast<std::uint8_t>(sig[2]));
}

// A chip other than the selected one was identified: it becomes the selection.
void SelectIdentifiedDevice(Session& s, int row) {
  if (row != s.selection.SelectedDeviceIndex()) {
    s.selection.ShowDevice(row);
    s.selection.ApplyDeviceSelection();
  }
}

// What a signature says: the catalogue row (made the selection when it differs), the locked
// pattern, or the text that names an unknown chip. `atmelPrefixes` are the first bytes that make
// an unknown chip an "Unknown ATMEL device".
struct SignatureVerdict {
  int row = -1;
  bool locked = false;
  std::string name;
};

SignatureVerdict JudgeSignature(Session& s, const std::array<std::uint32_t, 3>& sig, bool accept1F) {
  SignatureVerdict v;
  v.row = FindBySignature(sig);
  if (v.row >= 0) {
    v.name = std::string(Device(v.row).name);
    SelectIdentifiedDevice(s, v.row);
  } else if (sig[0] == 0x1E || (accept1F && sig[0] == 0x1F)) {
    v.name = std::string(s.Text(1079));
  } else if (IsLockedPattern(sig)) {
    v.locked = true;
  } else {
    v.name = std::string(s.Text(1081));
  }
  return v;
}

bool ReadAt89SSignature(Session& s, std::array<std::uint32_t, 3>& sig) {
  sig = {0xFF, 0xFF, 0xFF};
  const bool is8253 = s.device().name == "AT89S8253";
  for (std::uint8_t i = 0; i < 3; ++i) {
    const std::uint8_t frame[4] = {board::kReadInstruction, board::kAt89SReadSignature, 0x00,
                                   static_cast<std::uint8_t>(is8253 ? 0x30 + i : i)};
    if (!s.link.Send(frame, 4)) return false;
    const std::uint8_t* reply = s.link.Receive(1);
    if (reply == nullptr) return false;
    sig[i] = reply[0];
  }
  return true;
}

}  // namespace

bool ReadSignatureBytes(Session& s, std::array<std::uint32_t, 3>& signature) {
  signature = {0xFF, 0xFF, 0xFF};
  for (std::uint8_t i = 0; i < 3; ++i) {
    const std::uint8_t frame[4] = {board::kReadInstruction, board::kReadSignature, 0x00, i};
    if (!s.link.Send(frame, 4)) return false;
    const std::uint8_t* reply = s.link.Receive(1);
    if (reply == nullptr) return false;
    signature[i] = reply[0];
  }
  return true;
}

bool OnReadSignature(Session& s) {
  s.Report(1110);
  WaitCursor cursor(s);
  if (NoPortChosen(s)) return false;
  BoardConnection board(s);
  if (!ConnectTarget(s, board, s.connection.baudCode)) return false;
  const bool read = s.device().algorithm == kAlgorithmAvr ? ReadSignatureBytes(s, s.lastSignature)
                                                          : ReadAt89SSignature(s, s.lastSignature);
  if (!read) {
    s.ShowNotice(1078);
    board.Disconnect();
    return false;
  }
  if (!board.Disconnect()) s.ShowNotice(msg::kIncorrectDisconnection);

  const auto& sig = s.lastSignature;
  const SignatureVerdict verdict = JudgeSignature(s, sig, /*accept1F=*/true);
  if (verdict.locked) {
    s.Report(1111);
    return false;
  }
  s.Report(s.Format(1061, sig[0], sig[1], sig[2], verdict.name.c_str()));
  return verdict.row >= 0;
}

void OnChipErase(Session& s) {
  s.lastOperationStatus = -1;
  s.Report(1075);
  WaitCursor cursor(s);
  if (NoPortChosen(s)) return;
  BoardConnection board(s);
  if (!ConnectTarget(s, board, 0)) return;
  SerialLink& link = s.link;
  const std::uint8_t erase[5] = {board::kInstruction, board::kChipErase[0], board::kChipErase[1],
                                 board::kChipErase[2], board::kChipErase[3]};
  const auto expectAck = [&] {
    const std::uint8_t* reply = link.Receive(1);
    return reply != nullptr && reply[0] == board::kAck;
  };
  bool ok = true;
  if (s.device().name == "ATtiny26") {
    // This chip is erased twice around a dummy write.
    const std::uint8_t dummy[5] = {board::kInstruction, 0x40, 0x00, 0x00, 0xFF};
    ok = link.Send(erase, 5) && expectAck();
    if (ok) {
      s.clock().Sleep(7);
      ok = link.Send(dummy, 5) && expectAck();
    }
    ok = ok && link.Send(erase, 5);
  } else {
    ok = link.Send(erase, 5);
  }
  if (ok) {
    s.clock().Sleep(10);
    ok = expectAck();
  }
  if (!ok) {
    board.Disconnect();
    s.ShowNotice(msg::kConnectionError);
    s.Report(msg::kConnectionError);
    return;
  }
  s.clock().Sleep(15);
  board.Disconnect();

  if (s.device().algorithm != kAlgorithmAvr) {
    s.Report(1046);
    s.lastOperationStatus = 0;
    return;
  }

  s.Report(1077);
  s.clock().Sleep(85);
  if (!ConnectTarget(s, board, 0)) return;
  bool locked = false;
  if (!ReadSignatureBytes(s, s.lastSignature)) {
    s.ShowNotice(1078);  // the erase counts as done
  } else {
    if (!board.Disconnect()) s.ShowNotice(msg::kIncorrectDisconnection);
    const auto& sig = s.lastSignature;
    const SignatureVerdict verdict = JudgeSignature(s, sig, /*accept1F=*/false);
    locked = verdict.locked;
    if (locked) {
      s.Report(1044);
    } else {
      s.Report(s.Format(1043, sig[0], sig[1], sig[2], verdict.name.c_str()));
    }
  }
  s.lastOperationStatus = locked ? -1 : 0;
  if (locked) {
    s.ShowNotice(1045);
  } else {
    s.Report(1046);
  }
  board.Disconnect();
}

}  // namespace vantor
