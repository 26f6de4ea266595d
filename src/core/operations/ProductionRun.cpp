#include "core/operations/ProductionRun.h"

#include <chrono>

#include "core/operations/AutoProgram.h"
#include "core/operations/CommandContext.h"

namespace vantor {

ProductionResult RunProductionChip(CommandContext& c, const ProductionRun& run) {
  if (run.quiet) c.WriteUnattendedLog(kQuietStartLine);
  if (run.checkEveryWrite) {
    c.policies.wrongChip = Policy::kRefuse;
    c.policies.lockedChip = Policy::kRefuse;
  }
  c.fusesConfirmed = run.fusesConfirmed;
  ProductionResult result;
  const auto start = std::chrono::steady_clock::now();
  result.outcome = RunAutoProgram(c, run.quiet, run.checkEveryWrite);
  result.outcome.report = c.TakeReported();
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (run.record && !run.record(result.outcome, result.seconds, result.recordError) && result.recordError.empty()) {
    result.recordError = "the record was not kept";
  }
  if (result.good()) {
    if (run.quiet) {
      c.WriteUnattendedLog(std::string(c.Text(MessageId::kAutoProgramResultOk)) + "\n");
    } else {
      c.ShowPlainNotice(c.Text(MessageId::kAutoProgramResultOk));
    }
  }
  return result;
}

}  // namespace vantor
