// The station window's user-interface thread while 8 simulated boards (ATmega2560, 921600 baud)
// each program and verify a whole 256 KiB Flash at once: the longest time the thread went without
// running a 5 ms timer (beyond the timer's own period), how many of the boards' updates reached the
// window, and the run's length. Medians and the worst of the runs. The protocol's fixed waits are
// left out (a clock that does not wait), so the boards send their updates as fast as they can: the
// hardest case for the window. Before each run the same timer runs as long with the window idle:
// on a busy machine that stall (the wait for a processor) is the floor the run's stall stands on.
// Beside each wall-clock stall it prints the processor time the user-interface thread itself spent
// between the two ticks of the worst such gap in CPU time: what the window's own work cost, apart
// from the waits for a processor that a loaded machine adds.
// Run with QT_QPA_PLATFORM=offscreen, or under a display. Prints the figures; it judges nothing
// (the aim: the longest stall under 50 ms).
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/devices/DeviceCatalogue.h"
#include "core/link/Board.h"
#include "core/link/Clock.h"
#include "core/workspace/Workspace.h"
#include "gui/StationWindow.h"
#include "sim/Simulator.h"

namespace {

// The calling thread's processor time in milliseconds.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int boards = argc > 1 ? std::atoi(argv[1]) : 8;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  std::vector<double> stalls, idleStalls, busy, durations, updates;
  for (int run = 0; run < runs; ++run) {
    std::vector<std::unique_ptr<tamko::sim::PtyBoard>> sims;
    for (int i = 0; i < boards; ++i) {
      tamko::sim::BoardConfig config;
      config.device = "ATmega2560/2561";
      sims.push_back(std::make_unique<tamko::sim::PtyBoard>(config));
      if (!sims.back()->Start()) return 1;
    }
    vantor::Workspace workspace;
    workspace.project.deviceIndex = vantor::FindDeviceByName("ATmega2560/2561");
    workspace.project.autoFlashProgram = true;
    workspace.project.autoFlashVerify = true;
    workspace.project.resetStrobeLength = 0;
    std::vector<std::uint8_t> bytes(256 * 1024);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 13) % 255);
    workspace.flash.Assign(bytes, "bench.bin");
    vantor::ScaledClock fast(0.0);
    vantor::ConnectionParameters connection;
    connection.baudCode = 4;
    auto window = std::make_unique<vantor::StationWindow>(workspace, connection, vantor::Language::English);
    window->SetClock(fast);
    for (const auto& sim : sims) window->AddBoard(sim->SlavePath());
    window->show();

    int chips = 0;
    QObject::connect(window.get(), &vantor::StationWindow::chipFinished, [&chips] { ++chips; });
    bool finished = false;
    QObject::connect(window.get(), &vantor::StationWindow::stationFinished, [&finished] { finished = true; });
    // Every event the window gets from the boards is a queued call: count them.
    struct Count : QObject {
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MetaCall) ++n;
        return false;
      }
      long n = 0;
    } count;
    window->installEventFilter(&count);

    // The thread sleeps between events as a program's event loop does: processEvents(flags)
    // waits for the next event (the overload with a time limit never waits, and a loop around it
    // would keep a processor busy and make the thread a processor hog in the scheduler's eyes).
    QElapsedTimer sinceTick;
    double worst = 0;
    double worstBusy = 0;
    double lastCpu = ThreadCpuMs();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      worst = std::max(worst, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
      sinceTick.restart();
      const double cpu = ThreadCpuMs();
      worstBusy = std::max(worstBusy, cpu - lastCpu);
      lastCpu = cpu;
    });
    // The floor: the window idle for as long as the last run took (3 s the first time).
    {
      const double idleSeconds = durations.empty() ? 3.0 : durations.back();
      QElapsedTimer idle;
      idle.start();
      sinceTick.start();
      ticker.start(5);
      while (idle.elapsed() < idleSeconds * 1000) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
      ticker.stop();
      idleStalls.push_back(worst - 5.0);
      worst = 0;
    }
    const auto start = std::chrono::steady_clock::now();
    worstBusy = 0;
    lastCpu = ThreadCpuMs();
    sinceTick.start();
    ticker.start(5);
    if (!window->StartAll()) return 1;
    while (!finished) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ticker.stop();
    durations.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    stalls.push_back(worst - 5.0);
    busy.push_back(worstBusy);
    updates.push_back(static_cast<double>(count.n));
    if (chips != boards || window->good() != boards) {
      std::printf("run %d: %d of %d chips good\n", run + 1, window->good(), boards);
    }
    window.reset();
  }
  std::printf("%d boards, 256 KiB each programmed and verified: longest stall of the UI thread median %.1f ms, "
              "worst %.1f ms; idle window on this machine meanwhile: median %.1f ms, worst %.1f ms; %.0f updates a "
              "run (median), runs of %.1f s, %d runs\n"
              "the UI thread's own processor time in its busiest gap between ticks: median %.1f ms, worst %.1f ms\n",
              boards, Median(stalls), *std::max_element(stalls.begin(), stalls.end()), Median(idleStalls),
              *std::max_element(idleStalls.begin(), idleStalls.end()), Median(updates), Median(durations), runs,
              Median(busy), *std::max_element(busy.begin(), busy.end()));
  return 0;
}
