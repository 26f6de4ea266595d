// Two programmer boards run one workspace from two threads in one process: the image's bytes are
// shared, each chip gets its own serial number, and what one run marks is its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <thread>

#include <fstream>

#include "core/images/ImageFiles.h"
#include "core/link/Board.h"
#include "core/operations/AutoProgram.h"
#include "core/operations/CommandContext.h"
#include "core/workspace/SerialNumbers.h"
#include "core/workspace/Workspace.h"
#include "sim/Simulator.h"
#include "support/BoardFixture.h"
#include "support/ScriptedHost.h"
#include "support/SerialProject.h"
#include "support/TempDir.h"

namespace vantor::test {
namespace {

struct Station : SimulatedBoardFor<ScriptedHost> {
  using SimulatedBoardFor::SimulatedBoardFor;
  Outcome result;
};

class SeveralBoardsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const SerialProject project = MakeSerialProject(dir_, workspace);
    file_ = project.file;
    image_ = project.image;
  }

  Station& AddStation(tamko::sim::BoardConfig config = ChipConfig("ATmega8/8A")) {
    stations.push_back(std::make_unique<Station>(std::move(config)));
    return *stations.back();
  }

  // Runs the auto-program sequence on every station at once, each on its own thread.
  void RunAll() {
    std::vector<std::thread> threads;
    for (auto& s : stations) {
      threads.emplace_back([this, &s] {
        CommandContext c(workspace, s->board, s->host, workspace.project.deviceIndex, Language::English);
        c.commitMarks = false;
        s->result = RunAutoProgram(c, /*quiet=*/true);
      });
    }
    for (auto& t : threads) t.join();
  }


  TempDir dir_;
  std::string file_;
  ScriptedHost host_;
  std::vector<std::uint8_t> image_;
  Workspace workspace;
  std::vector<std::unique_ptr<Station>> stations;
};

TEST_F(SeveralBoardsTest, TwoBoardsProgramTwoSerialNumbersFromOneImage) {
  Station& a = AddStation();
  Station& b = AddStation();
  RunAll();
  ASSERT_TRUE(a.result.ok()) << a.host.LastStatus();
  ASSERT_TRUE(b.result.ok()) << b.host.LastStatus();

  const auto chipA = a.simulated.Chip().flash;
  const auto chipB = b.simulated.Chip().flash;
  const std::set<std::uint64_t> numbers{SerialOf(chipA), SerialOf(chipB)};
  EXPECT_EQ(numbers, (std::set<std::uint64_t>{0x1FE, 0x1FF}));
  // Everything else on both chips is the image as loaded.
  for (const auto* chip : {&chipA, &chipB}) {
    for (int i = 0; i < 1024; ++i) {
      if (i >= kSerialAddress - 3 && i <= kSerialAddress) continue;
      ASSERT_EQ((*chip)[static_cast<std::size_t>(i)], image_[static_cast<std::size_t>(i)]) << i;
    }
  }
  // The image and its file go on with the next number; the image's marks were left to the runs.
  const auto bytes = workspace.flash.Bytes();
  EXPECT_EQ(SerialOf(bytes), 0x200u);
  MemoryImage reloaded(false);
  Reporter reporter(host_, Language::English);
  ASSERT_TRUE(LoadImageFile(reporter, reloaded, file_));
  EXPECT_EQ(SerialOf(reloaded.Bytes()), 0x200u);
  const auto marks = workspace.flash.Marks();
  EXPECT_EQ(std::count(marks.begin(), marks.end(), kMarkVerified), 0);
  // Each board's line names the number its chip got.
  EXPECT_EQ(a.host.LastStatus(),
            "Autoprogram: DONE (1024 Flash bytes programmed), serial number " + SerialHex({SerialOf(chipA), 4}));
  EXPECT_EQ(b.host.LastStatus(),
            "Autoprogram: DONE (1024 Flash bytes programmed), serial number " + SerialHex({SerialOf(chipB), 4}));
}

TEST_F(SeveralBoardsTest, AChipThatFailsGivesItsNumberBack) {
  Station& good = AddStation();
  tamko::sim::BoardConfig broken = ChipConfig("ATmega8/8A");
  broken.silentAtCommand = '{';  // the board stops at the first block of the Flash
  Station& bad = AddStation(broken);
  RunAll();
  EXPECT_TRUE(good.result.ok());
  EXPECT_FALSE(bad.result.ok());
  const auto goodNumber = SerialOf(good.simulated.Chip().flash);
  // Whichever number the good chip got, the next chip gets the one the failed chip had.
  EXPECT_TRUE(goodNumber == 0x1FE || goodNumber == 0x1FF);
  const auto next = workspace.serials.Draw(workspace.flash, kSerialAddress);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->number, goodNumber == 0x1FE ? 0x1FFu : 0x1FEu);
  EXPECT_NE(next->number, goodNumber);
}

}  // namespace
}  // namespace vantor::test
