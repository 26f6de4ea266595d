// Writing the Flash or EEPROM image into the target.
#include <algorithm>
#include <array>
#include <string>

#include "core/link/BoardCommands.h"
#include "core/link/BoardConnection.h"
#include "core/operations/CommandSupport.h"
#include "core/operations/MemoryOperations.h"
#include "core/operations/SignatureErase.h"
#include "core/session/Session.h"

namespace vantor {

std::uint8_t TimingCode(bool override, int overrideValue, int deviceCode) {
  if (override) return static_cast<std::uint8_t>((255 - 7 * overrideValue) & 0xFF);
  return static_cast<std::uint8_t>(deviceCode & 0xFF);
}

TamkoProgramData::TamkoProgramData(Session& session, MemoryImage& img, bool flash)
    : Operation(session.language),
      image(&img),
      isFlash(flash),
      writeCommand(flash ? board::kWriteFlashBlock : board::kWriteEepromBlock),
      limit(flash ? session.device().flashSize : session.device().eepromSize),
      s_(session) {}

int TamkoProgramData::Run() {
  MemoryImage& img = *image;
  img.MarkAll(kMarkPending);
  const int n = std::min(img.length(), limit);
  if (img.length() > limit) {
    const std::string warning = s_.Format(1028, limit, isFlash ? "Flash" : "Eeprom");
    if (s_.ShowMessage(warning, MessageIcon::Question, MessageButtons::OkCancel, MessageAnswer::Ok,
                       msg::kNoticeCaption) != MessageAnswer::Ok) {
      // Nothing has been sent; the handler reports the run as cancelled.
      RequestCancel();
      return kResultCancelled;
    }
  }
  const DeviceInfo& device = s_.device();
  if (device.algorithm == kAlgorithmAt89S) return ProgramAt89SBytes(n);

  const ProjectSettings& p = s_.project;
  const std::uint8_t code = isFlash ? TimingCode(p.delayByteOverride, p.delayByteValue, device.flashWriteDelay)
                                    : TimingCode(p.delayByteOverride2, p.delayByteValue2, device.eepromWriteDelay);
  const std::uint8_t timing[2] = {board::kTiming, code};
  const std::uint8_t* reply = s_.link.Send(timing, 2) ? s_.link.Receive(1) : nullptr;
  if (reply == nullptr || reply[0] != board::kAck) {
    s_.ShowNotice(msg::kConnectionError);
    return kResultFailed;
  }
  if (isFlash && device.pageWords > 0) return ProgramPages(n);
  return ProgramBlocks(n);
}

int TamkoProgramData::ProgramPages(int n) {
  MemoryImage& img = *image;
  SerialLink& link = s_.link;
  const DeviceInfo& device = s_.device();
  const ProjectSettings& p = s_.project;
  const int pageBytes = device.FlashPageBytes();
  const int quarter = pageBytes / 4;
  BeginProgress(std::string(s_.Text(1071)), std::string(s_.Text(1072)), n / pageBytes);

  const auto connectionError = [&] {
    s_.ShowNotice(msg::kConnectionError);
    return kResultFailed;
  };
  if (!link.SendByte(board::kAddressReset) || !link.SendByte(0x00) || !link.SendByte(0x00)) return connectionError();
  const std::uint8_t* reply = link.Receive(1);
  if (reply == nullptr || reply[0] != board::kAck) return connectionError();

  std::array<std::uint8_t, 1024> pageBuffer{};
  std::array<std::uint8_t, 2 + 256> block{};
  const int pages = (n + pageBytes - 1) / pageBytes;
  for (int k = 0; k < pages; ++k) {
    const int a = k * pageBytes;
    const int m = std::min(pageBytes, n - a);
    std::copy_n(img.data.begin() + a, m, pageBuffer.begin());
    std::fill(pageBuffer.begin() + m, pageBuffer.begin() + pageBytes, 0xFF);
    const bool erased = std::all_of(pageBuffer.begin(), pageBuffer.begin() + pageBytes,
                                    [](std::uint8_t b) { return b == 0xFF; });
    if (!erased || p.noSynchronization) {
      // The page goes to the board's page buffer in four acknowledged quarters.
      for (int q = 0; q < 4; ++q) {
        block[0] = writeCommand;
        block[1] = static_cast<std::uint8_t>(quarter);
        std::copy_n(pageBuffer.begin() + q * quarter, quarter, block.begin() + 2);
        if (!link.Send(block.data(), static_cast<std::size_t>(2 + quarter))) return connectionError();
        reply = link.Receive(1);
        if (reply == nullptr) return connectionError();
        if (reply[0] != board::kAck) {
          const bool polling = reply[0] == board::kEsc;
          s_.ShowNotice(msg::kConnectionError);
          return polling ? kResultPollingError : kResultFailed;
        }
      }
      const std::uint8_t extended[5] = {board::kInstruction, board::kLoadExtendedAddress, 0x00,
                                        static_cast<std::uint8_t>(a >> 17), 0x00};
      if (!link.Send(extended, 5)) return connectionError();
      link.Receive(1);  // the reply, or its absence, does not matter
      const std::uint8_t writePage[5] = {board::kInstruction, board::kWritePage,
                                         static_cast<std::uint8_t>((a >> 9) & 0xFF),
                                         static_cast<std::uint8_t>((a >> 1) & 0xFF), 0x00};
      if (!link.Send(writePage, 5)) return connectionError();
      reply = link.Receive(1);
      const bool acknowledged = reply != nullptr && reply[0] == board::kAck;
      s_.clock().Sleep(p.delayPageOverride ? p.delayPageValue : device.pageWaitMs);
      if (!acknowledged) return connectionError();
    }
    std::fill_n(img.byteState.begin() + a, m, kMarkProgrammed);
    if (cancelRequested()) return kResultCancelled;
    s_.clock().Sleep(s_.connection.delays.pageWriteDelay);
    ReportProgress(k);
  }
  return kResultDone;
}

int TamkoProgramData::ProgramBlocks(int n) {
  MemoryImage& img = *image;
  SerialLink& link = s_.link;
  constexpr int kBlock = 64;
  BeginProgress(std::string(s_.Text(1071)), std::string(s_.Text(isFlash ? 1072 : 1073)), n / kBlock);
  std::array<std::uint8_t, 2 + kBlock> block{};
  const int blocks = (n + kBlock - 1) / kBlock;
  for (int k = 0; k < blocks; ++k) {
    const int a = k * kBlock;
    const int m = std::min(kBlock, n - a);
    block[0] = writeCommand;
    block[1] = static_cast<std::uint8_t>(m);
    std::copy_n(img.data.begin() + a, m, block.begin() + 2);
    // The board writes from its own address counter, which the connection set to 0.
    const std::uint8_t* reply = link.Send(block.data(), static_cast<std::size_t>(2 + m)) ? link.Receive(1) : nullptr;
    if (reply != nullptr && reply[0] == board::kEsc) return kResultPollingError;
    if (reply == nullptr || reply[0] != board::kAck) {
      s_.ShowNotice(msg::kConnectionError);
      return kResultFailed;
    }
    std::fill_n(img.byteState.begin() + a, m, kMarkProgrammed);
    if (cancelRequested()) return kResultCancelled;
    s_.clock().Sleep(s_.connection.delays.pageWriteDelay);
    ReportProgress(k);
  }
  return kResultDone;
}

int TamkoProgramData::ProgramAt89SBytes(int n) {
  MemoryImage& img = *image;
  SerialLink& link = s_.link;
  const ProjectSettings& p = s_.project;
  BeginProgress(std::string(s_.Text(1071)), std::string(s_.Text(isFlash ? 1072 : 1073)), n);
  for (int i = 0; i < n; ++i) {
    const std::uint8_t frame[5] = {board::kInstruction, board::kAt89SWriteByte, static_cast<std::uint8_t>(i >> 8),
                                   static_cast<std::uint8_t>(i & 0xFF), img.data[static_cast<std::size_t>(i)]};
    if (!link.Send(frame, 5) || link.Receive(1) == nullptr) {  // the reply's value is not tested
      s_.ShowNotice(msg::kConnectionError);
      return kResultFailed;
    }
    img.byteState[static_cast<std::size_t>(i)] = kMarkProgrammed;
    if (cancelRequested()) return kResultCancelled;
    s_.clock().Sleep(p.delayByteOverride ? p.delayByteValue : 12);
    ReportProgress(i);
  }
  return kResultDone;
}

void AutoIncrementSerial(MemoryImage& image, int address) {
  int a = std::min(address, image.length() - 1);
  if (image.byteState.size() != image.data.size()) image.byteState.resize(image.data.size(), kMarkFromFile);
  for (int step = 0; step < 4 && a >= 0; ++step, --a) {
    std::uint8_t& byte = image.data[static_cast<std::size_t>(a)];
    byte = static_cast<std::uint8_t>(byte + 1);
    image.byteState[static_cast<std::size_t>(a)] = kMarkChanged;
    if (byte != 0) break;
  }
}

void CheckSignatureBeforeProgramming(Session& s) {
  s.lastOperationStatus = -1;
  std::array<std::uint32_t, 3> sig{};
  if (!ReadSignatureBytes(s, sig)) {
    s.ShowNotice(1120);
    return;
  }
  s.lastSignature = sig;
  if (sig[0] == 0x00 && sig[1] == 0x01 && sig[2] == 0x02) {
    s.lastOperationStatus = 2;
    return;
  }
  const int row = FindDeviceBySignature(static_cast<std::uint8_t>(sig[0]), static_cast<std::uint8_t>(sig[1]),
                                        static_cast<std::uint8_t>(sig[2]));
  s.lastOperationStatus = row == s.selection.SelectedDeviceIndex() ? 0 : 1;
}

namespace {

void AutoIncrementAfterProgramming(Session& s, MemoryImage& image, bool enabled, int address) {
  if (!enabled || !image.HasFile() || !image.hasData || image.length() == 0) return;
  AutoIncrementSerial(image, address);
  image.MarkModified();
  image.RefreshView();
  image.UpdateLabel();
  (void)s;
}

// Runs the program operation on `image` and reports; shared by both handlers after connecting.
void RunProgramming(Session& s, BoardConnection& board, MemoryImage& image, bool isFlash) {
  TamkoProgramData op(s, image, isFlash);
  const int n = std::min(image.length(), op.limit);
  const int result = RunOnImage(s, image, op);
  if (result != kResultDone) {
    if (op.cancelRequested()) {
      s.Report(isFlash ? 1083 : 1094);
    } else if (result == kResultPollingError) {
      s.ShowNotice(1164);
      s.Report(1164);
    } else if (isFlash) {
      s.ShowNotice(1084);
      s.Report(1051);
    } else {
      s.ShowNotice(1095);
      s.Report(1095);
    }
  } else {
    s.Report(s.Format(isFlash ? 1052 : 1055, n));
    s.lastOperationStatus = 0;
  }
  image.RefreshView();
  if (!board.Disconnect()) s.ShowNotice(msg::kIncorrectDisconnection);
  image.RefreshView();
}

}  // namespace

void OnProgramFlash(Session& s) {
  s.lastOperationStatus = -1;
  s.Report(1072);
  WaitCursor cursor(s);
  if (NoPortChosen(s)) return;
  BoardConnection board(s);
  if (!ConnectTarget(s, board, s.connection.baudCode)) return;
  if (s.project.checkSignature) {
    CheckSignatureBeforeProgramming(s);
    const auto cancelProgramming = [&] {
      s.lastOperationStatus = -1;
      board.Disconnect();
      s.Report(1083);
    };
    switch (s.lastOperationStatus) {
      case -1:
        s.Report(1047);
        s.ShowNotice(1047);
        board.Disconnect();
        return;
      case 1:
        if (s.device().algorithm == kAlgorithmAvr && !s.AskYesNo(s.Text(1048))) {
          cancelProgramming();
          return;
        }
        break;
      case 2: {
        if (!s.AskYesNo(s.Text(1050), /*defaultNo=*/true)) {
          cancelProgramming();
          return;
        }
        const bool avr = s.device().algorithm == kAlgorithmAvr;
        const std::uint8_t erase[5] = {avr ? board::kInstruction : board::kAt89SErase, 0xAC,
                                       static_cast<std::uint8_t>(avr ? 0x80 : 0x04),
                                       static_cast<std::uint8_t>(avr ? 0x04 : 0x00), 0x00};
        const std::uint8_t* reply = s.link.Send(erase, 5) ? s.link.Receive(1) : nullptr;
        if (reply == nullptr || reply[0] != board::kAck) {
          board.Disconnect();
          s.ShowNotice(msg::kConnectionError);
          s.Report(msg::kConnectionError);
          return;
        }
        break;
      }
      default:
        break;
    }
  }
  RunProgramming(s, board, s.flash, true);
  AutoIncrementAfterProgramming(s, s.flash, s.project.autoIncrementFlash, s.project.autoIncAddressFlash);
}

void OnProgramEeprom(Session& s) {
  s.lastOperationStatus = -1;
  if (NoPortChosen(s)) return;
  BoardConnection board(s);
  if (!ConnectTarget(s, board, s.connection.baudCode)) return;
  s.Report(1073);
  WaitCursor cursor(s);
  RunProgramming(s, board, s.eeprom, false);
  AutoIncrementAfterProgramming(s, s.eeprom, s.project.autoIncrementEeprom, s.project.autoIncAddressEeprom);
}

}  // namespace vantor
