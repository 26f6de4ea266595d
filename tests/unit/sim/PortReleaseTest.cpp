// The simulated board's port after its peer goes: a program that held it, even one killed, must
// not leave it marked exclusive for every later program.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "common/Fd.h"
#include "sim/Simulator.h"

namespace tamko::sim::test {
namespace {

// 1 when the port is marked exclusive, 0 when not, -1 when that cannot be told.
int Exclusive(const std::string& path) {
  vantor::common::Fd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return errno == EBUSY ? 1 : -1;  // without CAP_SYS_ADMIN the mark refuses the open
  int exclusive = -1;
  if (::ioctl(fd.get(), TIOCGEXCL, &exclusive) != 0) return -1;
  return exclusive != 0 ? 1 : 0;
}

int ExclusiveAfter(const std::string& path, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int state = Exclusive(path);
  while (state == 1 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    state = Exclusive(path);
  }
  return state;
}

TEST(SimPort, AKilledPeerLeavesThePortFree) {
  BoardConfig config;
  PtyBoard board(config);
  ASSERT_TRUE(board.Start()) << board.LastError();
  const std::string path = board.SlavePath();

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Holds the port as a programmer does, then waits to be killed.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) ::_exit(1);
    [[maybe_unused]] const ssize_t n = ::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(Exclusive(path), 1);  // held: marked

  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(ExclusiveAfter(path, std::chrono::seconds(2)), 0);
}

TEST(SimPort, ALivePeerKeepsItsMarkWhenAnotherOpenerGives) {
  BoardConfig config;
  PtyBoard board(config);
  ASSERT_TRUE(board.Start()) << board.LastError();
  const std::string path = board.SlavePath();
  vantor::common::Fd holder(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(holder);
  ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
  ASSERT_EQ(::ioctl(holder.get(), TIOCEXCL), 0);
  // Others open and close the port (refused, or as root let in); the holder keeps it.
  for (int i = 0; i < 3; ++i) EXPECT_NE(Exclusive(path), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(Exclusive(path), 0);
}

}  // namespace
}  // namespace tamko::sim::test
