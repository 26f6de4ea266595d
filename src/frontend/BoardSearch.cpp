#include "frontend/BoardSearch.h"

#include "core/link/BoardIdentity.h"

namespace vantor {

ProbeOutcome ProbePort(const std::string& port, const BoardSearchOptions& options) {
  PortQuestion question;
  question.clock = options.clock;
  question.timeout = options.timeout;
  switch (AskPort(port, question).kind) {
    case PortAnswer::Kind::kBoard: return ProbeOutcome::kAnswered;
    case PortAnswer::Kind::kNoFirmware:
    case PortAnswer::Kind::kBootLoader:
    case PortAnswer::Kind::kOtherFirmware: return ProbeOutcome::kNoWorkingFirmware;
    case PortAnswer::Kind::kCannotOpen: return ProbeOutcome::kCannotOpen;
    case PortAnswer::Kind::kNoBoard: break;
  }
  return ProbeOutcome::kSilent;
}

BoardSearchResult SearchBoard(const std::vector<std::string>& ports, const BoardSearchOptions& options) {
  BoardSearchResult result;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (options.cancelled && options.cancelled()) {
      result.cancelled = true;
      break;
    }
    if (options.probing) options.probing(i, ports[i]);
    const ProbeOutcome outcome = ProbePort(ports[i], options);
    result.probed.push_back({ports[i], outcome});
    if (outcome == ProbeOutcome::kAnswered) {
      result.found = ports[i];
      break;
    }
  }
  return result;
}

}  // namespace vantor
