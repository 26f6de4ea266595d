// Programming, reading, verifying and blank-checking against the simulated board.
#include <algorithm>
#include <numeric>

#include "core/operations/MemoryOperations.h"
#include <fstream>
#include <iterator>

#include "core/workspace/SerialNumbers.h"
#include "support/TempDir.h"
#include "support/BoardFixture.h"

namespace vantor::test {
namespace {

using tamko::sim::BoardConfig;

std::size_t CountFrames(const std::vector<std::uint8_t>& bytes, std::initializer_list<int> head) {
  const auto pattern = Bytes(head);
  std::size_t count = 0;
  // The search resumes one byte after each match start, so overlapping matches are each counted.
  // Payload bytes that happen to equal the pattern count too: {0x57} counts every 0x57 byte
  // anywhere in the bytes sent.
  for (auto it = bytes.begin(); (it = std::search(it, bytes.end(), pattern.begin(), pattern.end())) != bytes.end(); ++it)
    ++count;
  return count;
}

// The bytes the host sent right after Programming Enable (the operation's first frame).
std::vector<std::uint8_t> AfterProgrammingEnable(const std::vector<std::uint8_t>& bytes, std::size_t count) {
  const auto enable = Bytes({0x34, 0xAC, 0x53, 0x00, 0x00});
  auto it = std::search(bytes.begin(), bytes.end(), enable.begin(), enable.end());
  if (it == bytes.end()) return {};
  it += static_cast<long>(enable.size());
  // Returns at most count bytes after the enable frame, fewer when the transcript ends sooner, and
  // an empty vector when no enable frame was sent.
  return {it, it + std::min<long>(static_cast<long>(count), bytes.end() - it)};
}

// True when every mark in [from, to) equals mark. to is clipped to the number of marks, so the
// default SIZE_MAX means up to the end.
bool AllMarks(const MemoryImage& image, std::uint8_t mark, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  const auto marks = image.Marks();
  to = std::min(to, marks.size());
  return std::all_of(marks.begin() + static_cast<long>(from), marks.begin() + static_cast<long>(to),
                     [&](std::uint8_t m) { return m == mark; });
}

TEST_F(BoardTest, Atmega2560ProgramReadVerifyAcrossTheExtendedAddress) {
  StartBoard(ChipConfig("ATmega2560/2561"));
  programmer->connection.baudCode = 4;
  // 0x20000 + 3*256 + 10 = 131850 bytes, which is past the 128 KiB boundary and ends 10 bytes into
  // a page.
  const auto image = Pattern(0x20000 + 3 * 256 + 10);  // reaches past 128 KiB into a partial page
  SetImage(workspace->flash, image);

  last = OnProgramFlash(Ctx());
  EXPECT_EQ(last.status, Status::kDone);
  EXPECT_EQ(host.LastStatus(), "Flash program: Done (" + std::to_string(image.size()) + " bytes programmed)");
  EXPECT_TRUE(AllMarks(workspace->flash, kMarkProgrammed));
  const auto chip = board->Chip();
  ASSERT_GE(chip.flash.size(), image.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), chip.flash.begin()));
  // The first byte past the image must read 0xFF, showing the partial last page was padded rather
  // than left with other data.
  EXPECT_EQ(chip.flash[image.size()], 0xFF);  // the padding of the last page
  const auto sent = HostBytes();
  EXPECT_GT(CountFrames(sent, {0x34, 0x4D, 0x00, 0x01, 0x00}), 0u);  // extended address byte 1 above 128 KiB
  // The two bytes right after Programming Enable must be the timing code, sent before any data.
  EXPECT_EQ(Hex(AfterProgrammingEnable(sent, 2)), "57 DC");           // the timing code of the row

  // Clearing the transcript keeps the verify's frames apart from the programming's.
  board->ClearTranscript();
  last = OnVerifyFlash(Ctx());
  EXPECT_EQ(last.status, Status::kDone);
  EXPECT_EQ(host.LastStatus(), "Flash verify: OK (" + std::to_string(image.size()) + " bytes verified)");
  EXPECT_TRUE(AllMarks(workspace->flash, kMarkVerified));

  // A read takes the chip's whole flash, so the image grows to 262144 bytes (0x40000). The
  // checksum covers all of it, including the 0xFF bytes past the programmed part.
  last = OnReadFlash(Ctx());
  ASSERT_EQ(workspace->flash.length(), 262144);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), workspace->flash.Bytes().begin()));
  EXPECT_TRUE(AllMarks(workspace->flash, kMarkRead));
  const std::uint16_t sum = workspace->flash.Checksum();
  char expected[80];
  std::snprintf(expected, sizeof expected, "Flash length: 262144 (0x40000) bytes, Checksum = 0x%04X", sum);
  EXPECT_EQ(host.LastStatus(), expected);
}

TEST_F(BoardTest, ErasedPagesAreSkippedUnlessSynchronisationIsOff) {
  StartBoard(ChipConfig("ATmega8/8A"));
  auto image = Pattern(64 * 4);
  // Bytes 64..127, page 1 of the four 64-byte pages, are all 0xFF.
  std::fill(image.begin() + 64, image.begin() + 128, 0xFF);  // page 1 erased
  SetImage(workspace->flash, image);
  last = OnProgramFlash(Ctx());
  EXPECT_EQ(last.status, Status::kDone);
  // Three page-write frames for four pages: the all-0xFF page is not written.
  EXPECT_EQ(CountFrames(HostBytes(), {0x34, 0x4C}), 3u);
  EXPECT_TRUE(AllMarks(workspace->flash, kMarkProgrammed));  // skipped bytes count as programmed

  board->ClearTranscript();
  // With synchronisation off, every page is written, the erased one included, so four frames go
  // out.
  workspace->project.noSynchronization = true;
  last = OnProgramFlash(Ctx());
  EXPECT_EQ(CountFrames(HostBytes(), {0x34, 0x4C}), 4u);
}

TEST_F(BoardTest, ShortImageOnASmallPagedChipIsPaddedToOnePage) {
  StartBoard(ChipConfig("ATtiny13/13A"));
  const auto image = Pattern(20);
  SetImage(workspace->flash, image);
  last = OnProgramFlash(Ctx());
  EXPECT_EQ(last.status, Status::kDone);
  const auto sent = HostBytes();
  // Four quarters of 8 bytes, the last 12 bytes of the page padded with FF.
  EXPECT_EQ(CountFrames(sent, {0x7B, 0x08}), 4u);
  EXPECT_TRUE(host.progressPercents.empty());  // fewer bytes than one page: no percentage
  const auto chip = board->Chip();
  // Only the 20 image bytes are compared on the chip; the padding shows only through the four
  // 8-byte frames (32 bytes, 12 of them padding).
  EXPECT_TRUE(std::equal(image.begin(), image.end(), chip.flash.begin()));
}

TEST_F(BoardTest, ChangedByteIsFoundAtItsAddress) {
  StartBoard(ChipConfig("ATmega8/8A"));
  const auto image = Pattern(0x1000);
  SetImage(workspace->flash, image);
  last = OnProgramFlash(Ctx());
  ASSERT_EQ(last.status, Status::kDone);
  // Flip changes only the workspace image after programming, so the chip still holds the old
  // values at both addresses.
  Flip(workspace->flash, 0x0234, 0x5A);
  Flip(workspace->flash, 0x0800, 0x01);
  last = OnVerifyFlash(Ctx());
  EXPECT_FALSE(last.ok());
  EXPECT_EQ(last.reason, Reason::kVerifyMismatch);
  // Only the first difference is reported, 0x234 = 564, although 0x800 differs too.
  EXPECT_EQ(last.firstMismatch, 0x234);
  EXPECT_TRUE(host.SawStatus("Flash verify: ERROR at byte 564 (0x234)"));
  // 0xD4 XOR 0x8E is 0x5A, the value passed to Flip at this address.
  EXPECT_EQ(host.LastStatus(), "  at 0x234 the image holds 0xD4, the chip 0x8E");
  EXPECT_EQ(workspace->flash.Marks()[0x234], kMarkPending);
  EXPECT_EQ(workspace->flash.Marks()[0x800], kMarkPending);
  EXPECT_EQ(workspace->flash.Marks()[0x233], kMarkVerified);
  EXPECT_TRUE(host.messages.empty());  // a difference is reported without a box
}

TEST_F(BoardTest, EepromProgramReadVerify) {
  StartBoard(ChipConfig("ATmega8/8A"));
  const auto image = Pattern(300, 3);
  SetImage(workspace->eeprom, image);
  last = OnProgramEeprom(Ctx());
  EXPECT_EQ(last.status, Status::kDone);
  EXPECT_EQ(host.LastStatus(), "Eeprom program: Done (300 bytes programmed)");
  // 300 bytes go out as four 64-byte blocks (256 bytes) plus one of 44. Each block starts with
  // 0x3E followed by its length.
  EXPECT_EQ(CountFrames(HostBytes(), {0x3E, 64}), 4u);
  EXPECT_EQ(CountFrames(HostBytes(), {0x3E, 44}), 1u);
  last = OnVerifyEeprom(Ctx());
  EXPECT_TRUE(last.ok());
  last = OnReadEeprom(Ctx());
  // A read returns the whole 512-byte EEPROM, so bytes past the 300 written read 0xFF.
  ASSERT_EQ(workspace->eeprom.length(), 512);
  const auto read = workspace->eeprom.Bytes();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), read.begin()));
  EXPECT_TRUE(std::all_of(read.begin() + 300, read.end(), [](std::uint8_t b) { return b == 0xFF; }));
}

TEST_F(BoardTest, NonPagedAvrGoesInBlocksFromTheBoardsCounter) {
  StartBoard(ChipConfig("AT86RF401"));
  const auto image = Pattern(2048);
  SetImage(workspace->flash, image);
  last = OnProgramFlash(Ctx());
  EXPECT_EQ(last.status, Status::kDone);
  const auto sent = HostBytes();
  // 2048 / 64 = 32 blocks of 64 bytes, and no page-write frame at all on this chip.
  EXPECT_EQ(CountFrames(sent, {0x7B, 64}), 32u);
  EXPECT_EQ(CountFrames(sent, {0x34, 0x4C}), 0u);
  last = OnVerifyFlash(Ctx());
  EXPECT_TRUE(last.ok());
}

TEST_F(BoardTest, At89S52ByteWritesReadAndVerify) {
  StartBoard(ChipConfig("AT89S52"));
  const auto image = Pattern(300);
  SetImage(workspace->flash, image);
  last = OnProgramFlash(Ctx());
  EXPECT_EQ(last.status, Status::kDone);
  const auto sent = HostBytes();
  // No timing code for byte writes: the first byte goes right after Programming Enable.
  EXPECT_EQ(AfterProgrammingEnable(sent, 5), Bytes({0x34, 0x40, 0x00, 0x00, image[0]}));
  // Address 0x12B = 299 is the image's last byte, so its frame proves the final write went out.
  EXPECT_EQ(CountFrames(sent, {0x34, 0x40, 0x01, 0x2B, image[0x12B]}), 1u);
  const auto waits = clock.Waits();
  // One wait of 12 per byte written, 300 in all.
  EXPECT_EQ(std::count(waits.begin(), waits.end(), 12), 300);
  last = OnVerifyFlash(Ctx());
  EXPECT_TRUE(last.ok());
  last = OnReadFlash(Ctx());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), workspace->flash.Bytes().begin()));
}

TEST_F(BoardTest, At89S8253FlashInBlocksAndEeprom) {
  StartBoard(ChipConfig("AT89S8253"));
  const auto flash = Pattern(1000);
  const auto eeprom = Pattern(100, 9);
  SetImage(workspace->flash, flash);
  SetImage(workspace->eeprom, eeprom);
  last = OnProgramFlash(Ctx());
  EXPECT_EQ(last.status, Status::kDone);
  last = OnProgramEeprom(Ctx());
  EXPECT_EQ(last.status, Status::kDone);
  last = OnVerifyFlash(Ctx());
  EXPECT_TRUE(last.ok());
  last = OnVerifyEeprom(Ctx());
  EXPECT_TRUE(last.ok());
  const auto chip = board->Chip();
  EXPECT_TRUE(std::equal(flash.begin(), flash.end(), chip.flash.begin()));
  EXPECT_TRUE(std::equal(eeprom.begin(), eeprom.end(), chip.eeprom.begin()));
}

TEST_F(BoardTest, BlankCheckStopsAtTheFirstProgrammedBlock) {
  StartBoard(ChipConfig("ATmega8/8A"));
  std::vector<std::uint8_t> flash(8192, 0xFF);
  // Byte 323 lies in block 5 (64*5+3).
  flash[64 * 5 + 3] = 0x00;
  board->SetFlash(flash);
  last = OnBlankCheck(Ctx());
  EXPECT_EQ(last.reason, Reason::kNotBlank);
  EXPECT_EQ(host.LastStatus(), "Blank check: Flash is not empty");
  // Blocks 0 through 5 are read, six in all; the check stops at the block holding the 0x00 byte.
  EXPECT_EQ(CountFrames(HostBytes(), {0x7D, 64}), 6u);

  board->ClearTranscript();
  board->SetFlash(std::vector<std::uint8_t>(8192, 0xFF));
  last = OnBlankCheck(Ctx());
  EXPECT_EQ(last.status, Status::kDone);
  EXPECT_EQ(host.LastStatus(), "Blank check: Flash is blank");
  // A blank chip is read to the end: 8192 / 64 = 128 blocks.
  EXPECT_EQ(CountFrames(HostBytes(), {0x7D, 64}), 128u);
  EXPECT_EQ(CountFrames(HostBytes(), {0x34, 0x4D}), 0u);  // no extended address here
}

// A locked chip that holds a program answers every read with 0xFF: a read, verify or blank check
// of it would find an erased chip, or a difference at byte 0. Its signature (00 01 02) says it is
// locked; each of them says so as the signature command does, and fails before it reads.
struct LockedCase {
  const char* name;
  // Each row's capture-free lambda converts to this plain function pointer.
  Outcome (*run)(CommandContext&);
  const char* notSaid;  // what the command would report of the 0xFF bytes
};

void PrintTo(const LockedCase& c, std::ostream* os) { *os << c.name; }

class LockedChipTest : public BoardTest, public ::testing::WithParamInterface<LockedCase> {};

TEST_P(LockedChipTest, SaysItIsLockedAndFails) {
  const LockedCase& k = GetParam();
  BoardConfig config = ChipConfig("ATmega8/8A");
  config.locked = true;
  StartBoard(config);
  const auto program = Pattern(1024);
  // Chip and images hold the same data. Any "blank" or mismatch text would therefore come from
  // reading 0xFF through the lock, not from a real difference.
  board->SetFlash(program);
  board->SetEeprom(Pattern(512, 3));
  SetImage(workspace->flash, program, "program.hex");
  SetImage(workspace->eeprom, Pattern(512, 3), "program.eep");
  last = k.run(Ctx());
  EXPECT_EQ(last.status, Status::kFailed);
  EXPECT_EQ(last.reason, Reason::kLockedChip);
  EXPECT_FALSE(last.ok());
  EXPECT_EQ(host.LastStatus(), "Device is locked");
  // On failure, all status texts are printed so the message shows what the command said instead.
  EXPECT_FALSE(host.SawStatus(k.notSaid)) << ::testing::PrintToString(host.statusTexts);
  // Nothing was read past the signature: no block of either memory was asked for.
  EXPECT_EQ(CountFrames(HostBytes(), {0x7D, 64}), 0u);
  EXPECT_EQ(board->Chip().lockByte, 0xFCu);  // and nothing erased it on the way
}

INSTANTIATE_TEST_SUITE_P(
    Commands, LockedChipTest,
    ::testing::Values(LockedCase{"blank_check", [](CommandContext& c) { return OnBlankCheck(c); },
                                 "Blank check: Flash is blank"},
                      LockedCase{"read_flash", [](CommandContext& c) { return OnReadFlash(c); }, "Flash read: OK"},
                      LockedCase{"read_eeprom", [](CommandContext& c) { return OnReadEeprom(c); }, "Read Eeprom: OK"},
                      LockedCase{"verify_flash", [](CommandContext& c) { return OnVerifyFlash(c); },
                                 "Flash verify: ERROR at byte 0 (0x0)"},
                      LockedCase{"verify_eeprom", [](CommandContext& c) { return OnVerifyEeprom(c); },
                                 "Eeprom verify: ERROR at byte 0 (0x0)"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(BoardTest, ImageLongerThanTheDeviceCancelledAtTheWarningSendsNothing) {
  StartBoard(ChipConfig("ATtiny13/13A"));
  SetImage(workspace->flash, Pattern(1030));
  // The queued false answers the first question asked, the oversize warning, with Cancel.
  host.answers.push_back(false);
  last = OnProgramFlash(Ctx());
  ASSERT_FALSE(host.messages.empty());
  EXPECT_EQ(host.messages[0].text,
            "Warning: only first 1024 bytes Flash will be processed.\n"
            "The image holds 1030 bytes: the last 6, from 0x400 on, will be left out.");
  EXPECT_EQ(host.messages[0].topic, Topic::kOversizeImage);
  EXPECT_FALSE(host.messages[0].defaultYes);  // Cancel is the default
  EXPECT_EQ(host.LastStatus(), "Programming cancelled");
  EXPECT_FALSE(last.ok());
  // Cancelling at the warning leaves every mark pending.
  EXPECT_TRUE(AllMarks(workspace->flash, kMarkPending));
  // Neither a 0x57 (timing code) nor a 0x7B byte appears anywhere in the bytes sent.
  EXPECT_EQ(CountFrames(HostBytes(), {0x57}), 0u);
  EXPECT_EQ(CountFrames(HostBytes(), {0x7B}), 0u);
}

TEST_F(BoardTest, ImageLongerThanTheDeviceProgramsTheDevicesSizeAfterOk) {
  StartBoard(ChipConfig("ATtiny13/13A"));
  SetImage(workspace->flash, Pattern(1030));
  host.answers.push_back(true);
  last = OnProgramFlash(Ctx());
  EXPECT_EQ(host.LastStatus(), "Flash program: Done (1024 bytes programmed)");
  // Answering OK programs only the device's 1024 bytes: marks 0..1023 are programmed and the last
  // six stay pending.
  EXPECT_TRUE(AllMarks(workspace->flash, kMarkProgrammed, 0, 1024));
  EXPECT_TRUE(AllMarks(workspace->flash, kMarkPending, 1024));
}

TEST_F(BoardTest, CancelStopsBetweenSteps) {
  StartBoard(ChipConfig("ATmega8/8A"));
  SetImage(workspace->flash, Pattern(8192));
  // The host asks to cancel at 10 percent progress. Some but not all bytes end up programmed,
  // showing the stop came between steps.
  host.cancelAtPercent = 10;
  last = OnProgramFlash(Ctx());
  EXPECT_EQ(host.LastStatus(), "Programming cancelled");
  EXPECT_FALSE(last.ok());
  const auto marks = workspace->flash.Marks();
  const auto programmed = std::count(marks.begin(), marks.end(), kMarkProgrammed);
  EXPECT_GT(programmed, 0);
  EXPECT_LT(programmed, 8192);
  EXPECT_TRUE(host.SawStatus("Connection accepted"));
  // The link is closed after the cancel as well.
  EXPECT_FALSE(programmer->link.connected());  // disconnected afterwards
}

// A cancelled read keeps the image it would have replaced (bytes, file, marks, modified mark) and
// reports that image's length and checksum.
TEST_F(BoardTest, ReadCancelledStillReportsLengthAndChecksum) {
  StartBoard(ChipConfig("ATmega8/8A"));
  const auto kept = Pattern(1000);
  SetImage(workspace->flash, kept, "program.hex");
  // Byte 4 gets the changed mark and the image is flagged modified, so the checks can tell whether
  // a cancelled read touched either one.
  workspace->flash.WriteBytes(4, Bytes({0x5A}), kMarkChanged);
  workspace->flash.SetModified(true);
  const auto before = workspace->flash.Bytes();
  const auto marksBefore = workspace->flash.Marks();
  host.cancelAtPercent = 0;
  last = OnReadFlash(Ctx());
  EXPECT_EQ(last.status, Status::kCancelled);
  const auto& s = host.statusTexts;
  ASSERT_GE(s.size(), 2u);
  // The second-to-last status is the cancel notice, and the last one reports the kept image: 1000
  // bytes is 0x3E8.
  EXPECT_EQ(s[s.size() - 2], "Flash read cancelled");
  EXPECT_EQ(s.back().rfind("Flash length: 1000 (0x3E8) bytes, Checksum = 0x", 0), 0u);
  EXPECT_EQ(workspace->flash.Bytes(), before);
  EXPECT_EQ(workspace->flash.Marks(), marksBefore);
  EXPECT_EQ(workspace->flash.fileName(), "program.hex");
  EXPECT_TRUE(workspace->flash.modified());
}

// A read that cannot connect leaves both images as they were.
TEST_F(BoardTest, ReadThatCannotConnectKeepsTheImages) {
  BoardConfig c = ChipConfig("ATmega8/8A");
  // With silentAfterByte 0 the board answers nothing, so neither read connects.
  c.silentAfterByte = 0;
  StartBoard(c);
  SetImage(workspace->flash, Pattern(100), "program.hex");
  SetImage(workspace->eeprom, Pattern(20, 3), "program.eep");
  last = OnReadFlash(Ctx());
  EXPECT_EQ(last.status, Status::kFailed);
  last = OnReadEeprom(Ctx());
  EXPECT_EQ(last.status, Status::kFailed);
  EXPECT_EQ(workspace->flash.Bytes(), Pattern(100));
  EXPECT_EQ(workspace->flash.fileName(), "program.hex");
  EXPECT_EQ(workspace->eeprom.Bytes(), Pattern(20, 3));
  EXPECT_EQ(workspace->eeprom.fileName(), "program.eep");
  // Neither failed read marks the workspace modified.
  EXPECT_FALSE(workspace->modified());
}

TEST_F(BoardTest, ReadFillsANewImageThatNoFileHolds) {
  StartBoard(ChipConfig("ATmega8/8A"));
  SetImage(workspace->flash, Pattern(100), "program.hex");
  board->SetFlash(Pattern(8192, 5));
  last = OnReadFlash(Ctx());
  EXPECT_EQ(last.status, Status::kDone);
  // The chip's whole memory, in an image a Save asks a name for (the HEX it replaced stays as it is).
  EXPECT_EQ(workspace->flash.Bytes(), Pattern(8192, 5));
  EXPECT_TRUE(AllMarks(workspace->flash, kMarkRead));
  // The new image has no file and is modified, so a Save must ask for a name.
  EXPECT_FALSE(workspace->flash.HasFile());
  EXPECT_TRUE(workspace->flash.modified());
  EXPECT_TRUE(workspace->modified());
}

TEST_F(BoardTest, SilenceMidTransferFailsWithinTheTimeout) {
  BoardConfig c = ChipConfig("ATmega8/8A");
  c.silentAtCommand = 0x7B;
  // 0x7B frames go four per 64-byte page: occurrences 1 to 4 are page 0 and 5 to 8 are page 1, so
  // the ninth is the first quarter of page 2.
  c.silentAtOccurrence = 9;  // the first quarter of the third page
  StartBoard(c);
  SetImage(workspace->flash, Pattern(1024));
  last = OnProgramFlash(Ctx());
  EXPECT_FALSE(last.ok());
  EXPECT_EQ(host.LastStatus(), "Flash program: ERROR");
  const auto texts = host.MessageTexts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0], "Connection error");
  EXPECT_EQ(texts[1], "Error programming Flash");
  // Pages 0 and 1, bytes 0..127, are programmed, and everything from byte 128 on stays pending.
  EXPECT_TRUE(AllMarks(workspace->flash, kMarkProgrammed, 0, 128));
  EXPECT_TRUE(AllMarks(workspace->flash, kMarkPending, 128));
}

TEST_F(BoardTest, PollingErrorInBlockModeGivesItsOwnText) {
  BoardConfig c = ChipConfig("ATmega8/8A");
  c.escOnWriteBlock = 1;
  StartBoard(c);
  SetImage(workspace->eeprom, Pattern(200));
  last = OnProgramEeprom(Ctx());
  EXPECT_EQ(host.LastStatus(), "Error during polling");
  const auto texts = host.MessageTexts();
  // The EEPROM write reports the polling error in a single box.
  ASSERT_EQ(texts.size(), 1u);  // block mode: no "Connection error" first
  EXPECT_EQ(texts[0], "Error during polling");
  EXPECT_FALSE(last.ok());
}

TEST_F(BoardTest, PollingErrorInPageModeFollowsAConnectionErrorBox) {
  BoardConfig c = ChipConfig("ATmega8/8A");
  c.escOnWriteBlock = 2;
  StartBoard(c);
  SetImage(workspace->flash, Pattern(256));
  last = OnProgramFlash(Ctx());
  const auto texts = host.MessageTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "Connection error");
  // In page mode the polling error box comes after a "Connection error" box, two in all.
  EXPECT_EQ(texts[1], "Error during polling");
}

TEST_F(BoardTest, WrongTimingReplyFailsVerification) {
  BoardConfig c = ChipConfig("ATmega8/8A");
  // Spoiling the reply to 'W' makes verify fail with a connection error before any data is
  // compared.
  c.wrongReplyCommand = 'W';
  StartBoard(c);
  SetImage(workspace->flash, Pattern(128));
  last = OnVerifyFlash(Ctx());
  EXPECT_EQ(host.LastStatus(), "Connection error while verifying Flash");
  EXPECT_FALSE(last.ok());
}

TEST_F(BoardTest, VerifyWithoutImageOrEepromNeverConnects) {
  StartBoard(ChipConfig("AT89S52"));
  last = OnVerifyFlash(Ctx());
  // With no flash image loaded, verify refuses at once.
  EXPECT_EQ(host.LastStatus(), "No Flash file selected");
  SetImage(workspace->eeprom, Pattern(10));
  last = OnVerifyEeprom(Ctx());
  // Verify and read of EEPROM word their refusals differently, and both refuse before any
  // connection.
  EXPECT_EQ(host.LastStatus(), "This device doesn't have Eeprom on-chip");
  last = OnReadEeprom(Ctx());
  EXPECT_EQ(host.LastStatus(), "This device does not have Eeprom on-chip");
  // None of the three commands sent a byte to the board.
  EXPECT_TRUE(HostBytes().empty());
}

TEST_F(BoardTest, SignatureCheckBeforeProgrammingAsksAboutAnotherChip) {
  // The second argument is the selected device, which differs from the chip in the socket.
  StartBoard(ChipConfig("ATmega328/328P"), "ATmega8/8A");
  workspace->project.checkSignature = true;
  SetImage(workspace->flash, Pattern(64));
  host.answers.push_back(false);
  last = OnProgramFlash(Ctx());
  ASSERT_FALSE(host.messages.empty());
  // The question names both chips, and its default is No.
  EXPECT_EQ(host.messages[0].text,
            "ATmega8/8A is selected, but the chip in the socket answers as ATmega328/328P (1E 95 14).\n\n"
            "Program it all the same?");
  EXPECT_FALSE(host.messages[0].defaultYes);
  EXPECT_EQ(host.messages[0].caption, "Vantor Program 11.70");
  EXPECT_EQ(host.LastStatus(), "Programming cancelled");
  EXPECT_FALSE(last.ok());
  // No 0x57 byte was sent, so not even the timing code went out.
  EXPECT_EQ(CountFrames(HostBytes(), {0x57}), 0u);
}

TEST_F(BoardTest, LockedChipIsErasedOnRequestThenProgrammed) {
  BoardConfig c = ChipConfig("ATmega8/8A");
  c.locked = true;
  StartBoard(c);
  workspace->project.checkSignature = true;
  const auto image = Pattern(128);
  SetImage(workspace->flash, image);
  // The queued Yes answers the erase question, after which programming goes on to Done.
  host.answers.push_back(true);
  last = OnProgramFlash(Ctx());
  ASSERT_FALSE(host.messages.empty());
  EXPECT_EQ(host.messages[0].text, "Device is locked. Erase it now?");
  EXPECT_FALSE(host.messages[0].defaultYes);
  EXPECT_EQ(last.status, Status::kDone);
  const auto chip = board->Chip();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), chip.flash.begin()));
}

TEST_F(BoardTest, SerialNumberIsIncrementedAfterProgramming) {
  StartBoard(ChipConfig("ATmega8/8A"));
  auto image = Pattern(64);
  // Bytes 10..12 hold 00 FF FF, so the increment carries across three bytes.
  image[10] = 0x00;
  image[11] = 0xFF;
  image[12] = 0xFF;
  TempDir dir;
  const std::string file = dir.File("serial.bin");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                              static_cast<std::streamsize>(image.size()));
  ASSERT_TRUE(workspace->LoadFile(Ctx(), workspace->flash, file));
  workspace->project.autoIncrementFlash = true;
  // Address 12 is the number's last byte, and the four-byte number spans bytes 9..12.
  workspace->project.autoIncAddressFlash = 12;
  last = OnProgramFlash(Ctx());
  // 0x00FFFF + 1 = 0x010000: bytes 12 and 11 wrap to 00 and byte 10 becomes 01.
  EXPECT_EQ(workspace->flash.Bytes()[10], 0x01);
  EXPECT_EQ(workspace->flash.Bytes()[11], 0x00);
  EXPECT_EQ(workspace->flash.Bytes()[12], 0x00);
  EXPECT_EQ(workspace->flash.Marks()[10], kMarkChanged);
  // Byte 9 is part of the number but unchanged by the increment, so it keeps its programmed mark.
  EXPECT_EQ(workspace->flash.Marks()[9], kMarkProgrammed);
  // The chip got the number before the increment.
  EXPECT_EQ(board->Chip().flash[12], 0xFF);
  ASSERT_TRUE(last.flashSerial);
  // The number reads big-endian from four bytes: image[9] as the top byte, then 00 FF FF.
  EXPECT_EQ(last.flashSerial->number, (std::uint64_t{image[9]} << 24) | 0x00FFFFu);  // bytes 9..12
  // The status line says where the number went.
  EXPECT_EQ(host.LastStatus(), "Serial number now " + SerialHex({last.flashSerial->number + 1, 4}) + " (" +
                                   SerialHex(*last.flashSerial) + " programmed)");
  // The file holds the next number, so the image matches it again.
  std::ifstream in(file, std::ios::binary);
  // The file is read back raw. It already holds the incremented number, so the image counts as
  // unmodified against it.
  const std::vector<std::uint8_t> saved{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(saved.size(), 64u);
  EXPECT_EQ(saved[10], 0x01);
  EXPECT_EQ(saved[12], 0x00);
  EXPECT_FALSE(workspace->flash.modified());
}

TEST(SerialNumberTest, CarriesAcrossAtMostFourBytes) {
  struct Case {
    std::vector<std::uint8_t> before;
    int address;
    std::vector<std::uint8_t> after;
    std::vector<std::uint8_t> marks;
  };
  // Each case gives the starting bytes, the address of the number's last byte, the bytes after one
  // increment, and the marks afterwards.
  const Case cases[] = {
      {{0x00, 0x00, 0xFF, 0xFF}, 3, {0x00, 0x01, 0x00, 0x00}, {0, 6, 6, 6}},
      {{0x11, 0xFF, 0xFF, 0xFF, 0xFF}, 4, {0x11, 0x00, 0x00, 0x00, 0x00}, {0, 6, 6, 6, 6}},
      {{0x05, 0x06, 0x07}, 100, {0x05, 0x06, 0x08}, {0, 0, 6}},  // beyond the image: its last byte
      {{0x00, 0xFF, 0xFF}, 2, {0x01, 0x00, 0x00}, {6, 6, 6}},
  };
  // In case two the four FF bytes at 1..4 wrap to 00 and the carry stops there, so 0x11 at byte 0
  // stays. In case four the carry reaches byte 0, the image's start. Bytes the carry changed get
  // mark 6, and unchanged ones keep 0.
  for (const Case& c : cases) {
    MemoryImage image(/*isEeprom=*/true);
    image.Assign(c.before, "serial.eep");
    SerialNumberAllocator serials;
    const auto ticket = serials.Draw(image, c.address);
    ASSERT_TRUE(ticket);
    // The bytes and marks are checked after Commit applies the drawn ticket to the image.
    serials.Commit(image, *ticket);
    EXPECT_EQ(image.Bytes(), c.after);
    EXPECT_EQ(image.Marks(), c.marks);
  }
}

TEST_F(BoardTest, CalibrationBytesAreShownPerFrequency) {
  StartBoard(ChipConfig("ATmega8/8A"));
  EXPECT_TRUE((last = OnReadCalibration(Ctx())).ok());
  const auto chip = board->Chip();
  ASSERT_EQ(chip.calibration.size(), 4u);
  char box[200];
  // The expected box lists one line per calibration byte, in the order the board holds them.
  std::snprintf(box, sizeof box,
                "Calibration bytes:\n\n    1 MHz: 0x%02X\n    2 MHz: 0x%02X\n    4 MHz: 0x%02X\n    8 MHz: 0x%02X",
                chip.calibration[0], chip.calibration[1], chip.calibration[2], chip.calibration[3]);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, box);
  char status[80];
  std::snprintf(status, sizeof status, "Calibration bytes: %02X %02X %02X %02X", chip.calibration[0],
                chip.calibration[1], chip.calibration[2], chip.calibration[3]);
  EXPECT_TRUE(host.SawStatus(status));
  // Calibration reads, like fuse writes, run at 19200 baud throughout.
  for (const auto& entry : board->Transcript()) EXPECT_EQ(entry.baud, 19200u);
}

TEST_F(BoardTest, OneCalibrationByteUsesTheSingularTexts) {
  StartBoard(ChipConfig("ATmega328/328P"));
  EXPECT_TRUE((last = OnReadCalibration(Ctx())).ok());
  ASSERT_EQ(host.messages.size(), 1u);
  // The one byte is for the chip's 8 MHz oscillator.
  EXPECT_EQ(host.messages[0].text.rfind("Calibration byte:\n\n    8 MHz: 0x", 0), 0u) << host.messages[0].text;
}

// Two bytes are for two oscillator settings of the chip's own.
TEST_F(BoardTest, TwoCalibrationBytesNameTheirOscillators) {
  StartBoard(ChipConfig("ATtiny13/13A"));
  EXPECT_TRUE((last = OnReadCalibration(Ctx())).ok());
  ASSERT_EQ(host.messages.size(), 1u);
  const std::string& text = host.messages[0].text;
  // The two oscillator lines may come in either order; only their presence is checked.
  EXPECT_NE(text.find("\n    9.6 MHz: 0x"), std::string::npos) << text;
  EXPECT_NE(text.find("\n    4.8 MHz: 0x"), std::string::npos) << text;
}

TEST_F(BoardTest, CalibrationThatStopsAnsweringShowsNoValues) {
  BoardConfig c = ChipConfig("ATmega8/8A");
  c.silentAtCommand = '5';
  // The board falls silent at its third '5' command, partway through the calibration reads.
  c.silentAtOccurrence = 3;
  StartBoard(c);
  EXPECT_FALSE((last = OnReadCalibration(Ctx())).ok());
  // A single "Connection error" box appears, and no values are shown.
  EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"Connection error"});
  EXPECT_TRUE(host.SawStatus("Error reading calibration bytes"));
}

}  // namespace
}  // namespace vantor::test

namespace vantor::test {
namespace {

TEST_F(BoardTest, BlankCheckOfA256KChipReachesTheUpperHalf) {
  // A default BoardConfig with only the device set, rather than ChipConfig.
  tamko::sim::BoardConfig c;
  c.device = "ATmega2560/2561";
  StartBoard(c);
  std::vector<std::uint8_t> flash(262144, 0xFF);
  // 0x30000 is 196608, which lies in the upper half of the 256 KiB flash.
  flash[0x30000] = 0x00;  // programmed only above 128 KiB
  board->SetFlash(flash);
  last = OnBlankCheck(Ctx());
  EXPECT_EQ(host.LastStatus(), "Blank check: Flash is not empty");
  EXPECT_EQ(last.reason, Reason::kNotBlank);
  const auto sent = HostBytes();
  const auto load = Bytes({0x34, 0x4D, 0x00, 0x01, 0x00});
  // The extended-address frame with byte 1 must appear, showing the check read above 128 KiB
  // before it found the programmed byte.
  EXPECT_NE(std::search(sent.begin(), sent.end(), load.begin(), load.end()), sent.end());
}

}  // namespace
}  // namespace vantor::test

namespace vantor::test {
namespace {

// The board settings' pre-read and post-send delays: a wait before every block is asked for, and a
// wait between sending a block to write and reading its acknowledgement. 0 waits nothing.
TEST_F(BoardTest, PreReadAndPostSendDelaysWaitOncePerBlock) {
  StartBoard(ChipConfig("ATmega8/8A"));
  programmer->connection.delays.preReadDelay = 23;
  programmer->connection.delays.postSendDelay = 37;
  const auto count = [&](int ms) {
    const auto waits = clock.Waits();
    return std::count(waits.begin(), waits.end(), ms);
  };
  SetImage(workspace->flash, Pattern(256));  // four pages of 64 bytes, each sent in four quarters
  ASSERT_TRUE(OnProgramFlash(Ctx()).ok());
  // 4 pages × 4 quarters = 16 blocks sent, with one post-send wait each. Writing asks for no
  // block, so there is no pre-read wait.
  EXPECT_EQ(count(37), 16);
  EXPECT_EQ(count(23), 0);
  clock.Clear();
  ASSERT_TRUE(OnVerifyFlash(Ctx()).ok());  // four blocks of 64
  // Verify reads four 64-byte blocks, with one pre-read wait each and no post-send wait.
  EXPECT_EQ(count(23), 4);
  EXPECT_EQ(count(37), 0);
  std::vector<int> withDelay = clock.Waits();
  clock.Clear();
  // The flash now holds the programmed pattern, so the blank check stops at block 0 after a single
  // pre-read wait.
  ASSERT_EQ(OnBlankCheck(Ctx()).reason, Reason::kNotBlank);  // stops at the first block
  EXPECT_EQ(count(23), 1);

  // At 0 the delays add no wait at all: the same verify without them.
  programmer->connection.delays.preReadDelay = 0;
  programmer->connection.delays.postSendDelay = 0;
  clock.Clear();
  ASSERT_TRUE(OnVerifyFlash(Ctx()).ok());
  // Removing the 23s from the earlier list must leave exactly the waits of the delay-free run. So
  // the delays added nothing else, and 0 adds no wait.
  withDelay.erase(std::remove(withDelay.begin(), withDelay.end(), 23), withDelay.end());
  EXPECT_EQ(clock.Waits(), withDelay);
}

}  // namespace
}  // namespace vantor::test
