// The command table both front ends are built from: one row per command, words that name one
// command each, needs that say which memory a command is about, and a run that hands back the
// chip and exactly the lines it reported.
#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "core/operations/Commands.h"
#include "support/BoardFixture.h"
#include "support/OutcomeText.h"

namespace vantor::test {
namespace {

constexpr CommandId kEveryCommand[] = {
    CommandId::kReadSignature, CommandId::kChipErase,       CommandId::kBlankCheck,      CommandId::kProgramFlash,
    CommandId::kProgramEeprom, CommandId::kVerifyFlash,     CommandId::kVerifyEeprom,    CommandId::kReadFlash,
    CommandId::kReadEeprom,    CommandId::kReadCalibration, CommandId::kLockFuseBits,    CommandId::kLockFuseRead,
    CommandId::kLockFuseProgram, CommandId::kLockFuseVerify, CommandId::kAutoProgram,   CommandId::kProgrammerInfo,
    CommandId::kUpdateFirmware,
};

TEST(CommandTable, EveryCommandHasExactlyOneRow) {
  const auto rows = Commands();
  EXPECT_EQ(rows.size(), std::size(kEveryCommand));
  for (CommandId id : kEveryCommand) {
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [id](const CommandSpec& s) { return s.id == id; }), 1)
        << static_cast<int>(id);
    EXPECT_EQ(Command(id).id, id);
    EXPECT_NE(Command(id).run, nullptr);
  }
}

TEST(CommandTable, WordsNameOneCommandEach) {
  std::set<std::pair<std::string_view, std::string_view>> seen;
  for (const CommandSpec& spec : Commands()) {
    if (spec.word.empty()) continue;  // a command of the window only
    EXPECT_TRUE(seen.emplace(spec.word, spec.argument).second) << spec.word << " " << spec.argument;
    // A word shared by several commands needs its argument in every one of them.
    const auto sharing = std::count_if(Commands().begin(), Commands().end(),
                                       [&](const CommandSpec& other) { return other.word == spec.word; });
    if (sharing > 1) {
      EXPECT_FALSE(spec.argument.empty()) << spec.word;
    }
  }
}

TEST(CommandTable, FindCommandFindsEachRowByItsWords) {
  for (const CommandSpec& spec : Commands()) {
    if (spec.word.empty()) {
      EXPECT_EQ(FindCommand(spec.word, spec.argument), nullptr);
      continue;
    }
    EXPECT_EQ(FindCommand(spec.word, spec.argument), &spec) << spec.word << " " << spec.argument;
    EXPECT_TRUE(IsCommandWord(spec.word)) << spec.word;
    if (!spec.argument.empty()) {
      // The word alone, or with an argument of another command, is not enough.
      EXPECT_EQ(FindCommand(spec.word), nullptr) << spec.word;
      EXPECT_EQ(FindCommand(spec.word, "calibration"), nullptr) << spec.word;
    }
  }
  EXPECT_EQ(FindCommand("program", "flash")->id, CommandId::kProgramFlash);
  EXPECT_EQ(FindCommand("fuses", "verify")->id, CommandId::kLockFuseVerify);
  EXPECT_EQ(FindCommand("erase")->id, CommandId::kChipErase);
}

TEST(CommandTable, UnknownWordsFindNothing) {
  for (const char* word : {"", "flash", "eeprom", "Program", "programme", "fuse", "ports", "records", "-p"}) {
    EXPECT_EQ(FindCommand(word), nullptr) << word;
    EXPECT_EQ(FindCommand(word, "flash"), nullptr) << word;
    EXPECT_FALSE(IsCommandWord(word)) << word;
  }
  EXPECT_EQ(FindCommand("program", "fuses"), nullptr);
  EXPECT_EQ(FindCommand("read", "signature"), nullptr);
}

// Program, verify and read name the memory they are about; only program and verify need an
// image, and all of them a board and a chip.
TEST(CommandTable, MemoryCommandsNameTheirMemory) {
  int memoryCommands = 0;
  for (const CommandSpec& spec : Commands()) {
    if (spec.word != "program" && spec.word != "verify" && spec.word != "read") continue;
    ++memoryCommands;
    SCOPED_TRACE(std::string(spec.word) + " " + std::string(spec.argument));
    ASSERT_TRUE(spec.argument == "flash" || spec.argument == "eeprom");
    EXPECT_EQ(spec.needs.eeprom, spec.argument == "eeprom");
    EXPECT_EQ(spec.needs.image, spec.word != "read");
    EXPECT_TRUE(spec.needs.board);
    EXPECT_TRUE(spec.needs.chip);
    EXPECT_FALSE(spec.needs.project);
  }
  EXPECT_EQ(memoryCommands, 6);
  // The board's own commands need no chip; the sequence takes its chip and steps from the project.
  for (CommandId id : {CommandId::kProgrammerInfo, CommandId::kUpdateFirmware, CommandId::kReadSignature}) {
    EXPECT_FALSE(Command(id).needs.chip) << static_cast<int>(id);
    EXPECT_FALSE(Command(id).needs.image) << static_cast<int>(id);
  }
  EXPECT_TRUE(Command(CommandId::kAutoProgram).needs.project);
  EXPECT_TRUE(Command(CommandId::kLockFuseProgram).needs.project);
}

// ---- RunCommand ----------------------------------------------------------------------------------

TEST_F(BoardTest, RunCommandHandsBackTheChipAndTheLinesItReported) {
  StartBoard(ChipConfig("ATmega8/8A"));
  workspace->project.resetStrobeLength = 0;
  CommandContext& c = Ctx();
  c.Report("a line reported before the command");
  host.statusTexts.clear();

  last = RunCommand(Command(CommandId::kReadSignature), c);
  EXPECT_EQ(Summary(last), "done / none / -");
  EXPECT_EQ(last.device, FindDeviceByName("ATmega8/8A"));
  // Every line it reported, in order, and only those.
  EXPECT_EQ(last.report, host.statusTexts);
  ASSERT_FALSE(last.report.empty());
  EXPECT_EQ(last.report.front(), "Reading signature");
  EXPECT_EQ(last.report.back(), "Signature: 1E 93 07 - ATmega8/8A");

  // The next command's report starts with its own first line.
  host.statusTexts.clear();
  board->SetFlash({0x00});
  last = RunCommand(Command(CommandId::kBlankCheck), c);
  EXPECT_EQ(Summary(last), "failed / not blank / blank check");
  EXPECT_EQ(last.report, host.statusTexts);
  ASSERT_FALSE(last.report.empty());
  EXPECT_EQ(last.report.front(), "Checking device");
  EXPECT_EQ(std::count(last.report.begin(), last.report.end(), "Signature: 1E 93 07 - ATmega8/8A"), 0);
}

// The outcome names the chip the command ran for, also when another one answered, and also when
// the command stopped before the board.
TEST_F(BoardTest, RunCommandNamesTheCommandsChip) {
  StartBoard(ChipConfig("ATmega328/328P"), "ATmega8/8A");
  last = RunCommand(Command(CommandId::kReadSignature), Ctx());
  EXPECT_EQ(last.device, FindDeviceByName("ATmega8/8A"));
  EXPECT_EQ(last.identifiedDevice, FindDeviceByName("ATmega328/328P"));

  programmer->connection.portPath.clear();
  last = RunCommand(Command(CommandId::kBlankCheck), Ctx());
  EXPECT_EQ(Summary(last), "refused / no port / -");
  EXPECT_EQ(last.device, FindDeviceByName("ATmega8/8A"));
  EXPECT_EQ(last.report, (std::vector<std::string>{"Checking device", "Select COM port or click 'search board'"}));
}

}  // namespace
}  // namespace vantor::test
