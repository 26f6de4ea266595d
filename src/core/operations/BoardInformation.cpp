#include "core/operations/BoardInformation.h"

#include <string>
#include <string_view>

#include "core/link/BoardCommands.h"
#include "core/link/BoardIdentity.h"
#include "core/operations/CommandSupport.h"

namespace vantor {

extern const std::uint8_t kFirmwareImageData[12288];

namespace {

// A catalogue format without its serial-number line, for a board that sent no serial number.
std::string WithoutSerialLine(std::string_view format) {
  std::string out;
  std::size_t start = 0;
  bool first = true;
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

Outcome ReadBoardInformation(CommandContext& c, bool wantVoltage, bool updateMode) {
  c.Report(MessageId::kReadingFirmwareVersion);
  if (NoPortChosen(c)) return OutcomeFor(c, Outcome::Refused(Reason::kNoPort));
  BoardConnection board(c.link, c.clock());
  board.UseTarget(TargetSetupFor(c));
  if (const ConnectResult probed = board.Probe(c.connection.DevicePath(), updateMode); !probed.ok()) {
    return OutcomeFor(c, Outcome::Failed(ReportConnectFailure(c, probed), Step::kConnect));
  }
  const std::size_t unaskedBefore = c.link.unaskedBytes();
  const IdentityRead read = ReadBoardIdentity(board, c.clock(), wantVoltage, /*acceptBootLoader=*/updateMode);
  const auto failed = [&](MessageId id, Reason reason, bool report) {
    if (report) c.Report(id);
    // An answer that did not read right, with bytes nobody asked for around it: the board talks
    // over the exchange.
    if (c.link.unaskedBytes() != unaskedBefore) {
      c.ShowNotice(c.Format(MessageId::kBoardKeepsTalking, c.link.devicePath()));
      return OutcomeFor(c, Outcome::Failed(Reason::kUncleanExchange));
    }
    c.ShowNotice(id);
    return OutcomeFor(c, Outcome::Failed(reason));
  };
  switch (read.failure) {
    case IdentityFailure::kNone:
      break;
    case IdentityFailure::kNotSent:
      return failed(MessageId::kConnectionError, Reason::kConnection, true);
    case IdentityFailure::kNoText:
    case IdentityFailure::kTextBroken:
      return failed(MessageId::kErrorReadingVersion, Reason::kConnection, true);
    case IdentityFailure::kBootLoader:
      return failed(MessageId::kProgrammerHasNoFirmware, Reason::kNoFirmware, false);
    case IdentityFailure::kSerialBroken:
      return failed(MessageId::kErrorReadingSerialNumber, Reason::kConnection, false);
  }
  if (read.serialNotSent) c.ShowNotice(MessageId::kErrorReadingSerialNumber);
  if (read.voltageMissing) c.ShowNotice(MessageId::kErrorReadingSerialNumber);
  if (!read.ended) c.ShowNotice(MessageId::kIncorrectDisconnection);
  std::string serialText;
  if (const auto& n = read.identity.serial) {
    serialText = c.Format(MessageId::kSerialNumberSuffix, (*n)[0], (*n)[1], (*n)[2], (*n)[3], (*n)[4]);
  }
  c.Report(read.identity.text + serialText);
  Outcome outcome = OutcomeFor(c, Outcome::Done());
  outcome.board = read.identity;
  return outcome;
}

Outcome OnProgrammerInfo(CommandContext& s) {
  Outcome outcome = ReadBoardInformation(s, true, false);
  if (!outcome.ok()) return outcome;
  const BoardIdentity& info = *outcome.board;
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
    box = showVoltage ? FormatRuntime(format, info.text, *info.voltage) : FormatRuntime(format, info.text);
  }
  s.ShowPlainNotice(box);
  return outcome;
}

std::span<const std::uint8_t> BuiltInFirmwareImage() { return {kFirmwareImageData, kFirmwareImageSize}; }

TamkoSelfProgram::TamkoSelfProgram(CommandContext& context, std::span<const std::uint8_t> image)
    : Operation(context.language()), c_(context), image_(image) {}

int TamkoSelfProgram::Run() {
  BoardProtocol& protocol = c_.protocol;
  Clock& clock = c_.clock();
  constexpr int kGroups = static_cast<int>(kFirmwareImageSize / 4);
  BeginProgress(std::string(c_.Text(MessageId::kUpdateCaption)),
                std::string(c_.Text(MessageId::kUpdatingFirmwareVersion)), kGroups);
  HideCancel();  // a half-written firmware cannot be left behind on request
  const auto connectionError = [&] {
    c_.ShowNotice(MessageId::kConnectionError);
    return kResultFailed;
  };
  const int ready = protocol.StartBootLoader(100, 100);
  if (ready < 0) return connectionError();
  if (ready != board::kFirmwareRunning) {
    c_.ShowNotice(MessageId::kProgrammerNotReadyForUpdate);
    return kResultFailed;
  }
  for (int g = 0; g < kGroups && static_cast<std::size_t>(4 * g + 3) < image_.size(); ++g) {
    const auto group = image_.subspan(static_cast<std::size_t>(4 * g)).first<4>();
    if (!protocol.SendFirmwareGroup(group, g % 32 == 31 ? 15 : BoardProtocol::kNoWait)) return connectionError();
    ReportProgress(g);
  }
  clock.Sleep(200);
  if (!protocol.DrainLateBytes()) {
    // The image has gone, but the board does not stop talking: it cannot be asked whether it runs.
    c_.ShowNotice(c_.Format(MessageId::kBoardKeepsTalking, c_.link.devicePath()));
    c_.Report(MessageId::kConnectionError);
    keptTalking_ = true;
    return kResultFailed;
  }
  clock.Sleep(150);
  // The new firmware is asked whether it runs; a board that does not say so is released.
  BoardConnection board(c_.link, clock);
  board.UseTarget(TargetSetupFor(c_));
  const int answer = protocol.Identify(/*waitBeforeReplyMs=*/50);
  if (answer == board::kFirmwareRunning || answer == board::kFirmwareRunningAlt) return kResultDone;
  board.Disconnect();
  const MessageId id = answer == board::kNoFirmware ? MessageId::kFirmwareUpdateFailed : MessageId::kConnectionError;
  c_.ShowNotice(id);
  c_.Report(id);
  return kResultFailed;
}

Outcome OnUpdateFirmware(CommandContext& s, std::span<const std::uint8_t> image, const std::string& version) {
  if (image.size() != kFirmwareImageSize) {
    s.ShowError("The firmware image must hold exactly " + std::to_string(kFirmwareImageSize) + " bytes (it holds " +
                std::to_string(image.size()) + "): the board was not touched.");
    return OutcomeFor(s, Outcome::Refused(Reason::kBadFirmwareImage));
  }
  const Outcome before = ReadBoardInformation(s, false, true);
  const std::string current = before.ok() ? before.board->text : std::string();
  s.ShowNotice(MessageId::kReattachProgrammerPower);
  if (!s.Decide(Question{Topic::kFirmwareUpdate, {}, std::string(s.Text(MessageId::kUpdateCaption)),
                         /*defaultYes=*/false, {current, version}})) {
    return OutcomeFor(s, Outcome::Cancelled(Reason::kDeclined));
  }
  BoardConnection board(s.link, s.clock());
  board.UseTarget(TargetSetupFor(s));
  if (const ConnectResult opened = board.Probe(s.connection.DevicePath(), /*openOnly=*/true); !opened.ok()) {
    const Reason why = ReportConnectFailure(s, opened);
    board.EndQuery();
    return OutcomeFor(s, Outcome::Failed(why, Step::kConnect));
  }
  TamkoSelfProgram op(s, image);
  const std::size_t unaskedBefore = s.link.unaskedBytes();
  const int result = s.host().RunOperation(op);
  const bool hungUp = s.link.hungUp();
  const std::size_t unasked = s.link.unaskedBytes() - unaskedBefore;
  board.EndQuery();
  if (result != kResultDone && hungUp) {
    s.ShowError(s.Format(MessageId::kLineHungUp, s.link.devicePath()));
  } else if (result != kResultDone && unasked > 0 && !op.keptTalking()) {
    s.ShowError(s.Format(MessageId::kUnaskedBytes, unasked));
  }
  if (result != kResultDone) {
    s.Report(MessageId::kErrorUpdatingFirmware);
    return OutcomeFor(s, Outcome::Failed(op.keptTalking() ? Reason::kUncleanExchange : Reason::kBoardNotReady));
  }
  // The board answered as running, but it sent bytes nobody asked for while the image went over:
  // the image it took cannot be trusted, however the board came up.
  if (unasked > 0) {
    s.ShowError(s.Format(MessageId::kUnaskedBytes, unasked));
    s.Report(MessageId::kErrorUpdatingFirmware);
    return OutcomeFor(s, Outcome::Failed(Reason::kUncleanExchange));
  }
  s.Report(MessageId::kFirmwareUpdated);
  Outcome after = ReadBoardInformation(s, false, true);
  if (!after.ok()) {
    s.Report(MessageId::kErrorUpdatingFirmware);
    return after;
  }
  return after;
}

}  // namespace vantor
