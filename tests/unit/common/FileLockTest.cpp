// A lock another program holds is waited for a bounded time and named: the process and its
// program, from /proc/locks.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "common/Fd.h"
#include "common/FileLock.h"
#include "core/project/SettingsStore.h"
#include "production/RecordFile.h"
#include "support/TempDir.h"

namespace vantor::test {
namespace {

// A second open file description of the same file conflicts with the first, as another program's
// would.
struct HeldLock {
  explicit HeldLock(const std::string& path) : fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    EXPECT_EQ(::flock(fd.get(), LOCK_EX), 0);
  }
  common::Fd fd;
};

std::string ThisProcess() { return "process " + std::to_string(::getpid()); }

TEST(FileLock, IsNamedAndGivenUpOnAfterItsPatience) {
  TempDir dir;
  const std::string path = dir.File("file.lock");
  HeldLock held(path);
  common::Fd mine(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  std::string told;
  int tellings = 0;
  const auto result = common::LockWithin(mine.get(), std::chrono::milliseconds(60), [&](const std::string& holder) {
    told = holder;
    ++tellings;
  });
  EXPECT_EQ(result, common::LockWait::kTimedOut);
  EXPECT_EQ(tellings, 1);
  EXPECT_EQ(told.rfind(ThisProcess() + " (", 0), 0u) << told;
  EXPECT_EQ(common::LockHolder(mine.get()).rfind(ThisProcess(), 0), 0u);

  held.fd.reset();  // the holder lets go
  EXPECT_EQ(common::LockWithin(mine.get(), std::chrono::milliseconds(60)), common::LockWait::kTaken);
}

TEST(FileLock, RecordLineWaitsForItsPatienceThenSaysWhoHoldsTheFile) {
  TempDir dir;
  const std::string path = dir.File("chips.csv");
  HeldLock held(path);
  RecordFile file(path, std::chrono::milliseconds(60));
  ChipRecord record;
  record.result = "DONE";
  std::string error;
  EXPECT_FALSE(file.Append(record, error));
  EXPECT_NE(error.find(ThisProcess()), std::string::npos) << error;
  EXPECT_NE(error.find("the line was not written"), std::string::npos) << error;

  held.fd.reset();
  error.clear();
  EXPECT_TRUE(file.Append(record, error)) << error;
}

// At the real patience (10 s): a settings update under another program's lock is given up, said,
// and the file is left as it was.
TEST(FileLock, SettingsUpdateGivesUpAfterTenSecondsAndNamesTheHolder) {
  TempDir dir;
  const std::string path = dir.File("vantor.ini");
  SettingsStore store(path);
  ASSERT_TRUE(store.WriteInt("Connect", "COM", 3));
  HeldLock held(path + ".lock");
  EXPECT_FALSE(store.WriteInt("Connect", "COM", 5));
  EXPECT_NE(store.lastError().find(ThisProcess()), std::string::npos) << store.lastError();
  EXPECT_NE(store.lastError().find("10 s"), std::string::npos) << store.lastError();
  held.fd.reset();
  SettingsStore again(path);
  EXPECT_EQ(again.GetString("Connect", "COM", ""), "3");
}

}  // namespace
}  // namespace vantor::test
