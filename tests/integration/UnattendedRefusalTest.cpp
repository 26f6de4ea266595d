// The unattended run and a chip it must not write: with "Auto check signature", another chip (or a
// locked one) in the socket is refused before the first write of the sequence, whatever the caller's
// policies and whatever the host would answer, and the run says so in its outcome, its record, its
// log and its exit status.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "core/operations/ProductionRun.h"
#include "support/BoardFixture.h"
#include "support/OutcomeText.h"
#include "support/TempDir.h"

namespace vantor::test {
namespace {

using tamko::sim::BoardConfig;

// The first address where two memories differ; -1 when they are equal.
long FirstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return static_cast<long>(std::min(a.size(), b.size()));
  const auto at = std::mismatch(a.begin(), a.end(), b.begin());
  return at.first == a.end() ? -1 : at.first - a.begin();
}

struct RefusalCase {
  const char* name;
  const char* chip;             // what sits in the socket
  bool locked;
  bool callerSaysGoOn;          // the caller's policies are all kGoOn (as --yes sets them)
  std::optional<bool> hostSays; // what the host would answer a question
  const char* expected;         // status / reason / step
  const char* failedStep;       // as the record and the station's table give it
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class UnattendedRefusal : public BoardTest, public ::testing::WithParamInterface<RefusalCase> {
 protected:
  std::string LogText() const {
    std::ifstream in(logPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  TempDir dir;
  std::string logPath = dir.File("log.txt");
};

TEST_P(UnattendedRefusal, WritesNothingAndSaysWhy) {
  const RefusalCase& k = GetParam();
  BoardConfig config = ChipConfig(k.chip);
  config.locked = k.locked;
  StartBoard(config, "ATmega8/8A");
  ProjectSettings& p = workspace->project;
  p.checkSignature = true;  // "Auto check signature"
  p.autoEepromProgram = p.autoEepromVerify = true;
  p.autoFlashProgram = p.autoFlashVerify = true;
  p.resetStrobeLength = 0;
  SetImage(workspace->flash, Pattern(1024, 11), "/tmp/app.hex");
  SetImage(workspace->eeprom, Pattern(64, 12), "/tmp/data.eep");
  // The chip holds something of its own, which must stay as it is.
  board->SetFlash(Pattern(200, 21));
  board->SetEeprom(Pattern(30, 22));
  const tamko::sim::ChipMemory before = board->Chip();
  host.defaultAnswer = k.hostSays;
  ASSERT_TRUE(unattended.Open(logPath));

  CommandContext& c = Ctx();
  if (k.callerSaysGoOn) c.policies = Policies::All(Policy::kGoOn);
  std::vector<Outcome> records;
  ProductionRun run;
  run.record = [&](const Outcome& outcome, double, std::string&) {
    records.push_back(outcome);
    return true;
  };
  const ProductionResult result = RunProductionChip(c, run);

  EXPECT_EQ(Summary(result.outcome), k.expected);
  EXPECT_EQ(FailedStepText(result.outcome), k.failedStep);
  EXPECT_FALSE(result.good());
  EXPECT_EQ(result.ExitStatus(), 1);
  EXPECT_EQ(ExitStatus(result.outcome), 1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(Summary(records[0]), k.expected);

  // Not a byte of either memory changed, and the lock bits are as they were.
  const tamko::sim::ChipMemory after = board->Chip();
  EXPECT_EQ(FirstDifference(after.flash, before.flash), -1) << "the Flash changed";
  EXPECT_EQ(FirstDifference(after.eeprom, before.eeprom), -1) << "the EEPROM changed";
  EXPECT_EQ(after.lockByte, before.lockByte);
  const auto sent = HostBytes();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), '>'), 0) << Hex(sent);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), '{'), 0) << Hex(sent);

  // Nobody was asked; the log of the run holds its start and nothing that calls the chip good.
  for (const Box& box : host.messages) EXPECT_FALSE(box.question() && !box.decided) << box.text;
  EXPECT_EQ(LogText(), kQuietStartLine);
  EXPECT_FALSE(programmer->link.connected());
}

INSTANTIATE_TEST_SUITE_P(
    Chips, UnattendedRefusal,
    ::testing::Values(
        RefusalCase{"wrong_chip", "ATmega328/328P", false, false, std::nullopt,
                    "refused / wrong chip / signature check", "signature check"},
        RefusalCase{"wrong_chip_with_every_policy_go_on", "ATmega328/328P", false, true, std::nullopt,
                    "refused / wrong chip / signature check", "signature check"},
        RefusalCase{"wrong_chip_with_a_host_that_says_yes", "ATmega328/328P", false, false, true,
                    "refused / wrong chip / signature check", "signature check"},
        RefusalCase{"wrong_chip_with_both", "ATmega328/328P", false, true, true,
                    "refused / wrong chip / signature check", "signature check"},
        RefusalCase{"locked_chip", "ATmega8/8A", true, false, std::nullopt, "refused / locked chip / signature check",
                    "signature check"},
        RefusalCase{"locked_chip_with_every_policy_go_on_and_a_host_that_says_yes", "ATmega8/8A", true, true, true,
                    "refused / locked chip / signature check", "signature check"}),
    [](const auto& param) { return std::string(param.param.name); });

// The same run on the chip the project is for: both memories written and verified, the record
// kept as good, and the log's closing line.
TEST_F(BoardTest, UnattendedRunOfTheRightChipEndsGood) {
  TempDir dir;
  const std::string logPath = dir.File("log.txt");
  StartBoard(ChipConfig("ATmega8/8A"));
  ProjectSettings& p = workspace->project;
  p.checkSignature = true;
  p.autoEepromProgram = p.autoEepromVerify = true;
  p.autoFlashProgram = p.autoFlashVerify = true;
  p.resetStrobeLength = 0;
  const auto flash = Pattern(1024, 11);
  const auto eeprom = Pattern(64, 12);
  SetImage(workspace->flash, flash, "/tmp/app.hex");
  SetImage(workspace->eeprom, eeprom, "/tmp/data.eep");
  ASSERT_TRUE(unattended.Open(logPath));

  std::vector<Outcome> records;
  ProductionRun run;
  run.record = [&](const Outcome& outcome, double, std::string&) {
    records.push_back(outcome);
    return true;
  };
  const ProductionResult result = RunProductionChip(Ctx(), run);
  EXPECT_EQ(Summary(result.outcome), "done / none / -");
  EXPECT_TRUE(result.good());
  EXPECT_EQ(result.ExitStatus(), 0);
  EXPECT_EQ(FailedStepText(result.outcome), "");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].ok());
  const auto chip = board->Chip();
  EXPECT_TRUE(std::equal(flash.begin(), flash.end(), chip.flash.begin()));
  EXPECT_TRUE(std::equal(eeprom.begin(), eeprom.end(), chip.eeprom.begin()));
  std::ifstream in(logPath, std::ios::binary);
  const std::string log{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(log, std::string(kQuietStartLine) + "AUTOPROGRAM: OK\n");
}

// A record that cannot be kept makes a good chip count as not good.
TEST_F(BoardTest, UnattendedRunWhoseRecordIsNotKeptIsNotGood) {
  StartBoard(ChipConfig("ATmega8/8A"));
  ProjectSettings& p = workspace->project;
  p.autoFlashProgram = true;
  p.resetStrobeLength = 0;
  SetImage(workspace->flash, Pattern(256), "/tmp/app.hex");
  ProductionRun run;
  run.record = [](const Outcome&, double, std::string& error) {
    error = "the records file is full";
    return false;
  };
  const ProductionResult result = RunProductionChip(Ctx(), run);
  EXPECT_TRUE(result.outcome.ok());
  EXPECT_EQ(result.recordError, "the records file is full");
  EXPECT_FALSE(result.good());
  EXPECT_EQ(result.ExitStatus(), 1);
}

// The unattended run checks an AT89S chip with its own signature instruction and writes it.
TEST_F(BoardTest, UnattendedRunOfTheRightAt89SChipEndsGood) {
  StartBoard(ChipConfig("AT89S52"));
  ProjectSettings& p = workspace->project;
  p.checkSignature = true;
  p.autoFlashProgram = p.autoFlashVerify = true;
  const auto flash = Pattern(512, 13);
  SetImage(workspace->flash, flash, "/tmp/app.hex");
  const ProductionResult result = RunProductionChip(Ctx(), ProductionRun{});
  EXPECT_EQ(Summary(result.outcome), "done / none / -");
  EXPECT_EQ(result.ExitStatus(), 0);
  const auto chip = board->Chip();
  EXPECT_TRUE(std::equal(flash.begin(), flash.end(), chip.flash.begin()));
}

}  // namespace
}  // namespace vantor::test
