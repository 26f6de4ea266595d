// "What answers on this port?": the answer for every way a board can answer (or not), the board's
// identification text and serial number when they are asked for, what the board was sent, and a
// port left free for whoever comes next.
#include <cerrno>
#include <ostream>
#include <string>

#include "WireFixture.h"
#include "core/link/BoardIdentity.h"
#include "support/TempDir.h"

namespace vantor::test {
namespace {

using tamko::sim::BoardConfig;
using AnswerKind = PortAnswer::Kind;

// Turns the answer kind into words so a mismatch prints readable names. A value outside the enum
// gives "?".
std::string Text(AnswerKind kind) {
  switch (kind) {
    case AnswerKind::kBoard: return "board";
    case AnswerKind::kNoFirmware: return "no firmware";
    case AnswerKind::kBootLoader: return "boot loader";
    case AnswerKind::kOtherFirmware: return "other firmware";
    case AnswerKind::kNoBoard: return "no board";
    case AnswerKind::kCannotOpen: return "cannot open";
  }
  return "?";
}

// How the path handed to AskPort is made: the board's own path, an empty one, one that does not
// exist, or one another link already holds.
enum class Port { kBoard, kEmptyPath, kMissing, kBusy };

struct AskCase {
  const char* name;
  void (*fault)(BoardConfig&);  // nullptr: the board answers as it should
  Port port;
  bool identity;                // the identification text is asked for too
  AnswerKind kind;
  // The errno of a failed open, or 0 when the port opened.
  int error;
  const char* identification;
  const char* serial;           // "" when the answer holds none
  const char* sent;             // everything the board received
};

void PrintTo(const AskCase& c, std::ostream* os) { *os << c.name; }

class AskPortTest : public WireTest, public ::testing::WithParamInterface<AskCase> {};

TEST_P(AskPortTest, SaysWhatAnsweredAndLeavesThePortFree) {
  const AskCase& k = GetParam();
  // The fault edits the configuration before Start, so the simulated board runs with it from its
  // first byte.
  BoardConfig config = Atmega8Board();
  if (k.fault != nullptr) k.fault(config);
  Start(config);
  TempDir dir;
  // In the busy case this second link holds the board's port at 19200, so AskPort's own open has
  // to fail with EBUSY.
  SerialLink holder;
  std::string target = path;
  switch (k.port) {
    case Port::kBoard: break;
    case Port::kEmptyPath: target.clear(); break;
    case Port::kMissing: target = dir.File("no-such-port"); break;
    case Port::kBusy: ASSERT_TRUE(holder.Open(path, 19200)); break;
  }

  PortQuestion question;
  // The fixture's clock is handed in so every wait of the exchange lands on it rather than on real
  // time.
  question.clock = &clock;
  question.timeout = kTimeout;
  question.identity = k.identity;
  const PortAnswer answer = AskPort(target, question);

  EXPECT_EQ(Text(answer.kind), Text(k.kind));
  EXPECT_EQ(answer.error, k.error);
  EXPECT_EQ(answer.identification, k.identification);
  // The serial number is optional. Its five bytes are compared as hex, and an absent one compares
  // as "".
  EXPECT_EQ(answer.serial ? HexOf(answer.serial->data(), 5) : std::string(), k.serial);
  const std::string sent = k.sent;
  // The byte count comes from the hex text: "25 40 3F 4E 1B" is 14 characters, so (14 + 1) / 3
  // gives 5 bytes. An empty text gives 0.
  EXPECT_EQ(ReceivedHex((sent.size() + 1) / 3), sent);
  // Once the holder lets go, the board must have received nothing, so the refused open put no
  // bytes on the port.
  if (k.port == Port::kBusy) {
    holder.Close();
    EXPECT_TRUE(board->HostBytes().empty());
  }
  // Every case, answered or not, ends with the port closed again for the next user.
  EXPECT_TRUE(PortFree());
}

// The identification text the unchanged board answers with, expected in the plain identity case
// and over the caller's link.
constexpr const char* kIdText = "Tamko ISP programmer v1.0c rev16";

// silentAtCommand makes the board stop answering at that command, so the sent text ends there.
// identifyAnswer and firmwareVersion choose which kind the answer reports.
INSTANTIATE_TEST_SUITE_P(
    Answers, AskPortTest,
    ::testing::Values(
        AskCase{"board", nullptr, Port::kBoard, false, AnswerKind::kBoard, 0, "", "", "25 40 1B"},
        AskCase{"board_with_its_identity", nullptr, Port::kBoard, true, AnswerKind::kBoard, 0, kIdText,
                "12 34 56 78 9A", "25 40 3F 4E 1B"},
        AskCase{"another_board_with_its_identity",
                [](BoardConfig& c) {
                  // A text and serial number unlike the defaults show that both are read from the
                  // board and not fixed.
                  c.identificationText = "Tamko ISP programmer v1.0c rev12";
                  c.serialNumber = {0x00, 0x00, 0x00, 0x01, 0xFE};
                },
                Port::kBoard, true, AnswerKind::kBoard, 0, "Tamko ISP programmer v1.0c rev12", "00 00 00 01 FE",
                "25 40 3F 4E 1B"},
        AskCase{"silent", [](BoardConfig& c) { c.silentAtCommand = '%'; }, Port::kBoard, true, AnswerKind::kNoBoard,
                0, "", "", "25"},
        AskCase{"no_firmware", [](BoardConfig& c) { c.identifyAnswer = '-'; }, Port::kBoard, true,
                AnswerKind::kNoFirmware, 0, "", "", "25"},
        AskCase{"boot_loader", [](BoardConfig& c) { c.firmwareVersion = {'l', 'd', 'r'}; }, Port::kBoard, true,
                AnswerKind::kBootLoader, 0, "", "", "25 40 1B"},
        AskCase{"sync_error", [](BoardConfig& c) { c.firmwareVersion = {'e', 'r', 'r'}; }, Port::kBoard, false,
                AnswerKind::kNoBoard, 0, "", "", "25 40 1B"},
        AskCase{"other_firmware", [](BoardConfig& c) { c.firmwareVersion = {'1', '0', 'b'}; }, Port::kBoard, true,
                AnswerKind::kOtherFirmware, 0, "", "", "25 40 1B"},
        AskCase{"no_version", [](BoardConfig& c) { c.silentAtCommand = '@'; }, Port::kBoard, false,
                AnswerKind::kNoBoard, 0, "", "", "25 40 1B"},
        // The version was right, but the text says the boot loader runs.
        AskCase{"identity_names_the_boot_loader", [](BoardConfig& c) { c.identificationText = "Tamko BootLoader"; },
                Port::kBoard, true, AnswerKind::kNoFirmware, 0, "", "", "25 40 3F 1B"},
        AskCase{"identity_without_serial_number", [](BoardConfig& c) { c.silentAtCommand = 'N'; }, Port::kBoard,
                true, AnswerKind::kNoBoard, 0, "", "", "25 40 3F 4E 1B"},
        AskCase{"identity_without_text", [](BoardConfig& c) { c.silentAtCommand = '?'; }, Port::kBoard, true,
                AnswerKind::kNoBoard, 0, "", "", "25 40 3F"},
        AskCase{"empty_path", nullptr, Port::kEmptyPath, false, AnswerKind::kCannotOpen, ENOENT, "", "", ""},
        AskCase{"missing_port", nullptr, Port::kMissing, false, AnswerKind::kCannotOpen, ENOENT, "", "", ""},
        AskCase{"busy_port", nullptr, Port::kBusy, true, AnswerKind::kCannotOpen, EBUSY, "", "", ""}),
    [](const auto& param) { return std::string(param.param.name); });

// Over a link of the caller's, the caller's trace sees the exchange; the link is closed after.
TEST_F(WireTest, AskingOverTheCallersLinkShowsInItsTrace) {
  Start(Atmega8Board());
  std::vector<std::uint8_t> sent;
  // The trace keeps only the bytes the link sent, so they can be checked against what the board
  // reports receiving.
  link.setTrace([&](const SerialLink::TraceEvent& e) {
    if (e.kind == SerialLink::TraceEvent::Kind::kSent) sent.insert(sent.end(), e.bytes, e.bytes + e.count);
  });
  PortQuestion question;
  question.clock = &clock;
  question.identity = true;
  // This overload runs the question over the caller's link, opening the given path itself.
  const PortAnswer answer = AskPort(link, path, question);
  EXPECT_EQ(Text(answer.kind), "board");
  EXPECT_EQ(answer.identification, kIdText);
  EXPECT_EQ(HexOf(sent), "25 40 3F 4E 1B");
  EXPECT_EQ(ReceivedHex(5), "25 40 3F 4E 1B");
  // Even over a link the caller owns, the exchange ends with the link closed.
  EXPECT_FALSE(link.connected());
  // The protocol's waits: the open, before '%', before '@' and its reply, before '?' and before the text.
  EXPECT_EQ(clock.Waits(), (std::vector<int>{50, 50, 50, 50, 50, 50}));
}

}  // namespace
}  // namespace vantor::test
