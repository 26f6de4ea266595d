// Host overhead against the wire: programs and verifies a full chip on the simulated board pacing
// every byte at the wire speed of the baud rate in force, and prints
//   measured time / (time the exchanged bytes need on the wire + the fixed waits the protocol asks for)
// for an ATmega2560 at baud code 4 and an ATmega8 at baud code 0, and the host's CPU time over the
// wall time of the whole run (waiting must not spin).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "core/host/Host.h"
#include "core/operations/MemoryOperations.h"
#include "core/operations/Operation.h"
#include "core/link/Board.h"
#include "core/operations/CommandContext.h"
#include "core/workspace/Workspace.h"
#include "sim/Simulator.h"

namespace {

using namespace vantor;

// Real-time waits, each one recorded.
class CountingClock final : public Clock {
 public:
  void Sleep(int ms) override {
    total_ms_ += ms > 0 ? ms : 0;
    real_.Sleep(ms);
  }
  double Scale() const override { return 1.0; }
  long long totalMs() const { return total_ms_; }
  void Reset() { total_ms_ = 0; }

 private:
  SystemClock real_;
  long long total_ms_ = 0;
};

// A host that shows nothing and runs operations on their worker thread.
class QuietHost final : public Host {
 public:
  void SetStatusText(std::string_view text, std::optional<MessageId>) override { last = std::string(text); }
  void Notify(const Notice& notice) override { std::fprintf(stderr, "unexpected notice: %s\n", notice.text.c_str()); }
  bool Ask(const Question& question) override {
    std::fprintf(stderr, "unexpected question: %s\n", question.text.c_str());
    return question.defaultYes;
  }
  int RunOperation(Operation& op) override {
    OperationWorker worker(op);
    if (!worker.Start()) return kResultNotStarted;
    while (!worker.WaitFor(std::chrono::milliseconds(150))) {
    }
    return worker.Finish();
  }
  std::optional<std::string> ChooseFile(const FileRequest&) override { return std::nullopt; }
  std::optional<LoadAddressInput> AskLoadAddress(const std::string&) override { return std::nullopt; }
  std::string last;
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Measured {
  double measured = 0;
  double wire = 0;
  double waits = 0;
  long exchanges = 0;
  bool ok = false;
};

Measured ProgramAndVerify(const char* device, int baudCode, bool paced, double& simulatorCpu) {
  tamko::sim::BoardConfig config;
  config.device = device;
  config.paceAtWireSpeed = paced;
  auto board = std::make_unique<tamko::sim::PtyBoard>(config);
  Measured out;
  if (!board->Start()) {
    std::fprintf(stderr, "cannot start the simulated board: %s\n", board->LastError().c_str());
    return out;
  }
  QuietHost host;
  CountingClock clock;
  Workspace workspace;
  Board programmer(clock);
  programmer.connection.portPath = board->SlavePath();
  programmer.connection.baudCode = baudCode;
  CommandContext c(workspace, programmer, host, FindDeviceByName(device), Language::English);

  // A full Flash of bytes other than 0xFF, so that no page is skipped.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(c.device().flashSize));
  unsigned x = 1;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>((x >> 16) % 255);
  }
  workspace.flash.Assign(std::move(bytes), kUnspecified);

  const auto start = std::chrono::steady_clock::now();
  const bool programmed = OnProgramFlash(c).ok();
  const bool verified = OnVerifyFlash(c).ok();
  out.measured = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  out.ok = programmed && verified;
  if (!out.ok) std::fprintf(stderr, "%s: %s\n", device, host.last.c_str());

  long exchanges = 0;
  for (const auto& entry : board->Transcript()) {
    out.wire += static_cast<double>(entry.bytes.size()) * 10.0 / entry.baud;
    if (entry.fromHost) ++exchanges;
  }
  out.waits = static_cast<double>(clock.totalMs()) / 1000.0;
  out.exchanges = exchanges;
  simulatorCpu += board->ServingCpuSeconds();
  board->Stop();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // --unpaced: the board answers at memory speed, which shows the link's own latency per exchange.
  const bool paced = !(argc > 1 && std::string(argv[1]) == "--unpaced");
  struct Run {
    const char* device;
    int baudCode;
    unsigned baud;
  };
  const Run runs[] = {{"ATmega2560/2561", 4, 921600}, {"ATmega8/8A", 0, 19200}};
  const auto wallStart = std::chrono::steady_clock::now();
  const double cpuStart = CpuSeconds();
  double simulatorCpu = 0;
  bool allOk = true;
  std::printf("Program and verify on the simulated board, %s\n",
              paced ? "every byte paced at the wire speed of the baud rate in force" : "unpaced");
  for (const Run& run : runs) {
    const Measured o = ProgramAndVerify(run.device, run.baudCode, paced, simulatorCpu);
    allOk = allOk && o.ok;
    const double minimum = o.wire + o.waits;
    std::printf("%-16s at %6u baud: program + verify of the whole Flash: measured %.2f s, minimum %.2f s "
                "(wire %.2f s + fixed waits %.2f s), ratio %.3f; %ld exchanges, %.0f us each beyond the minimum%s\n",
                run.device, run.baud, o.measured, minimum, o.wire, o.waits, minimum > 0 ? o.measured / minimum : 0.0,
                o.exchanges, o.exchanges > 0 ? (o.measured - minimum) / static_cast<double>(o.exchanges) * 1e6 : 0.0,
                o.ok ? "" : "  [FAILED]");
    std::fflush(stdout);
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  const double cpu = CpuSeconds() - cpuStart;
  std::printf("CPU time / wall time of the whole run: %.4f for the program (%.2f s CPU in %.2f s), "
              "%.4f with the simulated board's thread (%.2f s more)\n",
              (cpu - simulatorCpu) / wall, cpu - simulatorCpu, wall, cpu / wall, simulatorCpu);
  if (!paced) std::printf("(unpaced: the board answered at memory speed)\n");
  return allOk ? 0 : 1;
}
