// A PostgreSQL server that stops answering while its connection stays up (its processes stopped
// with SIGSTOP, the kernel still acknowledging every packet), and one whose tables another program
// holds locked: every call of the store ends within its answer time with a reason that says so,
// the store serves again once the server does, and a number whose fate the server may not have
// kept is never handed out again.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <optional>

#include "TestDatabases.h"
#include "core/workspace/SerialStore.h"
#include "production/DatabaseStore.h"
#include "production/RecordStore.h"

namespace vantor {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

constexpr const char* kProject = "stall.vn2";
constexpr std::uint64_t kModulus = 1ull << 32;

ChipRecord Chip(std::uint64_t serial, const std::string& result) {
  ChipRecord r;
  r.time = "2024-05-01T08:00:00Z";
  r.station = "line-1";
  r.port = "/dev/ttyUSB0";
  r.board = "B1";
  r.signature = "1E 93 07";
  r.chip = "ATmega8/8A";
  r.project = kProject;
  r.serial = "Flash " + std::to_string(serial);
  r.result = result;
  r.seconds = 1.0;
  return r;
}

// No call may take longer than this, whatever the machine's load: a store that waits for a stuck
// server without a limit fails here (or at the test's own time limit) instead of passing late.
constexpr auto kGuard = seconds(60);

class StalledServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    server_ = test::SharedPostgres(error);
    ASSERT_NE(server_, nullptr) << error;
    target_ = test::FreshDatabase(test::Backend::kPostgres, dir_, error);
    ASSERT_FALSE(target_.empty()) << error;
  }

  // Whatever a test did or where it failed, the server goes on for the next one.
  void TearDown() override {
    std::string error;
    if (server_ != nullptr) {
      EXPECT_TRUE(server_->Resume(error)) << error;
    }
  }

  std::unique_ptr<production::DatabaseStore> Open(milliseconds answerTime) {
    std::string error;
    auto store = production::OpenDatabaseStore(target_, production::SchemaSteps(), error, answerTime);
    EXPECT_TRUE(store) << error;
    return store;
  }

  void Pause() {
    std::string error;
    ASSERT_TRUE(server_->Pause(error)) << error;
  }
  void Resume() {
    std::string error;
    ASSERT_TRUE(server_->Resume(error)) << error;
  }

  // Runs `call`, which must fail; how long it took (also kept in the test's report as `name`).
  static Clock::duration FailingCall(const std::string& name, const std::function<bool(std::string&)>& call,
                                     std::string& error) {
    const auto start = Clock::now();
    error.clear();
    EXPECT_FALSE(call(error));
    const auto took = Clock::now() - start;
    std::string key = name;
    for (char& ch : key) {
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    RecordProperty(key, static_cast<int>(std::chrono::duration_cast<milliseconds>(took).count()));
    return took;
  }

  // The error names the target without its password, says the server did not answer in the
  // time, and is one line.
  void ExpectTimeOut(const std::string& error, const std::string& within) {
    EXPECT_EQ(error.rfind(HidePassword(target_) + ": ", 0), 0u) << error;
    EXPECT_NE(error.find("the database did not answer within " + within), std::string::npos) << error;
    EXPECT_EQ(error.find(server_->password()), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }

  test::PostgresServer* server_ = nullptr;
  test::TempDir dir_;
  std::string target_;
};

// Chip 1 is good and recorded; chip 2 has drawn its number when the server stops. Whichever call
// meets the stopped server, it ends after the answer time; after the server is back, the next
// draw is a number after chip 2's, which may be on chip 2.
TEST_F(StalledServerTest, EachCallMeetingAStoppedServerEndsInTimeAndChip2sNumberIsNotGivenAgain) {
  struct Case {
    const char* what;
    std::function<bool(production::DatabaseStore&, std::string&)> call;
  };
  const Case cases[] = {
      {"chip 2's number committed", [](auto& s, auto& e) { return s.Commit(kProject, false, 2, e); }},
      {"chip 2's number given back", [](auto& s, auto& e) { return s.GiveBack(kProject, false, 2, e); }},
      {"chip 2's record", [](auto& s, auto& e) { return s.Append(Chip(2, "DONE"), e); }},
      {"chip 3's draw", [](auto& s, auto& e) { return s.Draw(kProject, false, 1, kModulus, e).has_value(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    target_ = test::FreshDatabase(test::Backend::kPostgres, dir_, error);
    ASSERT_FALSE(target_.empty()) << error;
    auto store = Open(seconds(1));
    ASSERT_TRUE(store);
    ASSERT_EQ(store->Draw(kProject, false, 1, kModulus, error), 1u) << error;
    ASSERT_TRUE(store->Commit(kProject, false, 1, error)) << error;
    ASSERT_TRUE(store->Append(Chip(1, "DONE"), error)) << error;
    ASSERT_EQ(store->Draw(kProject, false, 1, kModulus, error), 2u) << error;

    Pause();
    const auto took = FailingCall(
        std::string(c.what) + " ms", [&](std::string& e) { return c.call(*store, e); }, error);
    ExpectTimeOut(error, "1 s (the server is stuck");
    EXPECT_GE(took, seconds(1));
    EXPECT_LT(took, kGuard);
    // Still stopped: the next call connects anew, and that too ends in time.
    const auto again = FailingCall(
        std::string(c.what) + ", then a question ms",
        [&](std::string& e) {
          std::vector<ChipRecord> rows;
          return store->Query({}, rows, e);
        },
        error);
    ExpectTimeOut(error, "1 s while connecting");
    EXPECT_LT(again, kGuard);

    Resume();
    // The store connects again on its own; chip 2's number stays spent.
    EXPECT_EQ(store->Draw(kProject, false, 1, kModulus, error), 3u) << error;
    std::vector<ChipRecord> rows;
    EXPECT_TRUE(store->Query({}, rows, error)) << error;
    EXPECT_EQ(rows.size(), 1u);  // the stalled record's statements never reached the server
  }
}

// The real answer time, once: a stopped server fails the record after 10 s, not sooner and not never.
TEST_F(StalledServerTest, TheDefaultAnswerTimeEndsARecordTheServerNeverAnswers) {
  auto store = Open(production::kDatabaseAnswerTime);
  ASSERT_TRUE(store);
  std::string error;
  ASSERT_TRUE(store->Append(Chip(1, "DONE"), error)) << error;
  Pause();
  const auto took = FailingCall(
      "record ms", [&](std::string& e) { return store->Append(Chip(2, "DONE"), e); }, error);
  ExpectTimeOut(error, "10 s (the server is stuck");
  EXPECT_NE(error.find("check the server and the network"), std::string::npos) << error;
  EXPECT_GE(took, production::kDatabaseAnswerTime);
  EXPECT_LT(took, kGuard);
  Resume();
  EXPECT_TRUE(store->Append(Chip(2, "DONE"), error)) << error;
}

// Another program holds a table the call needs: the server's own lock limit ends the statement,
// the connection stays, and the same call goes through once the lock is let go.
TEST_F(StalledServerTest, ATableLockedByAnotherProgramEndsTheCallInTimeAndTheConnectionServesOn) {
  struct Case {
    const char* table;
    std::function<bool(production::DatabaseStore&, std::string&)> call;
  };
  const Case cases[] = {
      {"chips", [](auto& s, auto& e) { return s.Append(Chip(2, "DONE"), e); }},
      {"serials", [](auto& s, auto& e) { return s.Draw(kProject, false, 1, kModulus, e).has_value(); }},
      {"serial_numbers", [](auto& s, auto& e) { return s.Commit(kProject, false, 1, e); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    std::string error;
    target_ = test::FreshDatabase(test::Backend::kPostgres, dir_, error);
    ASSERT_FALSE(target_.empty()) << error;
    auto store = Open(seconds(2));
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->Append(Chip(1, "DONE"), error)) << error;  // the tables are there
    ASSERT_EQ(store->Draw(kProject, false, 1, kModulus, error), 1u) << error;

    auto holder = test::Inspect(target_, error);
    ASSERT_TRUE(holder) << error;
    ASSERT_TRUE(holder->Run("BEGIN", {}, nullptr, error)) << error;
    ASSERT_TRUE(holder->Run(std::string("LOCK TABLE ") + c.table + " IN ACCESS EXCLUSIVE MODE", {}, nullptr, error))
        << error;
    const auto took = FailingCall(
        std::string(c.table) + " locked ms", [&](std::string& e) { return c.call(*store, e); }, error);
    EXPECT_NE(error.find("the database did not answer within 1.2 s"), std::string::npos) << error;
    EXPECT_NE(error.find("lock timeout"), std::string::npos) << error;
    EXPECT_NE(error.find("another program holds"), std::string::npos) << error;
    EXPECT_LT(took, kGuard);

    ASSERT_TRUE(holder->Run("ROLLBACK", {}, nullptr, error)) << error;
    EXPECT_TRUE(c.call(*store, error)) << error;
  }
}

}  // namespace
}  // namespace vantor
