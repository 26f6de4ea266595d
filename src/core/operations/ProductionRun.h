// One chip through the project's production sequence as a run nobody watches does it: the
// command line's unattended run, each board of a station and the desktop program's start with
// -quietautoprogram all go this one way. The unattended log gets the start line and, for a good
// chip, "AUTOPROGRAM: OK"; the chip's record is kept; the exit status follows from the outcome.
#pragma once

#include <functional>
#include <string>

#include "core/host/Outcome.h"

namespace vantor {

class CommandContext;

struct ProductionRun {
  // -quietautoprogram: the lines go to the context's unattended log; notices are the log's, and
  // the good chip's "AUTOPROGRAM: OK" is a log line instead of a notice.
  bool quiet = true;
  // Nobody watches the run: with "Auto check signature", the chip is checked before the first write
  // of either memory, and another or a locked chip is refused without a question.
  bool checkEveryWrite = true;
  // The project's lock and fuse bits passed the fuse safety check before the run (an unattended
  // line checks them once, before its first chip); otherwise the run checks them before it
  // touches the chip.
  bool fusesConfirmed = false;
  // Keeps the chip's record: false, with the reason, when it could not be kept (the chip then does
  // not count as good). Unset: no record.
  std::function<bool(const Outcome& outcome, double seconds, std::string& error)> record;
};

struct ProductionResult {
  Outcome outcome;
  double seconds = 0;
  std::string recordError;  // the record could not be kept

  bool good() const { return outcome.ok() && recordError.empty(); }
  int ExitStatus() const { return good() ? 0 : 1; }
};

inline constexpr const char* kQuietStartLine = "Vantor started in quietautoprogram mode.\n";

ProductionResult RunProductionChip(CommandContext& c, const ProductionRun& run);

}  // namespace vantor
