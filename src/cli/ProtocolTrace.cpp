#include "cli/ProtocolTrace.h"

#include <cstdio>

#include "cli/CliTexts.h"
#include "core/link/BoardCommands.h"

namespace vantor::cli {

namespace {

constexpr std::size_t kBytesPerLine = 16;

std::string Printable(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (std::uint8_t b : bytes) {
    if (b >= 0x20 && b < 0x7F) {
      text += static_cast<char>(b);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      text += hex;
    }
  }
  return text;
}

}  // namespace

ProtocolTrace::ProtocolTrace(int level, Language language, Clock::time_point start,
                             std::function<void(const std::string&)> write)
    : level_(level), language_(language), start_(start), write_(std::move(write)) {}

ProtocolTrace::~ProtocolTrace() { Flush(); }

void ProtocolTrace::Flush() {
  std::lock_guard lock(mutex_);
  FlushLocked();
}

void ProtocolTrace::FlushLocked() {
  if (line_.empty()) return;
  char head[32];
  std::snprintf(head, sizeof head, "%10.6f %c", lineTime_, lineFromHost_ ? '>' : '<');
  std::string text = head;
  for (std::uint8_t b : line_) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", b);
    text += hex;
  }
  line_.clear();
  write_(text);
}

void ProtocolTrace::Step(const std::string& text) {
  std::lock_guard lock(mutex_);
  StepLocked(text);
}

void ProtocolTrace::StepLocked(const std::string& text) {
  if (level_ < 1) return;
  FlushLocked();
  write_("vantor-cli: " + text);
}

void ProtocolTrace::OnEvent(const SerialLink::TraceEvent& event) {
  std::lock_guard lock(mutex_);
  using Kind = SerialLink::TraceEvent::Kind;
  const std::string path = event.path != nullptr ? *event.path : std::string();
  switch (event.kind) {
    case Kind::kOpened:
      command_ = -1;
      reply_.clear();
      lastFromHost_ = false;
      StepLocked(Text(CliText::kTraceOpened, language_, {path, std::to_string(event.baudRate)}));
      break;
    case Kind::kRateChanged:
      StepLocked(Text(CliText::kTraceRateChanged, language_, {path, std::to_string(event.baudRate)}));
      break;
    case Kind::kClosed:
      StepLocked(Text(CliText::kTraceClosed, language_, {path}));
      break;
    case Kind::kTimedOut:
      StepLocked(Text(CliText::kTraceTimedOut, language_, {std::to_string(event.count)}));
      break;
    case Kind::kSent:
    case Kind::kReceived: {
      const bool fromHost = event.kind == Kind::kSent;
      Bytes(fromHost, event.bytes, event.count);
      Exchange(fromHost, event.bytes, event.count);
      break;
    }
  }
}

void ProtocolTrace::Bytes(bool fromHost, const std::uint8_t* bytes, std::size_t count) {
  if (level_ < 2) return;
  const double now = std::chrono::duration<double>(Clock::now() - start_).count();
  for (std::size_t i = 0; i < count; ++i) {
    if (!line_.empty() && (lineFromHost_ != fromHost || line_.size() == kBytesPerLine)) FlushLocked();
    if (line_.empty()) {
      lineFromHost_ = fromHost;
      lineTime_ = now;
    }
    line_.push_back(bytes[i]);
  }
}

// The steps -v names from the bytes: the answer to '%' (is a firmware running?) and the version
// the board gives for '@'.
void ProtocolTrace::Exchange(bool fromHost, const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return;
  if (fromHost) {
    if (!lastFromHost_) {
      command_ = bytes[0];
      reply_.clear();
      replyTold_ = false;
    }
    lastFromHost_ = true;
    return;
  }
  lastFromHost_ = false;
  if (replyTold_) return;
  reply_.insert(reply_.end(), bytes, bytes + count);
  if (command_ == board::kIdentify) {
    const std::uint8_t answer = reply_.front();
    const bool running = answer == board::kFirmwareRunning || answer == board::kFirmwareRunningAlt;
    const CliText meaning = running ? CliText::kTraceFirmwareRunning
                            : answer == board::kNoFirmware ? CliText::kTraceNoFirmware
                                                           : CliText::kTraceStrayByte;
    StepLocked(Text(CliText::kTraceIdentified, language_, {Printable({answer}), std::string(Text(meaning, language_))}));
    replyTold_ = true;
  } else if (command_ == board::kVersion && reply_.size() >= 3) {
    StepLocked(Text(CliText::kTraceVersion, language_, {Printable({reply_.begin(), reply_.begin() + 3})}));
    replyTold_ = true;
  }
}

}  // namespace vantor::cli
