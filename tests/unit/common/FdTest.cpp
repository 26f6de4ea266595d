// The owning file descriptor: who closes what, and when.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

#include "common/Fd.h"

namespace vantor::common {
namespace {

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// The two ends of a fresh pipe, owned by nobody yet.
struct Pipe {
  Pipe() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0); }
  int ends[2] = {-1, -1};
};

TEST(Fd, ClosesWhenItsOwnerGoesAway) {
  Pipe p;
  { const Fd owner(p.ends[0]); EXPECT_EQ(owner.get(), p.ends[0]); }
  EXPECT_FALSE(IsOpen(p.ends[0]));
  ::close(p.ends[1]);
}

TEST(Fd, EmptyHoldsNothingAndClosesNothing) {
  Fd none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none.get(), -1);
  EXPECT_TRUE(none.close());
  Fd failedOpen(::open("/nonexistent/file", O_RDONLY | O_CLOEXEC));
  EXPECT_FALSE(failedOpen);
}

TEST(Fd, ReleaseHandsOverWithoutClosing) {
  Pipe p;
  int released = -1;
  {
    Fd owner(p.ends[0]);
    released = owner.release();
    EXPECT_FALSE(owner);
  }
  EXPECT_EQ(released, p.ends[0]);
  EXPECT_TRUE(IsOpen(released));
  ::close(p.ends[0]);
  ::close(p.ends[1]);
}

TEST(Fd, ResetClosesTheOldOneAndKeepsTheNew) {
  Pipe p;
  Fd owner(p.ends[0]);
  owner.reset(p.ends[1]);
  EXPECT_FALSE(IsOpen(p.ends[0]));
  EXPECT_TRUE(IsOpen(p.ends[1]));
  owner.reset(p.ends[1]);  // the one it holds: kept, not closed
  EXPECT_TRUE(IsOpen(p.ends[1]));
  owner.reset();
  EXPECT_FALSE(IsOpen(p.ends[1]));
  EXPECT_FALSE(owner);
}

TEST(Fd, MovingPassesOwnershipAndClosesWhatTheTargetHeld) {
  Pipe p;
  Fd a(p.ends[0]);
  Fd b(p.ends[1]);
  b = std::move(a);  // b's pipe end is closed, b now owns a's
  EXPECT_FALSE(IsOpen(p.ends[1]));
  EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): the moved-from state is what is tested
  EXPECT_EQ(b.get(), p.ends[0]);
  EXPECT_TRUE(IsOpen(p.ends[0]));

  Fd c(std::move(b));
  EXPECT_FALSE(b);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(c.get(), p.ends[0]);
  Fd& alias = c;
  c = std::move(alias);  // moving onto itself keeps the descriptor open
  EXPECT_TRUE(IsOpen(p.ends[0]));
  EXPECT_EQ(c.get(), p.ends[0]);
}

TEST(Fd, CloseReportsAndEmpties) {
  Pipe p;
  Fd owner(p.ends[0]);
  EXPECT_TRUE(owner.close());
  EXPECT_FALSE(owner);
  EXPECT_FALSE(IsOpen(p.ends[0]));
  ::close(p.ends[1]);
}

}  // namespace
}  // namespace vantor::common
