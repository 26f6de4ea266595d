// A production station: several boards run the project's auto-program sequence at the same time,
// each on its own thread, against one workspace. Every chip draws its own serial number from the
// workspace's allocator (a number is drawn when the chip's memory steps begin and counted as used
// once the chip verified; a chip that fails gives it back, to be programmed into the next chip).
// The station can run once, round after round as the operator says, or on each board as soon as
// its chip was replaced. The front end shows what happens through the observer; the station
// itself prints nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/host/CancelToken.h"
#include "core/host/Host.h"
#include "core/host/Reporter.h"
#include "core/link/Board.h"
#include "core/operations/ProductionRun.h"
#include "core/workspace/Workspace.h"

namespace vantor {

// How a station goes on after a chip: not at all; a new round on every board when the operator
// says so; or on each board by itself once its chip was taken out and a new one put in.
enum class StationRepeat { kOnce, kOperator, kChipChange };

// One board of the station, made ready by the front end: its port chosen, its own host.
struct StationBoard {
  std::string name;  // what the front end calls it (the port as given)
  Board* board = nullptr;
  Host* host = nullptr;
};

// One chip the station ran.
struct StationRun {
  int board = -1;  // index of the station's board
  int chip = 0;    // 1 for the board's first chip, 2 for its second ...
  Outcome result;
  std::string recordError;  // the chip's record could not be kept
  std::chrono::steady_clock::time_point started;
  double seconds = 0;
  std::string log;  // what the run wrote to the unattended log (written there when it ended)

  bool good() const { return result.ok() && recordError.empty(); }
};

class StationObserver {
 public:
  virtual ~StationObserver() = default;
  // A board is about to begin a chip (on that board's thread).
  virtual void ChipStarting(int board, int chip) { (void)board; (void)chip; }
  // A chip ended. Called one at a time, in the order the chips end, after the run's lines went to
  // the unattended log; the board's thread waits for it.
  virtual void ChipFinished(const StationRun& run) = 0;
  // kChipChange: the board waits until its socket holds a new chip (after the first chip: until
  // the chip was taken out and another put in).
  virtual void WaitingForChip(int board) { (void)board; }
  // kOperator: every board ended round `round`; true starts the next round. Blocks for as long as
  // the operator takes; RequestStop is called from elsewhere meanwhile when the station must end.
  virtual bool NextRound(int round) { (void)round; return false; }
};

struct StationSettings {
  Language language = Language::English;
  // The unattended run's mode: its lines go to the unattended log (below), notices are not shown.
  bool quiet = true;
  StationRepeat repeat = StationRepeat::kOnce;
  // log.txt of the run, when there is one: each chip's start line, its own lines and "AUTOPROGRAM:
  // OK" go there together when the chip ends, so that two boards' lines never interleave.
  UnattendedLog* log = nullptr;
  // kChipChange: how often a waiting board looks at its socket.
  std::chrono::milliseconds chipPoll{500};
  // The project's lock and fuse bits passed the fuse safety check before the station started (see
  // ProductionRun::fusesConfirmed).
  bool fusesConfirmed = false;
  // Keeps one chip's record (board: the station's board index). Called one chip at a time; a
  // record that cannot be kept stops the station after the steps that run. Unset: no records.
  std::function<bool(int board, const Outcome& outcome, double seconds, std::string& error)> record;
  // Linux: each board's thread runs this much nicer than the thread that started the station (0:
  // the same). A window's own thread then gets the processor first when boards run flat out;
  // a board mostly waits for its serial line and loses nothing.
  int boardNice = 0;
};

class Station {
 public:
  Station(Workspace& workspace, std::vector<StationBoard> boards, StationObserver& observer, StationSettings settings);
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // Runs until every board is done (or the station was stopped) and returns every chip, in the
  // order they ended. Call once.
  std::vector<StationRun> Run();

  // Safe from any thread (not from a signal handler): every board stops after the step it runs;
  // boards that wait for a chip stop waiting.
  void RequestStop();
  bool stopRequested() const { return stop_.cancelled(); }

  // Whether a chip answers in the board's socket (a signature read that gives neither FF FF FF nor
  // 00 00 00). Says nothing anywhere.
  static bool ChipInSocket(Board& board, int deviceIndex);

 private:
  void RunChip(int index, int chip);
  // kChipChange: the board's loop. `first`: a chip already in the socket counts.
  void ServeBoard(int index);
  // Waits for the socket to be empty (when `needEmpty`) and then to hold a chip; false when the
  // station was stopped first.
  bool WaitForChip(int index, bool needEmpty);
  // Sleeps `d` unless the station is stopped meanwhile; false when it was.
  bool SleepUnlessStopped(std::chrono::milliseconds d);

  Workspace& workspace_;
  std::vector<StationBoard> boards_;
  StationObserver& observer_;
  StationSettings settings_;

  CancelToken stop_;
  std::mutex stopMutex_;
  std::condition_variable stopped_;

  std::mutex finishMutex_;  // one chip's end at a time: the log, the observer, the list
  std::mutex recordMutex_;  // one chip's record at a time
  std::vector<StationRun> runs_;
};

}  // namespace vantor
