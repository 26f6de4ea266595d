// The board's information and its firmware update against the simulated board.
#include <algorithm>

#include "core/operations/BoardInformation.h"
#include <ostream>

#include "support/BoardFixture.h"

namespace vantor::test {
namespace {

using tamko::sim::BoardConfig;

// Builds an ATmega8 board whose identification text defaults to a revision-16 string; tests pass
// other texts to reach the paths that depend on the revision or on the boot loader.
BoardConfig Board(const std::string& idText = "Tamko ISP programmer v1.0c rev16") {
  BoardConfig c;
  c.device = "ATmega8/8A";
  c.identificationText = idText;
  return c;
}

// On a revision-16 board the box has four lines, the last being the measured voltage. The query
// sends five command bytes and then an ESC, and the link is closed when it returns.
TEST_F(BoardTest, InfoBoxWithVoltageOnNewBoards) {
  StartBoard(Board());
  EXPECT_TRUE(OnProgrammerInfo(Ctx()).ok());
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text,
            "Tamko ISP programmer v1.0c rev16\nSerial number: 12 34 56 78 9A\nVoltage: 3.0 ... 5.5 V\n"
            "Actual voltage: 4.82 V +/-10%");
  EXPECT_EQ(host.messages[0].severity, Severity::kPlain);
  EXPECT_EQ(host.LastStatus(), "Tamko ISP programmer v1.0c rev16 (Serial number 12 34 56 78 9A)");
  // 25 40 3F 4E 76 are the '%', '@', '?', 'N' and 'v' commands in that order, then ESC.
  EXPECT_EQ(Hex(WaitForHostBytes(6)), "25 40 3F 4E 76 1B");  // ESC ends the exchange
  EXPECT_FALSE(programmer->link.connected());
}

// Below revision 16 there is no "Actual voltage" line, and the text ends with the voltage range
// without a trailing newline.
TEST_F(BoardTest, InfoBoxWithoutVoltageBeforeRevision16) {
  StartBoard(Board("Tamko ISP programmer v1.0c rev15"));
  EXPECT_TRUE(OnProgrammerInfo(Ctx()).ok());
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text,
            "Tamko ISP programmer v1.0c rev15\nSerial number: 12 34 56 78 9A\nVoltage: 3.0 ... 5.5 V");
}

// A raw reading of 00 00 drops the voltage line entirely and leaves no "inf" in the text, so the
// zero is never used as a divisor.
TEST_F(BoardTest, ZeroVoltageReadingIsNotDividedBy) {
  BoardConfig c = Board();
  c.voltage = {0x00, 0x00};
  StartBoard(c);
  EXPECT_TRUE(OnProgrammerInfo(Ctx()).ok());
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text.find("Actual voltage"), std::string::npos) << host.messages[0].text;
  EXPECT_EQ(host.messages[0].text.find("inf"), std::string::npos);
}

// A boot-loader identification outside an update fails the query with the "no firmware" notice,
// and the port is still closed afterwards.
TEST_F(BoardTest, BootloaderTextIsRefusedOutsideUpdateMode) {
  StartBoard(Board("Tamko BootLoader"));
  EXPECT_FALSE(OnProgrammerInfo(Ctx()).ok());
  ASSERT_FALSE(host.messages.empty());
  EXPECT_EQ(host.messages[0].text.rfind("Programmer has no firmware", 0), 0u);
  EXPECT_FALSE(programmer->link.connected());
}

TEST_F(BoardTest, LongestIdentificationTextIsAccepted) {
  // 253 'x' plus "16" makes 255 characters, and board->text must keep all of them.
  const std::string text(253, 'x');
  StartBoard(Board(text + "16"));
  last = ReadBoardInformation(Ctx(), true, false);
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(last.board->text, text + "16");
}

// Silence at the serial-number command fails the whole query, not just one line of it, and the
// port is closed.
TEST_F(BoardTest, MissingSerialNumberFailsTheQuery) {
  BoardConfig c = Board();
  c.silentAtCommand = 'N';
  StartBoard(c);
  EXPECT_FALSE(OnProgrammerInfo(Ctx()).ok());
  EXPECT_TRUE(host.SawMessage("Error reading serial number"));
  EXPECT_FALSE(programmer->link.connected());
}

// Silence at 'v' still lets the query succeed; a serial-number notice is seen, and the last
// message carries no voltage line.
TEST_F(BoardTest, MissingVoltageStillSucceedsWithoutAVoltageLine) {
  BoardConfig c = Board();
  c.silentAtCommand = 'v';
  StartBoard(c);
  EXPECT_TRUE(OnProgrammerInfo(Ctx()).ok());
  EXPECT_TRUE(host.SawMessage("Error reading serial number"));
  const auto texts = host.MessageTexts();
  EXPECT_EQ(texts.back().find("Actual voltage"), std::string::npos);
}

// With the boot loader running, the built-in image must arrive byte for byte. The status then
// reports success, followed by the freshly read identification.
TEST_F(BoardTest, FirmwareUpdateStreamsTheImageAndReadsTheNewIdentification) {
  BoardConfig c = Board();
  c.bootLoader = true;
  StartBoard(c);
  EXPECT_TRUE(OnUpdateFirmware(Ctx()).ok());
  const auto image = BuiltInFirmwareImage();
  const auto received = board->FirmwareReceived();
  ASSERT_EQ(received.size(), image.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), received.begin()));
  EXPECT_TRUE(host.SawStatus("Version successfully updated"));
  EXPECT_EQ(host.LastStatus().rfind("Tamko ISP programmer", 0), 0u) << host.LastStatus();
  // The 15 ms waits come after every 32nd group.
  const auto waits = clock.Waits();
  // 96 waits at one per 32 groups means the image goes over in at least 96 × 32 = 3072 groups.
  EXPECT_EQ(std::count(waits.begin(), waits.end(), 15), 96);
  ASSERT_FALSE(host.messages.empty());
  // The first box is the power-cycle instruction, and exactly one progress caption is shown for
  // the whole update.
  EXPECT_EQ(host.messages[0].text.rfind("Please detach and then attach power", 0), 0u);
  EXPECT_EQ(host.progressCaptions, std::vector<std::string>{"Update / Updating firmware version"});
}

// A byte nobody asked for while the image goes over (here just after the boot loader's answer):
// the board may come up all the same, but the update is not reported done.
TEST_F(BoardTest, FirmwareUpdateThatMetBytesNobodyAskedForIsNotDone) {
  // The board sends one stray byte after its answer to '^'; the update fails with
  // kUncleanExchange, and the notice counts that single byte.
  BoardConfig c = Board();
  c.bootLoader = true;
  c.strayAfterCommand = '^';
  StartBoard(c);
  const Outcome r = OnUpdateFirmware(Ctx());
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.reason, Reason::kUncleanExchange);
  EXPECT_TRUE(host.SawMessage(
      "The board sent 1 bytes nobody asked for, so what this command read or wrote cannot be trusted. Check the "
      "board's cable and power, then try again."))
      << ::testing::PrintToString(host.MessageTexts());
  EXPECT_EQ(host.LastStatus(), "Error while version updating");
}

// A board running normal firmware is refused before the image starts, so the board receives no
// image byte at all.
TEST_F(BoardTest, FirmwareUpdateOfARunningBoardIsRefusedBeforeAnyImageByte) {
  StartBoard(Board());
  EXPECT_FALSE(OnUpdateFirmware(Ctx()).ok());
  EXPECT_TRUE(host.SawMessage("Programmer is not ready to update firmware version. Please switch power off and then on."));
  EXPECT_TRUE(board->FirmwareReceived().empty());
  EXPECT_EQ(host.LastStatus(), "Error while version updating");
}

// With rejectFirmware the board takes the image but does not start it, which is reported as a
// failed update rather than a connection error.
TEST_F(BoardTest, FirmwareThatDoesNotStartIsReported) {
  BoardConfig c = Board();
  c.bootLoader = true;
  c.rejectFirmware = true;
  StartBoard(c);
  EXPECT_FALSE(OnUpdateFirmware(Ctx()).ok());
  EXPECT_TRUE(host.SawMessage("Update firmware version failed."));
  EXPECT_EQ(host.LastStatus(), "Error while version updating");
}

// Declining the dialog means no 0x5E ('^') ever goes out, so the boot-loader command itself is
// never sent.
TEST_F(BoardTest, FirmwareUpdateCancelledAtTheDialogSendsNothing) {
  BoardConfig c = Board();
  c.bootLoader = true;
  StartBoard(c);
  host.confirmFirmwareUpdate = false;
  EXPECT_FALSE(OnUpdateFirmware(Ctx()).ok());
  EXPECT_TRUE(board->FirmwareReceived().empty());
  const auto sent = HostBytes();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 0x5E), 0);
}

TEST_F(BoardTest, GroupNotAnsweredStopsTheUpdate) {
  BoardConfig c = Board();
  c.bootLoader = true;
  // 1 + 1 + 400 = 402 bytes are answered: '?', '^' and a hundred four-byte groups. The 101st group
  // then gets no reply.
  c.silentAfterByte = 1 + 1 + 4 * 100;  // '?'... then '^' and a hundred groups
  StartBoard(c);
  EXPECT_FALSE(OnUpdateFirmware(Ctx()).ok());
  EXPECT_TRUE(host.SawMessage("Connection error"));
  EXPECT_EQ(host.LastStatus(), "Error while version updating");
}

}  // namespace
}  // namespace vantor::test

namespace vantor::test {
namespace {

// One row per way the information query can break, with the notice expected first and whether the
// last byte sent is an ESC.
struct InfoFailure {
  const char* name;
  int command;       // the command whose reply goes wrong
  int replyByte;     // -1: the board falls silent at it; else its reply's first byte
  const char* notice;
  bool leftWithoutEsc;  // the query stops without ending the exchange with ESC
};

// Test names and failure messages show the case by its name.
void PrintTo(const InfoFailure& c, std::ostream* os) { *os << c.name; }

// A parameterised fixture over InfoFailure rows on a simulated ATmega8 board.
class InfoFailureTest : public BoardTest, public ::testing::WithParamInterface<InfoFailure> {};

// However the query ends, the port is not left held: a failed query closes it (after the ESC
// where the exchange is ended with one).
TEST_P(InfoFailureTest, ReportsAndClosesThePort) {
  tamko::sim::BoardConfig c = ChipConfig("ATmega8/8A");
  const InfoFailure& k = GetParam();
  // Each row sets exactly one knob: silence at the command, or a wrong first reply byte for it.
  if (k.replyByte < 0) {
    c.silentAtCommand = k.command;
  } else {
    c.wrongReplyCommand = k.command;
    c.wrongReplyByte = static_cast<std::uint8_t>(k.replyByte);
  }
  StartBoard(c);
  EXPECT_FALSE(OnProgrammerInfo(Ctx()).ok());
  ASSERT_FALSE(host.messages.empty());
  // The notice's first paragraph (a silent board's notice goes on with what to check).
  EXPECT_EQ(host.messages[0].text.substr(0, host.messages[0].text.find("\n\n")), k.notice);
  EXPECT_FALSE(programmer->link.connected());
  // The ESC goes out without waiting for a reply; it may still be on its way.
  auto sent = HostBytes();
  // Only rows that end with ESC wait for one more byte; a row without ESC would otherwise wait for
  // a byte that never comes.
  if (!k.leftWithoutEsc) sent = WaitForHostBytes(sent.size() + 1);
  ASSERT_FALSE(sent.empty());
  // The last byte sent is ESC exactly when the row says the exchange is ended with one.
  EXPECT_EQ(sent.back() != 0x1B, k.leftWithoutEsc) << Hex(sent);
}

// Failures at '%' and at the length reply of '?' stop without ESC. Failures at '@', an incomplete
// text and a missing serial number end with ESC. A version reply starting '2' is shown as "2.0c",
// and a length of 0 is treated like a missing one.
INSTANTIATE_TEST_SUITE_P(
    Rows, InfoFailureTest,
    ::testing::Values(InfoFailure{"no_answer_to_identify", '%', -1, "Connection error", true},
                      InfoFailure{"no_firmware", '%', '-', "Programmer has no firmware and should be updated. Use "
                                                           "\"Update firmware version\" command from \"Advanced\" menu.",
                                  true},
                      InfoFailure{"version_query_fails", '@', -1, "Connection error", false},
                      InfoFailure{"wrong_version", '@', '2',
                                  "Version conflict.\nFW version: 2.0c\nRequired version 1.0c.\nUpdate version and try "
                                  "again.",
                                  false},
                      InfoFailure{"length_missing", '?', -1, "Error reading version", true},
                      InfoFailure{"length_zero", '?', 0, "Error reading version", true},
                      InfoFailure{"text_incomplete", '?', 200, "Error reading version", false},
                      InfoFailure{"serial_missing", 'N', -1, "Error reading serial number", false}),
    [](const auto& param) { return std::string(param.param.name); });

// Silence at '^' is a connection error, and no image byte is sent after it.
TEST_F(BoardTest, FirmwareUpdateWithoutAnAnswerToTheBootLoaderCommand) {
  tamko::sim::BoardConfig c = ChipConfig("ATmega8/8A");
  c.bootLoader = true;
  c.silentAtCommand = '^';
  StartBoard(c);
  EXPECT_FALSE(OnUpdateFirmware(Ctx()).ok());
  EXPECT_TRUE(host.SawMessage("Connection error"));
  EXPECT_EQ(host.LastStatus(), "Error while version updating");
  EXPECT_TRUE(board->FirmwareReceived().empty());
}

TEST_F(BoardTest, NewFirmwareThatDoesNotAnswerIsAConnectionError) {
  tamko::sim::BoardConfig c = ChipConfig("ATmega8/8A");
  c.bootLoader = true;
  c.silentAtCommand = '%';  // the first '%' of an update is the check of the new firmware
  StartBoard(c);
  EXPECT_FALSE(OnUpdateFirmware(Ctx()).ok());
  // The whole image was delivered, so the failure lies in checking the new firmware. It is
  // reported as a connection error, not as a rejected update.
  EXPECT_EQ(board->FirmwareReceived().size(), kFirmwareImageSize);
  EXPECT_TRUE(host.SawMessage("Connection error"));
  EXPECT_FALSE(host.SawMessage("Update firmware version failed."));
  EXPECT_EQ(host.LastStatus(), "Error while version updating");
}

// With the port path cleared the update still fails, showing both "No board specified" and a
// notice that the COM port cannot be opened.
TEST_F(BoardTest, NoPortChosenStillOpensTheUpdateDialogWithAnEmptyVersion) {
  StartBoard(ChipConfig("ATmega8/8A"));
  programmer->connection.portPath.clear();
  host.confirmFirmwareUpdate = true;
  EXPECT_FALSE(OnUpdateFirmware(Ctx()).ok());
  EXPECT_TRUE(host.SawMessage("No board specified"));
  const auto texts = host.MessageTexts();
  EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                         [](const std::string& t) { return t.rfind("Connection error: cannot open COM port.", 0) == 0; }),
            texts.end());
}

}  // namespace
}  // namespace vantor::test
