/*
 * Copies memory bytes into a private run with uniform marks, runs an operation with the image
 * flagged busy only when marks are committed, and writes the run's marks into the image from
 * position 0.
 */
#include "core/operations/CommandSupport.h"

namespace vantor {

MemoryRun StartRun(const MemoryImage& image, const std::vector<std::uint8_t>* bytes, std::uint8_t mark) {
  MemoryRun run;
  run.bytes = bytes != nullptr ? *bytes : image.Bytes();
  run.marks.assign(run.bytes.size(), mark);
  return run;
}

int RunOnImage(CommandContext& c, MemoryImage& image, Operation& op) {
  if (!c.commitMarks) return c.host().RunOperation(op);
  image.SetBusy(true);
  const int result = c.host().RunOperation(op);
  image.SetBusy(false);
  return result;
}

void CommitMarks(const CommandContext& c, MemoryImage& image, const MemoryRun& run) {
  if (c.commitMarks) image.SetMarks(0, run.marks);
}

}  // namespace vantor
