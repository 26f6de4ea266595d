// Steps the target commands share.
#pragma once

#include <vector>

#include "core/operations/CommandContext.h"
#include "core/operations/Operation.h"
#include "core/operations/TargetConnection.h"

namespace vantor {

// True (after reporting "Select COM port or click 'search board'" and the notice "No board
// specified") when no port is chosen; every target command stops there. A quiet run writes the
// notice's words to the unattended log instead.
inline bool NoPortChosen(CommandContext& c, bool quiet = false) {
  if (c.connection.PortChosen()) return false;
  c.Report(MessageId::kSelectComPort);
  if (quiet) {
    c.WriteUnattendedLog(std::string(c.Text(MessageId::kNoBoardSpecified)) + "\n");
    return true;
  }
  Notice notice{std::string(c.Text(MessageId::kNoBoardSpecified)), std::string(c.Text(MessageId::kNoticeCaption)),
                Severity::kInformation, MessageId::kNoBoardSpecified, NoticeTopic::kNoPort, {}};
  c.Notify(notice, /*log=*/true);
  return true;
}

// One command's own copy of a memory: the bytes the chip gets, is compared with or is read into,
// and the marks the run gives them. Several boards running one workspace each have their own;
// the image's bytes are not touched while the command runs.
struct MemoryRun {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> marks;

  int length() const { return static_cast<int>(bytes.size()); }
};

// The image's bytes (or `bytes` when given) with every mark `mark`.
MemoryRun StartRun(const MemoryImage& image, const std::vector<std::uint8_t>* bytes, std::uint8_t mark);

// Runs `op` in the host's progress display with `image` marked busy (its view draws it neutrally
// meanwhile); the operation's result.
int RunOnImage(CommandContext& c, MemoryImage& image, Operation& op);

// The run's marks shown in the image (unless the context keeps them to itself).
void CommitMarks(const CommandContext& c, MemoryImage& image, const MemoryRun& run);

// An outcome for the context's chip.
inline Outcome OutcomeFor(const CommandContext& c, Outcome outcome) {
  outcome.device = c.deviceIndex;
  return outcome;
}

}  // namespace vantor
