// Production safety against the simulated board: a failed or cancelled write, a wrong chip or a
// lost byte on the wire never passes as a good chip.
#include <algorithm>

#include "core/operations/AutoProgram.h"
#include "core/operations/MemoryOperations.h"
#include "core/operations/BoardInformation.h"
#include "core/operations/SignatureErase.h"
#include "support/BoardFixture.h"

namespace vantor::test {
namespace {

bool AllErased(const std::vector<std::uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; });
}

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

// The demonstration project's ATmega8 sequence (erase, blank check, signature check) on a board
// with an ATmega328P: the erase names the chip that answered, the Flash step meets the mismatch
// question and, with nobody to answer, the run stops before the Flash is written.
TEST_F(BoardTest, WrongChipInTheSocketStopsTheSequence) {
  StartBoard(ChipConfig("ATmega328/328P"), "ATmega8/8A");
  ProjectSettings& p = workspace->project;
  p.checkSignature = true;
  p.autoErase = true;
  p.autoEmptyCheck = true;
  p.autoFlashProgram = true;
  p.autoFlashVerify = true;
  p.resetStrobeLength = 0;
  SetImage(workspace->flash, Pattern(512), "/tmp/image.hex");
  host.defaultAnswer = false;
  lastAuto = RunAutoProgram(Ctx(), /*quiet=*/true);
  EXPECT_FALSE(lastAuto.ok());
  EXPECT_TRUE(host.SawStatus("Chip erased; signature: 1E 95 14 - ATmega328/328P"));
  EXPECT_TRUE(host.SawStatus("Programming cancelled"));
  EXPECT_EQ(host.LastStatus(), "Autoprogram: ERROR programming Flash");
  EXPECT_TRUE(AllErased(board->Chip().flash));
  EXPECT_EQ(workspace->project.deviceIndex, FindDeviceByName("ATmega8/8A"));
}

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
