#include "core/operations/Station.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <thread>
#include <utility>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "core/link/SerialLink.h"
#include "core/operations/CommandContext.h"
#include "core/operations/SignatureErase.h"

namespace vantor {

namespace {

// Makes the calling thread `nicer` steps nicer than it is (at most 19). On Linux every thread has a
// nice value of its own; elsewhere nothing changes.
void LowerThreadPriority(int nicer) {
#if defined(__linux__)
  if (nicer <= 0) return;
  const id_t self = static_cast<id_t>(::gettid());
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, self);
  if (errno != 0) return;
  setpriority(PRIO_PROCESS, self, std::min(19, now + nicer));  // a refusal leaves it as it was
#else
  (void)nicer;
#endif
}

}  // namespace

Station::Station(Workspace& workspace, std::vector<StationBoard> boards, StationObserver& observer,
                 StationSettings settings)
    : workspace_(workspace), boards_(std::move(boards)), observer_(observer), settings_(settings) {}

void Station::RequestStop() {
  {
    std::lock_guard lock(stopMutex_);
    stop_.Cancel();
  }
  stopped_.notify_all();
}

bool Station::SleepUnlessStopped(std::chrono::milliseconds d) {
  std::unique_lock lock(stopMutex_);
  return !stopped_.wait_for(lock, d, [this] { return stopRequested(); });
}

bool Station::ChipInSocket(Board& board, int deviceIndex) {
  const std::optional<Signature> s = ReadSignatureQuietly(board, deviceIndex);
  return s && !IsNoChipSignature(*s);
}

void Station::RunChip(int index, int chip) {
  StationBoard& b = boards_[static_cast<std::size_t>(index)];
  observer_.ChipStarting(index, chip);
  // The run's own log lines, kept until it ends.
  UnattendedLog runLog;
  const bool logged = settings_.quiet && settings_.log != nullptr && settings_.log->IsOpen();
  if (logged) runLog.OpenBuffer();
  StationRun run;
  run.board = index;
  run.chip = chip;
  run.started = std::chrono::steady_clock::now();
  {
    CommandContext c(workspace_, *b.board, *b.host, workspace_.project.deviceIndex, settings_.language,
                     logged ? &runLog : nullptr);
    c.commitMarks = false;  // the boards' byte marks are their own
    c.stop = &stop_;
    ProductionRun production;
    production.quiet = settings_.quiet;
    production.fusesConfirmed = settings_.fusesConfirmed;
    if (settings_.record) {
      // One chip's record at a time, whichever board ends first.
      production.record = [this, index](const Outcome& outcome, double seconds, std::string& error) {
        std::lock_guard lock(recordMutex_);
        return settings_.record(index, outcome, seconds, error);
      };
    }
    const ProductionResult result = RunProductionChip(c, production);
    run.result = result.outcome;
    run.recordError = result.recordError;
    run.seconds = result.seconds;
  }
  // No chip may go without its record: the station ends after the steps that run.
  if (!run.recordError.empty()) RequestStop();
  if (logged) run.log = runLog.TakeBuffered();
  std::lock_guard lock(finishMutex_);
  if (logged) settings_.log->Write(run.log);
  observer_.ChipFinished(run);
  runs_.push_back(std::move(run));
}

bool Station::WaitForChip(int index, bool needEmpty) {
  StationBoard& b = boards_[static_cast<std::size_t>(index)];
  observer_.WaitingForChip(index);
  const int device = workspace_.project.deviceIndex;
  bool empty = !needEmpty;
  while (!stopRequested()) {
    const bool chip = ChipInSocket(*b.board, device);
    if (!chip) {
      empty = true;
    } else if (empty) {
      return true;
    }
    if (!SleepUnlessStopped(settings_.chipPoll)) break;
  }
  return false;
}

void Station::ServeBoard(int index) {
  bool first = true;
  for (int chip = 1; !stopRequested(); ++chip) {
    if (!WaitForChip(index, /*needEmpty=*/!first)) return;
    first = false;
    RunChip(index, chip);
  }
}

std::vector<StationRun> Station::Run() {
  // Each board's port stays this station's from the first round to the last, between the chips
  // as well as between the steps of one.
  std::vector<std::unique_ptr<PortHold>> holds;
  for (const StationBoard& b : boards_) holds.push_back(std::make_unique<PortHold>(b.board->connection.DevicePath()));
  const auto eachBoard = [this](auto body) {
    std::vector<std::thread> threads;
    threads.reserve(boards_.size());
    for (std::size_t i = 0; i < boards_.size(); ++i) {
      threads.emplace_back([this, body, i] {
        LowerThreadPriority(settings_.boardNice);
        body(static_cast<int>(i));
      });
    }
    for (std::thread& t : threads) t.join();
  };
  switch (settings_.repeat) {
    case StationRepeat::kOnce:
      eachBoard([this](int i) { RunChip(i, 1); });
      break;
    case StationRepeat::kOperator:
      for (int round = 1; !stopRequested(); ++round) {
        eachBoard([this, round](int i) { RunChip(i, round); });
        if (stopRequested() || !observer_.NextRound(round)) break;
      }
      break;
    case StationRepeat::kChipChange:
      eachBoard([this](int i) { ServeBoard(i); });
      break;
  }
  return std::move(runs_);
}

}  // namespace vantor
