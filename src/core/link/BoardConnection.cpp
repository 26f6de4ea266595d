#include "core/link/BoardConnection.h"

#include "core/link/PortAccess.h"

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/link/BoardCommands.h"
#include "core/operations/CommandContext.h"

namespace vantor {

namespace {

bool IsRunningAnswer(int answer) {
  return answer == board::kFirmwareRunning || answer == board::kFirmwareRunningAlt;
}

// Why a port could not be opened, and for a permission problem the usual fix.
std::string OpenFailureDetail(const std::string& path, int error, Language language) {
  if (path.empty()) return "No serial port is set: choose one in the board settings (or --port PATH).";
  if (error == ENOENT || error == ENOTDIR) return path + " does not exist.";
  if (error == ENOTTY || error == ENXIO) return path + " is not a serial device.";
  std::string detail = path + ": " + std::strerror(error);
  if (error == EACCES || error == EPERM) {
    // Only advice that holds for this node: joining a group that may not use it helps nobody.
    const PortAccess access = CheckAccess(path);
    if (!access.ok && access.mode != 0) detail += " (" + AccessText(access, language) + ")";
  } else if (error == EBUSY) {
    detail += " (another program holds the port).";
  }
  return detail;
}

// A port that is not there or is no serial device: nothing else can be holding it.
bool NoSuchSerialPort(int error) { return error == ENOENT || error == ENOTDIR || error == ENOTTY || error == ENXIO; }

}  // namespace

BoardConnection::~BoardConnection() {
  // A port this connection opened and never released is closed; the board is not spoken to.
  if (state_ == State::kOpen) c_.link.Close();
}

ConfigurationBlock BoardConnection::Configuration(int baudCode) const {
  return MakeConfigurationBlock(baudCode, SpiPeriodCode(c_.project.spiPeriod, c_.device()), c_.project.polling);
}

void BoardConnection::ReportOpenFailure() {
  c_.Report(MessageId::kConnectionError);
  const int error = c_.link.lastOpenError();
  const std::string detail = OpenFailureDetail(c_.link.devicePath(), error, c_.language());
  if (NoSuchSerialPort(error) && !c_.link.devicePath().empty()) {
    c_.ShowNotice(detail);  // not "check for other applications": there is no port to share
    return;
  }
  c_.ShowNotice(std::string(c_.Text(MessageId::kCannotOpenComPort)) + "\n\n" + detail);
}

bool BoardConnection::ConnectionError() {
  Disconnect();
  c_.ShowNotice(MessageId::kConnectionError);
  c_.Report(MessageId::kConnectionError);
  return false;
}

bool BoardConnection::IdentifyBoard() {
  BoardProtocol& protocol = c_.protocol;
  int answer = protocol.Identify();
  if (answer == -2) return ConnectionError();
  if (answer >= 0 && answer != board::kFirmwareRunning && answer != board::kFirmwareRunningAlt &&
      answer != board::kNoFirmware) {
    // A stray byte: ask again and take the last byte of whatever the board sends.
    c_.clock().Sleep(150);
    answer = protocol.IdentifyTakingLast();
    if (answer == -2) return ConnectionError();
  }
  if (answer == -1) {
    // Nothing came back; the port stays open until the caller releases the board or the
    // connection goes.
    c_.ShowNotice(MessageId::kConnectionError);
    c_.Report(MessageId::kConnectionError);
    return false;
  }
  if (!IsRunningAnswer(answer)) {
    c_.ShowNotice(MessageId::kProgrammerHasNoFirmware);
    c_.Report(MessageId::kConnectionError);
    return false;
  }
  return true;
}

bool BoardConnection::Connect(int baudCode) {
  SerialLink& link = c_.link;
  BoardProtocol& protocol = c_.protocol;
  Clock& clock = c_.clock();
  const ProjectSettings& project = c_.project;
  const DeviceInfo& device = c_.device();
  c_.board.bootLoaderDetected = false;
  c_.board.firmwareVersionConflict = false;
  state_ = State::kClosed;

  if (!link.Open(c_.connection.DevicePath(), BaudRateForCode(0))) {
    ReportOpenFailure();
    return false;
  }
  state_ = State::kOpen;
  clock.Sleep(50);
  if (!IdentifyBoard()) return false;

  clock.Sleep(50);
  const auto version = protocol.Version();
  if (!version) return ConnectionError();
  if (!CheckFirmwareVersion((*version)[0], (*version)[1], (*version)[2])) {
    Disconnect();
    return false;
  }

  if (protocol.SetDeviceClass(static_cast<std::uint8_t>(device.boardDeviceCode)) != Reply::kAck)
    return ConnectionError();
  if (protocol.ResetAddress() != Reply::kAck) return ConnectionError();
  if (protocol.Configure(Configuration(baudCode), /*waitBeforeReplyMs=*/50) != Reply::kAck) return ConnectionError();
  clock.Sleep(50);

  if (baudCode != 0) {
    // The board switches its rate after the '\r' above. The port changes its rate in place and
    // stays ours: closing and reopening it would let another program take it in between. The
    // board gets the same pause either side of the switch.
    clock.Sleep(45);
    if (!link.ChangeRate(BaudRateForCode(baudCode))) {
      const std::string detail = OpenFailureDetail(link.devicePath(), link.lastOpenError(), c_.language());
      c_.ShowNotice(std::string(c_.Text(MessageId::kCannotOpenComPort)) + "\n\n" + detail);
      c_.Report(MessageId::kConnectionError);
      link.Close();
      state_ = State::kClosed;
      return false;
    }
    clock.Sleep(45);
  }

  if (device.algorithm == kAlgorithmAvr) {
    c_.Report(c_.Format(MessageId::kResetStrobe, project.resetStrobeLength));
    // Each step is acknowledged by '\r'; the target is held in reset, released, and held again.
    constexpr int kNoWait = -1;
    auto step = [&](std::uint8_t command, int waitAfter) {
      if (protocol.ResetLine(command) != Reply::kAck) return false;
      if (waitAfter != kNoWait) clock.Sleep(waitAfter);
      return true;
    };
    if (!step(board::kResetStrobe, kNoWait) || !step(board::kResetLow, project.resetStrobeLength) ||
        !step(board::kResetHigh, project.resetStrobeLength) || !step(board::kResetLow, kNoWait)) {
      c_.Report(MessageId::kConnectionError);
      Disconnect();
      c_.ShowNotice(MessageId::kConnectionError);
      return false;
    }
    clock.Sleep(10);
  } else {
    if (!protocol.At89SPrepare()) return ConnectionError();
  }
  // Programming Enable; the reply's value is not examined, only that one came.
  const auto enable = protocol.Execute(ProgrammingEnableInstruction());
  if (!enable.sent || !enable.reply) return ConnectionError();

  c_.Report(MessageId::kConnectionAccepted);
  return true;
}

bool BoardConnection::ConnectOrRelease(int baudCode) {
  if (Connect(baudCode)) return true;
  if (state_ == State::kOpen) Disconnect();
  return false;
}

bool BoardConnection::Disconnect() {
  if (state_ == State::kReleased) return released_;
  SerialLink& link = c_.link;
  Clock& clock = c_.clock();
  state_ = State::kReleased;
  released_ = false;
  if (!link.connected()) return false;
  clock.Sleep(150);
  if (c_.protocol.Release() == Reply::kAck) {
    clock.Sleep(150);
    // The board answers at the old rate, then falls back to 19200 for the next connection.
    released_ = c_.protocol.Configure(Configuration(0)) == Reply::kAck;
  }
  link.Close();
  return released_;
}

bool BoardConnection::CheckFirmwareVersion(std::uint8_t c1, std::uint8_t c2, std::uint8_t c3) {
  Board& b = c_.board;
  b.bootLoaderDetected = false;
  b.firmwareVersionConflict = false;
  if (c1 == 'e' && c2 == 'r' && c3 == 'r') {
    c_.ShowNotice(MessageId::kInternalSynchronisationError);
    c_.Report(MessageId::kConnectionError);
    return false;
  }
  if (c1 == 'l' && c2 == 'd' && (c3 == 'r' || c3 == '2')) {
    b.bootLoaderDetected = true;
    c_.ShowNotice(MessageId::kVersionConflictUseSettingsMenu);
    c_.Report(MessageId::kVersionConflictUpdateFirmware);
    return false;
  }
  if (c1 == board::kRequiredVersion[0] && c2 == board::kRequiredVersion[1] && c3 == board::kRequiredVersion[2])
    return true;
  c_.ShowNotice(c_.Format(MessageId::kFirmwareVersionConflict, c1, c2, c3, board::kRequiredVersion[0],
                          board::kRequiredVersion[1], board::kRequiredVersion[2]));
  c_.Report(MessageId::kVersionConflictUpdateFirmware);
  b.firmwareVersionConflict = true;
  return false;
}

bool BoardConnection::EndQuery() {
  const bool sent = c_.protocol.SendEsc();
  c_.link.Close();
  state_ = State::kReleased;
  released_ = sent;
  return sent;
}

bool BoardConnection::Probe(bool openOnly) {
  SerialLink& link = c_.link;
  Clock& clock = c_.clock();
  c_.board.bootLoaderDetected = false;
  c_.board.firmwareVersionConflict = false;
  state_ = State::kClosed;
  if (!link.Open(c_.connection.DevicePath(), BaudRateForCode(0))) {
    ReportOpenFailure();
    return false;
  }
  state_ = State::kOpen;
  clock.Sleep(50);
  if (openOnly) return true;
  clock.Sleep(50);
  if (!IdentifyBoard()) return false;
  clock.Sleep(50);
  const auto versionFailed = [&] {
    EndQuery();
    c_.Report(MessageId::kConnectionError);
    c_.ShowNotice(MessageId::kConnectionError);
    return false;
  };
  const auto version = c_.protocol.Version(/*waitBeforeReplyMs=*/50);
  if (!version) return versionFailed();
  if (!CheckFirmwareVersion((*version)[0], (*version)[1], (*version)[2])) {
    EndQuery();
    return false;
  }
  return true;
}

}  // namespace vantor
