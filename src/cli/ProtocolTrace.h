// What -v and -vv show on stderr, made from the serial link's trace: with -v the connection's
// steps (the port opened, its rate changed, the port closed, the board's answer to '%' and its
// version, a read that timed out), with -vv also every byte on the wire, consecutive bytes in
// one direction on one line (at most 16), with the time since the start:
//     0.051234 > 25
//     0.052001 < 2B
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/link/SerialLink.h"
#include "core/localisation/Messages.h"

namespace vantor::cli {

class ProtocolTrace {
 public:
  using Clock = std::chrono::steady_clock;
  // `write` takes one line without its line feed.
  ProtocolTrace(int level, Language language, Clock::time_point start, std::function<void(const std::string&)> write);
  ~ProtocolTrace();  // writes what is still pending
  ProtocolTrace(const ProtocolTrace&) = delete;
  ProtocolTrace& operator=(const ProtocolTrace&) = delete;

  // The link's trace hook (SerialLink::setTrace), on whatever thread uses the link.
  void OnEvent(const SerialLink::TraceEvent& event);
  // A step of the command line's own (-v and above).
  void Step(const std::string& text);
  // Ends the pending line of bytes.
  void Flush();

 private:
  void FlushLocked();
  void StepLocked(const std::string& text);
  void Bytes(bool fromHost, const std::uint8_t* bytes, std::size_t count);
  void Exchange(bool fromHost, const std::uint8_t* bytes, std::size_t count);

  const int level_;
  const Language language_;
  const Clock::time_point start_;
  const std::function<void(const std::string&)> write_;
  std::mutex mutex_;
  // The line of bytes being collected (-vv).
  bool lineFromHost_ = false;
  double lineTime_ = 0;
  std::vector<std::uint8_t> line_;
  // The exchange under way: the command byte the host sent first and what came back since.
  bool lastFromHost_ = false;
  int command_ = -1;
  std::vector<std::uint8_t> reply_;
  bool replyTold_ = false;
};

}  // namespace vantor::cli
