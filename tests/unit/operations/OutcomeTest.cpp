// What every command hands back when it does not end done: its status, its reason and the step
// it failed at, for the board, the chip, the image and the answers that stop it, run through the
// command table as both front ends run it.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "core/operations/BoardInformation.h"
#include "core/operations/Commands.h"
#include "support/BoardFixture.h"
#include "support/OutcomeText.h"

namespace vantor::test {
namespace {

using tamko::sim::BoardConfig;

// What a case may set up before its command runs.
struct Stage {
  // Every member is a reference, so an arrange or check function changes the very objects the
  // command runs on. A Stage is only valid while the test body that built it is running.
  Workspace& workspace;
  ConnectionParameters& port;
  tamko::sim::PtyBoard& board;
  ScriptedHost& host;
  CommandContext& context;
  // The request starts default-constructed in each test. Cases fill memory.signatureCheck,
  // lockFuse or firmware in it before RunCommand receives it.
  CommandRequest& request;
};

// For an empty vector this is true, because all_of over no elements holds.
bool Erased(const std::vector<std::uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; });
}

// Whether a Flash or EEPROM block write, or a timing code before one, reached the board.
bool AnyWriteSent(const tamko::sim::PtyBoard& board) {
  // Every byte the host sent is scanned, data included, for any of the three command characters.
  const auto sent = board.HostBytes();
  return std::any_of(sent.begin(), sent.end(), [](std::uint8_t b) { return b == '{' || b == '>' || b == 'W'; });
}

// The questions the host was asked (not those a policy answered).
std::vector<Topic> Asked(const ScriptedHost& host) {
  // A question box counts as asked only when the host itself had to answer it; policy-settled
  // boxes go to Decided instead. Dereferencing topic requires every question box to carry one.
  std::vector<Topic> topics;
  for (const Box& box : host.messages) {
    if (box.question() && !box.decided) topics.push_back(*box.topic);
  }
  return topics;
}
// These are questions a policy settled without the host. Checking them shows that the policy took
// effect, not the host's default answer.
std::vector<Topic> Decided(const ScriptedHost& host) {
  std::vector<Topic> topics;
  for (const Box& box : host.messages) {
    if (box.question() && box.decided) topics.push_back(*box.topic);
  }
  return topics;
}

// In each row, the board is built from chip and altered by fault, then arrange stages the rest
// before the command runs. Plain function pointers mean the lambdas in the table must not capture
// anything.
struct OutcomeCase {
  const char* name;
  CommandId command;
  const char* chip;                          // the chip on the board
  // When set, the workspace names a different chip from the one on the board; this is how the
  // wrong-chip and other-chip cases arise.
  const char* project;                       // the command's chip; nullptr: the board's
  void (*fault)(BoardConfig&);               // nullptr: the board answers as it should
  void (*arrange)(const Stage&);             // images, port, policies, answers, request
  // This is compared with Summary(last), for example "failed / board silent / connect". A "-"
  // stands where no step is named.
  const char* expected;                      // status / reason / step
  void (*check)(const Stage&, const Outcome&);  // what else must hold; nullptr: nothing
};

// Printing only the name makes gtest report a failing parameter by its readable name instead of
// the raw bytes of the struct.
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class OutcomeTest : public BoardTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(OutcomeTest, SaysWhyItDidNotEndDone) {
  const OutcomeCase& k = GetParam();
  BoardConfig config = ChipConfig(k.chip);
  // The fault has to change the configuration before StartBoard builds the board from it.
  if (k.fault != nullptr) k.fault(config);
  StartBoard(config, k.project);
  workspace->project.resetStrobeLength = 0;
  CommandContext& c = Ctx();
  CommandRequest request;
  // The Stage binds to request and to the fixture's objects, so it is built after StartBoard and
  // lives only for this test.
  const Stage stage{*workspace, programmer->connection, *board, host, c, request};
  if (k.arrange != nullptr) k.arrange(stage);
  // The context was fetched once at the Ctx() call above, so policy changes made by arrange land
  // on the same context the command receives. The request is passed after arrange has filled it.
  last = RunCommand(Command(k.command), c, request);
  EXPECT_EQ(Summary(last), k.expected);
  // Every case, even one that stops before the board, must report the workspace's chip. Where a
  // project chip is given, this is that chip rather than the one on the board.
  EXPECT_EQ(last.device, workspace->project.deviceIndex);
  if (k.check != nullptr) k.check(stage, last);
  EXPECT_FALSE(programmer->link.connected());  // every command gives the port back
}

// The image size sets how much the command sends. For example, 1030 bytes overruns the
// ATtiny13/13A flash, which the oversize cases show is programmed as 1024 bytes.
void FlashImage(const Stage& s, std::size_t size) { s.workspace.flash.Assign(Pattern(size), "/tmp/app.hex"); }
void EepromImage(const Stage& s, std::size_t size) { s.workspace.eeprom.Assign(Pattern(size, 3), "/tmp/data.eep"); }

// Nothing was written: no write frame went out and the chip is as it was (erased).
void NothingWritten(const Stage& s, const Outcome&) {
  // Both the traffic and the result are checked: no write command left the host, and flash and
  // EEPROM are still erased.
  EXPECT_FALSE(AnyWriteSent(s.board));
  const auto chip = s.board.Chip();
  EXPECT_TRUE(Erased(chip.flash));
  EXPECT_TRUE(Erased(chip.eeprom));
}

// The function-local static builds the table once, and ValuesIn reads it when the suite is
// instantiated.
const std::vector<OutcomeCase>& OutcomeCases() {
  static const std::vector<OutcomeCase> cases{
      // ---- the port and the board ----------------------------------------------------------
      {"program_on_a_missing_port", CommandId::kProgramFlash, "ATmega8/8A", nullptr, nullptr,
       [](const Stage& s) {
         FlashImage(s, 256);
         // A path that does not exist fails at the connect step as port missing. That differs from
         // the empty path used in the no-port tests, which is refused before the board.
         s.port.portPath = "/dev/vantor-no-such-port";
       },
       "failed / port missing / connect", nullptr},
      {"program_on_a_silent_board", CommandId::kProgramFlash, "ATmega8/8A", nullptr,
       [](BoardConfig& c) { c.silentAtCommand = '%'; }, [](const Stage& s) { FlashImage(s, 256); },
       "failed / board silent / connect", nullptr},
      {"program_on_a_board_without_firmware", CommandId::kProgramFlash, "ATmega8/8A", nullptr,
       [](BoardConfig& c) { c.identifyAnswer = '-'; }, [](const Stage& s) { FlashImage(s, 256); },
       "failed / no firmware / connect", nullptr},
      {"program_on_a_board_in_its_boot_loader", CommandId::kProgramFlash, "ATmega8/8A", nullptr,
       [](BoardConfig& c) { c.firmwareVersion = {'l', 'd', 'r'}; }, [](const Stage& s) { FlashImage(s, 256); },
       "failed / no firmware / connect", nullptr},
      {"program_on_another_firmware", CommandId::kProgramFlash, "ATmega8/8A", nullptr,
       [](BoardConfig& c) { c.firmwareVersion = {'1', '0', 'b'}; }, [](const Stage& s) { FlashImage(s, 256); },
       "failed / firmware mismatch / connect", nullptr},
      {"program_with_the_set_up_refused", CommandId::kProgramFlash, "ATmega8/8A", nullptr,
       [](BoardConfig& c) { c.wrongReplyCommand = '#'; }, [](const Stage& s) { FlashImage(s, 256); },
       "failed / connection / connect", nullptr},
      {"info_of_a_silent_board", CommandId::kProgrammerInfo, "ATmega8/8A", nullptr,
       [](BoardConfig& c) { c.silentAtCommand = '%'; }, nullptr, "failed / board silent / connect", nullptr},
      {"autoprogram_with_nothing_to_do", CommandId::kAutoProgram, "ATmega8/8A", nullptr, nullptr, nullptr,
       "failed / nothing to do / -", [](const Stage& s, const Outcome&) { EXPECT_TRUE(s.board.HostBytes().empty()); }},

      // ---- writing -------------------------------------------------------------------------
      {"program_flash", CommandId::kProgramFlash, "ATmega8/8A", nullptr, nullptr,
       [](const Stage& s) { FlashImage(s, 300); }, "done / none / -",
       [](const Stage&, const Outcome& o) { EXPECT_EQ(o.flashBytes, 300); }},
      {"program_eeprom_polling_error", CommandId::kProgramEeprom, "ATmega8/8A", nullptr,
       [](BoardConfig& c) { c.escOnWriteBlock = 1; }, [](const Stage& s) { EepromImage(s, 200); },
       "failed / polling error / eeprom program", nullptr},
      {"program_flash_board_falls_silent", CommandId::kProgramFlash, "ATmega8/8A", nullptr,
       [](BoardConfig& c) {
         // Failing after writing has begun shows that the reported step is flash program, not
         // connect.
         c.silentAtCommand = '{';
         c.silentAtOccurrence = 5;  // the second page
       },
       [](const Stage& s) { FlashImage(s, 1024); }, "failed / connection / flash program", nullptr},
      {"program_oversize_image_refused_by_policy", CommandId::kProgramFlash, "ATtiny13/13A", nullptr, nullptr,
       [](const Stage& s) {
         FlashImage(s, 1030);
         s.context.policies.oversizeImage = Policy::kRefuse;
         // The host would say Yes if asked, so the cancel can only come from the refuse policy.
         // The check confirms the host was never asked.
         s.host.defaultAnswer = true;
       },
       "cancelled / image too large / flash program",
       [](const Stage& s, const Outcome& o) {
         NothingWritten(s, o);
         EXPECT_EQ(Decided(s.host), std::vector<Topic>{Topic::kOversizeImage});
         EXPECT_TRUE(Asked(s.host).empty());
       }},
      {"program_oversize_image_declined", CommandId::kProgramEeprom, "ATtiny13/13A", nullptr, nullptr,
       [](const Stage& s) {
         EepromImage(s, 65);
         // No policy is set here, so the host is asked, and its default answer No cancels before
         // anything is written.
         s.host.defaultAnswer = false;
       },
       "cancelled / image too large / eeprom program",
       [](const Stage& s, const Outcome& o) {
         NothingWritten(s, o);
         EXPECT_EQ(Asked(s.host), std::vector<Topic>{Topic::kOversizeImage});
       }},
      {"program_oversize_image_taken_by_policy", CommandId::kProgramFlash, "ATtiny13/13A", nullptr, nullptr,
       [](const Stage& s) {
         FlashImage(s, 1030);
         s.context.policies.oversizeImage = Policy::kGoOn;
         // The go-on policy overrides the host's No: the command finishes with the image cut to
         // the 1024 bytes that fit.
         s.host.defaultAnswer = false;
       },
       "done / none / -", [](const Stage&, const Outcome& o) { EXPECT_EQ(o.flashBytes, 1024); }},

      // ---- the chip before the first write -------------------------------------------------
      {"wrong_chip_refused", CommandId::kProgramFlash, "ATmega328/328P", "ATmega8/8A", nullptr,
       [](const Stage& s) {
         FlashImage(s, 256);
         // The request's kAlways makes the signature check run even though the project's
         // checkSignature is not set.
         s.request.memory.signatureCheck = SignatureCheck::kAlways;
         s.context.policies.wrongChip = Policy::kRefuse;
         // The host would accept, so the refusal comes from the policy, and the host is never
         // asked.
         s.host.defaultAnswer = true;
       },
       "refused / wrong chip / signature check",
       [](const Stage& s, const Outcome& o) {
         NothingWritten(s, o);
         ASSERT_TRUE(o.signature.has_value());
         // The outcome carries the signature read from the board's chip, not the project's, even
         // though the command was refused.
         EXPECT_EQ(*o.signature, (Signature{0x1E, 0x95, 0x14}));
         EXPECT_TRUE(Asked(s.host).empty());
       }},
      {"wrong_chip_refused_before_the_eeprom", CommandId::kProgramEeprom, "ATmega328/328P", "ATmega8/8A", nullptr,
       [](const Stage& s) {
         EepromImage(s, 64);
         s.request.memory.signatureCheck = SignatureCheck::kAlways;
         // The same refusal applies to the EEPROM command and lands before any EEPROM write.
         s.context.policies.wrongChip = Policy::kRefuse;
       },
       "refused / wrong chip / signature check", NothingWritten},
      {"wrong_chip_written_by_policy", CommandId::kProgramFlash, "ATmega328/328P", "ATmega8/8A", nullptr,
       [](const Stage& s) {
         FlashImage(s, 256);
         s.request.memory.signatureCheck = SignatureCheck::kAlways;
         s.context.policies.wrongChip = Policy::kGoOn;
         // The host would say No, so the write going ahead proves that the go-on policy decided.
         s.host.defaultAnswer = false;
       },
       "done / none / -",
       [](const Stage& s, const Outcome&) {
         // The start of the chip's flash matching the image proves the write went ahead on the
         // other chip.
         const auto image = Pattern(256);
         const auto chip = s.board.Chip();
         EXPECT_TRUE(std::equal(image.begin(), image.end(), chip.flash.begin()));
         EXPECT_EQ(Decided(s.host), std::vector<Topic>{Topic::kWrongChip});
       }},
      // The project's check asks; the user says No.
      {"wrong_chip_declined", CommandId::kProgramFlash, "ATmega328/328P", "ATmega8/8A", nullptr,
       [](const Stage& s) {
         FlashImage(s, 256);
         // With no request-level check and no wrongChip policy, the project's checkSignature alone
         // starts the check, and the host is asked.
         s.workspace.project.checkSignature = true;
         s.host.defaultAnswer = false;
       },
       "cancelled / wrong chip / signature check",
       [](const Stage& s, const Outcome& o) {
         NothingWritten(s, o);
         EXPECT_EQ(Asked(s.host), std::vector<Topic>{Topic::kWrongChip});
       }},
      {"locked_chip_refused", CommandId::kProgramFlash, "ATmega8/8A", nullptr,
       [](BoardConfig& c) { c.locked = true; },
       [](const Stage& s) {
         FlashImage(s, 256);
         s.request.memory.signatureCheck = SignatureCheck::kAlways;
         s.context.policies.lockedChip = Policy::kRefuse;
         // Refused by policy, the locked chip is neither written nor erased.
         s.host.defaultAnswer = true;
       },
       "refused / locked chip / signature check",
       [](const Stage& s, const Outcome& o) {
         NothingWritten(s, o);
         // Only the low two lock bits are looked at. They stay 0x00 here, while the go-on case
         // below finds 0x03 after its erase.
         EXPECT_EQ(s.board.Chip().lockByte & 0x03, 0x00);  // not erased either
         EXPECT_TRUE(Asked(s.host).empty());
       }},
      {"locked_chip_not_erased", CommandId::kProgramFlash, "ATmega8/8A", nullptr,
       [](BoardConfig& c) { c.locked = true; },
       [](const Stage& s) {
         FlashImage(s, 256);
         s.workspace.project.checkSignature = true;
         // For a locked chip the question asked is whether to erase it, not the wrong-chip
         // question; the host's No cancels.
         s.host.defaultAnswer = false;
       },
       "cancelled / locked chip / signature check",
       [](const Stage& s, const Outcome& o) {
         NothingWritten(s, o);
         EXPECT_EQ(Asked(s.host), std::vector<Topic>{Topic::kEraseLockedChip});
       }},
      {"locked_chip_erased_by_policy", CommandId::kProgramFlash, "ATmega8/8A", nullptr,
       [](BoardConfig& c) { c.locked = true; },
       [](const Stage& s) {
         FlashImage(s, 256);
         s.request.memory.signatureCheck = SignatureCheck::kAlways;
         // The go-on policy erases the locked chip so the write can proceed, and the erase leaves
         // the low lock bits set.
         s.context.policies.lockedChip = Policy::kGoOn;
       },
       "done / none / -", [](const Stage& s, const Outcome&) { EXPECT_EQ(s.board.Chip().lockByte & 0x03, 0x03); }},

      // ---- reading, comparing, checking ----------------------------------------------------
      {"verify_a_changed_byte", CommandId::kVerifyFlash, "ATmega8/8A", nullptr, nullptr,
       [](const Stage& s) {
         auto chip = Pattern(512);
         auto image = chip;
         // Flipping bit 4 at offset 0x123 makes the image differ from the chip in exactly one
         // byte, and firstMismatch must name that offset.
         image[0x123] ^= 0x10;
         s.board.SetFlash(chip);
         s.workspace.flash.Assign(image, "/tmp/app.hex");
       },
       "failed / verify mismatch / flash verify",
       [](const Stage&, const Outcome& o) { EXPECT_EQ(o.firstMismatch, 0x123); }},
      {"verify_without_an_image", CommandId::kVerifyFlash, "ATmega8/8A", nullptr, nullptr, nullptr,
       "refused / no image / -", [](const Stage& s, const Outcome&) { EXPECT_TRUE(s.board.HostBytes().empty()); }},
      {"verify_eeprom_of_a_chip_without_one", CommandId::kVerifyEeprom, "AT89S52", nullptr, nullptr,
       [](const Stage& s) { EepromImage(s, 16); }, "refused / not on chip / -", nullptr},
      {"verify_eeprom_board_falls_silent", CommandId::kVerifyEeprom, "ATmega8/8A", nullptr,
       [](BoardConfig& c) { c.silentAtCommand = '<'; }, [](const Stage& s) { EepromImage(s, 128); },
       "failed / connection / eeprom verify", nullptr},
      {"verify_cancelled", CommandId::kVerifyFlash, "ATmega8/8A", nullptr, nullptr,
       [](const Stage& s) {
         FlashImage(s, 4096);
         // With cancelAtPercent at 0, the host cancels at the first progress it is shown. The
         // outcome then has no reason but names the flash verify step.
         s.host.cancelAtPercent = 0;
       },
       "cancelled / none / flash verify", nullptr},
      {"blank_check_of_a_programmed_chip", CommandId::kBlankCheck, "ATmega8/8A", nullptr, nullptr,
       [](const Stage& s) { s.board.SetFlash({0xFF, 0xFF, 0x00}); }, "failed / not blank / blank check", nullptr},
      {"blank_check_cancelled", CommandId::kBlankCheck, "ATmega8/8A", nullptr, nullptr,
       [](const Stage& s) { s.host.cancelAtPercent = 0; }, "cancelled / none / blank check", nullptr},
      {"read_cancelled", CommandId::kReadFlash, "ATmega8/8A", nullptr, nullptr,
       [](const Stage& s) { s.host.cancelAtPercent = 0; }, "cancelled / none / flash read", nullptr},
      {"read_board_falls_silent", CommandId::kReadFlash, "ATmega8/8A", nullptr,
       [](BoardConfig& c) {
         c.silentAtCommand = '}';
         // The board falls silent partway through the read, so the failure is reported at the
         // flash read step.
         c.silentAtOccurrence = 3;
       },
       nullptr, "failed / connection / flash read", nullptr},
      {"read_eeprom_of_a_chip_without_one", CommandId::kReadEeprom, "AT89S52", nullptr, nullptr, nullptr,
       "refused / not on chip / -", [](const Stage& s, const Outcome&) { EXPECT_TRUE(s.board.HostBytes().empty()); }},
      {"calibration_board_falls_silent", CommandId::kReadCalibration, "ATmega8/8A", nullptr,
       [](BoardConfig& c) {
         c.silentAtCommand = '5';
         // Here the step reads "-", and no calibration bytes are kept from a failed read.
         c.silentAtOccurrence = 2;
       },
       nullptr, "failed / connection / -", [](const Stage&, const Outcome& o) { EXPECT_TRUE(o.calibration.empty()); }},

      // ---- the signature and the erase -----------------------------------------------------
      {"signature_of_a_locked_chip", CommandId::kReadSignature, "ATmega8/8A", nullptr,
       [](BoardConfig& c) { c.locked = true; }, nullptr, "failed / locked chip / signature check",
       [](const Stage&, const Outcome& o) {
         ASSERT_TRUE(o.signature.has_value());
         // Even for a locked chip, the three bytes it answered are kept in the outcome. They are
         // the same bytes the still-locked erase case sets as the board's signature.
         EXPECT_EQ(*o.signature, (Signature{0x00, 0x01, 0x02}));
       }},
      {"signature_of_an_unknown_chip", CommandId::kReadSignature, "ATmega8/8A", nullptr,
       [](BoardConfig& c) { c.signature = std::array<std::uint8_t, 3>{0x1E, 0x99, 0x42}; }, nullptr,
       "failed / unknown chip / signature check", nullptr},
      {"signature_of_another_chip", CommandId::kReadSignature, "ATmega328/328P", "ATmega8/8A", nullptr, nullptr,
       "done / none / -",
       [](const Stage&, const Outcome& o) { EXPECT_EQ(o.identifiedDevice, FindDeviceByName("ATmega328/328P")); }},
      {"signature_read_falls_silent", CommandId::kReadSignature, "ATmega8/8A", nullptr,
       [](BoardConfig& c) {
         c.silentAtCommand = '5';
         // The same silence as in the calibration case, met during a signature read, is reported
         // at the signature check step.
         c.silentAtOccurrence = 2;
       },
       nullptr, "failed / connection / signature check", nullptr},
      {"erase_of_a_chip_that_stays_locked", CommandId::kChipErase, "ATmega8/8A", nullptr,
       [](BoardConfig& c) { c.signature = std::array<std::uint8_t, 3>{0x00, 0x01, 0x02}; }, nullptr,
       "failed / still locked / erase", nullptr},
      {"erase_not_acknowledged", CommandId::kChipErase, "ATmega8/8A", nullptr,
       [](BoardConfig& c) {
         c.wrongReplyCommand = '4';
         c.wrongReplyOccurrence = 2;  // Programming Enable, then the erase
       },
       nullptr, "failed / connection / erase", nullptr},

      // ---- lock and fuse bits ----------------------------------------------------------------
      {"lock_fuse_read_of_a_chip_without_a_read_function", CommandId::kLockFuseRead, "AT86RF401", nullptr, nullptr,
       nullptr, "failed / no read function / -",
       [](const Stage&, const Outcome& o) {
         ASSERT_TRUE(o.lockFuse.has_value());
         // A lock/fuse result is still returned but marked invalid, so a caller must test
         // state.valid before using its bits.
         EXPECT_FALSE(o.lockFuse->state.valid);
       }},
      {"lock_fuse_editor_of_a_chip_without_a_read_function", CommandId::kLockFuseBits, "AT86RF401", nullptr,
       nullptr, nullptr, "failed / no read function / -", nullptr},
      {"lock_fuse_verify_finds_another_lock_mode", CommandId::kLockFuseVerify, "ATmega8/8A", nullptr, nullptr,
       [](const Stage& s) {
         LockFuseState expected;
         expected.valid = true;
         // Only lock mode 1 is expected. The chip reads lock mode 0, which the check confirms.
         expected.lockMode = 1;
         s.request.lockFuse = expected;
       },
       "failed / lock/fuse mismatch / lock/fuse",
       [](const Stage&, const Outcome& o) {
         ASSERT_TRUE(o.lockFuse.has_value());
         EXPECT_EQ(o.lockFuse->state.lockMode, 0);
       }},
      {"lock_fuse_program_not_acknowledged", CommandId::kLockFuseProgram, "ATmega8/8A", nullptr,
       [](BoardConfig& c) {
         c.wrongReplyCommand = '4';
         c.wrongReplyOccurrence = 2;  // Programming Enable, then the low fuse byte
       },
       nullptr, "failed / lock/fuse not written / lock/fuse", nullptr},
      {"lock_fuse_read_of_another_chip_declined", CommandId::kLockFuseRead, "ATmega328/328P", "ATmega8/8A", nullptr,
       [](const Stage& s) { s.host.defaultAnswer = false; }, "cancelled / declined / signature check",
       [](const Stage& s, const Outcome&) {
         // Reading lock and fuse bits of another chip asks a signature-mismatch question, a
         // different topic from the wrong-chip question the programming cases ask.
         EXPECT_EQ(Asked(s.host), std::vector<Topic>{Topic::kSignatureMismatch});
       }},

      // ---- exchanges that are not clean: what came back cannot be trusted ---------------------
      {"read_with_a_stray_byte_after_a_block", CommandId::kReadFlash, "ATmega8/8A", nullptr,
       [](BoardConfig& c) {
         c.strayAfterCommand = '}';
         // One stray byte after a block makes the whole read fail as an unclean exchange instead
         // of handing back data.
         c.strayAfterOccurrence = 3;
       },
       nullptr, "failed / unclean exchange / flash read", nullptr},
      {"read_from_a_board_that_floods_after_byte_480", CommandId::kReadFlash, "ATmega8/8A", nullptr,
       [](BoardConfig& c) { c.floodAfterByte = 480; }, nullptr, "failed / unclean exchange / flash read", nullptr},
      {"verify_with_a_stray_byte", CommandId::kVerifyFlash, "ATmega8/8A", nullptr,
       [](BoardConfig& c) {
         c.strayAfterCommand = '}';
         c.strayAfterOccurrence = 2;
       },
       [](const Stage& s) {
         FlashImage(s, 1024);
         // Image and chip hold the same pattern, so only the stray byte can make this verify fail.
         s.board.SetFlash(Pattern(1024));
       },
       "failed / unclean exchange / flash verify", nullptr},
      {"blank_check_with_a_stray_byte", CommandId::kBlankCheck, "ATmega8/8A", nullptr,
       [](BoardConfig& c) {
         c.strayAfterCommand = '}';
         // The same stray byte during a blank check fails it as unclean at the blank check step.
         c.strayAfterOccurrence = 2;
       },
       nullptr, "failed / unclean exchange / blank check", nullptr},
      {"signature_from_a_board_that_keeps_talking", CommandId::kReadSignature, "ATmega8/8A", nullptr,
       [](BoardConfig& c) { c.floodAfterByte = 0; }, nullptr, "failed / unclean exchange / connect", nullptr},
      {"update_of_a_board_that_keeps_talking_after_the_image", CommandId::kUpdateFirmware, "ATmega8/8A", nullptr,
       [](BoardConfig& c) {
         // bootLoader lets the update start, so the flood is met while the image is being sent.
         c.bootLoader = true;
         c.floodAfterByte = 12000;  // during the last groups of the image
       },
       nullptr, "failed / unclean exchange / -", nullptr},

      // ---- the board's firmware --------------------------------------------------------------
      {"update_with_an_image_of_the_wrong_size", CommandId::kUpdateFirmware, "ATmega8/8A", nullptr,
       [](BoardConfig& c) { c.bootLoader = true; },
       [](const Stage& s) {
         static const std::vector<std::uint8_t> image(kFirmwareImageSize - 4, 0x5A);
         // The image is four bytes short of kFirmwareImageSize. The check below shows the size is
         // refused before any byte is sent or any question is asked.
         s.request.firmware = image;
       },
       "refused / bad firmware image / -",
       [](const Stage& s, const Outcome&) {
         EXPECT_TRUE(s.board.HostBytes().empty());
         EXPECT_TRUE(Asked(s.host).empty());
       }},
      {"update_declined", CommandId::kUpdateFirmware, "ATmega8/8A", nullptr,
       [](BoardConfig& c) { c.bootLoader = true; }, [](const Stage& s) { s.host.confirmFirmwareUpdate = false; },
       "cancelled / declined / -",
       [](const Stage& s, const Outcome&) {
         // Declining the update sends no '^' at all and delivers no firmware to the board.
         EXPECT_EQ(Asked(s.host), std::vector<Topic>{Topic::kFirmwareUpdate});
         const auto sent = s.board.HostBytes();
         EXPECT_EQ(std::count(sent.begin(), sent.end(), '^'), 0);
         EXPECT_TRUE(s.board.FirmwareReceived().empty());
       }},
      {"update_of_a_board_that_is_not_in_its_boot_loader", CommandId::kUpdateFirmware, "ATmega8/8A", nullptr,
       nullptr, nullptr, "failed / board not ready / -",
       [](const Stage& s, const Outcome&) { EXPECT_TRUE(s.board.FirmwareReceived().empty()); }},

      // ---- nothing to do on this chip, and the chip's own signature instruction --------------
      {"program_eeprom_of_a_chip_without_one", CommandId::kProgramEeprom, "AT89S52", nullptr, nullptr,
       [](const Stage& s) { EepromImage(s, 16); }, "refused / not on chip / -",
       [](const Stage& s, const Outcome& o) {
         // eepromBytes stays 0 and nothing is sent, so the missing EEPROM is found before the
         // board is contacted.
         EXPECT_EQ(o.eepromBytes, 0);
         EXPECT_TRUE(s.board.HostBytes().empty());
       }},
      {"program_without_an_image", CommandId::kProgramFlash, "ATmega8/8A", nullptr, nullptr, nullptr,
       "refused / no image / -", [](const Stage& s, const Outcome&) { EXPECT_TRUE(s.board.HostBytes().empty()); }},
      {"calibration_of_a_chip_without_calibration_bytes", CommandId::kReadCalibration, "AT86RF401", nullptr,
       nullptr, nullptr, "refused / not on chip / -", nullptr},
      {"lock_fuse_verify_of_a_chip_without_a_read_function", CommandId::kLockFuseVerify, "AT86RF401", nullptr,
       nullptr, nullptr, "failed / no read function / -", nullptr},
      {"wrong_chip_refused_by_policy_at_the_projects_check", CommandId::kProgramFlash, "ATmega328/328P",
       "ATmega8/8A", nullptr,
       [](const Stage& s) {
         FlashImage(s, 256);
         s.workspace.project.checkSignature = true;
         // This is the project's check with a refuse policy: refused without asking, matching the
         // request-level case above.
         s.context.policies.wrongChip = Policy::kRefuse;
       },
       "refused / wrong chip / signature check", NothingWritten},
      {"at89s_chip_checked_before_writing", CommandId::kProgramFlash, "AT89S52", nullptr, nullptr,
       [](const Stage& s) {
         FlashImage(s, 256);
         s.request.memory.signatureCheck = SignatureCheck::kAlways;
         // This uses the same request and policy as wrong_chip_refused, but on a board whose chip
         // matches the workspace. The check therefore passes, keeps the signature read, and the
         // write goes ahead.
         s.context.policies.wrongChip = Policy::kRefuse;
       },
       "done / none / -",
       [](const Stage& s, const Outcome& o) {
         ASSERT_TRUE(o.signature.has_value());
         EXPECT_EQ(*o.signature, (Signature{0x1E, 0x52, 0x06}));
         const auto image = Pattern(256);
         const auto chip = s.board.Chip();
         EXPECT_TRUE(std::equal(image.begin(), image.end(), chip.flash.begin()));
       }},
  };
  return cases;
}

// Each case's name becomes its test name, so names must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Commands, OutcomeTest, ::testing::ValuesIn(OutcomeCases()),
                         [](const auto& param) { return std::string(param.param.name); });

// Without a port every command that needs a board stops before it: refused, with the line that
// asks for a port and the notice that says none is chosen, and not a byte sent anywhere.
struct NoPortCase {
  const char* name;
  CommandId command;
};

void PrintTo(const NoPortCase& c, std::ostream* os) { *os << c.name; }

class NoPortTest : public BoardTest, public ::testing::WithParamInterface<NoPortCase> {};

TEST_P(NoPortTest, RefusesBeforeTheBoard) {
  const NoPortCase& k = GetParam();
  StartBoard(ChipConfig("ATmega8/8A"));
  // autoFlashProgram gives the sequence a step to run. Without it, autoprogram would stop at
  // nothing to do before reaching the port check.
  workspace->project.autoFlashProgram = true;
  // Images for both memories mean no command is refused for lack of an image before the port
  // check.
  workspace->flash.Assign(Pattern(256), "/tmp/app.hex");
  workspace->eeprom.Assign(Pattern(64), "/tmp/data.eep");
  // An empty path, unlike the missing path in the table above, is refused before any attempt to
  // open a port.
  programmer->connection.portPath.clear();
  last = RunCommand(Command(k.command), Ctx());
  EXPECT_EQ(Summary(last), "refused / no port / -");
  // The summary names no step, yet the failed-step text reads "no board".
  EXPECT_EQ(FailedStepText(last), "no board");
  ASSERT_FALSE(last.report.empty());
  EXPECT_EQ(last.report.back(), "Select COM port or click 'search board'");
  // Both the report line asking for a port and the separate notice must reach the user.
  EXPECT_TRUE(host.SawMessage("No board specified"));
  EXPECT_TRUE(HostBytes().empty());
  // Besides no bytes sent, no operation is started on the host.
  EXPECT_EQ(host.operationsRun, 0);
}

// Sixteen commands are listed, each named for its test.
INSTANTIATE_TEST_SUITE_P(
    Commands, NoPortTest,
    ::testing::Values(NoPortCase{"signature", CommandId::kReadSignature}, NoPortCase{"erase", CommandId::kChipErase},
                      NoPortCase{"blank_check", CommandId::kBlankCheck},
                      NoPortCase{"program_flash", CommandId::kProgramFlash},
                      NoPortCase{"program_eeprom", CommandId::kProgramEeprom},
                      NoPortCase{"verify_flash", CommandId::kVerifyFlash},
                      NoPortCase{"verify_eeprom", CommandId::kVerifyEeprom},
                      NoPortCase{"read_flash", CommandId::kReadFlash},
                      NoPortCase{"read_eeprom", CommandId::kReadEeprom},
                      NoPortCase{"calibration", CommandId::kReadCalibration},
                      NoPortCase{"lock_fuse_bits", CommandId::kLockFuseBits},
                      NoPortCase{"lock_fuse_read", CommandId::kLockFuseRead},
                      NoPortCase{"lock_fuse_program", CommandId::kLockFuseProgram},
                      NoPortCase{"lock_fuse_verify", CommandId::kLockFuseVerify},
                      NoPortCase{"autoprogram", CommandId::kAutoProgram},
                      NoPortCase{"info", CommandId::kProgrammerInfo}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vantor::test
