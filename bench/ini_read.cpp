// Reading INI files at the size limit: for each shape of degenerate content the tests use, writes a
// file of IniFile::kMaxBytes to a temporary directory, loads it several times in a child process
// of its own and prints the median and fastest load times, the rate, and how far the child's peak
// resident size rose over the first load against the file's size; also the median CPU time of a load
// (user and system), which a busy machine inflates less than the wall time.
//   bench-ini-read [RUNS]     (5 loads of each file by default)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/project/IniFile.h"

namespace {

using vantor::IniFile;

struct Shape {
  const char* name;
  std::function<std::string()> text;
};

// `head`, then `line(0)`, `line(1)`, ... for as long as the text stays within the limit.
std::string Repeat(const std::string& head, const std::function<std::string(std::size_t)>& line) {
  std::string text = head;
  text.reserve(IniFile::kMaxBytes);
  for (std::size_t i = 0;; ++i) {
    const std::string next = line(i);
    if (text.size() + next.size() > IniFile::kMaxBytes) break;
    text += next;
  }
  return text;
}

std::string Numbered(const char* before, std::size_t i, const char* after) {
  return before + std::to_string(i) + after;
}

const Shape kShapes[] = {
    {"Newlines", [] { return std::string(IniFile::kMaxBytes, '\n'); }},
    {"CrLfAndBlanks", [] { return Repeat("[Recent]\r\n", [](std::size_t) { return std::string(" \t\r\n"); }); }},
    {"OneSectionOverAndOver", [] { return Repeat("", [](std::size_t) { return std::string("[S]\n"); }); }},
    {"ManySections", [] { return Repeat("", [](std::size_t i) { return Numbered("[", i, "]\nk=1\n"); }); }},
    {"ManyKeys", [] { return Repeat("[S]\n", [](std::size_t i) { return Numbered("", i, "=v\n"); }); }},
    {"SameKeyOverAndOver", [] { return Repeat("[S]\n", [](std::size_t) { return std::string("=\n"); }); }},
};

struct Result {
  bool ok = false;
  long growthKiB = 0;  // peak resident size over the first load
  double median = 0;
  double fastest = 0;
  double medianCpu = 0;  // user + system time of a load
};

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Loads the file `runs` times in a child process, so that the peak resident size is this file's.
Result Measure(const std::string& path, int runs) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    Result r;
    std::vector<double> times;
    std::vector<double> cpuTimes;
    r.ok = true;
    for (int run = 0; run < runs; ++run) {
      rusage before{};
      ::getrusage(RUSAGE_SELF, &before);
      const double cpu = CpuSeconds();
      const auto start = std::chrono::steady_clock::now();
      IniFile ini;
      r.ok = ini.Load(path) && r.ok;
      times.push_back(Seconds(start));
      cpuTimes.push_back(CpuSeconds() - cpu);
      if (run == 0) {
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        r.growthKiB = after.ru_maxrss - before.ru_maxrss;
      }
    }
    std::sort(times.begin(), times.end());
    r.median = times[times.size() / 2];
    r.fastest = times.front();
    std::sort(cpuTimes.begin(), cpuTimes.end());
    r.medianCpu = cpuTimes[cpuTimes.size() / 2];
    const ssize_t n = ::write(fds[1], &r, sizeof r);
    ::_exit(n == static_cast<ssize_t>(sizeof r) ? 0 : 1);
  }
  ::close(fds[1]);
  Result r;
  const bool got = pid > 0 && ::read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
  ::close(fds[0]);
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  if (!got) r.ok = false;
  return r;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  char pattern[] = "/tmp/bench-ini-read-XXXXXX";
  const char* dir = ::mkdtemp(pattern);
  if (dir == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  std::printf("load average before: %s\n", LoadAverage().c_str());
  std::printf("%-22s %6s %9s %9s %8s %8s %10s %7s\n", "shape", "MiB", "median s", "fastest s", "CPU s", "MB/s",
              "peak+ MiB", "x file");
  bool allOk = true;
  for (const Shape& shape : kShapes) {
    const std::string path = std::string(dir) + "/" + shape.name + ".ini";
    std::size_t size = 0;
    {
      const std::string text = shape.text();
      size = text.size();
      std::ofstream out(path, std::ios::binary);
      out << text;
    }
    const Result r = Measure(path, runs);
    std::filesystem::remove(path);
    allOk = allOk && r.ok;
    const double mib = static_cast<double>(size) / (1024.0 * 1024.0);
    const double growthMiB = static_cast<double>(r.growthKiB) / 1024.0;
    std::printf("%-22s %6.1f %9.3f %9.3f %8.3f %8.1f %10.1f %7.2f%s\n", shape.name, mib, r.median, r.fastest,
                r.medianCpu, static_cast<double>(size) / r.median / 1e6, growthMiB, growthMiB / mib,
                r.ok ? "" : "  (did not load)");
    std::fflush(stdout);
  }
  std::filesystem::remove_all(dir);
  std::printf("load average after: %s\n", LoadAverage().c_str());
  return allOk ? 0 : 1;
}
