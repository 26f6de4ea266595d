// A production station: several simulated boards run one workspace through the core's Station,
// once, round after round, or as their chips are replaced; a stop ends every board after its step.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "cli/StationCommand.h"
#include "core/images/ImageFiles.h"
#include "core/link/Board.h"
#include "core/operations/Station.h"
#include "core/workspace/SerialNumbers.h"
#include "core/workspace/Workspace.h"
#include "production/DatabaseStore.h"
#include "sim/Simulator.h"
#include "support/BoardFixture.h"
#include "support/PostgresServer.h"
#include "support/ScriptedHost.h"
#include "support/SerialProject.h"
#include "support/TempDir.h"

namespace vantor::test {
namespace {

// A host that can act when a board reports a text (the station's stop, mid-run): its onStatus.
using HookedHost = ScriptedHost;

using SimulatedBoard = SimulatedBoardFor<HookedHost>;

// Records what the station tells, and answers the operator's question from a script.
class Recorder final : public StationObserver {
 public:
  std::mutex mutex;
  std::vector<StationRun> finished;
  std::vector<int> waiting;
  std::vector<int> roundsAsked;
  int moreRounds = 0;  // how many times NextRound says yes
  std::function<void(const StationRun&)> onFinished;

  void ChipFinished(const StationRun& run) override {
    {
      std::lock_guard lock(mutex);
      finished.push_back(run);
    }
    changed.notify_all();
    if (onFinished) onFinished(run);
  }
  void WaitingForChip(int board) override {
    std::lock_guard lock(mutex);
    waiting.push_back(board);
  }
  bool NextRound(int round) override {
    std::lock_guard lock(mutex);
    roundsAsked.push_back(round);
    return moreRounds-- > 0;
  }
  std::size_t Finished() {
    std::lock_guard lock(mutex);
    return finished.size();
  }
  // Waits (10 s at most) until `n` chips have ended.
  bool WaitForFinished(std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return finished.size() >= n; });
  }

 private:
  std::condition_variable changed;
};

// How often the station has looked at a board (the board answered '%'), and a wait for more.
class Looks {
 public:
  std::function<void()> Counter() {
    return [this] {
      {
        std::lock_guard lock(mutex_);
        ++count_;
      }
      more_.notify_all();
    };
  }
  std::size_t Count() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  // Waits (10 s at most) for `n` looks more than now.
  bool WaitForMore(std::size_t n) {
    std::unique_lock lock(mutex_);
    const std::size_t target = count_ + n;
    return more_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= target; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable more_;
  std::size_t count_ = 0;
};

class StationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const SerialProject project = MakeSerialProject(dir_, workspace_);
    file_ = project.file;
    image_ = project.image;
  }

  SimulatedBoard& AddBoard(tamko::sim::BoardConfig config = ChipConfig("ATmega8/8A")) {
    looks_.push_back(std::make_unique<Looks>());
    config.onIdentify = looks_.back()->Counter();
    boards_.push_back(std::make_unique<SimulatedBoard>(std::move(config)));
    return *boards_.back();
  }

  std::vector<StationBoard> StationBoards() {
    std::vector<StationBoard> list;
    for (std::size_t i = 0; i < boards_.size(); ++i) {
      list.push_back({"board" + std::to_string(i), &boards_[i]->board, &boards_[i]->host});
    }
    return list;
  }

  std::uint64_t ChipSerial(std::size_t board) { return SerialOf(boards_[board]->simulated.Chip().flash); }

  StationSettings Settings(StationRepeat repeat = StationRepeat::kOnce) {
    StationSettings s;
    s.repeat = repeat;
    s.chipPoll = std::chrono::milliseconds(20);
    return s;
  }

  TempDir dir_;
  std::string file_;
  ScriptedHost host_;
  std::vector<std::uint8_t> image_;
  Workspace workspace_;
  std::vector<std::unique_ptr<Looks>> looks_;  // before the boards: they count into these until they stop
  std::vector<std::unique_ptr<SimulatedBoard>> boards_;
};

TEST_F(StationTest, ThreeBoardsOneFailingItsVerify) {
  AddBoard();
  tamko::sim::BoardConfig stuck = ChipConfig("ATmega8/8A");
  stuck.stuckFlashByte = 0x10;  // a cell that never programs: the verify finds it
  AddBoard(stuck);
  AddBoard();
  Recorder recorder;
  Station station(workspace_, StationBoards(), recorder, Settings());
  const std::vector<StationRun> runs = station.Run();

  ASSERT_EQ(runs.size(), 3u);
  std::set<std::uint64_t> good;
  for (const StationRun& run : runs) {
    EXPECT_EQ(run.chip, 1);
    if (run.board == 1) {
      EXPECT_FALSE(run.result.ok());
      EXPECT_EQ(FailedStepText(run.result), "flash verify");
    } else {
      EXPECT_TRUE(run.result.ok()) << boards_[static_cast<std::size_t>(run.board)]->host.LastStatus();
      ASSERT_TRUE(run.result.flashSerial);
      EXPECT_EQ(run.result.flashSerial->number, ChipSerial(static_cast<std::size_t>(run.board)));
      good.insert(run.result.flashSerial->number);
    }
  }
  EXPECT_EQ(good.size(), 2u);
  EXPECT_EQ(boards_[1]->host.LastStatus(), "Autoprogram: ERROR verifying Flash");
  // The failed chip's number goes to the next chip; the two good ones are never given again.
  const auto next = workspace_.serials.Draw(workspace_.flash, kSerialAddress);
  ASSERT_TRUE(next);
  EXPECT_FALSE(good.contains(next->number));
  const std::set<std::uint64_t> drawn{0x1FE, 0x1FF, 0x200};
  EXPECT_TRUE(drawn.contains(next->number)) << next->number;
}

TEST_F(StationTest, TheOperatorStartsEachRound) {
  AddBoard();
  AddBoard();
  // The same simulated chips come round again: they are erased first, as new chips would not need.
  workspace_.project.autoErase = true;
  Recorder recorder;
  recorder.moreRounds = 1;
  Station station(workspace_, StationBoards(), recorder, Settings(StationRepeat::kOperator));
  const std::vector<StationRun> runs = station.Run();
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(recorder.roundsAsked, (std::vector<int>{1, 2}));
  std::set<std::uint64_t> numbers;
  for (const StationRun& run : runs) {
    EXPECT_TRUE(run.result.ok());
    numbers.insert(run.result.flashSerial->number);
  }
  // Four chips, four consecutive numbers, and the file holds the next one.
  EXPECT_EQ(numbers, (std::set<std::uint64_t>{0x1FE, 0x1FF, 0x200, 0x201}));
  MemoryImage reloaded(false);
  Reporter reporter(host_, Language::English);
  ASSERT_TRUE(LoadImageFile(reporter, reloaded, file_));
  EXPECT_EQ(SerialOf(reloaded.Bytes()), 0x202u);
}

TEST_F(StationTest, ThePortsStayTheStationsBetweenTheChips) {
  AddBoard();
  workspace_.project.autoErase = true;
  const std::string path = boards_[0]->board.connection.DevicePath();
  // What another program finds when it tries to take the port, as a terminal program would.
  const auto anotherProgramGetsIt = [&path] {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;  // exclusive: EBUSY
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return locked;
  };
  Recorder recorder;
  recorder.moreRounds = 2;
  std::vector<bool> takenAfterChip;
  recorder.onFinished = [&](const StationRun&) { takenAfterChip.push_back(anotherProgramGetsIt()); };
  Station station(workspace_, StationBoards(), recorder, Settings(StationRepeat::kOperator));
  const std::vector<StationRun> runs = station.Run();
  ASSERT_EQ(runs.size(), 3u);
  for (const StationRun& run : runs) EXPECT_TRUE(run.result.ok());
  EXPECT_EQ(takenAfterChip, (std::vector<bool>{false, false, false}));
  EXPECT_TRUE(anotherProgramGetsIt());  // given back when the station ends
}

TEST_F(StationTest, ABoardRunsAgainOnlyWhenItsChipWasReplaced) {
  AddBoard();
  tamko::sim::BoardConfig empty = ChipConfig("ATmega8/8A");
  empty.chipPresent = false;  // this socket starts empty
  AddBoard(empty);
  Recorder recorder;
  Station station(workspace_, StationBoards(), recorder, Settings(StationRepeat::kChipChange));
  std::thread running([&] { station.Run(); });
  // The full socket runs at once; the empty one waits, looked at and found empty. (Two looks
  // more each time: the second begins once the first has ended.)
  ASSERT_TRUE(recorder.WaitForFinished(1));
  ASSERT_TRUE(looks_[1]->WaitForMore(2));
  EXPECT_EQ(recorder.Finished(), 1u);
  // A chip put into the empty socket is programmed.
  boards_[1]->simulated.InsertChip();
  ASSERT_TRUE(recorder.WaitForFinished(2));
  // The first board's chip stays in its socket: nothing runs again there until it is replaced.
  ASSERT_TRUE(looks_[0]->WaitForMore(2));
  EXPECT_EQ(recorder.Finished(), 2u);
  boards_[0]->simulated.RemoveChip();
  ASSERT_TRUE(looks_[0]->WaitForMore(2));  // the station has seen the empty socket
  boards_[0]->simulated.InsertChip();
  ASSERT_TRUE(recorder.WaitForFinished(3));
  station.RequestStop();
  running.join();

  std::lock_guard lock(recorder.mutex);
  ASSERT_EQ(recorder.finished.size(), 3u);
  EXPECT_EQ(recorder.finished[0].board, 0);
  EXPECT_EQ(recorder.finished[1].board, 1);
  EXPECT_EQ(recorder.finished[2].board, 0);
  EXPECT_EQ(recorder.finished[2].chip, 2);
  std::set<std::uint64_t> numbers;
  for (const StationRun& run : recorder.finished) {
    EXPECT_TRUE(run.result.ok());
    numbers.insert(run.result.flashSerial->number);
  }
  EXPECT_EQ(numbers.size(), 3u);
  EXPECT_EQ(ChipSerial(0), recorder.finished[2].result.flashSerial->number);
}

TEST_F(StationTest, AStopEndsEveryBoardAfterItsStepAndGivesTheNumbersBack) {
  AddBoard();
  AddBoard();
  Recorder recorder;
  Station* running = nullptr;
  // Once a board has programmed its Flash, the station is stopped: no board starts its verify.
  for (auto& b : boards_) {
    b->host.onStatus = [&running](std::string_view text) {
      if (text.starts_with("Flash program: Done") && running != nullptr) running->RequestStop();
    };
  }
  Station station(workspace_, StationBoards(), recorder, Settings());
  running = &station;
  const std::vector<StationRun> runs = station.Run();
  ASSERT_EQ(runs.size(), 2u);
  for (const StationRun& run : runs) {
    EXPECT_FALSE(run.result.ok());
    EXPECT_EQ(run.result.reason, Reason::kStopped);
    EXPECT_EQ(FailedStepText(run.result), "stopped");
  }
  // At least one board had programmed; none verified, so both numbers are still free and the image
  // still starts at the first.
  EXPECT_EQ(SerialOf(workspace_.flash.Bytes()), 0x1FEu);
  const auto next = workspace_.serials.Draw(workspace_.flash, kSerialAddress);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->number, 0x1FEu);
}

TEST_F(StationTest, EachRunsLogLinesStayTogetherInTheOrderTheRunsEnd) {
  AddBoard();
  tamko::sim::BoardConfig stuck = ChipConfig("ATmega8/8A");
  stuck.stuckFlashByte = 0x10;
  AddBoard(stuck);
  AddBoard();
  const std::string path = dir_.File("log.txt");
  UnattendedLog log;
  ASSERT_TRUE(log.Open(path));
  Recorder recorder;
  StationSettings settings = Settings();
  settings.log = &log;
  Station station(workspace_, StationBoards(), recorder, settings);
  const std::vector<StationRun> runs = station.Run();
  ASSERT_EQ(runs.size(), 3u);
  std::string expected;
  for (const StationRun& run : runs) {
    expected += "Vantor started in quietautoprogram mode.\n";
    if (run.result.ok()) expected += "AUTOPROGRAM: OK\n";
    EXPECT_EQ(run.log, run.result.ok() ? "Vantor started in quietautoprogram mode.\nAUTOPROGRAM: OK\n"
                                            : "Vantor started in quietautoprogram mode.\n");
  }
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), expected);
}

// The EEPROM image comes from its own file, holds a serial number ending at 0x0F, and is loaded
// again from the file before every chip (Reload on); the Flash is left out.
class ReloadingStationTest : public StationTest {
 protected:
  static constexpr int kEepromSerialAddress = 0x0F;

  void SetUp() override {
    StationTest::SetUp();
    std::vector<std::uint8_t> bytes(64);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0x40 + i);
    WriteSerial(bytes, EepromField(), 0x7000);
    eepromFile_ = dir_.File("serial.eep");
    std::string text;
    EncodeIntelHex(bytes, text);
    std::ofstream(eepromFile_, std::ios::binary) << text;
    Reporter reporter(host_, Language::English);
    workspace_.CloseImage(workspace_.flash);
    ASSERT_TRUE(workspace_.LoadFile(reporter, workspace_.eeprom, eepromFile_));
    ProjectSettings& p = workspace_.project;
    p.flashFileInProject = kUnspecified;
    p.autoFlashProgram = p.autoFlashVerify = p.autoIncrementFlash = false;
    p.autoEepromReload = p.autoEepromProgram = p.autoEepromVerify = p.autoIncrementEeprom = true;
    p.autoIncAddressEeprom = kEepromSerialAddress;
  }

  static SerialField EepromField() { return SerialField{kEepromSerialAddress, 4}; }

  std::uint64_t FiledNumber() {
    MemoryImage onDisk(true);
    Reporter reporter(host_, Language::English);
    EXPECT_TRUE(LoadImageFile(reporter, onDisk, eepromFile_));
    return ReadSerial(onDisk.Bytes(), EepromField());
  }

  std::string eepromFile_;
};

TEST_F(ReloadingStationTest, EveryChipGetsANumberOfItsOwnWhileEachBoardReloadsTheImage) {
  // Three boards, seventeen rounds: fifty-one chips, each loading the image again from the file
  // that the others' good chips write the next number into.
  constexpr int kBoards = 3;
  constexpr int kRounds = 17;
  for (int i = 0; i < kBoards; ++i) {
    // Fifty-one chips meet more of a loaded machine's stalls than one: the boards' answers are
    // given longer than the fixture's quarter of a second (this test is about the numbers).
    AddBoard().board.link.setTimeout(std::chrono::seconds(2));
  }
  Recorder recorder;
  recorder.moreRounds = kRounds - 1;
  // What each chip holds when its run ends (its board waits for the observer meanwhile).
  std::vector<std::uint64_t> held;
  recorder.onFinished = [&](const StationRun& run) {
    held.push_back(ReadSerial(boards_[static_cast<std::size_t>(run.board)]->simulated.Chip().eeprom, EepromField()));
  };
  Station station(workspace_, StationBoards(), recorder, Settings(StationRepeat::kOperator));
  const std::vector<StationRun> runs = station.Run();

  ASSERT_EQ(runs.size(), static_cast<std::size_t>(kBoards * kRounds));
  std::set<std::uint64_t> numbers;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const StationRun& run = runs[i];
    ASSERT_TRUE(run.result.ok()) << "board " << run.board << " chip " << run.chip << ": " << FailedStepText(run.result)
                                 << " reason " << static_cast<int>(run.result.reason) << " "
                                 << ::testing::PrintToString(
                                        boards_[static_cast<std::size_t>(run.board)]->host.MessageTexts());
    EXPECT_EQ(run.result.eepromBytes, 64) << "board " << run.board << " chip " << run.chip;
    ASSERT_TRUE(run.result.eepromSerial);
    EXPECT_EQ(held[i], run.result.eepromSerial->number);
    EXPECT_TRUE(numbers.insert(run.result.eepromSerial->number).second)
        << "0x" << std::hex << run.result.eepromSerial->number << " given twice";
  }
  // Consecutive numbers from the file's first, and the file holds the one after the last.
  EXPECT_EQ(*numbers.begin(), 0x7000u);
  EXPECT_EQ(*numbers.rbegin(), 0x7000u + kBoards * kRounds - 1);
  EXPECT_EQ(FiledNumber(), 0x7000u + kBoards * kRounds);
}

TEST_F(ReloadingStationTest, AFileEditedDuringTheRunIsLeftAsItIsAndTheChipFails) {
  AddBoard();
  // Somebody saves another EEPROM image over the file while the chip is being programmed.
  std::vector<std::uint8_t> edited(64, 0x11);
  WriteSerial(edited, EepromField(), 0x7000);
  std::string editedText;
  EncodeIntelHex(edited, editedText);
  boards_[0]->host.onStatus = [&](std::string_view text) {
    if (text.starts_with("Eeprom program: Done")) std::ofstream(eepromFile_, std::ios::binary) << editedText;
  };
  Recorder recorder;
  Station station(workspace_, StationBoards(), recorder, Settings());
  const std::vector<StationRun> runs = station.Run();

  ASSERT_EQ(runs.size(), 1u);
  EXPECT_FALSE(runs[0].result.ok());
  EXPECT_EQ(FailedStepText(runs[0].result), "eeprom serial number");
  // The chip holds its number (its record names it), the file holds what was saved over it.
  ASSERT_TRUE(runs[0].result.eepromSerial);
  EXPECT_EQ(runs[0].result.eepromSerial->number, 0x7000u);
  std::ifstream in(eepromFile_, std::ios::binary);
  std::stringstream now;
  now << in.rdbuf();
  EXPECT_EQ(now.str(), editedText);
  const std::vector<std::string> messages = boards_[0]->host.MessageTexts();
  EXPECT_TRUE(std::ranges::any_of(messages, [](const std::string& m) {
    return m.find("serial.eep was changed by another program since it was loaded") != std::string::npos;
  })) << ::testing::PrintToString(messages);
  // The next chip takes the edited file (it is loaded again) and a number no chip holds.
  boards_[0]->host.onStatus = nullptr;
  Recorder next;
  Station again(workspace_, StationBoards(), next, Settings());
  const std::vector<StationRun> more = again.Run();
  ASSERT_EQ(more.size(), 1u);
  ASSERT_TRUE(more[0].result.ok()) << FailedStepText(more[0].result);
  EXPECT_EQ(more[0].result.eepromSerial->number, 0x7001u);
  EXPECT_EQ(boards_[0]->simulated.Chip().eeprom[0], 0x11);
  EXPECT_EQ(FiledNumber(), 0x7002u);
}

TEST_F(StationTest, AFileEditedBeforeTheChipIsRefusedBeforeTheChipIsTouched) {
  AddBoard();
  // The image was loaded; then somebody changed a byte of the program in the file.
  std::vector<std::uint8_t> edited = image_;
  edited[0x100] ^= 0xFF;
  std::string text;
  EncodeIntelHex(edited, text);
  std::ofstream(file_, std::ios::binary) << text;
  Recorder recorder;
  Station station(workspace_, StationBoards(), recorder, Settings());
  const std::vector<StationRun> runs = station.Run();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_FALSE(runs[0].result.ok());
  EXPECT_EQ(FailedStepText(runs[0].result), "flash serial number");
  EXPECT_FALSE(runs[0].result.flashSerial);
  EXPECT_EQ(boards_[0]->simulated.Chip().flash[0], 0xFF);  // nothing programmed
  std::ifstream in(file_, std::ios::binary);
  std::stringstream now;
  now << in.rdbuf();
  EXPECT_EQ(now.str(), text);
}

TEST_F(StationTest, AnEmptySocketHasNoChip) {
  AddBoard();
  const int device = workspace_.project.deviceIndex;
  EXPECT_TRUE(Station::ChipInSocket(boards_[0]->board, device));
  boards_[0]->simulated.RemoveChip();
  EXPECT_FALSE(Station::ChipInSocket(boards_[0]->board, device));
  boards_[0]->simulated.InsertChip();
  EXPECT_TRUE(Station::ChipInSocket(boards_[0]->board, device));
}

// ---- a station that records to a PostgreSQL server ------------------------------------------

// Every row `sql` returns, its columns joined by '|'; "ERROR: ..." when it failed.
std::vector<std::string> Rows(production::SqlConnection& db, const std::string& sql) {
  std::vector<production::SqlRow> rows;
  std::string error;
  if (!db.Run(sql, {}, &rows, error)) return {"ERROR: " + error};
  std::vector<std::string> lines;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) line += (i == 0 ? "" : "|") + row[i].value_or("NULL");
    lines.push_back(line);
  }
  return lines;
}

class RecordingStationTest : public StationTest {
 protected:
  void TearDown() override {
    // Whatever the test did or where it failed, the server is not left stopped.
    std::string error;
    if (started_) {
      EXPECT_TRUE(server_.Resume(error)) << error;
    }
  }

  test::PostgresServer server_;
  bool started_ = false;
};

// The first chip's record meets a server that does not take it in time: a server whose processes
// stopped while the connection stays up, or a table another program holds locked. The chip is
// programmed but ends failed to record, within the store's answer time; once the server serves
// again, the next chip gets the number after the first chip's, which the first chip holds.
TEST_F(RecordingStationTest, AChipWhoseRecordTheServerDoesNotTakeInTimeEndsUnrecordedAndKeepsItsNumber) {
  std::string error;
  started_ = true;
  ASSERT_TRUE(server_.Start(error)) << error;
  AddBoard();
  struct Case {
    const char* what;
    bool stopped;  // else locked
    const char* within;
    const char* why;
  };
  const Case cases[] = {
      {"a stopped server", true, "2 s (the server is stuck", "check the server and the network to it"},
      {"the chips table locked", false, "1.2 s (", "lock timeout"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string database = "station_" + std::to_string(++n);
    ASSERT_TRUE(server_.CreateDatabase(database, error)) << error;
    const std::string target = server_.Url(database);
    auto store = production::OpenDatabaseStore(target, production::SchemaSteps(), error, std::chrono::seconds(2));
    ASSERT_TRUE(store) << error;
    workspace_.SetSerialStore(store->serials(), "station.vn2");
    auto holder = production::ConnectPostgres(target, error);
    ASSERT_TRUE(holder) << error;

    bool first = true;
    std::chrono::steady_clock::duration took{};
    StationSettings settings = Settings();
    settings.record = [&](int, const Outcome& outcome, double seconds, std::string& e) {
      const ChipRecord line = cli::MakeChipRecord(outcome, "board0", "", seconds);
      if (!std::exchange(first, false)) return store->Append(line, e);
      std::string why;
      if (c.stopped) {
        EXPECT_TRUE(server_.Pause(why)) << why;
      } else {
        EXPECT_TRUE(holder->Run("BEGIN", {}, nullptr, why) &&
                    holder->Run("LOCK TABLE chips IN ACCESS EXCLUSIVE MODE", {}, nullptr, why))
            << why;
      }
      const auto start = std::chrono::steady_clock::now();
      const bool kept = store->Append(line, e);
      took = std::chrono::steady_clock::now() - start;
      return kept;
    };
    Recorder recorder;
    const auto newChip = [this] {
      boards_[0]->simulated.RemoveChip();
      boards_[0]->simulated.InsertChip();
    };
    newChip();
    std::vector<StationRun> runs = Station(workspace_, StationBoards(), recorder, settings).Run();
    ASSERT_EQ(runs.size(), 1u);
    const StationRun stalled = runs[0];
    EXPECT_TRUE(stalled.result.ok());  // the chip itself was programmed and verified
    EXPECT_FALSE(stalled.good());
    EXPECT_NE(stalled.recordError.find(std::string("the database did not answer within ") + c.within),
              std::string::npos)
        << stalled.recordError;
    EXPECT_NE(stalled.recordError.find(c.why), std::string::npos) << stalled.recordError;
    EXPECT_EQ(stalled.recordError.rfind(HidePassword(target) + ": ", 0), 0u) << stalled.recordError;
    // How long the record took is noted, not judged: a hang meets the test's own time-out.
    RecordProperty(std::string("record_ms_") + (c.stopped ? "stopped" : "locked"),
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    ASSERT_TRUE(stalled.result.flashSerial);
    const std::uint64_t number = stalled.result.flashSerial->number;
    EXPECT_EQ(ChipSerial(0), number);

    // The server serves again: the next chip has the next number and its record.
    if (c.stopped) {
      ASSERT_TRUE(server_.Resume(error)) << error;
    } else {
      ASSERT_TRUE(holder->Run("ROLLBACK", {}, nullptr, error)) << error;
    }
    newChip();
    runs = Station(workspace_, StationBoards(), recorder, settings).Run();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].good()) << runs[0].recordError;
    ASSERT_TRUE(runs[0].result.flashSerial);
    EXPECT_EQ(runs[0].result.flashSerial->number, number + 1);
    EXPECT_EQ(ChipSerial(0), number + 1);
    EXPECT_EQ(Rows(*holder, "SELECT number, state FROM serial_numbers ORDER BY number"),
              (std::vector<std::string>{std::to_string(number) + "|used", std::to_string(number + 1) + "|used"}));
    EXPECT_EQ(Rows(*holder, "SELECT serial, result FROM chips"),
              (std::vector<std::string>{cli::SerialNumbersText(runs[0].result) + "|DONE"}));
    workspace_.SetSerialStore(nullptr, {});
  }
}

}  // namespace
}  // namespace vantor::test
