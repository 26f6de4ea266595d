/*
 * Reads the board's identification text, serial number and supply voltage over one connection and
 * shows them, and replaces the firmware by streaming an image to the boot loader.
 * ReadProgrammerInfo is the shared query: it probes the board, sends the identification command,
 * reads a length byte and then that many text bytes, reads the serial and optionally the voltage,
 * and ends the query. OnProgrammerInfo formats its result into a notice. OnUpdateFirmware reads
 * the current version, asks the host to confirm, runs TamkoSelfProgram as a host operation, and
 * then queries again to check that the new firmware answers.
 */
#include "core/link/ProgrammerInfo.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "core/link/BoardCommands.h"
#include "core/link/BoardConnection.h"
#include "core/operations/CommandSupport.h"
#include "core/operations/CommandContext.h"

namespace vantor {

extern const std::uint8_t kFirmwareImageData[12288];

namespace {

// Matches in any letter case, so "BootLoader v2" counts.
bool ContainsBootloader(const std::string& text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("bootloader") != std::string::npos;
}

// A catalogue format without its serial-number line, for a board that sent no serial number.
std::string WithoutSerialLine(std::string_view format) {
  std::string out;
  std::size_t start = 0;
  bool first = true;
  // Runs while start equals the size too, so a trailing newline survives: "A\nSN %02X\nB\n"
  // becomes "A\nB\n", since the empty last line is kept after a newline.
  while (start <= format.size()) {
    std::size_t end = format.find('\n', start);
    if (end == std::string_view::npos) end = format.size();
    const std::string_view line = format.substr(start, end - start);
    if (line.find("%02X") == std::string_view::npos) {
      if (!first) out += '\n';
      out += line;
      first = false;
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

// The tail "16" gives 16 and "7a" gives 7, but "a7" gives 0 because reading stops at the first
// non-digit.
int HardwareRevision(const std::string& idText) {
  if (idText.size() < 2) return 0;
  const std::string tail = idText.substr(idText.size() - 2);
  int value = 0;
  for (char c : tail) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool ReadProgrammerInfo(CommandContext& c, ProgrammerInfo& info, bool wantVoltage, bool updateMode) {
  // Reset first so a reused info, as in OnUpdateFirmware, keeps no serial or voltage from an
  // earlier query.
  info = ProgrammerInfo{};
  info.text = std::string(c.Text(MessageId::kUnknownFirmwareVersion));
  c.Report(MessageId::kReadingFirmwareVersion);
  if (NoPortChosen(c)) return false;
  WaitCursor cursor(c);
  BoardConnection board(c);
  if (!board.Probe(updateMode)) return false;
  BoardProtocol& protocol = c.protocol;
  if (!c.link.SendByte(board::kIdentification)) {
    c.Report(MessageId::kConnectionError);
    c.ShowNotice(MessageId::kConnectionError);
    return false;
  }
  c.clock().Sleep(50);
  const std::uint8_t* lengthByte = c.link.Receive(1);
  // A length of zero is treated like no reply, since there would be no text to read.
  if (lengthByte == nullptr || lengthByte[0] == 0) {
    c.Report(MessageId::kErrorReadingVersion);
    c.ShowNotice(MessageId::kErrorReadingVersion);
    return false;
  }
  const std::size_t length = lengthByte[0];
  // Set before the text is read, so a failed read leaves the placeholder rather than an earlier
  // board's text.
  c.board.programmerIdText = std::string(c.Text(MessageId::kUnknownVersion));
  c.clock().Sleep(50);
  const std::uint8_t* text = protocol.ReceiveIdentificationText(length);
  if (text == nullptr) {
    c.Report(MessageId::kErrorReadingVersion);
    c.ShowNotice(MessageId::kErrorReadingVersion);
    board.EndQuery();
    return false;
  }
  const std::string idText(reinterpret_cast<const char*>(text), length);
  // Outside update mode a board still in its boot loader is refused; update mode accepts it.
  if (!updateMode && ContainsBootloader(idText)) {
    c.ShowNotice(MessageId::kProgrammerHasNoFirmware);
    board.EndQuery();
    return false;
  }
  c.board.programmerIdText = idText;

  std::string serialText;
  bool serialSent = false;
  const std::uint8_t* serial = protocol.SerialNumber(serialSent);
  // A board that sent no serial only gets a notice and the query goes on; one that began sending
  // it but failed ends the query.
  if (!serialSent) {
    c.ShowNotice(MessageId::kErrorReadingSerialNumber);
  } else {
    if (serial == nullptr) {
      c.ShowNotice(MessageId::kErrorReadingSerialNumber);
      board.EndQuery();
      return false;
    }
    info.serial = std::array<std::uint8_t, 5>{serial[0], serial[1], serial[2], serial[3], serial[4]};
    serialText = c.Format(MessageId::kSerialNumberSuffix, serial[0], serial[1], serial[2], serial[3], serial[4]);
  }
  if (wantVoltage) {
    const std::uint8_t* volts = protocol.Voltage();
    if (volts == nullptr) {
      c.ShowNotice(MessageId::kErrorReadingSerialNumber);
    } else {
      // For example, bytes 2 and 16 give 2*255+16 = 526 and 1228.8/526 ≈ 2.34. A zero divisor
      // leaves voltage empty.
      const int divisor = volts[0] * 255 + volts[1];  // the board's factor is 255, not 256
      if (divisor != 0) info.voltage = 1228.8 / divisor;
    }
  }
  // A failed end only raises a notice; the query still counts as done.
  if (!board.EndQuery()) c.ShowNotice(MessageId::kIncorrectDisconnection);
  c.Report(idText + serialText);
  info.text = idText;
  return true;
}

bool OnProgrammerInfo(CommandContext& s) {
  ProgrammerInfo info;
  if (!ReadProgrammerInfo(s, info, true, false)) return false;
  // The voltage line is used only from hardware revision 16 on, and only when a voltage was
  // measured.
  const bool showVoltage = info.text.size() >= 2 && HardwareRevision(info.text) >= 16 && info.voltage.has_value();
  std::string box;
  if (info.serial) {
    const auto& n = *info.serial;
    box = showVoltage
              ? s.Format(MessageId::kProgrammerInfoWithVoltage, info.text, n[0], n[1], n[2], n[3], n[4], *info.voltage)
              : s.Format(MessageId::kProgrammerInfo, info.text, n[0], n[1], n[2], n[3], n[4]);
  } else {
    // The format loses its serial-number line here, so it is checked as it is filled.
    const std::string format =
        WithoutSerialLine(s.Text(showVoltage ? MessageId::kProgrammerInfoWithVoltage : MessageId::kProgrammerInfo));
    // The serial-number line is gone, so only the text and, when shown, the voltage are filled in.
    box = showVoltage ? FormatRuntime(format, info.text, *info.voltage) : FormatRuntime(format, info.text);
  }
  s.ShowPlainNotice(box);
  return true;
}

std::span<const std::uint8_t> BuiltInFirmwareImage() { return {kFirmwareImageData, kFirmwareImageSize}; }

TamkoSelfProgram::TamkoSelfProgram(CommandContext& context, std::span<const std::uint8_t> image)
    : Operation(context.language()), c_(context), image_(image) {}

int TamkoSelfProgram::Run() {
  BoardProtocol& protocol = c_.protocol;
  Clock& clock = c_.clock();
  // 12288 bytes in 4-byte groups make 3072 groups, which is also the progress range.
  constexpr int kGroups = static_cast<int>(kFirmwareImageSize / 4);
  BeginProgress(std::string(c_.Text(MessageId::kUpdateCaption)),
                std::string(c_.Text(MessageId::kUpdatingFirmwareVersion)), kGroups);
  HideCancel();  // a half-written firmware cannot be left behind on request
  const auto connectionError = [&] {
    c_.ShowNotice(MessageId::kConnectionError);
    return kResultFailed;
  };
  // A negative result is a link failure. Any other answer than firmware-running means the board is
  // not ready for an update.
  const int ready = protocol.StartBootLoader(100, 100);
  if (ready < 0) return connectionError();
  if (ready != board::kFirmwareRunning) {
    c_.ShowNotice(MessageId::kProgrammerNotReadyForUpdate);
    return kResultFailed;
  }
  // The loop is also bounded by the image size, so a shorter image stops at its last whole group.
  for (int g = 0; g < kGroups && static_cast<std::size_t>(4 * g + 3) < image_.size(); ++g) {
    const auto group = image_.subspan(static_cast<std::size_t>(4 * g)).first<4>();
    // Every 32nd group (g = 31, 63, ...) is sent with a wait of 15; the others are sent with no
    // wait.
    if (!protocol.SendFirmwareGroup(group, g % 32 == 31 ? 15 : BoardProtocol::kNoWait)) return connectionError();
    ReportProgress(g);
  }
  // After streaming, the pauses and the dropping of late bytes come before a fresh connection asks
  // the board to identify itself.
  clock.Sleep(200);
  protocol.DrainLateBytes();
  clock.Sleep(150);
  BoardConnection board(c_);
  if (!c_.link.SendByte(board::kIdentify)) {
    board.Disconnect();
    c_.ShowNotice(MessageId::kConnectionError);
    c_.Report(MessageId::kConnectionError);
    return kResultFailed;
  }
  clock.Sleep(50);
  const std::uint8_t* reply = c_.link.Receive(1);
  const int answer = reply != nullptr ? reply[0] : -1;  // copied: the disconnection reuses the buffer
  // Either running-firmware answer is success. A no-firmware answer means the update failed;
  // anything else, including no reply, is a connection error.
  if (answer == board::kFirmwareRunning || answer == board::kFirmwareRunningAlt) return kResultDone;
  board.Disconnect();
  const MessageId id = answer == board::kNoFirmware ? MessageId::kFirmwareUpdateFailed : MessageId::kConnectionError;
  c_.ShowNotice(id);
  c_.Report(id);
  return kResultFailed;
}

bool OnUpdateFirmware(CommandContext& s, std::span<const std::uint8_t> image, const std::string& version) {
  if (image.size() != kFirmwareImageSize) return false;
  ProgrammerInfo info;
  std::string current;
  // The current version label is the board's text when it answers, "not programmed" when a boot
  // loader was detected, and the placeholder text after a version conflict; otherwise it stays
  // empty.
  if (ReadProgrammerInfo(s, info, false, true)) {
    current = info.text;
  } else if (s.board.bootLoaderDetected) {
    current = std::string(s.Text(MessageId::kNotProgrammed));
  } else if (s.board.firmwareVersionConflict) {
    current = info.text;
  }
  s.ShowNotice(MessageId::kReattachProgrammerPower);
  if (!s.host().ConfirmFirmwareUpdate(current, version)) return false;
  BoardConnection board(s);
  // The probe runs in update mode so a board in its boot loader is accepted.
  if (!board.Probe(true)) {
    board.EndQuery();
    return false;
  }
  TamkoSelfProgram op(s, image);
  const int result = s.host().RunOperation(op);
  board.EndQuery();
  if (result != kResultDone) {
    s.Report(MessageId::kErrorUpdatingFirmware);
    return false;
  }
  s.Report(MessageId::kFirmwareUpdated);
  // The update counts only when the board answers a fresh query afterwards.
  if (!ReadProgrammerInfo(s, info, false, true)) {
    s.Report(MessageId::kErrorUpdatingFirmware);
    return false;
  }
  return true;
}

}  // namespace vantor
