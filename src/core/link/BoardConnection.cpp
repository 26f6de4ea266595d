#include "core/link/BoardConnection.h"

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/link/BoardCommands.h"
#include "core/session/Session.h"

namespace vantor {

namespace {

bool IsRunningAnswer(int answer) {
  return answer == board::kFirmwareRunning || answer == board::kFirmwareRunningAlt;
}

// Why a port could not be opened, and for a permission problem the usual fix.
std::string OpenFailureDetail(const std::string& path, int error) {
  if (path.empty()) return "No serial port is set: choose one in the board settings (or --port PATH).";
  std::string detail = path + ": " + std::strerror(error);
  if (error == EACCES || error == EPERM) {
    std::string groupName = "dialout";
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      if (const struct group* g = ::getgrgid(st.st_gid); g != nullptr) groupName = g->gr_name;
    }
    detail += ".\nAdd your user to the group '" + groupName + "' that owns the device (sudo usermod -aG " +
              groupName + " $USER), then log in again.";
  } else if (error == EBUSY) {
    detail += " (another program holds the port).";
  }
  return detail;
}

}  // namespace

void BoardConnection::ConfigurationBlock(const ProjectSettings& project, int baudCode, std::uint8_t out[4]) {
  out[0] = board::kConfigure;
  out[1] = static_cast<std::uint8_t>(baudCode);
  out[2] = SpiPeriodCode(project.spiPeriod, project.device());
  out[3] = project.polling ? 1 : 0;
}

void BoardConnection::ReportOpenFailure() {
  s_.Report(msg::kConnectionError);
  const std::string detail = OpenFailureDetail(s_.link.devicePath(), s_.link.lastOpenError());
  s_.ShowNotice(std::string(s_.Text(1173)) + "\n\n" + detail);
}

bool BoardConnection::ConnectionError() {
  Disconnect();
  s_.ShowNotice(msg::kConnectionError);
  s_.Report(msg::kConnectionError);
  return false;
}

bool BoardConnection::IdentifyBoard() {
  SerialLink& link = s_.link;
  if (!link.SendByte(board::kIdentify)) return ConnectionError();
  const std::uint8_t* reply = link.Receive(1);
  int answer = reply != nullptr ? reply[0] : -1;
  if (reply != nullptr && answer != board::kFirmwareRunning && answer != board::kFirmwareRunningAlt &&
      answer != board::kNoFirmware) {
    // A stray byte: ask again and take the last byte of whatever the board sends.
    s_.clock().Sleep(150);
    if (!link.SendByte(board::kIdentify)) return ConnectionError();
    answer = -1;
    while (const std::uint8_t* more = link.Receive(1)) answer = more[0];
  }
  if (answer == -1) {
    // Nothing came back; the port stays open until the next open or the caller's Disconnect.
    s_.ShowNotice(msg::kConnectionError);
    s_.Report(msg::kConnectionError);
    return false;
  }
  if (!IsRunningAnswer(answer)) {
    s_.ShowNotice(1197);
    s_.Report(msg::kConnectionError);
    return false;
  }
  return true;
}

bool BoardConnection::Connect(const ProjectSettings& project, const ConnectionParameters& port, int baudCode) {
  SerialLink& link = s_.link;
  Clock& clock = s_.clock();
  s_.bootLoaderDetected = false;
  s_.firmwareVersionConflict = false;
  s_.TakeSelectedDevice();
  const DeviceInfo& device = project.device();

  if (!link.Open(port.DevicePath(), BaudRateForCode(0))) {
    ReportOpenFailure();
    return false;
  }
  clock.Sleep(50);
  if (!IdentifyBoard()) return false;

  clock.Sleep(50);
  if (!link.SendByte(board::kVersion)) return ConnectionError();
  const std::uint8_t* version = link.Receive(3);
  if (version == nullptr) return ConnectionError();
  if (!CheckFirmwareVersion(version[0], version[1], version[2])) {
    Disconnect();
    return false;
  }

  if (!link.SendByte(board::kDeviceClass) || !link.SendByte(static_cast<std::uint8_t>(device.boardDeviceCode)))
    return ConnectionError();
  const std::uint8_t* ack = link.Receive(1);
  if (ack == nullptr || ack[0] != board::kAck) return ConnectionError();

  if (!link.SendByte(board::kAddressReset) || !link.SendByte(0x00) || !link.SendByte(0x00)) return ConnectionError();
  ack = link.Receive(1);
  if (ack == nullptr || ack[0] != board::kAck) return ConnectionError();

  std::uint8_t config[4];
  ConfigurationBlock(project, baudCode, config);
  if (!link.Send(config, 4)) return ConnectionError();
  clock.Sleep(50);
  ack = link.Receive(1);
  if (ack == nullptr || ack[0] != board::kAck) return ConnectionError();
  clock.Sleep(50);

  if (baudCode != 0) {
    // The board switches its rate after the '\r' above.
    const std::string path = link.devicePath();
    link.Close();
    clock.Sleep(45);
    if (!link.Open(path, BaudRateForCode(baudCode))) {
      const std::string detail = OpenFailureDetail(path, link.lastOpenError());
      s_.ShowNotice(std::string(s_.Text(1173)) + "\n\n" + detail);
      s_.Report(msg::kConnectionError);
      return false;
    }
    clock.Sleep(45);
  }

  if (device.algorithm == kAlgorithmAvr) {
    s_.Report(s_.Format(1039, project.resetStrobeLength));
    // Each step is acknowledged by '\r'; the target is held in reset, released, and held again.
    constexpr int kNoWait = -1;
    auto step = [&](std::uint8_t command, int waitAfter) {
      if (!link.SendByte(command) || link.ReceiveByte() != board::kAck) return false;
      if (waitAfter != kNoWait) clock.Sleep(waitAfter);
      return true;
    };
    if (!step(board::kResetStrobe, kNoWait) || !step(board::kResetLow, project.resetStrobeLength) ||
        !step(board::kResetHigh, project.resetStrobeLength) || !step(board::kResetLow, kNoWait)) {
      s_.Report(msg::kConnectionError);
      Disconnect();
      s_.ShowNotice(msg::kConnectionError);
      return false;
    }
    clock.Sleep(10);
  } else {
    if (!link.SendByte(board::kAt89SPrepare)) return ConnectionError();
    if (link.Receive(1) == nullptr) return ConnectionError();
  }
  const std::uint8_t enable[5] = {board::kInstruction, board::kProgrammingEnable[0], board::kProgrammingEnable[1],
                                  board::kProgrammingEnable[2], board::kProgrammingEnable[3]};
  if (!link.Send(enable, 5)) return ConnectionError();
  if (link.Receive(1) == nullptr) return ConnectionError();  // its value is not examined

  s_.Report(1040);
  return true;
}

bool BoardConnection::Disconnect() {
  SerialLink& link = s_.link;
  Clock& clock = s_.clock();
  const auto fail = [&] {
    link.Close();
    return false;
  };
  clock.Sleep(150);
  if (!link.SendByte(board::kRelease)) return fail();
  const std::uint8_t* reply = link.Receive(1);
  if (reply == nullptr || reply[0] != board::kAck) return fail();
  clock.Sleep(150);
  std::uint8_t config[4];
  ConfigurationBlock(s_.project, 0, config);
  if (!link.Send(config, 4)) return fail();
  reply = link.Receive(1);
  const bool ok = reply != nullptr && reply[0] == board::kAck;
  // The board answers at the old rate, then falls back to 19200 for the next connection.
  link.Close();
  return ok;
}

bool BoardConnection::CheckFirmwareVersion(std::uint8_t c1, std::uint8_t c2, std::uint8_t c3) {
  s_.bootLoaderDetected = false;
  s_.firmwareVersionConflict = false;
  if (c1 == 'e' && c2 == 'r' && c3 == 'r') {
    s_.ShowNotice(1168);
    s_.Report(msg::kConnectionError);
    return false;
  }
  if (c1 == 'l' && c2 == 'd' && (c3 == 'r' || c3 == '2')) {
    s_.bootLoaderDetected = true;
    s_.ShowNotice(1179);
    s_.Report(1174);
    return false;
  }
  if (c1 == board::kRequiredVersion[0] && c2 == board::kRequiredVersion[1] && c3 == board::kRequiredVersion[2])
    return true;
  s_.ShowNotice(s_.Format(1038, c1, c2, c3, board::kRequiredVersion[0], board::kRequiredVersion[1],
                          board::kRequiredVersion[2]));
  s_.Report(1174);
  s_.firmwareVersionConflict = true;
  return false;
}

bool BoardConnection::EndQuery() {
  const bool sent = s_.link.SendByte(board::kEsc);
  s_.link.Close();
  return sent;
}

bool BoardConnection::Probe(bool openOnly, const ConnectionParameters& port) {
  SerialLink& link = s_.link;
  Clock& clock = s_.clock();
  s_.bootLoaderDetected = false;
  s_.firmwareVersionConflict = false;
  if (!link.Open(port.DevicePath(), BaudRateForCode(0))) {
    ReportOpenFailure();
    return false;
  }
  clock.Sleep(50);
  if (openOnly) return true;
  clock.Sleep(50);
  if (!IdentifyBoard()) return false;
  clock.Sleep(50);
  const auto versionFailed = [&] {
    EndQuery();
    s_.Report(msg::kConnectionError);
    s_.ShowNotice(msg::kConnectionError);
    return false;
  };
  if (!link.SendByte(board::kVersion)) return versionFailed();
  clock.Sleep(50);
  const std::uint8_t* version = link.Receive(3);
  if (version == nullptr) return versionFailed();
  if (!CheckFirmwareVersion(version[0], version[1], version[2])) {
    EndQuery();
    return false;
  }
  return true;
}

}  // namespace vantor
