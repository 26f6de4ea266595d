#include "core/operations/TargetConnection.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "core/link/BoardCommands.h"
#include "core/link/PortAccess.h"
#include "core/operations/CommandContext.h"

namespace vantor {

namespace {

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

Notice BoardNotice(const CommandContext& c, MessageId id, NoticeTopic topic = NoticeTopic::kNone) {
  return Notice{std::string(c.Text(id)), std::string(c.Text(MessageId::kNoticeCaption)), Severity::kInformation, id,
                topic, {}};
}

}  // namespace

TargetSetup TargetSetupFor(const CommandContext& c) {
  const DeviceInfo& device = c.device();
  TargetSetup setup;
  setup.deviceClass = static_cast<std::uint8_t>(device.boardDeviceCode);
  setup.spiCode = SpiPeriodCode(c.project.spiPeriod, device);
  setup.polling = c.project.polling;
  setup.avr = device.algorithm == kAlgorithmAvr;
  setup.resetStrobeMs = c.project.resetStrobeLength;
  return setup;
}

// The line hung up under the command: said once, in place of the words for a silent board.
static bool ReportHangUp(CommandContext& c) {
  if (!c.link.hungUp()) return false;
  c.ShowError(c.Format(MessageId::kLineHungUp, c.link.devicePath()));
  return true;
}

Reason ReportConnectFailure(CommandContext& c, const ConnectResult& result) {
  const std::string path = c.link.devicePath();
  if (result.failure != ConnectFailure::kNone && result.failure != ConnectFailure::kNoPort &&
      result.failure != ConnectFailure::kCannotOpen && ReportHangUp(c)) {
    c.Report(MessageId::kConnectionError);
    return Reason::kConnection;
  }
  const auto connectionError = [&](Reason reason) {
    c.Notify(BoardNotice(c, MessageId::kConnectionError), /*log=*/true);
    c.Report(MessageId::kConnectionError);
    return reason;
  };
  switch (result.failure) {
    case ConnectFailure::kNone:
      return Reason::kNone;
    case ConnectFailure::kNoPort:
    case ConnectFailure::kCannotOpen: {
      c.Report(MessageId::kConnectionError);
      const std::string detail = OpenFailureDetail(path, result.openError, c.language());
      Notice notice = BoardNotice(c, MessageId::kCannotOpenComPort, NoticeTopic::kPortUnavailable);
      notice.port = path;
      if (path.empty()) {
        notice.topic = NoticeTopic::kNoPort;
      } else if (NoSuchSerialPort(result.openError)) {
        // Not "check for other applications": there is no port to share.
        notice.text = detail;
        notice.id.reset();
        notice.topic = result.openError == ENOENT || result.openError == ENOTDIR ? NoticeTopic::kPortMissing
                                                                                 : NoticeTopic::kPortUnavailable;
        c.Notify(notice, /*log=*/true);
        return notice.topic == NoticeTopic::kPortMissing ? Reason::kPortMissing : Reason::kPortUnavailable;
      }
      notice.text += "\n\n" + detail;
      c.Notify(notice, /*log=*/true);
      return path.empty() ? Reason::kNoPort : Reason::kPortUnavailable;
    }
    case ConnectFailure::kRateChange: {
      Notice notice = BoardNotice(c, MessageId::kCannotOpenComPort, NoticeTopic::kPortUnavailable);
      notice.port = path;
      notice.text += "\n\n" + OpenFailureDetail(path, result.openError, c.language());
      c.Notify(notice, /*log=*/true);
      c.Report(MessageId::kConnectionError);
      return Reason::kPortUnavailable;
    }
    case ConnectFailure::kSilent: {
      // Nothing came back: say where we asked, how long we waited and what to look at.
      Notice notice = BoardNotice(c, MessageId::kConnectionError);
      notice.severity = Severity::kError;
      notice.port = path;
      const auto ms = c.link.timeout().count();
      const std::string seconds = ms % 1000 == 0 ? std::to_string(ms / 1000)
                                                 : std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100);
      notice.text += "\n\n" + c.Format(MessageId::kBoardDidNotAnswer, path, seconds, path);
      c.Notify(notice, /*log=*/true);
      c.Report(MessageId::kConnectionError);
      return Reason::kBoardSilent;
    }
    case ConnectFailure::kNotSent:
    case ConnectFailure::kNoVersion:
    case ConnectFailure::kSetupRefused:
    case ConnectFailure::kNotEnabled:
      return connectionError(Reason::kConnection);
    case ConnectFailure::kKeepsTalking: {
      Notice notice = BoardNotice(c, MessageId::kBoardKeepsTalking);
      notice.text = c.Format(MessageId::kBoardKeepsTalking, path);
      c.Notify(notice, /*log=*/true);
      c.Report(MessageId::kConnectionError);
      return Reason::kUncleanExchange;
    }
    case ConnectFailure::kResetStrobe:
      c.Report(MessageId::kConnectionError);
      c.Notify(BoardNotice(c, MessageId::kConnectionError), /*log=*/true);
      return Reason::kConnection;
    case ConnectFailure::kNoFirmware:
      c.Notify(BoardNotice(c, MessageId::kProgrammerHasNoFirmware, NoticeTopic::kFirmware), /*log=*/true);
      c.Report(MessageId::kConnectionError);
      return Reason::kNoFirmware;
    case ConnectFailure::kSyncError:
      c.Notify(BoardNotice(c, MessageId::kInternalSynchronisationError, NoticeTopic::kFirmware), /*log=*/true);
      c.Report(MessageId::kConnectionError);
      return Reason::kFirmwareMismatch;
    case ConnectFailure::kBootLoader:
      c.Notify(BoardNotice(c, MessageId::kVersionConflictUseSettingsMenu, NoticeTopic::kFirmware), /*log=*/true);
      c.Report(MessageId::kVersionConflictUpdateFirmware);
      return Reason::kNoFirmware;
    case ConnectFailure::kOtherFirmware: {
      const auto& v = result.version;
      Notice notice = BoardNotice(c, MessageId::kFirmwareVersionConflict, NoticeTopic::kFirmware);
      notice.text = c.Format(MessageId::kFirmwareVersionConflict, v[0], v[1], v[2], board::kRequiredVersion[0],
                             board::kRequiredVersion[1], board::kRequiredVersion[2]);
      c.Notify(notice, /*log=*/true);
      c.Report(MessageId::kVersionConflictUpdateFirmware);
      return Reason::kFirmwareMismatch;
    }
  }
  return Reason::kConnection;
}

TargetConnection::TargetConnection(CommandContext& c) : c_(c), link_(c.link, c.clock()) {}

bool TargetConnection::ConnectWithoutRelease(int baudCode) {
  failure_ = Reason::kNone;
  const TargetSetup setup = TargetSetupFor(c_);
  const ConnectResult result = link_.Connect(c_.connection.DevicePath(), baudCode, setup, [&] {
    c_.Report(c_.Format(MessageId::kResetStrobe, c_.project.resetStrobeLength), MessageId::kResetStrobe);
  });
  if (!result.ok()) {
    failure_ = ReportConnectFailure(c_, result);
    return false;
  }
  c_.Report(MessageId::kConnectionAccepted);
  unaskedAtConnect_ = c_.link.unaskedBytes();
  return true;
}

bool TargetConnection::Connect(int baudCode) {
  if (ConnectWithoutRelease(baudCode)) return true;
  link_.ReleaseIfOpen();
  return false;
}

bool TargetConnection::SayTrouble() {
  if (troubleSaid_) return true;
  const std::size_t unasked = c_.link.unaskedBytes() - unaskedAtConnect_;
  if (!ReportHangUp(c_)) {
    if (unasked == 0) return false;
    const std::string text = c_.Format(MessageId::kUnaskedBytes, unasked);
    c_.ShowError(text);
    c_.Report(text);
  }
  troubleSaid_ = true;
  return true;
}

bool TargetConnection::Disconnect() {
  const bool released = link_.Disconnect();
  SayTrouble();
  return released;
}

void TargetConnection::DisconnectOrWarn() {
  const bool released = link_.Disconnect();
  if (!SayTrouble() && !released) c_.ShowNotice(MessageId::kIncorrectDisconnection);
}

bool TargetConnection::DisconnectClean() {
  const bool released = link_.Disconnect();
  if (SayTrouble()) return false;
  if (!released) {
    c_.ShowNotice(MessageId::kIncorrectDisconnection);
    c_.ShowError(c_.Text(MessageId::kReleaseNotAcknowledged));
    c_.Report(MessageId::kReleaseNotAcknowledged);
    return false;
  }
  return true;
}

}  // namespace vantor
