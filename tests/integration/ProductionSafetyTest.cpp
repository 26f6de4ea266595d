// Production safety against the simulated board: a failed or cancelled write, a wrong chip or a
// lost byte on the wire never passes as a good chip.
#include <algorithm>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include "core/operations/AutoProgram.h"
#include "core/operations/MemoryOperations.h"
#include "core/operations/BoardInformation.h"
#include "core/operations/SignatureErase.h"
#include "support/BoardFixture.h"
#include "support/OutcomeText.h"
#include "support/TempDir.h"

namespace vantor::test {
namespace {

// With the signature check on, a write that is cancelled or fails after a good check must not
// count as done: the check's own status never stands for the write's.
struct WriteOutcomeCase {
  const char* name;
  const char* chip;          // the chip on the board
  const char* project;       // the project's chip
  std::size_t imageBytes;    // larger than the chip: the "only the first bytes" question
  std::optional<bool> answer;  // to every question
  int silentAtCommand;       // -1: the board answers throughout
  int silentAtOccurrence;
  const char* status;        // the handler's last report
};

void PrintTo(const WriteOutcomeCase& c, std::ostream* os) { *os << c.name; }

class WriteOutcome : public BoardTest, public ::testing::WithParamInterface<WriteOutcomeCase> {};

TEST_P(WriteOutcome, NeverPassesAsDone) {
  const WriteOutcomeCase& k = GetParam();
  tamko::sim::BoardConfig config = ChipConfig(k.chip);
  config.silentAtCommand = k.silentAtCommand;
  config.silentAtOccurrence = k.silentAtOccurrence;
  StartBoard(config, k.project);
  workspace->project.checkSignature = true;
  workspace->project.autoFlashProgram = true;
  workspace->project.resetStrobeLength = 0;
  SetImage(workspace->flash, Pattern(k.imageBytes), "/tmp/image.hex");
  host.defaultAnswer = k.answer;

  lastAuto = RunAutoProgram(Ctx(), /*quiet=*/true);
  EXPECT_TRUE(host.SawStatus(k.status));
  EXPECT_FALSE(lastAuto.ok());
  EXPECT_EQ(host.LastStatus(), "Autoprogram: ERROR programming Flash");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteOutcome,
    ::testing::Values(
        // Nobody answers the "only the first bytes will be programmed" question.
        WriteOutcomeCase{"cancelled_oversize", "ATmega8/8A", "ATmega8/8A", 9000, false, -1, 1,
                         "Programming cancelled"},
        // The board falls silent in the middle of the write.
        WriteOutcomeCase{"failed_write", "ATmega8/8A", "ATmega8/8A", 4096, std::nullopt, '{', 1,
                         "Flash program: ERROR"},
        // An AT89S chip of another kind is programmed without the question; the write then fails.
        // (Programming Enable is the first '4' frame, the first byte write the second.)
        WriteOutcomeCase{"other_at89s_then_failed", "AT89S52", "AT89S51", 256, std::nullopt, '4', 3,
                         "Flash program: ERROR"}),
    [](const auto& param) { return std::string(param.param.name); });

// A locked chip whose erase before programming is not acknowledged: the run stops there.
TEST_F(BoardTest, LockedChipWhoseEraseFailsIsNotProgrammed) {
  tamko::sim::BoardConfig config = ChipConfig("ATmega8/8A");
  config.locked = true;
  config.wrongReplyCommand = '4';
  config.wrongReplyOccurrence = 2;  // Programming Enable, then the erase
  StartBoard(config);
  workspace->project.checkSignature = true;
  SetImage(workspace->flash, Pattern(256));
  host.defaultAnswer = true;
  last = OnProgramFlash(Ctx());
  EXPECT_FALSE(last.ok());
  EXPECT_EQ(host.LastStatus(), "Connection error");
}

// The window's auto-program of an ATmega8 project (erase, blank check, EEPROM with a serial
// number, Flash) with an ATmega328P in the socket and "Auto check signature" on: the chip is
// identified before anything on it changes. The question names both chips and defaults to No;
// answered No, the chip keeps what it held and the serial number is not spent; answered Yes, the
// sequence runs once through without asking again.
struct WrongChipCase {
  const char* name;
  std::optional<bool> answer;  // the user's answer; none: the question's default
  const char* expected;        // status / reason / step
  bool written;
};

void PrintTo(const WrongChipCase& c, std::ostream* os) { *os << c.name; }

class WrongChipInAutoProgram : public BoardTest, public ::testing::WithParamInterface<WrongChipCase> {};

TEST_P(WrongChipInAutoProgram, IsAskedBeforeTheFirstChange) {
  const WrongChipCase& k = GetParam();
  StartBoard(ChipConfig("ATmega328/328P"), "ATmega8/8A");
  board->SetFlash(Pattern(300, 21));
  board->SetEeprom(Pattern(40, 22));
  const tamko::sim::ChipMemory before = board->Chip();
  TempDir dir;
  ProjectSettings& p = workspace->project;
  p.checkSignature = true;
  p.autoErase = p.autoEmptyCheck = true;
  p.autoEepromProgram = p.autoEepromVerify = true;
  p.autoFlashProgram = p.autoFlashVerify = true;
  p.autoIncrementEeprom = true;
  p.autoIncAddressEeprom = 0;
  p.resetStrobeLength = 0;
  SetImage(workspace->flash, Pattern(512), "/tmp/image.hex");
  const std::string eepromFile = dir.File("serial.bin");
  {
    std::ofstream out(eepromFile, std::ios::binary);
    out.write("\x07\x00\x00\x00", 4);
  }
  ASSERT_TRUE(workspace->LoadFile(Ctx(), workspace->eeprom, eepromFile));
  if (k.answer) host.answers = {*k.answer};
  host.defaultAnswer = std::nullopt;

  lastAuto = RunAutoProgram(Ctx(), /*quiet=*/false);
  EXPECT_EQ(Summary(lastAuto), k.expected);

  std::vector<Box> questions;
  for (const Box& box : host.messages)
    if (box.question()) questions.push_back(box);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].topic, Topic::kWrongChip);
  EXPECT_FALSE(questions[0].defaultYes);
  EXPECT_NE(questions[0].text.find("ATmega8/8A"), std::string::npos) << questions[0].text;
  EXPECT_NE(questions[0].text.find("ATmega328/328P (1E 95 14)"), std::string::npos) << questions[0].text;

  const tamko::sim::ChipMemory after = board->Chip();
  if (k.written) {
    EXPECT_EQ(after.eeprom[0], 0x07);               // this chip's number
    EXPECT_EQ(workspace->eeprom.Bytes()[0], 0x08);  // the next chip's
  } else {
    EXPECT_EQ(after.flash, before.flash) << "the Flash changed";
    EXPECT_EQ(after.eeprom, before.eeprom) << "the EEPROM changed";
    EXPECT_EQ(workspace->eeprom.Bytes()[0], 0x07) << "a serial number was spent";
    const auto sent = HostBytes();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), '>'), 0) << Hex(sent);
  }
  EXPECT_EQ(workspace->project.deviceIndex, FindDeviceByName("ATmega8/8A"));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, WrongChipInAutoProgram,
    ::testing::Values(WrongChipCase{"default_no", std::nullopt, "cancelled / wrong chip / signature check", false},
                      WrongChipCase{"answered_no", false, "cancelled / wrong chip / signature check", false},
                      WrongChipCase{"answered_yes", true, "done / none / -", true}),
    [](const auto& param) { return std::string(param.param.name); });

// A query ends with ESC and closes the port; the next command's open must not throw that ESC
// away before the board has it.
TEST_F(BoardTest, TheEscThatEndsAQueryReachesTheBoard) {
  tamko::sim::BoardConfig config = ChipConfig("ATmega8/8A");
  config.paceAtWireSpeed = true;  // the board takes its bytes at the line's pace
  StartBoard(config);
  ASSERT_TRUE(OnProgrammerInfo(Ctx()).ok());
  last = OnReadSignature(Ctx());
  ASSERT_TRUE(last.ok());
  const auto sent = HostBytes();
  const auto esc = std::find(sent.begin(), sent.end(), 0x1B);
  ASSERT_NE(esc, sent.end()) << Hex(sent);
  EXPECT_NE(std::find(esc, sent.end(), '%'), sent.end());  // the ESC came before the next connection
}

}  // namespace
}  // namespace vantor::test
