#include "common/FileLock.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace vantor::common {

std::string LockHolder(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return "another program";
  // Lines such as "1: FLOCK  ADVISORY  WRITE 4711 08:01:1234567 0 EOF" (a waiter's line starts
  // with "->" and is not the holder).
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream in(line);
    std::string number, kind, mode, access, where;
    long pid = 0;
    if (!(in >> number >> kind)) continue;
    if (kind == "->") continue;
    if (!(in >> mode >> access >> pid >> where)) continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
    if (inode != st.st_ino || major != ::major(st.st_dev) || minor != ::minor(st.st_dev)) continue;
    std::string program;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::getline(comm, program);
    return "process " + std::to_string(pid) + (program.empty() ? std::string() : " (" + program + ")");
  }
  return "another program";
}

LockWait LockWithin(int fd, std::chrono::milliseconds patience,
                    const std::function<void(const std::string& holder)>& waiting) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  bool told = false;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockWait::kTaken;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return LockWait::kFailed;
    if (!told && waiting) waiting(LockHolder(fd));
    told = true;
    if (std::chrono::steady_clock::now() >= deadline) return LockWait::kTimedOut;
    // A lock is held for one write of a small file: looking again 50 times a second costs nothing
    // and answers soon after it goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace vantor::common
