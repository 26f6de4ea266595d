#include "cli/StationCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/CliTexts.h"
#include "common/Fd.h"
#include "core/link/BoardIdentity.h"
#include "core/localisation/MessageFormat.h"
#include "core/operations/CommandContext.h"
#include "core/operations/Operation.h"
#include "core/operations/Station.h"
#include "frontend/CancellableOperations.h"
#include "frontend/SimulatedPort.h"

namespace vantor::cli {

namespace {

using Clock = std::chrono::steady_clock;

// ---- Ctrl-C ------------------------------------------------------------------------------------
// The handler only counts and wakes the watcher through a pipe; everything else happens on the
// watcher's thread.
std::atomic<int> gStationInterrupts{0};
int gInterruptPipe = -1;

extern "C" void OnStationInterrupt(int) {
  const int saved = errno;
  gStationInterrupts.fetch_add(1);
  if (gInterruptPipe >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gInterruptPipe, &byte, 1);
  }
  errno = saved;
}

bool MakePipe(common::Fd& readEnd, common::Fd& writeEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  return true;
}

void Drain(int fd) {
  char buffer[64];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
}

// ---- what the terminal shows ---------------------------------------------------------------
// Report lines go to stdout behind the board's name; notices and progress to stderr. On a
// terminal every board keeps one live line at the bottom, redrawn in place; printed lines go
// above it. Elsewhere progress is a plain line per board and 10 %.
class StationDisplay {
 public:
  StationDisplay(const std::vector<std::string>& names, bool quiet, Language language)
      : names_(names), quiet_(quiet), language_(language), lines_(names.size()) {
    live_ = !quiet && ::isatty(STDOUT_FILENO) != 0 && ::isatty(STDERR_FILENO) != 0;
    for (const std::string& n : names) width_ = std::max(width_, n.size());
  }
  ~StationDisplay() { EndLive(); }
  StationDisplay(const StationDisplay&) = delete;
  StationDisplay& operator=(const StationDisplay&) = delete;

  // A report line of board `board` on stdout.
  void Report(int board, std::string_view text) {
    std::lock_guard lock(mutex_);
    EraseLocked();
    std::fprintf(stdout, "%s %.*s\n", Prefix(board).c_str(), static_cast<int>(text.size()), text.data());
    std::fflush(stdout);
    Live(board).status = std::string(text);
    Live(board).percent = -1;
    DrawLocked();
  }
  // A line on stderr: a board's notice (board >= 0) or the station's own.
  void Notice(int board, const std::string& text) {
    std::lock_guard lock(mutex_);
    EraseLocked();
    if (board >= 0) {
      std::fprintf(stderr, "%s %s\n", Prefix(board).c_str(), text.c_str());
    } else {
      std::fprintf(stderr, "%s\n", text.c_str());
    }
    std::fflush(stderr);
    DrawLocked();
  }
  // Lines on stdout that belong to nobody (the final table).
  void Print(const std::string& text) {
    std::lock_guard lock(mutex_);
    EraseLocked();
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    DrawLocked();
  }
  void BeginProgress(int board, const std::string& text) {
    std::lock_guard lock(mutex_);
    LiveLine& l = Live(board);
    l.status = text;
    l.percent = 0;
    l.lastPlain = -1;
    l.started = Clock::now();
    ShowProgressLocked(board, true);
  }
  void Progress(int board, int percent) {
    std::lock_guard lock(mutex_);
    Live(board).percent = percent;
    ShowProgressLocked(board, percent >= 100);
  }
  void Status(int board, const std::string& text) {
    std::lock_guard lock(mutex_);
    Live(board).status = text;
    Live(board).percent = -1;
    if (live_) RedrawSoonLocked(true);
  }
  // No more live lines (before the table, a prompt or the end).
  void EndLive() {
    std::lock_guard lock(mutex_);
    EraseLocked();
    live_ = false;
  }
  bool live() const { return live_; }

 private:
  struct LiveLine {
    std::string status;
    int percent = -1;
    int lastPlain = -1;
    Clock::time_point started;
  };

  LiveLine& Live(int board) { return lines_[static_cast<std::size_t>(board)]; }
  std::string Prefix(int board) const { return PadRight(names_[static_cast<std::size_t>(board)] + ":", width_ + 1); }

  void ShowProgressLocked(int board, bool force) {
    if (quiet_) return;
    LiveLine& l = Live(board);
    if (live_) {
      RedrawSoonLocked(force);
      return;
    }
    if (l.percent / 10 == l.lastPlain) return;
    l.lastPlain = l.percent / 10;
    const double elapsed = std::chrono::duration<double>(Clock::now() - l.started).count();
    std::fprintf(stderr, "%s %s %d%% (%.1fs)\n", Prefix(board).c_str(), l.status.c_str(), l.percent, elapsed);
    std::fflush(stderr);
  }

  // Redraws at most ten times a second (a percent step of eight boards would otherwise redraw for
  // every block on the wire).
  void RedrawSoonLocked(bool force) {
    const Clock::time_point now = Clock::now();
    if (!force && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    EraseLocked();
    DrawLocked();
  }

  int Columns() const {
    winsize ws{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
  }

  void DrawLocked() {
    if (!live_ || drawn_ > 0) return;
    const int columns = Columns();
    std::string out;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const LiveLine& l = lines_[i];
      // "name | status [####      ] 40%": the bar tells the live lines from the printed ones.
      std::string line = PadRight(names_[i], width_) + " | " + l.status;
      if (l.percent >= 0) {
        constexpr int kWidth = 20;
        const int filled = l.percent * kWidth / 100;
        line += " [" + std::string(static_cast<std::size_t>(filled), '#') +
                std::string(static_cast<std::size_t>(kWidth - filled), ' ') + "] " + std::to_string(l.percent) + "%";
      }
      // A line that wrapped would move every later redraw: cut it to the terminal's width.
      if (static_cast<int>(line.size()) >= columns) line.resize(static_cast<std::size_t>(std::max(columns - 1, 1)));
      out += line + "\033[K\n";
    }
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
    drawn_ = static_cast<int>(lines_.size());
    lastDraw_ = Clock::now();
  }

  void EraseLocked() {
    if (drawn_ == 0) return;
    std::fprintf(stderr, "\033[%dA\r\033[J", drawn_);
    std::fflush(stderr);
    drawn_ = 0;
  }

  const std::vector<std::string>& names_;
  bool quiet_;
  [[maybe_unused]] Language language_;
  bool live_ = false;
  std::size_t width_ = 0;
  std::mutex mutex_;
  std::vector<LiveLine> lines_;
  int drawn_ = 0;
  Clock::time_point lastDraw_{};
};

// ---- one board's host ----------------------------------------------------------------------
class BoardProgress final : public ProgressSink {
 public:
  BoardProgress(StationDisplay& display, int board) : display_(display), board_(board) {}
  void OnBeginProgress(const std::string&, const std::string& text) override { display_.BeginProgress(board_, text); }
  void OnProgress(int percent, const std::string&) override { display_.Progress(board_, percent); }

 private:
  StationDisplay& display_;
  int board_;
};

// What a board's commands show: their lines behind the board's name; questions answered by
// --yes / --no, else No (nobody can answer several boards at once); operations run on the board's
// own thread, where a second Ctrl-C can cancel them.
class StationHost final : public Host {
 public:
  StationHost(StationDisplay& display, int board, const StationRequest& request)
      : display_(display), board_(board), request_(request), progress_(display, board) {}

  void SetStatusText(std::string_view text, std::optional<MessageId> id) override {
    display_.Report(board_, StatusLine(text, id, request_.language));
  }

  void Notify(const Notice& notice) override {
    if (request_.quietOutput && (notice.severity == Severity::kInformation || notice.severity == Severity::kPlain)) {
      return;
    }
    display_.Notice(board_, NoticeLine(notice, request_.language));
  }

  // Nobody can answer several boards at once: --yes / --no, else No.
  bool Ask(const Question& question) override {
    const bool yes = request_.answers == AnswerPolicy::Yes;
    Decided(question, yes);
    return yes;
  }
  void Decided(const Question& question, bool answer) override {
    display_.Notice(board_, QuestionLine(question, request_.language) + " " + AnswerLine(question, answer, request_.language));
  }

  int RunOperation(Operation& op) override {
    return operations_.Run(op, request_.quietOutput ? nullptr : &progress_);
  }

  std::optional<std::string> ChooseFile(const FileRequest&) override { return std::nullopt; }
  std::optional<LoadAddressInput> AskLoadAddress(const std::string& initialText) override {
    return LoadAddressInput{initialText, false};
  }

  // The second Ctrl-C: what runs now is cancelled, and nothing starts any more.
  void CancelAll() { operations_.CancelAll(); }

 private:
  StationDisplay& display_;
  int board_;
  const StationRequest& request_;
  BoardProgress progress_;
  CancellableOperations operations_;
};

// ---- what the station's events do ---------------------------------------------------------
class StationReport final : public StationObserver {
 public:
  StationReport(StationDisplay& display, const StationRequest& request, std::vector<std::string> names,
                std::vector<Board*> boards, int wakeFd)
      : display_(display), request_(request), names_(std::move(names)), boards_(std::move(boards)),
        serials_(boards_.size()), wakeFd_(wakeFd) {}

  Station* station = nullptr;
  bool recordFailed = false;

  void ChipStarting(int board, int) override {
    // The board's own serial number, for the record: asked once, quietly, before its first chip.
    if (request_.record && serials_[static_cast<std::size_t>(board)].empty()) {
      serials_[static_cast<std::size_t>(board)] = BoardSerialNumber(*boards_[static_cast<std::size_t>(board)]);
    }
  }

  void ChipFinished(const StationRun& run) override {
    const Outcome& r = run.result;
    std::string summary = run.good() ? "DONE" : "FAILED";
    const std::string step = FailedStepText(r);
    if (!step.empty()) summary += " (" + step + ")";
    const std::string serial = SerialNumbersText(r);
    if (!serial.empty()) summary += ", " + serial;
    display_.Status(run.board, summary);
    if (!run.recordError.empty()) {
      display_.Notice(-1, "vantor-cli: " + Text(CliText::kRecordNotWritten, request_.language, {run.recordError}));
      recordFailed = true;
    }
  }

  // The production record's line of a chip of board `board`.
  bool Record(int board, const Outcome& outcome, double seconds, std::string& error) {
    const ChipRecord line = MakeChipRecord(outcome, names_[static_cast<std::size_t>(board)],
                                           serials_[static_cast<std::size_t>(board)], seconds);
    return request_.record(line, error);
  }

  void WaitingForChip(int board) override {
    display_.Status(board, std::string(Text(CliText::kStationWaitingForChip, request_.language)));
  }

  bool NextRound(int round) override {
    display_.EndLive();
    display_.Notice(-1, Text(CliText::kStationNextRound, request_.language, {std::to_string(round)}));
    // A line from the operator; the end of the input or Ctrl-C ends the station.
    for (;;) {
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
      const int n = ::poll(fds, 2, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || (fds[1].revents & POLLIN) != 0) return false;
      if ((fds[0].revents & (POLLIN | POLLHUP)) == 0) return false;
      char ch = 0;
      const ssize_t got = ::read(STDIN_FILENO, &ch, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      if (ch == '\n') return station == nullptr || !station->stopRequested();
    }
  }

 private:
  StationDisplay& display_;
  const StationRequest& request_;
  std::vector<std::string> names_;
  std::vector<Board*> boards_;
  std::vector<std::string> serials_;
  int wakeFd_;
};

std::string FormatSeconds(double seconds) { return FormatText("%.1f s", seconds); }

// Every chip of the run in the order they ended, and how many were good.
std::string Table(const std::vector<StationRun>& runs, const std::vector<std::string>& names, Language language) {
  struct Row {
    std::string port, chip, serial, result, step, time;
  };
  std::vector<Row> rows;
  rows.push_back({std::string(Text(CliText::kColumnPort, language)), std::string(Text(CliText::kColumnChip, language)),
                  std::string(Text(CliText::kColumnSerial, language)), std::string(Text(CliText::kColumnResult, language)),
                  std::string(Text(CliText::kColumnStep, language)), std::string(Text(CliText::kColumnTime, language))});
  int done = 0;
  for (const StationRun& run : runs) {
    const Outcome& r = run.result;
    if (run.good()) ++done;
    const int device = r.device >= 0 ? r.device : 0;
    rows.push_back({names[static_cast<std::size_t>(run.board)], std::string(Device(device).name), SerialNumbersText(r),
                    run.good() ? "DONE" : "FAILED", FailedStepText(r), FormatSeconds(run.seconds)});
  }
  std::size_t w[6] = {};
  for (const Row& row : rows) {
    const std::string* cells[6] = {&row.port, &row.chip, &row.serial, &row.result, &row.step, &row.time};
    for (int i = 0; i < 6; ++i) w[i] = std::max(w[i], Utf8Length(*cells[i]));
  }
  std::string out;
  for (const Row& row : rows) {
    std::string line = PadRight(row.port, w[0]) + "  " + PadRight(row.chip, w[1]) + "  " + PadRight(row.serial, w[2]) +
                       "  " + PadRight(row.result, w[3]) + "  " + PadRight(row.step, w[4]) + "  " +
                       PadLeft(row.time, w[5]);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  out += Text(CliText::kStationSummary, language, {std::to_string(done), std::to_string(runs.size())}) + "\n";
  return out;
}

}  // namespace

std::string StationBoardNames(const std::vector<std::string>& ports, std::vector<std::string>& names) {
  names.clear();
  std::map<std::string, int> seen;
  for (const std::string& port : ports) {
    if (++seen[port] > 1 && !IsSimulatedPort(port)) return port;
  }
  std::map<std::string, int> numbered;
  for (const std::string& port : ports) {
    if (IsSimulatedPort(port) && seen[port] > 1) {
      names.push_back(port + "#" + std::to_string(++numbered[port]));
    } else {
      names.push_back(port);
    }
  }
  return {};
}

int RunStationCommand(Workspace& workspace, const StationRequest& request) {
  std::vector<std::string> names;
  StationBoardNames(request.ports, names);
  const std::size_t count = request.ports.size();

  // The boards, each with its port (a simulated one started here).
  std::vector<std::unique_ptr<SimulatedPort>> simulated(count);
  std::vector<std::unique_ptr<Board>> boards;
  for (std::size_t i = 0; i < count; ++i) {
    auto board = std::make_unique<Board>();
    board->connection = request.connection;
    board->connection.comPort = 0;
    if (IsSimulatedPort(request.ports[i])) {
      simulated[i] = std::make_unique<SimulatedPort>();
      if (const std::string failed = simulated[i]->Start(request.ports[i]); !failed.empty()) {
        std::fprintf(stderr, "vantor-cli: %s\n", failed.c_str());
        return 1;
      }
      board->connection.portPath = simulated[i]->path();
    } else {
      board->connection.portPath = request.ports[i];
    }
    boards.push_back(std::move(board));
  }

  StationDisplay display(names, request.quietOutput, request.language);
  std::vector<std::unique_ptr<StationHost>> hosts;
  std::vector<StationBoard> stationBoards;
  std::vector<Board*> boardList;
  for (std::size_t i = 0; i < count; ++i) {
    hosts.push_back(std::make_unique<StationHost>(display, static_cast<int>(i), request));
    stationBoards.push_back({names[i], boards[i].get(), hosts[i].get()});
    boardList.push_back(boards[i].get());
  }

  // Ctrl-C: the handler wakes the watcher; the wake pipe ends the operator's prompt.
  common::Fd interruptRead, interruptWrite, wakeRead, wakeWrite, doneRead, doneWrite;
  if (!MakePipe(interruptRead, interruptWrite) || !MakePipe(wakeRead, wakeWrite) || !MakePipe(doneRead, doneWrite)) {
    std::perror("vantor-cli: pipe");
    return 1;
  }
  StationReport report(display, request, names, boardList, wakeRead.get());
  StationSettings settings;
  settings.language = request.language;
  settings.quiet = request.quietMode;
  settings.fusesConfirmed = true;  // the command checked them before the station (BeforeUnattendedRun)
  settings.repeat = request.repeat == RepeatMode::kOperator     ? StationRepeat::kOperator
                    : request.repeat == RepeatMode::kChipChange ? StationRepeat::kChipChange
                                                                : StationRepeat::kOnce;
  settings.log = request.log;
  settings.chipPoll = std::chrono::milliseconds(request.chipPollMs);
  if (request.record) {
    settings.record = [&report](int board, const Outcome& outcome, double seconds, std::string& error) {
      return report.Record(board, outcome, seconds, error);
    };
  }
  Station station(workspace, std::move(stationBoards), report, settings);
  report.station = &station;

  gStationInterrupts.store(0);
  gInterruptPipe = interruptWrite.get();
  struct sigaction sa {};
  struct sigaction previous {};
  sa.sa_handler = OnStationInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &previous);

  std::atomic<bool> aborted{false};
  std::thread watcher([&] {
    bool stopping = false;
    for (;;) {
      pollfd fds[2] = {{interruptRead.get(), POLLIN, 0}, {doneRead.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if ((fds[1].revents & POLLIN) != 0) return;
      Drain(interruptRead.get());
      const int interrupts = gStationInterrupts.load();
      if (interrupts >= 1 && !stopping) {
        stopping = true;
        display.Notice(-1, "\n" + std::string(Text(CliText::kStationStopping, request.language)));
        station.RequestStop();
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeWrite.get(), &byte, 1);
      }
      if (interrupts >= 2) {
        aborted.store(true);
        for (auto& host : hosts) host->CancelAll();
        return;
      }
    }
  });

  const std::vector<StationRun> runs = station.Run();

  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(doneWrite.get(), &byte, 1);
  watcher.join();
  sigaction(SIGINT, &previous, nullptr);
  gInterruptPipe = -1;

  display.EndLive();
  display.Print(Table(runs, names, request.language));
  // The ports close as the boards go, the simulated boards after them.
  boards.clear();
  simulated.clear();
  if (aborted.load()) {
    std::fprintf(stderr, "%s\n", std::string(Text(CliText::kAborted, request.language)).c_str());
    return 130;
  }
  const bool allDone = !runs.empty() && std::all_of(runs.begin(), runs.end(),
                                                    [](const StationRun& r) { return r.good(); });
  return allDone && !report.recordFailed ? 0 : 1;
}

}  // namespace vantor::cli
