// Lock and fuse bits against the simulated board: the instruction frames byte for byte, reading
// back what programming wrote, the verify texts and the U2 protection.
#include <algorithm>

#include "core/operations/LockFuse.h"
#include <ostream>

#include "support/BoardFixture.h"
#include "support/TempDir.h"

namespace vantor::test {
namespace {

using tamko::sim::BoardConfig;

// The '4' frames the host sent after Programming Enable, as hex strings.
std::vector<std::string> WriteFrames(const std::vector<std::uint8_t>& bytes) {
  // Returns an empty list when no Programming Enable frame (34 AC 53 00 00) was sent, so a run
  // that never reached the chip compares equal to an expected empty list.
  std::vector<std::string> frames;
  const auto enable = Bytes({0x34, 0xAC, 0x53, 0x00, 0x00});
  auto it = std::search(bytes.begin(), bytes.end(), enable.begin(), enable.end());
  if (it == bytes.end()) return frames;
  // Steps past the enable frame itself, so only frames sent after it are collected.
  it += 5;
  while (it != bytes.end()) {
    // A 0x34 byte starts a five-byte frame that is recorded. A 0x35 byte starts a four-byte frame
    // that is skipped whole, so its payload is never scanned for a frame start. Any other byte is
    // passed one at a time. A 0x34 with fewer than five bytes left falls through to that
    // single-byte step.
    if (*it == 0x34 && bytes.end() - it >= 5) {
      frames.push_back(Hex({it, it + 5}));
      it += 5;
    } else if (*it == 0x35 && bytes.end() - it >= 4) {
      it += 4;
    } else if (*it == 0x2D) {
      break;  // the release of the disconnection
    } else {
      ++it;
    }
  }
  return frames;
}

// Each listed index is set to 1 in fuse or bootLock, and every other entry keeps the value a fresh
// LockFuseState gives it. Indices are used unchecked as array positions.
LockFuseState Fuses(std::initializer_list<int> programmed, int lockMode = 0, std::initializer_list<int> bootLocks = {}) {
  LockFuseState s;
  for (int i : programmed) s.fuse[static_cast<std::size_t>(i)] = 1;
  for (int i : bootLocks) s.bootLock[static_cast<std::size_t>(i)] = 1;
  s.lockMode = lockMode;
  return s;
}

TEST_F(BoardTest, Attiny13FuseFramesByteForByte) {
  StartBoard(ChipConfig("ATtiny13/13A"));
  // With the third argument true and the fourth false, only fuse frames go out. Fuse bits 0 and 7
  // programmed give the low byte 0x7E: 0xFF with bits 0 and 7 cleared, since a programmed bit
  // reads 0.
  last = ProgramLockFuse(Ctx(), Fuses({0, 7}), true, false);  // CKSEL0, SPIEN
  EXPECT_EQ(last.status, Status::kDone);
  EXPECT_EQ(WriteFrames(HostBytes()), (std::vector<std::string>{"34 AC A0 FF 7E", "34 AC A8 FF FF"}));
  EXPECT_EQ(board->Chip().fuseLow, 0x7E);
  EXPECT_TRUE(host.SawMessage("Lock/fuse bits programmed"));
  // Every exchange in the transcript must run at 19200 baud, not only the fuse writes.
  for (const auto& entry : board->Transcript()) EXPECT_EQ(entry.baud, 19200u);
}

// One parameter row: the name used in test names, the lock mode, the boot-lock indices to set, and
// the exact write frames expected (empty where nothing should be written).
struct LockCase {
  const char* name;
  int mode;
  std::vector<int> bootLocks;
  std::vector<std::string> frames;
};

// Test names and failure messages show the case by its name.
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class Atmega8LockTest : public BoardTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(Atmega8LockTest, LockFrameAndReadBack) {
  StartBoard(ChipConfig("ATmega8/8A"));
  LockFuseState state;
  state.lockMode = GetParam().mode;
  for (int i : GetParam().bootLocks) state.bootLock[static_cast<std::size_t>(i)] = 1;
  // Only the lock is written here, so every expected frame is a lock frame. mode1 clears bit 0
  // (FE), mode2 clears bits 0 and 1 (FC), and boot-lock index 2 clears bit 4 (EF).
  ASSERT_TRUE(ProgramLockFuse(Ctx(), state, false, true).ok());
  EXPECT_EQ(WriteFrames(HostBytes()), GetParam().frames);
  const auto waits = clock.Waits();
  // A wait of 40 must follow a lock write. mode0 sends no frame, so the wait is only demanded
  // where a frame was expected.
  if (!GetParam().frames.empty()) {
    EXPECT_NE(std::find(waits.begin(), waits.end(), 40), waits.end());
  }

  // The read must decode the same lock mode and boot-lock bits that were just written.
  last = ReadLockFuse(Ctx());
  ASSERT_TRUE(last.ok());
  const LockFuseState read = last.lockFuse->state;
  EXPECT_TRUE(read.valid);
  EXPECT_EQ(read.lockMode, GetParam().mode);
  EXPECT_EQ(read.bootLock, state.bootLock);
}

// The last lambda turns each row's name into the test-name suffix, e.g.
// Modes/Atmega8LockTest.LockFrameAndReadBack/mode2.
INSTANTIATE_TEST_SUITE_P(
    Modes, Atmega8LockTest,
    ::testing::Values(LockCase{"mode0", 0, {}, {}}, LockCase{"mode1", 1, {}, {"34 AC FF FF FE"}},
                      LockCase{"mode2", 2, {}, {"34 AC FF FF FC"}}, LockCase{"blb11", 0, {2}, {"34 AC FF FF EF"}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(BoardTest, ReadingDecodesWhatProgrammingWrote) {
  StartBoard(ChipConfig("ATmega328/328P"));
  // CKSEL0..3 unprogrammed except CKSEL1, SUT0, BOOTSZ0/1, SPIEN, BODLEVEL1 (an everyday setting).
  // Lock bits stay open (a locked chip answers its signature as 00 01 02); a boot-lock bit is set.
  const LockFuseState wanted = Fuses({1, 4, 9, 10, 13, 17}, 0, {0});
  // Both arguments are true, so fuses and lock go out in one call.
  ASSERT_TRUE(ProgramLockFuse(Ctx(), wanted, true, true).ok());
  last = ReadLockFuse(Ctx());
  ASSERT_TRUE(last.ok());
  const LockFuseState read = last.lockFuse->state;
  EXPECT_TRUE(read == wanted) << "lock " << read.lockMode;
  // The host is cleared first, so the single message checked below belongs to the verify and not
  // to the earlier programming or reading.
  host.Clear();
  EXPECT_TRUE(VerifyLockFuse(Ctx(), wanted).ok());
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "Lock&Fuse bits verify: OK");
  EXPECT_EQ(host.messages[0].caption, "Vantor Program 11.70");
}

TEST_F(BoardTest, VerifyListsEveryDifferingBitByName) {
  StartBoard(ChipConfig("ATmega8/8A"));
  board->SetFuses(0xE1, 0xD9, 0xFF);  // the chip's factory setting
  board->SetLockByte(0xFF);
  // Indices 1 to 4 are the CKSEL1..3 and SUT0 bits that the factory low byte already programs.
  // Lock mode 2 and boot-lock index 3 differ from the open lock byte 0xFF.
  LockFuseState expected = Fuses({1, 2, 3, 4, 13}, 2, {3});
  last = VerifyLockFuse(Ctx(), expected);
  EXPECT_EQ(last.reason, Reason::kLockFuseMismatch);
  ASSERT_EQ(host.messages.size(), 1u);
  const std::string& text = host.messages[0].text;
  EXPECT_EQ(host.messages[0].severity, Severity::kError);
  // rfind with position 0 can only match at the start, so this is a prefix test: the Failed header
  // comes first.
  EXPECT_EQ(text.rfind("Lock&Fuse bits verify: Failed\n", 0), 0u) << text;
  EXPECT_NE(text.find(" - lock mode should be 'LB1+LB2: R&&W protect', is 'No'\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" - BLB12 should be programmed, is unprogrammed\n"), std::string::npos) << text;
  // Low 0xE1 has CKSEL1..3 and SUT0 programmed as expected; high 0xD9 has BOOTSZ0/1 programmed.
  EXPECT_EQ(text.find("CKSEL"), std::string::npos) << text;
  // The factory high byte programs both BOOTSZ bits, while the expected state leaves indices 9 and
  // 10 unset, so each gets its own line.
  EXPECT_NE(text.find(" - BOOTSZ0 should be unprogrammed, is programmed\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" - BOOTSZ1 should be unprogrammed, is programmed\n"), std::string::npos) << text;
}

TEST_F(BoardTest, UnrecognisedLockCombinationIsAssumedUnlocked) {
  StartBoard(ChipConfig("ATmega8/8A"));
  board->SetLockByte(0xFD);  // LB1 unprogrammed, LB2 programmed
  last = ReadLockFuse(Ctx());
  ASSERT_TRUE(last.ok());
  const LockFuseState read = last.lockFuse->state;
  // A combination the decoder does not recognise is read as mode 0, with a warning rather than a
  // failure, so the read itself still succeeds.
  EXPECT_EQ(read.lockMode, 0);
  EXPECT_TRUE(host.SawMessage("Warning: unrecognized combination of lock bits while reading. Assumed not locked."));
}

TEST_F(BoardTest, At89S8253LockAndFuseFrames) {
  StartBoard(ChipConfig("AT89S8253"));
  LockFuseState state = Fuses({0, 1}, 2);
  ASSERT_TRUE(ProgramLockFuse(Ctx(), state, false, true).ok());
  const auto frames = WriteFrames(HostBytes());
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], "34 AC E4 FF FF");
  EXPECT_EQ(frames[1], "34 AC 1C FF FF");  // fuse bits 0 and 1 programmed, 2 and 3 not
  last = ReadLockFuse(Ctx());
  ASSERT_TRUE(last.ok());
  const LockFuseState read = last.lockFuse->state;
  EXPECT_EQ(read.lockMode, 2);
  EXPECT_EQ(read.fuse, state.fuse);
}

TEST_F(BoardTest, At89S2051LockStepsClearTheLowBits) {
  StartBoard(ChipConfig("AT89S2051"));
  // Mode 3 goes out as three successive lock frames, E6, E5 then E4.
  ASSERT_TRUE(ProgramLockFuse(Ctx(), Fuses({}, 3), false, true).ok());
  EXPECT_EQ(WriteFrames(HostBytes()),
            (std::vector<std::string>{"34 AC E6 00 FF", "34 AC E5 00 FF", "34 AC E4 00 FF"}));
  last = ReadLockFuse(Ctx());
  ASSERT_TRUE(last.ok());
  const LockFuseState read = last.lockFuse->state;
  EXPECT_EQ(read.lockMode, 3);
}

TEST_F(BoardTest, At89S52LockStepsCarryTheModeBits) {
  StartBoard(ChipConfig("AT89S52"));
  ASSERT_TRUE(ProgramLockFuse(Ctx(), Fuses({}, 2), false, true).ok());
  EXPECT_EQ(WriteFrames(HostBytes()), (std::vector<std::string>{"34 AC E1 00 FF", "34 AC E2 00 FF"}));
  const auto waits = clock.Waits();
  // Mode 2 takes two lock frames, and the count pins one wait of 250 to each.
  EXPECT_EQ(std::count(waits.begin(), waits.end(), 250), 2);
  last = ReadLockFuse(Ctx());
  ASSERT_TRUE(last.ok());
  const LockFuseState read = last.lockFuse->state;
  EXPECT_EQ(read.lockMode, 2);
}

TEST_F(BoardTest, NoLockFrameForModeZero) {
  StartBoard(ChipConfig("AT89S52"));
  // Mode 0 writes no lock frame, and with the third argument false no fuse frame goes out either,
  // so nothing follows Programming Enable.
  ASSERT_TRUE(ProgramLockFuse(Ctx(), Fuses({}, 0), false, true).ok());
  EXPECT_TRUE(WriteFrames(HostBytes()).empty());
}

TEST_F(BoardTest, UnacknowledgedFuseByteLeavesTheLockAlone) {
  BoardConfig c = ChipConfig("ATmega8/8A");
  c.wrongReplyCommand = '4';
  // The board's third reply to a '4' command is wrong.
  c.wrongReplyOccurrence = 3;  // Programming Enable, low fuse, then the high fuse
  StartBoard(c);
  last = ProgramLockFuse(Ctx(), Fuses({13}, 2), true, false);
  ASSERT_NE(last.step, Step::kConnect);  // the board was reached
  EXPECT_EQ(last.reason, Reason::kLockFuseNotWritten);
  EXPECT_TRUE(host.SawMessage("Error programming lock/fuse bits"));
  EXPECT_FALSE(host.SawMessage("Lock/fuse bits programmed"));
  // WriteFrames leaves out the enable frame, so the two counted frames are the low and high fuse
  // writes.
  EXPECT_EQ(WriteFrames(HostBytes()).size(), 2u);  // no lock frame after the failed byte
  EXPECT_EQ(board->Chip().lockByte, 0xFF);
}

TEST_F(BoardTest, NoBoardInQuietModeGoesToTheUnattendedLog) {
  StartBoard(ChipConfig("ATmega8/8A"));
  // An empty port path means no board is named, so the operation refuses before any connection.
  programmer->connection.portPath.clear();
  TempDir dir;
  // With the unattended log open, the refusal text goes to the file instead of a message box.
  ASSERT_TRUE(unattended.Open(dir.File("log.txt")));
  last = ProgramLockFuse(Ctx(), Fuses({}, 1), true, true);
  EXPECT_EQ(last.status, Status::kRefused);
  EXPECT_EQ(last.reason, Reason::kNoPort);
  EXPECT_TRUE(host.messages.empty());
  std::FILE* f = std::fopen(dir.File("log.txt").c_str(), "r");
  char line[100] = {};
  // fgets takes only the first line, newline included, which is why the expected text ends in \n.
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  std::fclose(f);
  EXPECT_STREQ(line, "No board specified\n");
}

TEST_F(BoardTest, U2ChipNeverGetsRstdisblFromAProjectState) {
  StartBoard(ChipConfig("ATmega16U2/16U4"));  // the row's first signature is the U2's
  const LockFuseState state = Fuses({13, 14});  // SPIEN and bit 14: RSTDISBL on this chip
  last = ProgramLockFuse(Ctx(), state, true, true);
  ASSERT_NE(last.step, Step::kConnect);  // the board was reached
  EXPECT_EQ(last.status, Status::kRefused);
  EXPECT_EQ(last.reason, Reason::kUnsafeFuses);
  // 0x40 is bit 6 of the high byte, that is fuse index 14 minus 8, and it reads 1 while
  // unprogrammed.
  EXPECT_EQ(board->Chip().fuseHigh & 0x40, 0x40);  // RSTDISBL still unprogrammed
  ASSERT_FALSE(host.messages.empty());
  EXPECT_NE(host.messages[0].text.find("RSTDISBL"), std::string::npos);
  // rfind at position 0 returning npos means the frame does not start with 34 AC A8, the high-fuse
  // write seen in the ATtiny13 test.
  for (const auto& frame : WriteFrames(HostBytes())) EXPECT_EQ(frame.rfind("34 AC A8", 0), std::string::npos);
}

TEST_F(BoardTest, U4ChipOfTheSameRowTakesJtagen) {
  BoardConfig c = ChipConfig("ATmega16U2/16U4");
  c.altSignature = true;  // 1E 94 88, the U4
  StartBoard(c);
  // The same state is accepted once the chip answers with the U4 signature, and bit 6 of the high
  // byte ends up cleared.
  last = ProgramLockFuse(Ctx(), Fuses({13, 14}), true, true);
  EXPECT_EQ(last.status, Status::kDone);
  EXPECT_EQ(board->Chip().fuseHigh & 0x40, 0x00);  // JTAGEN programmed
}

TEST_F(BoardTest, U2ChipIsReadWithItsOwnBitNames) {
  StartBoard(ChipConfig("ATmega8U2"));
  last = ReadLockFuse(Ctx());
  ASSERT_TRUE(last.ok());
  // The read picks the U2 description table for this chip, and that table's name list calls index
  // 14 RSTDISBL.
  const int descIndex = last.lockFuse->descriptionIndex;
  EXPECT_EQ(descIndex, kUsbU2FuseDescription);
  EXPECT_EQ(FuseLockDescription(descIndex).fuseNames[14], "RSTDISBL");
}

TEST_F(BoardTest, ChipWithoutLockReadSaysSo) {
  StartBoard(ChipConfig("AT86RF401"));
  last = ReadLockFuse(Ctx());
  EXPECT_EQ(last.reason, Reason::kNoReadFunction);
  // Even when the read fails, the outcome carries a state, marked invalid, for the editor to open
  // on.
  ASSERT_TRUE(last.lockFuse.has_value());  // the editor still opens on it
  EXPECT_FALSE(last.lockFuse->state.valid);
  EXPECT_TRUE(host.SawMessage("This device do not have a 'read lock/fuse bits' function."));
}

}  // namespace
}  // namespace vantor::test
