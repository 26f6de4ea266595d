#include "frontend/BoardSearch.h"

#include <cerrno>

#include "core/devices/DeviceCatalogue.h"
#include "core/host/Clock.h"
#include "core/link/Board.h"
#include "core/link/BoardConnection.h"
#include "core/operations/CommandContext.h"
#include "core/operations/Operation.h"
#include "core/workspace/Workspace.h"
#include "frontend/QuietHost.h"

namespace vantor {

ProbeOutcome ProbePort(const std::string& port, const BoardSearchOptions& options) {
  SystemClock realTime;
  Board board(options.clock != nullptr ? *options.clock : static_cast<Clock&>(realTime));
  board.link.setTimeout(options.timeout);
  board.connection.portPath = port;
  Workspace workspace;
  QuietHost host;
  // The probe speaks only to the board, never to a chip: any device row serves.
  CommandContext context(workspace, board, host, kDefaultDeviceIndex, Language::English);
  BoardConnection connection(context);
  if (connection.Probe(/*openOnly=*/false)) {
    connection.EndQuery();
    return ProbeOutcome::kAnswered;
  }
  if (!board.link.connected() && board.link.lastOpenError() != 0) return ProbeOutcome::kCannotOpen;
  if (board.bootLoaderDetected || board.firmwareVersionConflict ||
      host.Noticed(MessageId::kProgrammerHasNoFirmware)) {
    return ProbeOutcome::kNoWorkingFirmware;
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
