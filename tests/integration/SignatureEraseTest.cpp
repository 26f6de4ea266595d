// Read Signature and Chip Erase against the simulated board.
#include <algorithm>

#include "core/operations/MemoryOperations.h"
#include "core/operations/SignatureErase.h"
#include <ostream>

#include "support/BoardFixture.h"

namespace vantor::test {
namespace {

using tamko::sim::BoardConfig;

// A matching chip: the first status announces the read, the last pairs the three signature bytes
// with the device they match, and success raises no message box.
TEST_F(BoardTest, ReadSignatureNamesTheChip) {
  StartBoard(ChipConfig("ATmega8/8A"));
  EXPECT_TRUE((last = OnReadSignature(Ctx())).ok());
  EXPECT_EQ(host.statusTexts.front(), "Reading signature");
  EXPECT_EQ(host.LastStatus(), "Signature: 1E 93 07 - ATmega8/8A");
  EXPECT_TRUE(host.messages.empty());
}

// The command names the chip that answered; showing it as the selection is the front end's part
// (the desktop tests follow it into the lists and the title).
TEST_F(BoardTest, ReadSignatureOfAnotherChipNamesIt) {
  // StartBoard's second argument is the project's selected device, which differs from the
  // simulated chip here; the outcome carries the identified device, while the project's
  // deviceIndex and modified flag stay as they were.
  StartBoard(ChipConfig("ATmega328/328P"), "ATmega8/8A");
  EXPECT_TRUE((last = OnReadSignature(Ctx())).ok());
  EXPECT_EQ(host.LastStatus(), "Signature: 1E 95 14 - ATmega328/328P");
  EXPECT_EQ(last.identifiedDevice, FindDeviceByName("ATmega328/328P"));
  EXPECT_EQ(workspace->project.deviceIndex, FindDeviceByName("ATmega8/8A"));  // the core changes no setting
  EXPECT_FALSE(workspace->modified());
}

// With altSignature set, the simulator answers with another signature for the same chip, and the
// lookup must still resolve it to the ATmega48A/48PA row.
TEST_F(BoardTest, AlternativeSignatureFindsItsRow) {
  BoardConfig c = ChipConfig("ATmega48A/48PA");
  c.altSignature = true;
  StartBoard(c);
  EXPECT_TRUE((last = OnReadSignature(Ctx())).ok());
  EXPECT_EQ(host.LastStatus(), "Signature: 1E 92 0A - ATmega48A/48PA");
}

// One row for UnknownSignatureTest: a label used as the instance name, the three bytes the
// simulated chip answers with, and the exact last status expected.
struct UnknownCase {
  const char* name;
  std::array<std::uint8_t, 3> signature;
  const char* status;
};

// Test names and failure messages show the case by its name.
void PrintTo(const UnknownCase& c, std::ostream* os) { *os << c.name; }

// Reuses BoardTest and adds a parameter, so each UnknownCase starts its own board.
class UnknownSignatureTest : public BoardTest, public ::testing::WithParamInterface<UnknownCase> {};

// Whatever the chip reports, a failed identification leaves the project's selected device at
// ATmega8/8A.
TEST_P(UnknownSignatureTest, IsReportedWithItsBytes) {
  BoardConfig c = ChipConfig("ATmega8/8A");
  c.signature = GetParam().signature;
  StartBoard(c);
  EXPECT_FALSE((last = OnReadSignature(Ctx())).ok());
  EXPECT_EQ(host.LastStatus(), GetParam().status);
  EXPECT_EQ(workspace->project.deviceIndex, FindDeviceByName("ATmega8/8A"));
}

// Three answers that each fail in their own way, told apart by the signature bytes alone; the
// lambda names each instance after its case's name field.
INSTANTIATE_TEST_SUITE_P(
    Signatures, UnknownSignatureTest,
    ::testing::Values(UnknownCase{"atmel", {0x1F, 0x55, 0x66}, "Signature: 1F 55 66 - Unknown ATMEL device"},
                      UnknownCase{"no_chip", {0xFF, 0xFF, 0xFF}, "No chip answered (signature FF FF FF)"},
                      UnknownCase{"locked", {0x00, 0x01, 0x02}, "Device is locked"}),
    [](const auto& param) { return std::string(param.param.name); });

// Here the lock comes from the board's locked flag rather than from chosen bytes, and the status
// is only the lock notice, with no bytes shown.
TEST_F(BoardTest, LockedChipSaysOnlyThatItIsLocked) {
  BoardConfig c = ChipConfig("ATmega8/8A");
  c.locked = true;
  StartBoard(c);
  EXPECT_FALSE((last = OnReadSignature(Ctx())).ok());
  EXPECT_EQ(host.LastStatus(), "Device is locked");
}

// Checks the exact frames sent as well as the status: the three frames must appear back to back in
// the hex dump of everything the host sent.
TEST_F(BoardTest, At89S8253SignatureUsesItsOwnAddresses) {
  StartBoard(ChipConfig("AT89S8253"));
  EXPECT_TRUE((last = OnReadSignature(Ctx())).ok());
  EXPECT_EQ(host.LastStatus(), "Signature: 1E 73 FF - AT89S8253");
  const std::string sent = Hex(HostBytes());
  EXPECT_NE(sent.find("35 28 00 30 35 28 00 31 35 28 00 32"), std::string::npos) << sent;
}

// The same check for AT89S52, whose expected frames differ from AT89S8253's only in their fourth
// byte.
TEST_F(BoardTest, At89S52SignatureUsesAddressesZeroToTwo) {
  StartBoard(ChipConfig("AT89S52"));
  EXPECT_TRUE((last = OnReadSignature(Ctx())).ok());
  EXPECT_EQ(host.LastStatus(), "Signature: 1E 52 06 - AT89S52");
  const std::string sent = Hex(HostBytes());
  EXPECT_NE(sent.find("35 28 00 00 35 28 00 01 35 28 00 02"), std::string::npos) << sent;
}

// The board goes silent on the second '5' command (silentAtOccurrence = 2), so only the first
// signature byte arrives and the other two keep their 0xFF fill.
TEST_F(BoardTest, SignatureReadThatStopsHalfwayKeepsFfAndSaysSo) {
  BoardConfig c = ChipConfig("ATmega8/8A");
  c.silentAtCommand = '5';
  c.silentAtOccurrence = 2;
  StartBoard(c);
  EXPECT_FALSE((last = OnReadSignature(Ctx())).ok());
  EXPECT_TRUE(host.SawMessage("Error reading signature"));
  EXPECT_EQ(programmer->lastSignature[0], 0x1Eu);
  EXPECT_EQ(programmer->lastSignature[1], 0xFFu);
  EXPECT_EQ(programmer->lastSignature[2], 0xFFu);
}

// With both the path and the port number cleared there is no board to open, so the command must
// fail with the prompt and message before sending any byte.
TEST_F(BoardTest, NoPortChosenIsReportedBeforeAnyConnection) {
  StartBoard(ChipConfig("ATmega8/8A"));
  programmer->connection.portPath.clear();
  programmer->connection.comPort = 0;
  EXPECT_FALSE((last = OnReadSignature(Ctx())).ok());
  EXPECT_EQ(host.LastStatus(), "Select COM port or click 'search board'");
  EXPECT_TRUE(host.SawMessage("No board specified"));
  EXPECT_TRUE(HostBytes().empty());
}

// Flash and EEPROM are filled first so the erase has something to clear. The at lambda turns a
// status text into its index, so the signature check must come before the erased confirmation; a
// missing text gets the end index and fails the comparison.
TEST_F(BoardTest, ChipEraseRunsItsFullFlowOnAnAvr) {
  StartBoard(ChipConfig("ATmega8/8A"));
  board->SetFlash(std::vector<std::uint8_t>(100, 0x12));
  board->SetEeprom(std::vector<std::uint8_t>(10, 0x34));
  last = OnChipErase(Ctx());
  EXPECT_EQ(last.status, Status::kDone);
  const auto& s = host.statusTexts;
  const auto at = [&](const char* text) { return std::find(s.begin(), s.end(), text) - s.begin(); };
  EXPECT_EQ(s.front(), "Erasing device");
  EXPECT_LT(at("Checking signature"), at("Chip erased; signature: 1E 93 07 - ATmega8/8A"));
  EXPECT_EQ(s.back(), "Device erased");
  EXPECT_TRUE(host.messages.empty());
  const auto chip = board->Chip();
  // After the erase the whole simulated Flash must read 0xFF, not only the 100 bytes written
  // before it.
  EXPECT_TRUE(std::all_of(chip.flash.begin(), chip.flash.end(), [](std::uint8_t b) { return b == 0xFF; }));
  // Two connections at 19200: the erase frame, then the signature.
  const auto bytes = HostBytes();
  EXPECT_NE(Hex(bytes).find("34 AC 80 04 00"), std::string::npos);
  // The count of 0x25 bytes must match the two connections named above; the AT89S erase test below
  // expects one.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0x25), 2);
  // Every transcript entry, over both connections, must have run at 19200 baud.
  for (const auto& entry : board->Transcript()) EXPECT_EQ(entry.baud, 19200u);
}

// The chip starts locked, yet the erase ends done and the signature read after it names the chip,
// so the erase has cleared the lock.
TEST_F(BoardTest, ChipEraseUnlocksALockedChip) {
  BoardConfig c = ChipConfig("ATmega8/8A");
  c.locked = true;
  StartBoard(c);
  last = OnChipErase(Ctx());
  EXPECT_EQ(last.status, Status::kDone);
  EXPECT_TRUE(host.SawStatus("Chip erased; signature: 1E 93 07 - ATmega8/8A"));
}

// The lock persists through the erase, so the flow must report failure both as a status and as a
// message, and never say "Device erased".
TEST_F(BoardTest, ChipThatStaysLockedIsReported) {
  BoardConfig c = ChipConfig("ATmega8/8A");
  c.signature = {0x00, 0x01, 0x02};  // answers as locked whatever happens
  StartBoard(c);
  last = OnChipErase(Ctx());
  EXPECT_FALSE(last.ok());
  EXPECT_TRUE(host.SawStatus("Chip not erased - device is locked"));
  EXPECT_TRUE(host.SawMessage("Device is still locked"));
  EXPECT_FALSE(host.SawStatus("Device erased"));
}

// No chip answers: an empty socket (every signature byte FF), or a data line held low (00 00 00).
// The board takes every frame all the same, so nothing but the signature tells; an erase, blank
// check, read or verify of it says no chip answered and fails, and none says it was done.
struct NoChipCase {
  const char* name;
  bool emptySocket;  // else a chip whose signature reads 00 00 00
  // A plain function pointer, so the captureless lambdas in the case list convert to it.
  Outcome (*run)(CommandContext&);
  const char* says;     // the last status
  const char* notSaid;  // what the command would report as done
  // Only the last case overrides this, to run on an AT89S51.
  const char* device = "ATmega8/8A";
};

void PrintTo(const NoChipCase& c, std::ostream* os) { *os << c.name; }

class NoChipTest : public BoardTest, public ::testing::WithParamInterface<NoChipCase> {};

// Each case builds its board in one of two ways and loads a 256-byte pattern as the Flash image,
// so read, verify and program have data; every command must fail with Reason::kNoChip and show the
// shared message.
TEST_P(NoChipTest, SaysNoChipAnsweredAndFails) {
  const NoChipCase& k = GetParam();
  BoardConfig config = ChipConfig(k.device);
  if (k.emptySocket) {
    config.chipPresent = false;
  } else {
    config.signature = {0x00, 0x00, 0x00};
  }
  StartBoard(config);
  SetImage(workspace->flash, Pattern(256), "program.hex");
  last = k.run(Ctx());
  EXPECT_EQ(last.status, Status::kFailed);
  EXPECT_EQ(last.reason, Reason::kNoChip);
  EXPECT_EQ(host.LastStatus(), k.says);
  // PrintToString puts every status shown into the failure output, making an unexpected success
  // text easy to find.
  EXPECT_FALSE(host.SawStatus(k.notSaid)) << ::testing::PrintToString(host.statusTexts);
  EXPECT_TRUE(host.SawMessage("No chip answered: is there a chip in the socket, the right way round?"));
}

// Most cases expect a no-chip status that names the bytes read; the checked program case ends with
// "Programming cancelled" instead.
INSTANTIATE_TEST_SUITE_P(
    Commands, NoChipTest,
    ::testing::Values(
        NoChipCase{"erase_of_an_empty_socket", true, [](CommandContext& c) { return OnChipErase(c); },
                   "Chip not erased - no chip answered (signature FF FF FF)", "Device erased"},
        NoChipCase{"erase_of_a_chip_answering_zeros", false, [](CommandContext& c) { return OnChipErase(c); },
                   "Chip not erased - no chip answered (signature 00 00 00)", "Device erased"},
        NoChipCase{"blank_check_of_an_empty_socket", true, [](CommandContext& c) { return OnBlankCheck(c); },
                   "No chip answered (signature FF FF FF)", "Blank check: Flash is blank"},
        NoChipCase{"read_of_an_empty_socket", true, [](CommandContext& c) { return OnReadFlash(c); },
                   "No chip answered (signature FF FF FF)", "Flash read: OK"},
        NoChipCase{"verify_of_an_empty_socket", true, [](CommandContext& c) { return OnVerifyFlash(c); },
                   "No chip answered (signature FF FF FF)", "Flash verify: ERROR at byte 0 (0x0)"},
        NoChipCase{"signature_of_an_empty_socket", true, [](CommandContext& c) { return OnReadSignature(c); },
                   "No chip answered (signature FF FF FF)", "Signature: FF FF FF - Unknown device"},
        NoChipCase{"checked_program_of_an_empty_socket", true,
                   [](CommandContext& c) {
                     // kAlways makes the program command check the signature before writing, which
                     // lets the empty socket be found and the programming cancelled.
                     MemoryRequest request;
                     request.signatureCheck = SignatureCheck::kAlways;
                     return OnProgramFlash(c, request);
                   },
                   "Programming cancelled", "Flash program: Done (256 bytes programmed)"},
        NoChipCase{"erase_of_an_empty_at89s_socket", true, [](CommandContext& c) { return OnChipErase(c); },
                   "Chip not erased - no chip answered (signature FF FF FF)", "Device erased", "AT89S51"}),
    [](const auto& param) { return std::string(param.param.name); });

// An AT89S erase confirms the chip on its single connection and puts the signature into the
// outcome; one 0x25 byte is sent, against two in the AVR flow.
TEST_F(BoardTest, ChipEraseOfAnAt89SChecksOnItsOwnConnectionThatAChipAnswered) {
  StartBoard(ChipConfig("AT89S52"));
  last = OnChipErase(Ctx());
  EXPECT_EQ(last.status, Status::kDone);
  EXPECT_EQ(host.LastStatus(), "Device erased");
  ASSERT_TRUE(last.signature);
  EXPECT_EQ(*last.signature, (Signature{0x1E, 0x52, 0x06}));
  EXPECT_FALSE(host.SawStatus("Checking signature"));  // no second connection, as an AVR's has
  const auto bytes = HostBytes();
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0x25), 1);
}

// The hex dump must hold the erase frame, the dummy write frame and the erase frame again as one
// unbroken run, and the clock's recorded waits must include 7.
TEST_F(BoardTest, Attiny26IsErasedTwiceAroundADummyWrite) {
  StartBoard(ChipConfig("ATtiny26"));
  last = OnChipErase(Ctx());
  EXPECT_EQ(last.status, Status::kDone);
  const std::string sent = Hex(HostBytes());
  EXPECT_NE(sent.find("34 AC 80 04 00 34 40 00 00 FF 34 AC 80 04 00"), std::string::npos) << sent;
  const auto waits = clock.Waits();
  EXPECT_NE(std::find(waits.begin(), waits.end(), 7), waits.end());
}

// wrongReplyOccurrence = 2 leaves Programming Enable alone and spoils the reply to the erase, so
// the failure shows as a connection error in both the message and the last status.
TEST_F(BoardTest, UnacknowledgedEraseKeepsTheStatusFailed) {
  BoardConfig c = ChipConfig("ATmega8/8A");
  c.wrongReplyCommand = '4';
  c.wrongReplyOccurrence = 2;  // the first '4' is Programming Enable
  StartBoard(c);
  last = OnChipErase(Ctx());
  EXPECT_FALSE(last.ok());
  EXPECT_TRUE(host.SawMessage("Connection error"));
  EXPECT_EQ(host.LastStatus(), "Connection error");
}

// The language is changed before Ctx() is called, and clearing portPath alone is enough here to
// raise the no-board message, whose caption and text must be the Russian ones.
TEST_F(BoardTest, RussianTextsComeFromTheCatalogue) {
  StartBoard(ChipConfig("ATmega8/8A"));
  language = Language::Russian;
  programmer->connection.portPath.clear();
  last = OnReadSignature(Ctx());
  ASSERT_FALSE(host.messages.empty());
  EXPECT_EQ(host.messages[0].caption, "Программатор серии Tamkoxx");
  EXPECT_EQ(host.messages[0].text, std::string(GetMessageText(MessageId::kNoBoardSpecified, Language::Russian)));
}

}  // namespace
}  // namespace vantor::test
