// One connection with the board, on the wire only: why a connect or a probe did not come about,
// what the board was told on the way out (the '-' release, the ESC that ends a query, or
// nothing), whether the port was left open for the caller, and that a board is released once.
#include <cerrno>
#include <fstream>
#include <ostream>
#include <string>

#include "WireFixture.h"
#include "core/link/BoardConnection.h"
#include "support/TempDir.h"

namespace vantor::test {
namespace {

using tamko::sim::BoardConfig;

// The set-up frames of an ATmega8 ('&' 02, SPI code 82, no polling) and of an AT89S52 ('&' 01).
TargetSetup AvrSetup() {
  // Device class 02, SPI code 82, no polling and a 20 ms reset strobe. The class and code bytes
  // show up in the set-up part of kOpening.
  TargetSetup setup;
  setup.deviceClass = 0x02;
  setup.spiCode = 0x82;
  setup.polling = false;
  setup.avr = true;
  setup.resetStrobeMs = 20;
  return setup;
}

// The only changes are device class 01 and not an AVR. These change the class byte and the steps
// sent after set-up, as connects_an_at89s shows.
TargetSetup At89SSetup() {
  TargetSetup setup = AvrSetup();
  setup.deviceClass = 0x01;
  setup.avr = false;
  return setup;
}

// Turns a failure into words so a mismatch prints readable names. A value outside the enum gives
// "?".
std::string Text(ConnectFailure failure) {
  switch (failure) {
    case ConnectFailure::kNone: return "none";
    case ConnectFailure::kNoPort: return "no port";
    case ConnectFailure::kCannotOpen: return "cannot open";
    case ConnectFailure::kNotSent: return "not sent";
    case ConnectFailure::kSilent: return "silent";
    case ConnectFailure::kNoFirmware: return "no firmware";
    case ConnectFailure::kSyncError: return "sync error";
    case ConnectFailure::kBootLoader: return "boot loader";
    case ConnectFailure::kOtherFirmware: return "other firmware";
    case ConnectFailure::kNoVersion: return "no version";
    case ConnectFailure::kSetupRefused: return "setup refused";
    case ConnectFailure::kRateChange: return "rate change";
    case ConnectFailure::kResetStrobe: return "reset strobe";
    case ConnectFailure::kKeepsTalking: return "keeps talking";
    case ConnectFailure::kNotEnabled: return "not enabled";
  }
  return "?";
}

// kNotATerminal is an existing plain file, which opens as a path but fails as a terminal with
// ENOTTY.
enum class Port { kBoard, kEmptyPath, kMissing, kBusy, kNotATerminal };
// kProbe calls Probe(target, false), which identifies and asks for the version. kOpenOnly calls
// Probe(target, true), which only opens the port and sends nothing.
enum class Call { kConnect, kProbe, kOpenOnly };

struct ConnectCase {
  const char* name;
  void (*fault)(BoardConfig&);  // nullptr: the board answers as it should
  Port port;
  Call call;
  bool at89s;                   // the target is an AT89S chip
  ConnectFailure failure;
  // The errno of a failed open, or 0 when the port opened.
  int openError;
  const char* version;          // what the result holds of the version request
  std::string sent;             // everything the board received
  bool leftOpen;                // the port is still ours, for the caller to release
  std::string release;          // what a Disconnect afterwards sends ...
  bool released;                // ... and answers
};

void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.name; }

// The hex of a version that was never read: three zero bytes.
constexpr const char* kNoVersion = "00 00 00";
constexpr const char* kOpening = "25 40 26 02 3A 00 00 23 00 82 00";  // identify, version, set-up
constexpr const char* kRelease = "2D 23 00 82 00";                   // '-', then back to 19200

// Joins two hex texts with one space, so Then("25 40", "2D") gives "25 40 2D".
std::string Then(const std::string& a, const std::string& b) { return a + " " + b; }

class ConnectTest : public WireTest, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectTest, EndsAsTheBoardLeftIt) {
  const ConnectCase& k = GetParam();
  BoardConfig config = Atmega8Board();
  // The device is switched before any fault runs, so a fault still sees and may change it.
  if (k.at89s) config.device = "AT89S52";
  if (k.fault != nullptr) k.fault(config);
  Start(config);

  TempDir dir;
  SerialLink holder;
  std::string target = path;
  switch (k.port) {
    case Port::kBoard: break;
    case Port::kEmptyPath: target.clear(); break;
    case Port::kMissing: target = dir.File("no-such-port"); break;
    case Port::kBusy: ASSERT_TRUE(holder.Open(path, 19200)); break;
    case Port::kNotATerminal:
      target = dir.File("plain-file");
      // Writes a plain file so the path exists yet is not a terminal.
      std::ofstream(target) << "not a tty";
      break;
  }

  const TargetSetup setup = k.at89s ? At89SSetup() : AvrSetup();
  // The connection works on the fixture's own link and clock, so link.connected() and the recorded
  // waits observe it directly.
  BoardConnection connection(link, clock);
  connection.UseTarget(setup);
  ConnectResult result;
  switch (k.call) {
    case Call::kConnect: result = connection.Connect(target, 0, setup); break;
    case Call::kProbe: result = connection.Probe(target, false); break;
    case Call::kOpenOnly: result = connection.Probe(target, true); break;
  }
  EXPECT_EQ(Text(result.failure), Text(k.failure));
  // ok() must be true exactly when the failure is kNone, so the two cannot disagree.
  EXPECT_EQ(result.ok(), k.failure == ConnectFailure::kNone);
  EXPECT_EQ(result.openError, k.openError);
  // The first three bytes of the version are always compared, and they read as "00 00 00" when no
  // version was received.
  EXPECT_EQ(HexOf(result.version.data(), 3), k.version);
  EXPECT_EQ(ReceivedHex((k.sent.size() + 1) / 3), k.sent);
  // True only where the call handed a still-open port back to the caller to release.
  EXPECT_EQ(link.connected(), k.leftOpen);

  // Clearing the transcript makes the next byte count see only what Disconnect sends.
  board->ClearTranscript();
  // Disconnect reports whether the release was acknowledged. Where Connect already released the
  // board, it returns that earlier answer without sending anything.
  EXPECT_EQ(connection.Disconnect(), k.released);
  EXPECT_EQ(ReceivedHex((k.release.size() + 1) / 3), k.release);
  // Whatever state the call left, Disconnect ends with the link closed.
  EXPECT_FALSE(link.connected());
  // In the busy case the holder still owns the port, so it cannot be free there.
  if (k.port != Port::kBusy) {
    EXPECT_TRUE(PortFree());
  }
}

// Patterns the table pins down. A failure before the version is known leaves the port open for the
// caller. A failure after it releases the board inside Connect, so leftOpen is false and the later
// Disconnect sends nothing. A refused step gets the full acknowledged release. An unanswered step
// gets a bare 2D that is never acknowledged. A probe failure after the version ends with 1B and
// closes.
INSTANTIATE_TEST_SUITE_P(
    Connect, ConnectTest,
    ::testing::Values(
        ConnectCase{"connects", nullptr, Port::kBoard, Call::kConnect, false, ConnectFailure::kNone, 0, kNoVersion,
                    "25 40 26 02 3A 00 00 23 00 82 00 51 4C 55 4C 34 AC 53 00 00", true, kRelease, true},
        ConnectCase{"connects_an_at89s", nullptr, Port::kBoard, Call::kConnect, true, ConnectFailure::kNone, 0,
                    kNoVersion, "25 40 26 01 3A 00 00 23 00 82 00 2B 34 AC 53 00 00", true, "2D 23 00 82 00", true},
        ConnectCase{"empty_path", nullptr, Port::kEmptyPath, Call::kConnect, false, ConnectFailure::kNoPort, ENOENT,
                    kNoVersion, "", false, "", false},
        ConnectCase{"missing_port", nullptr, Port::kMissing, Call::kConnect, false, ConnectFailure::kCannotOpen,
                    ENOENT, kNoVersion, "", false, "", false},
        ConnectCase{"busy_port", nullptr, Port::kBusy, Call::kConnect, false, ConnectFailure::kCannotOpen, EBUSY,
                    kNoVersion, "", false, "", false},
        ConnectCase{"not_a_terminal", nullptr, Port::kNotATerminal, Call::kConnect, false,
                    ConnectFailure::kCannotOpen, ENOTTY, kNoVersion, "", false, "", false},
        // Nothing answered: the port stays open; the caller's release meets the same silence.
        ConnectCase{"silent", [](BoardConfig& c) { c.silentAtCommand = '%'; }, Port::kBoard, Call::kConnect, false,
                    ConnectFailure::kSilent, 0, kNoVersion, "25", true, "2D", false},
        ConnectCase{"no_firmware", [](BoardConfig& c) { c.identifyAnswer = '-'; }, Port::kBoard, Call::kConnect,
                    false, ConnectFailure::kNoFirmware, 0, kNoVersion, "25", true, kRelease, true},
        // A firmware that answered the version request is released at once.
        ConnectCase{"sync_error", [](BoardConfig& c) { c.firmwareVersion = {'e', 'r', 'r'}; }, Port::kBoard,
                    Call::kConnect, false, ConnectFailure::kSyncError, 0, "65 72 72", Then("25 40", kRelease), false,
                    "", true},
        // The boot loader takes no release: it is tried once, and the port closed.
        ConnectCase{"boot_loader", [](BoardConfig& c) { c.firmwareVersion = {'l', 'd', 'r'}; }, Port::kBoard,
                    Call::kConnect, false, ConnectFailure::kBootLoader, 0, "6C 64 72", "25 40 2D", false, "", false},
        ConnectCase{"boot_loader_2", [](BoardConfig& c) { c.firmwareVersion = {'l', 'd', '2'}; }, Port::kBoard,
                    Call::kConnect, false, ConnectFailure::kBootLoader, 0, "6C 64 32", "25 40 2D", false, "", false},
        ConnectCase{"other_firmware", [](BoardConfig& c) { c.firmwareVersion = {'1', '0', 'b'}; }, Port::kBoard,
                    Call::kConnect, false, ConnectFailure::kOtherFirmware, 0, "31 30 62", Then("25 40", kRelease),
                    false, "", true},
        ConnectCase{"no_version", [](BoardConfig& c) { c.silentAtCommand = '@'; }, Port::kBoard, Call::kConnect,
                    false, ConnectFailure::kNoVersion, 0, kNoVersion, "25 40 2D", false, "", false},
        ConnectCase{"device_class_refused", [](BoardConfig& c) { c.wrongReplyCommand = '&'; }, Port::kBoard,
                    Call::kConnect, false, ConnectFailure::kSetupRefused, 0, kNoVersion,
                    Then("25 40 26 02", kRelease), false, "", true},
        ConnectCase{"address_reset_refused", [](BoardConfig& c) { c.wrongReplyCommand = ':'; }, Port::kBoard,
                    Call::kConnect, false, ConnectFailure::kSetupRefused, 0, kNoVersion,
                    Then("25 40 26 02 3A 00 00", kRelease), false, "", true},
        ConnectCase{"configuration_unanswered", [](BoardConfig& c) { c.silentAtCommand = '#'; }, Port::kBoard,
                    Call::kConnect, false, ConnectFailure::kSetupRefused, 0, kNoVersion, Then(kOpening, "2D"), false,
                    "", false},
        ConnectCase{"reset_strobe_refused", [](BoardConfig& c) { c.wrongReplyCommand = 'Q'; }, Port::kBoard,
                    Call::kConnect, false, ConnectFailure::kResetStrobe, 0, kNoVersion,
                    Then(kOpening, Then("51", kRelease)), false, "", true},
        ConnectCase{"reset_high_refused", [](BoardConfig& c) { c.wrongReplyCommand = 'U'; }, Port::kBoard,
                    Call::kConnect, false, ConnectFailure::kResetStrobe, 0, kNoVersion,
                    Then(kOpening, Then("51 4C 55", kRelease)), false, "", true},
        ConnectCase{"programming_enable_unanswered", [](BoardConfig& c) { c.silentAtCommand = '4'; },
                    Port::kBoard, Call::kConnect, false, ConnectFailure::kNotEnabled, 0, kNoVersion,
                    Then(kOpening, "51 4C 55 4C 34 AC 53 00 00 2D"), false, "", false},
        ConnectCase{"at89s_preparation_unanswered", [](BoardConfig& c) { c.silentAtCommand = '+'; }, Port::kBoard,
                    Call::kConnect, true, ConnectFailure::kNotEnabled, 0, kNoVersion,
                    "25 40 26 01 3A 00 00 23 00 82 00 2B 2D", false, "", false},
        // ---- the probe: identify and version only; a version it cannot use ends the query with ESC.
        ConnectCase{"probe_open_only", nullptr, Port::kBoard, Call::kOpenOnly, false, ConnectFailure::kNone, 0,
                    kNoVersion, "", true, kRelease, true},
        ConnectCase{"probe", nullptr, Port::kBoard, Call::kProbe, false, ConnectFailure::kNone, 0, "31 30 63",
                    "25 40", true, kRelease, true},
        ConnectCase{"probe_missing_port", nullptr, Port::kMissing, Call::kProbe, false, ConnectFailure::kCannotOpen,
                    ENOENT, kNoVersion, "", false, "", false},
        ConnectCase{"probe_silent", [](BoardConfig& c) { c.silentAtCommand = '%'; }, Port::kBoard, Call::kProbe,
                    false, ConnectFailure::kSilent, 0, kNoVersion, "25", true, "2D", false},
        ConnectCase{"probe_no_firmware", [](BoardConfig& c) { c.identifyAnswer = '-'; }, Port::kBoard, Call::kProbe,
                    false, ConnectFailure::kNoFirmware, 0, kNoVersion, "25", true, kRelease, true},
        ConnectCase{"probe_sync_error", [](BoardConfig& c) { c.firmwareVersion = {'e', 'r', 'r'}; }, Port::kBoard,
                    Call::kProbe, false, ConnectFailure::kSyncError, 0, "65 72 72", "25 40 1B", false, "", true},
        ConnectCase{"probe_boot_loader", [](BoardConfig& c) { c.firmwareVersion = {'l', 'd', 'r'}; }, Port::kBoard,
                    Call::kProbe, false, ConnectFailure::kBootLoader, 0, "6C 64 72", "25 40 1B", false, "", true},
        ConnectCase{"probe_other_firmware", [](BoardConfig& c) { c.firmwareVersion = {'1', '0', 'b'}; },
                    Port::kBoard, Call::kProbe, false, ConnectFailure::kOtherFirmware, 0, "31 30 62", "25 40 1B",
                    false, "", true},
        ConnectCase{"probe_no_version", [](BoardConfig& c) { c.silentAtCommand = '@'; }, Port::kBoard, Call::kProbe,
                    false, ConnectFailure::kNoVersion, 0, kNoVersion, "25 40 1B", false, "", true}),
    [](const auto& param) { return std::string(param.param.name); });

// A connection is released once: the second Disconnect only hands back the first answer.
TEST_F(WireTest, ConnectedBoardIsReleasedExactlyOnce) {
  Start(Atmega8Board());
  BoardConnection connection(link, clock);
  // The full connect must succeed here, or the release checks below would mean nothing.
  ASSERT_TRUE(connection.Connect(path, 0, AvrSetup()).ok());
  // A successful connect leaves the simulated target in programming mode.
  EXPECT_TRUE(board->Status().programmingMode);
  board->ClearTranscript();
  // The first Disconnect sends the release and has it acknowledged.
  EXPECT_TRUE(connection.Disconnect());
  EXPECT_EQ(ReceivedHex(5), kRelease);
  EXPECT_FALSE(board->Status().programmingMode);  // the target let go
  EXPECT_FALSE(link.connected());

  // A second Disconnect sends nothing and returns the first answer again, and ReleaseIfOpen then
  // finds nothing to release.
  EXPECT_TRUE(connection.Disconnect());
  connection.ReleaseIfOpen();
  // Since the transcript was cleared, the board received exactly one release over all three calls.
  EXPECT_EQ(HexOf(board->HostBytes()), kRelease);
}

// A release that was not acknowledged stays not acknowledged, and is not tried again.
TEST_F(WireTest, SilentBoardIsReleasedOnceByTheCaller) {
  BoardConfig config = Atmega8Board();
  // Silence at the first command makes Connect fail with kSilent and leave the port open.
  config.silentAtCommand = '%';
  Start(config);
  BoardConnection connection(link, clock);
  EXPECT_EQ(connection.Connect(path, 0, AvrSetup()).failure, ConnectFailure::kSilent);
  EXPECT_TRUE(link.connected());
  // The caller's release goes out once, meets silence, and the link is closed anyway.
  connection.ReleaseIfOpen();
  EXPECT_FALSE(link.connected());
  // A second ReleaseIfOpen finds the port closed and sends nothing. Disconnect still reports the
  // release as unacknowledged.
  connection.ReleaseIfOpen();
  EXPECT_FALSE(connection.Disconnect());
  // Over the whole run the board saw one identify byte and one release byte.
  EXPECT_EQ(HexOf(board->HostBytes()), "25 2D");
  EXPECT_EQ(clock.Waits().back(), 150);  // the pause before the release
}

// A port the connection opened and never released is closed when the connection goes, without
// a word to the board.
TEST_F(WireTest, UnreleasedPortIsClosedSilentlyWhenTheConnectionGoes) {
  BoardConfig config = Atmega8Board();
  // This identify answer makes Connect fail with kNoFirmware while leaving the port open.
  config.identifyAnswer = '-';
  Start(config);
  {
    BoardConnection connection(link, clock);
    EXPECT_EQ(connection.Connect(path, 0, AvrSetup()).failure, ConnectFailure::kNoFirmware);
    EXPECT_TRUE(link.connected());
  }
  // Leaving the scope destroyed the connection, and with it the open port was closed.
  EXPECT_FALSE(link.connected());
  // Only the identify byte reached the board: the destructor sent no release.
  EXPECT_EQ(HexOf(board->HostBytes()), "25");
  EXPECT_TRUE(PortFree());
}

// A query ends with ESC and no reply is waited for; nothing follows it.
TEST_F(WireTest, EndQuerySendsEscAndClosesOnce) {
  Start(Atmega8Board());
  BoardConnection connection(link, clock);
  ASSERT_TRUE(connection.Probe(path, false).ok());
  // EndQuery sends ESC without waiting for a reply and closes the link.
  EXPECT_TRUE(connection.EndQuery());
  EXPECT_FALSE(link.connected());
  EXPECT_EQ(ReceivedHex(3), "25 40 1B");
  // ESC went out, so Disconnect returns true and sends nothing more.
  EXPECT_TRUE(connection.Disconnect());  // the query's answer: its ESC went out
  connection.ReleaseIfOpen();
  // The transcript is unchanged, so neither Disconnect nor ReleaseIfOpen wrote after the ESC.
  EXPECT_EQ(ReceivedHex(3), "25 40 1B");
  EXPECT_TRUE(PortFree());
}

TEST(FirmwareVersion, OnlyTheVersionTheProgramNeedsIsAccepted) {
  // Only "10c" is accepted. Lower-case "err" is a sync error and "ld" followed by 'r' or '2' is
  // the boot loader. Any other version, "ERR" and "ld3" included, counts as other firmware.
  const struct {
    std::array<std::uint8_t, 3> version;
    ConnectFailure failure;
  } cases[] = {
      {{'1', '0', 'c'}, ConnectFailure::kNone},        {{'1', '0', 'b'}, ConnectFailure::kOtherFirmware},
      {{'1', '1', 'c'}, ConnectFailure::kOtherFirmware}, {{'e', 'r', 'r'}, ConnectFailure::kSyncError},
      {{'l', 'd', 'r'}, ConnectFailure::kBootLoader},  {{'l', 'd', '2'}, ConnectFailure::kBootLoader},
      {{'l', 'd', '3'}, ConnectFailure::kOtherFirmware}, {{'E', 'R', 'R'}, ConnectFailure::kOtherFirmware},
  };
  for (const auto& c : cases) {
    // A failing row is named by its version bytes in hex.
    EXPECT_EQ(Text(CheckFirmwareVersion(c.version)), Text(c.failure)) << HexOf(c.version.data(), 3);
  }
}

}  // namespace
}  // namespace vantor::test
