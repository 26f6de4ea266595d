// The desktop program's responsiveness, as medians over repeated runs:
//   1. from the start of a process to the first paint of the main window (each run a fresh
//      process: this program starts itself again with --once);
//   2. the user-interface thread's longest stall while a 256 KiB image is programmed on the
//      simulated board (ATmega2560 at 921600 baud), with the progress dialog up.
// Run with QT_QPA_PLATFORM=offscreen, or under a display. Prints the figures; it judges nothing.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <cstring>
#include <string>
#include <vector>

#include "core/devices/DeviceCatalogue.h"
#include "core/link/Clock.h"
#include "core/link/Board.h"
#include "core/project/SettingsStore.h"
#include "core/workspace/Workspace.h"
#include "gui/MainWindow.h"
#include "gui/QtHost.h"
#include "sim/Simulator.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Milliseconds since this process started, from the kernel's start time.
double SinceProcessStart() {
  FILE* f = std::fopen("/proc/self/stat", "r");
  if (f == nullptr) return -1;
  char buffer[4096];
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  buffer[n] = '\0';
  const char* p = std::strrchr(buffer, ')');
  if (p == nullptr) return -1;
  // Fields after the command: state is field 3; starttime is field 22.
  unsigned long long start = 0;
  int field = 2;
  for (const char* q = p + 1; *q != '\0' && field < 22; ++q) {
    if (*q == ' ') {
      ++field;
      if (field == 22) start = std::strtoull(q + 1, nullptr, 10);
    }
  }
  timespec up{};
  clock_gettime(CLOCK_BOOTTIME, &up);
  const double seconds = static_cast<double>(up.tv_sec) + static_cast<double>(up.tv_nsec) / 1e9;
  const double nowTicks = seconds * static_cast<double>(sysconf(_SC_CLK_TCK));
  return (nowTicks - static_cast<double>(start)) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// One start: the window as the program builds it, until its first paint.
int StartOnce(int argc, char** argv) {
  const auto entered = SteadyClock::now();
  QApplication app(argc, argv);
  char dir[] = "/tmp/vantor-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  vantor::QtHost host;
  vantor::Workspace workspace;
  vantor::Board board;
  vantor::SettingsStore settings(std::string(dir) + "/vantor.ini");
  vantor::MainWindow window(workspace, board, host, settings);
  host.SetMainWindow(&window);
  window.Start();
  struct PaintWatch : QObject {
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint && !seen) {
        seen = true;
        QTimer::singleShot(0, [] { QApplication::quit(); });
      }
      return false;
    }
    bool seen = false;
  } watch;
  window.installEventFilter(&watch);
  window.show();
  QApplication::exec();
  const double sinceMain = std::chrono::duration<double, std::milli>(SteadyClock::now() - entered).count();
  std::printf("%.1f %.1f\n", SinceProcessStart(), sinceMain);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}

void StartUp(const char* self, int runs) {
  std::vector<double> total, inMain;
  for (int i = 0; i < runs; ++i) {
    int pipeFd[2];
    if (pipe(pipeFd) != 0) return;
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(pipeFd[1], STDOUT_FILENO);
      close(pipeFd[0]);
      execl(self, self, "--once", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipeFd[1]);
    char line[128] = {};
    const ssize_t n = read(pipeFd[0], line, sizeof line - 1);
    close(pipeFd[0]);
    waitpid(pid, nullptr, 0);
    double a = 0, b = 0;
    if (n > 0 && std::sscanf(line, "%lf %lf", &a, &b) == 2) {
      total.push_back(a);
      inMain.push_back(b);
    }
  }
  std::printf("start to first paint: median %.1f ms from process start (%.1f ms of it after main), %zu runs\n",
              Median(total), Median(inMain), total.size());
}

void ProgramStall(int runs) {
  std::vector<double> stalls, durations;
  for (int run = 0; run < runs; ++run) {
    tamko::sim::BoardConfig config;
    config.device = "ATmega2560/2561";
    tamko::sim::PtyBoard simulated(config);
    if (!simulated.Start()) return;
    char dir[] = "/tmp/vantor-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    vantor::QtHost host;
    vantor::Workspace workspace;
    vantor::ScaledClock fast(0.0);  // the protocol's fixed waits do not count here
    vantor::Board board(fast);
    board.connection.portPath = simulated.SlavePath();
    board.connection.baudCode = 4;
    vantor::SettingsStore settings(std::string(dir) + "/vantor.ini");
    vantor::MainWindow window(workspace, board, host, settings);
    host.SetMainWindow(&window);
    window.Start();
    window.selection().ShowDevice(vantor::FindDeviceByName("ATmega2560/2561"));
    window.selection().ApplyDeviceSelection();
    std::vector<std::uint8_t> bytes(256 * 1024);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 13) % 255);
    workspace.flash.Assign(bytes, "bench.bin");
    window.show();

    QElapsedTimer sinceTick;
    double worst = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      worst = std::max(worst, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
      sinceTick.restart();
    });
    bool finished = false;
    QObject::connect(&window, &vantor::MainWindow::commandFinished, [&] { finished = true; });
    const auto start = SteadyClock::now();
    sinceTick.start();
    ticker.start(5);
    window.OnProgramFlash();
    // Waits for events as a program's event loop does (the overload with a time limit never waits).
    while (!finished) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ticker.stop();
    durations.push_back(std::chrono::duration<double>(SteadyClock::now() - start).count());
    stalls.push_back(worst - 5.0);  // beyond the tick's own period
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::printf("longest stall of the UI thread while programming 256 KiB: median %.1f ms (runs of %.1f s), %zu runs\n",
              Median(stalls), Median(durations), stalls.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--once") == 0) return StartOnce(argc, argv);
  StartUp(argv[0], 9);
  QApplication app(argc, argv);
  ProgramStall(3);
  return 0;
}
