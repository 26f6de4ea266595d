#include "core/link/BoardConnection.h"

#include <cerrno>

#include "core/link/BoardCommands.h"

namespace vantor {

namespace {

bool IsRunningAnswer(int answer) {
  return answer == board::kFirmwareRunning || answer == board::kFirmwareRunningAlt;
}

}  // namespace

ConnectFailure CheckFirmwareVersion(const std::array<std::uint8_t, 3>& v) {
  if (v[0] == 'e' && v[1] == 'r' && v[2] == 'r') return ConnectFailure::kSyncError;
  if (v[0] == 'l' && v[1] == 'd' && (v[2] == 'r' || v[2] == '2')) return ConnectFailure::kBootLoader;
  if (v[0] == board::kRequiredVersion[0] && v[1] == board::kRequiredVersion[1] && v[2] == board::kRequiredVersion[2])
    return ConnectFailure::kNone;
  return ConnectFailure::kOtherFirmware;
}

BoardConnection::~BoardConnection() {
  // A port this connection opened and never released is closed; the board is not spoken to.
  if (state_ == State::kOpen) link_.Close();
}

ConnectResult BoardConnection::Failed(ConnectFailure failure) {
  Disconnect();
  return {failure};
}

ConnectResult BoardConnection::Open(const std::string& path) {
  state_ = State::kClosed;
  if (!link_.Open(path, BaudRateForCode(0))) {
    return {path.empty() ? ConnectFailure::kNoPort : ConnectFailure::kCannotOpen, link_.lastOpenError()};
  }
  state_ = State::kOpen;
  clock_.Sleep(50);
  return {};
}

ConnectResult BoardConnection::Identify(int versionWaitMs) {
  int answer = protocol_.Identify();
  if (answer == -2) return Failed(ConnectFailure::kNotSent);
  if (answer >= 0 && !IsRunningAnswer(answer) && answer != board::kNoFirmware) {
    // A stray byte: ask again and take the last byte of whatever the board sends.
    clock_.Sleep(150);
    int bytesSeen = 0;
    answer = protocol_.IdentifyTakingLast(&bytesSeen);
    if (answer == -2) return Failed(ConnectFailure::kNotSent);
    if (answer == BoardProtocol::kKeepsTalking) return Failed(ConnectFailure::kKeepsTalking);
    // Several bytes for one question, none of them an answer: a board talking over the exchange.
    if (bytesSeen > 1 && !IsRunningAnswer(answer) && answer != board::kNoFirmware) {
      return Failed(ConnectFailure::kKeepsTalking);
    }
  }
  // Nothing came back, or no firmware runs: the port stays open until the caller releases the
  // board or the connection goes.
  if (answer == -1) return {ConnectFailure::kSilent};
  if (!IsRunningAnswer(answer)) return {ConnectFailure::kNoFirmware};

  const std::size_t unaskedBefore = link_.unaskedBytes();
  clock_.Sleep(50);
  const auto version = protocol_.Version(versionWaitMs);
  // Bytes that came unasked around the version request (before it, or still coming after its
  // three): the version is as likely to be more of them as the board's.
  if (version) link_.DropUnasked();
  if (link_.unaskedBytes() != unaskedBefore) return {ConnectFailure::kKeepsTalking};
  if (!version) return {ConnectFailure::kNoVersion};
  ConnectResult result{CheckFirmwareVersion(*version)};
  result.version = *version;
  return result;
}

ConnectResult BoardConnection::Connect(const std::string& path, int baudCode, const TargetSetup& target,
                                       const std::function<void()>& beforeResetStrobe) {
  target_ = target;
  if (ConnectResult opened = Open(path); !opened.ok()) return opened;
  if (ConnectResult identified = Identify(BoardProtocol::kNoWait); !identified.ok()) {
    if (identified.failure == ConnectFailure::kSilent || identified.failure == ConnectFailure::kNoFirmware ||
        state_ == State::kReleased) {
      return identified;
    }
    Disconnect();
    return identified;
  }

  // From here on every byte from the board answers a request: a failure after bytes came unasked
  // is the board talking over the exchange, and is said as such.
  const std::size_t unaskedAfterIdentify = link_.unaskedBytes();
  const auto Fail = [&](ConnectFailure failure) {
    link_.MoreWithin(std::chrono::milliseconds(50));  // a wrong reply with more behind it
    return Failed(link_.unaskedBytes() != unaskedAfterIdentify ? ConnectFailure::kKeepsTalking : failure);
  };
  if (protocol_.SetDeviceClass(target.deviceClass) != Reply::kAck) return Fail(ConnectFailure::kSetupRefused);
  if (protocol_.ResetAddress() != Reply::kAck) return Fail(ConnectFailure::kSetupRefused);
  if (protocol_.Configure(Configuration(baudCode, target), /*waitBeforeReplyMs=*/50) != Reply::kAck)
    return Fail(ConnectFailure::kSetupRefused);
  clock_.Sleep(50);

  if (baudCode != 0) {
    // The board switches its rate after the '\r' above. The port changes its rate in place and
    // stays ours: closing and reopening it would let another program take it in between. The
    // board gets the same pause either side of the switch.
    clock_.Sleep(45);
    if (!link_.ChangeRate(BaudRateForCode(baudCode))) {
      ConnectResult result{ConnectFailure::kRateChange, link_.lastOpenError()};
      link_.Close();
      state_ = State::kClosed;
      return result;
    }
    clock_.Sleep(45);
  }

  if (target.avr) {
    if (beforeResetStrobe) beforeResetStrobe();
    // Each step is acknowledged by '\r'; the target is held in reset, released, and held again.
    auto step = [&](std::uint8_t command, int waitAfter) {
      if (protocol_.ResetLine(command) != Reply::kAck) return false;
      if (waitAfter != BoardProtocol::kNoWait) clock_.Sleep(waitAfter);
      return true;
    };
    if (!step(board::kResetStrobe, BoardProtocol::kNoWait) || !step(board::kResetLow, target.resetStrobeMs) ||
        !step(board::kResetHigh, target.resetStrobeMs) || !step(board::kResetLow, BoardProtocol::kNoWait)) {
      return Fail(ConnectFailure::kResetStrobe);
    }
    clock_.Sleep(10);
  } else {
    if (!protocol_.At89SPrepare()) return Fail(ConnectFailure::kNotEnabled);
  }
  // Programming Enable; the reply's value is not examined, only that one came.
  const auto enable = protocol_.Execute(ProgrammingEnableInstruction());
  if (!enable.sent || !enable.reply) return Fail(ConnectFailure::kNotEnabled);
  if (link_.unaskedBytes() != unaskedAfterIdentify) return Failed(ConnectFailure::kKeepsTalking);
  return {};
}

void BoardConnection::ReleaseIfOpen() {
  if (state_ == State::kOpen) Disconnect();
}

bool BoardConnection::Disconnect() {
  if (state_ == State::kReleased) return released_;
  state_ = State::kReleased;
  released_ = false;
  if (!link_.connected()) return false;
  clock_.Sleep(150);
  if (protocol_.Release() == Reply::kAck) {
    clock_.Sleep(150);
    // The board answers at the old rate, then falls back to 19200 for the next connection.
    released_ = protocol_.Configure(Configuration(0, target_)) == Reply::kAck;
  }
  link_.Close();
  return released_;
}

bool BoardConnection::EndQuery() {
  const bool sent = protocol_.SendEsc();
  link_.Close();
  state_ = State::kReleased;
  released_ = sent;
  return sent;
}

ConnectResult BoardConnection::Probe(const std::string& path, bool openOnly) {
  if (ConnectResult opened = Open(path); !opened.ok()) return opened;
  if (openOnly) return {};
  clock_.Sleep(50);
  ConnectResult identified = Identify(/*versionWaitMs=*/50);
  switch (identified.failure) {
    case ConnectFailure::kNoVersion:
    case ConnectFailure::kSyncError:
    case ConnectFailure::kBootLoader:
    case ConnectFailure::kOtherFirmware:
      EndQuery();
      break;
    default:
      break;
  }
  return identified;
}

}  // namespace vantor
