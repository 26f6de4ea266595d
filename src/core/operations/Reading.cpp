// Reading the target's memories, comparing them with the images, and the blank check.
#include <algorithm>
#include <functional>
#include <string>

#include "core/link/BoardCommands.h"
#include "core/link/BoardConnection.h"
#include "core/operations/CommandSupport.h"
#include "core/operations/MemoryOperations.h"
#include "core/session/Session.h"

namespace vantor {

namespace {

constexpr int kBlock = 64;

// 'W' with the read timing code of this memory, acknowledged by '\r'.
bool SendReadTiming(Session& s, bool isFlash) {
  const DeviceInfo& device = s.device();
  const ProjectSettings& p = s.project;
  const std::uint8_t code = isFlash ? TimingCode(p.delayByteOverride, p.delayByteValue, device.flashReadDelay)
                                    : TimingCode(p.delayByteOverride2, p.delayByteValue2, device.eepromReadDelay);
  const std::uint8_t timing[2] = {board::kTiming, code};
  const std::uint8_t* reply = s.link.Send(timing, 2) ? s.link.Receive(1) : nullptr;
  if (reply == nullptr || reply[0] != board::kAck) {
    s.ShowNotice(msg::kConnectionError);
    return false;
  }
  return true;
}

// Load Extended Address for byte address a (bits 17 and up), then read m bytes from the board's
// address counter. nullptr (after the "Connection error" notice) when the exchange failed.
const std::uint8_t* ReadBlock(Session& s, std::uint8_t readCommand, int a, int m) {
  SerialLink& link = s.link;
  const std::uint8_t extended[5] = {board::kInstruction, board::kLoadExtendedAddress, 0x00,
                                    static_cast<std::uint8_t>(a >> 17), 0x00};
  if (!link.Send(extended, 5)) {
    s.ShowNotice(msg::kConnectionError);
    return nullptr;
  }
  link.Receive(1);  // ignored, like its absence
  const std::uint8_t request[2] = {readCommand, static_cast<std::uint8_t>(m)};
  const std::uint8_t* data = link.Send(request, 2) ? link.Receive(static_cast<std::size_t>(m)) : nullptr;
  if (data == nullptr) s.ShowNotice(msg::kConnectionError);
  return data;
}

// AT89S program memory byte i, or -1 (after the notice) when the exchange failed.
int ReadAt89SByte(Session& s, int i) {
  const std::uint8_t frame[4] = {board::kReadInstruction, board::kAt89SReadByte, static_cast<std::uint8_t>(i >> 8),
                                 static_cast<std::uint8_t>(i & 0xFF)};
  const std::uint8_t* reply = s.link.Send(frame, 4) ? s.link.Receive(1) : nullptr;
  if (reply == nullptr) {
    s.ShowNotice(msg::kConnectionError);
    return -1;
  }
  return reply[0];
}

// Reads the first n bytes of the memory for `op` and hands them on as they arrive: AT89S chips
// byte by byte with their read instruction (a wait of 5 ms or the override after each), the others
// after the read timing code in blocks of 64 from the board's counter, each preceded by the
// extended address (the user's page read delay after each). Between steps the cancel flag is seen
// and progress reported. kResultDone once all n bytes were handed on.
int ReadMemory(Session& s, Operation& op, bool isFlash, std::uint8_t readCommand, int n,
               const std::function<void(int address, const std::uint8_t* bytes, int count)>& take) {
  const ProjectSettings& p = s.project;
  if (s.device().algorithm == kAlgorithmAt89S) {
    for (int i = 0; i < n; ++i) {
      const int value = ReadAt89SByte(s, i);
      if (value < 0) return kResultFailed;
      const auto byte = static_cast<std::uint8_t>(value);
      take(i, &byte, 1);
      if (op.cancelRequested()) return kResultCancelled;
      op.ReportProgress(i / kBlock);
      s.clock().Sleep(p.delayByteOverride ? p.delayByteValue : 5);
    }
    return kResultDone;
  }
  if (!SendReadTiming(s, isFlash)) return kResultFailed;
  const int blocks = (n + kBlock - 1) / kBlock;
  for (int k = 0; k < blocks; ++k) {
    const int a = k * kBlock;
    const int m = std::min(kBlock, n - a);
    const std::uint8_t* data = ReadBlock(s, readCommand, a, m);
    if (data == nullptr) return kResultFailed;
    take(a, data, m);
    if (op.cancelRequested()) return kResultCancelled;
    s.clock().Sleep(s.connection.delays.pageReadDelay);
    op.ReportProgress(k);
  }
  return kResultDone;
}

}  // namespace

// ---- reading -------------------------------------------------------------------------------

TamkoReadData::TamkoReadData(Session& session, MemoryImage& img, bool flash)
    : Operation(session.language),
      image(&img),
      isFlash(flash),
      readCommand(flash ? board::kReadFlashBlock : board::kReadEepromBlock),
      s_(session) {}

int TamkoReadData::Run() {
  MemoryImage& img = *image;
  const int length = img.length();
  BeginProgress(std::string(s_.Text(1145)), std::string(s_.Text(isFlash ? 1085 : 1096)), length / kBlock);
  return ReadMemory(s_, *this, isFlash, readCommand, length, [&](int a, const std::uint8_t* bytes, int m) {
    std::copy_n(bytes, m, img.data.begin() + a);
    std::fill_n(img.byteState.begin() + a, m, kMarkRead);
  });
}

namespace {

bool RunRead(Session& s, bool isFlash) {
  MemoryImage& image = isFlash ? s.flash : s.eeprom;
  BoardConnection board(s);
  if (!ConnectTarget(s, board, s.connection.baudCode)) return false;
  TamkoReadData op(s, image, isFlash);
  const int result = RunOnImage(s, image, op);
  if (result != kResultDone) {
    if (op.cancelRequested()) {
      s.Report(isFlash ? 1086 : 1097);
    } else if (isFlash) {
      s.ShowNotice(1087);
      s.Report(1088);
    } else {
      s.ShowNotice(1098);
      s.Report(1098);
    }
  } else {
    s.Report(isFlash ? 1089 : 1099);
  }
  image.RefreshView();
  if (!board.Disconnect()) s.ShowNotice(msg::kIncorrectDisconnection);
  if (isFlash) image.RefreshView();
  s.Report(image.ImageStatusText());
  if (!isFlash) image.RefreshView();
  return result == kResultDone;
}

}  // namespace

bool OnReadFlash(Session& s) {
  s.Report(1085);
  WaitCursor cursor(s);
  if (NoPortChosen(s)) return false;
  s.TakeSelectedDevice();
  s.flash.CreateBlank(s.device().flashSize);  // before connecting: the old bytes are gone either way
  return RunRead(s, true);
}

bool OnReadEeprom(Session& s) {
  s.Report(1096);
  if (s.device().eepromSize == 0) {
    s.Report(1058);
    return false;
  }
  WaitCursor cursor(s);
  if (NoPortChosen(s)) return false;
  s.TakeSelectedDevice();
  s.eeprom.CreateBlank(s.device().eepromSize);
  return RunRead(s, false);
}

// ---- verification --------------------------------------------------------------------------

TamkoVerifyData::TamkoVerifyData(Session& session, MemoryImage& img, bool flash)
    : Operation(session.language),
      image(&img),
      isFlash(flash),
      readCommand(flash ? board::kReadFlashBlock : board::kReadEepromBlock),
      limit(flash ? session.device().flashSize : session.device().eepromSize),
      s_(session) {}

void TamkoVerifyData::Compare(int address, std::uint8_t chipByte) {
  const auto i = static_cast<std::size_t>(address);
  if (image->data[i] == chipByte) {
    image->byteState[i] = kMarkVerified;
    return;
  }
  verifyPassed = false;
  if (s_.firstMismatchAddress == -1) s_.firstMismatchAddress = address;
  image->byteState[i] = kMarkPending;
}

int TamkoVerifyData::Run() {
  MemoryImage& img = *image;
  img.MarkAll(kMarkPending);
  const int n = std::min(img.length(), limit);
  BeginProgress(std::string(s_.Text(1148)), std::string(s_.Text(isFlash ? 1090 : 1149)), n / kBlock);
  const int result = ReadMemory(s_, *this, isFlash, readCommand, n, [&](int a, const std::uint8_t* bytes, int m) {
    for (int i = 0; i < m; ++i) Compare(a + i, bytes[i]);
  });
  // Bytes beyond the device's size were never compared (they are still marked pending).
  return result;
}

namespace {

void RunVerify(Session& s, bool isFlash) {
  MemoryImage& image = isFlash ? s.flash : s.eeprom;
  WaitCursor cursor(s);
  if (NoPortChosen(s)) return;
  BoardConnection board(s);
  if (!ConnectTarget(s, board, s.connection.baudCode)) return;
  TamkoVerifyData op(s, image, isFlash);
  op.verifyPassed = true;
  s.firstMismatchAddress = -1;
  const int n = std::min(image.length(), op.limit);
  const int result = RunOnImage(s, image, op);
  if (result != kResultDone) {
    if (op.cancelRequested()) {
      s.Report(isFlash ? 1092 : 1103);
    } else {
      s.ShowNotice(isFlash ? 1093 : 1104);
      s.Report(isFlash ? 1093 : 1104);
    }
  } else if (op.verifyPassed) {
    s.Report(s.Format(isFlash ? 1053 : 1056, n));
    (isFlash ? s.flashVerifyPassed : s.eepromVerifyPassed) = true;
    s.lastOperationStatus = 0;
  } else {
    s.Report(s.Format(isFlash ? 1054 : 1057, s.firstMismatchAddress, s.firstMismatchAddress));
  }
  image.RefreshView();
  if (!board.Disconnect()) s.ShowNotice(msg::kIncorrectDisconnection);
  image.RefreshView();
}

}  // namespace

void OnVerifyFlash(Session& s) {
  s.lastOperationStatus = -1;
  s.flashVerifyPassed = false;
  s.Report(1090);
  if (s.flash.length() == 0) {
    s.Report(1091);
    return;
  }
  RunVerify(s, true);
}

void OnVerifyEeprom(Session& s) {
  s.lastOperationStatus = -1;
  s.eepromVerifyPassed = false;
  s.Report(1100);
  if (s.eeprom.length() == 0) {
    s.Report(1101);
    return;
  }
  if (s.device().eepromSize == 0) {
    s.Report(1102);
    return;
  }
  RunVerify(s, false);
}

// ---- blank check ---------------------------------------------------------------------------

TamkoBlankCheck::TamkoBlankCheck(Session& session) : Operation(session.language), s_(session) {}

int TamkoBlankCheck::Run() {
  const DeviceInfo& device = s_.device();
  const int size = device.flashSize;
  BeginProgress(std::string(s_.Text(1146)), std::string(s_.Text(1147)), size / kBlock);
  if (device.algorithm == kAlgorithmAt89S) {
    for (int i = 0; i < size; ++i) {
      const int value = ReadAt89SByte(s_, i);
      if (value < 0) return kResultFailed;
      if (value != 0xFF) return kResultPollingError;  // here: not blank
      if (cancelRequested()) return kResultCancelled;
      ReportProgress(i / kBlock);
    }
    return kResultDone;
  }
  if (!SendReadTiming(s_, true)) return kResultFailed;
  SerialLink& link = s_.link;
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
      const std::uint8_t load[5] = {board::kInstruction, board::kLoadExtendedAddress, 0x00,
                                    static_cast<std::uint8_t>(extended), 0x00};
      if (!link.Send(load, 5)) {
        s_.ShowNotice(msg::kConnectionError);
        return kResultFailed;
      }
      link.Receive(1);  // ignored, as for the reads
    }
    const std::uint8_t* data = nullptr;
    if (link.SendByte(board::kReadFlashBlock) && link.SendByte(static_cast<std::uint8_t>(m)))
      data = link.Receive(static_cast<std::size_t>(m));
    if (data == nullptr) {
      s_.ShowNotice(msg::kConnectionError);
      return kResultFailed;
    }
    if (std::any_of(data, data + m, [](std::uint8_t b) { return b != 0xFF; })) return kResultPollingError;
    if (cancelRequested()) return kResultCancelled;
    s_.clock().Sleep(s_.connection.delays.pageReadDelay);
    ReportProgress(k);
  }
  return kResultDone;
}

void OnBlankCheck(Session& s) {
  s.lastOperationStatus = -1;
  s.Report(1114);
  WaitCursor cursor(s);
  if (NoPortChosen(s)) return;
  BoardConnection board(s);
  if (!ConnectTarget(s, board, s.connection.baudCode)) return;
  TamkoBlankCheck op(s);
  const int result = s.host().RunOperation(op);
  if (result == kResultPollingError) {
    s.lastOperationStatus = 1;
    s.Report(1115);
  } else if (result == kResultDone) {
    s.lastOperationStatus = 0;
    s.Report(1119);
  } else if (op.cancelRequested()) {
    s.Report(1116);
  } else {
    s.ShowNotice(1117);
    s.Report(1118);
  }
  if (!board.Disconnect()) s.ShowNotice(msg::kIncorrectDisconnection);
}

// ---- calibration bytes ---------------------------------------------------------------------

bool OnReadCalibration(Session& s) {
  WaitCursor cursor(s);
  BoardConnection board(s);
  if (!board.Connect(s.project, s.connection, 0)) return false;
  s.Report(1141);
  s.clock().Sleep(40);
  const int count = s.device().calibrationCount;
  std::string box(s.Text(count == 1 ? 1070 : 1169));
  std::string status(s.Text(count == 1 ? 1181 : 1182));
  for (int i = 0; i < count; ++i) {
    const std::uint8_t frame[4] = {board::kReadInstruction, board::kReadCalibration, 0x00,
                                   static_cast<std::uint8_t>(i)};
    if (!s.link.Send(frame, 4)) {
      s.Report(1140);
      board.Disconnect();
      s.Report(1140);
      s.ShowNotice(msg::kConnectionError);
      return false;
    }
    const std::uint8_t* reply = s.link.Receive(1);
    if (reply == nullptr) {
      board.Disconnect();
      s.Report(1140);
      s.ShowNotice(msg::kConnectionError);
      return false;
    }
    box += FormatText("\n    %d MHz: 0x%02X", 1 << i, reply[0]);
    status += FormatText(" %02X", reply[0]);
  }
  s.Report(status);
  s.ShowNotice(box);
  board.Disconnect();
  return true;
}

}  // namespace vantor
