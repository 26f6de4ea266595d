// The auto-program sequence against the simulated board.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "core/images/IntelHex.h"
#include "core/operations/AutoProgram.h"
#include "support/BoardFixture.h"
#include "support/TempDir.h"

namespace vantor::test {
namespace {

using tamko::sim::BoardConfig;

void WriteBinary(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class AutoProgramTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardConfig c;
    c.device = "ATmega8/8A";
    StartBoard(c);
    flashFile = dir.File("app.bin");
    eepromFile = dir.File("data.bin");
    flash = Pattern(1000, 1);
    eeprom = Pattern(64, 2);
    WriteBinary(flashFile, flash);
    WriteBinary(eepromFile, eeprom);
    ASSERT_TRUE(workspace->LoadFile(Ctx(), workspace->flash, flashFile));
    ASSERT_TRUE(workspace->LoadFile(Ctx(), workspace->eeprom, eepromFile));
    workspace->project.projectPath = dir.File("job.vn2");
    workspace->project.logFileName = dir.File("job.log");
  }
  void AllSteps() {
    ProjectSettings& p = workspace->project;
    p.autoErase = p.autoEmptyCheck = true;
    p.autoFlashReload = p.autoFlashProgram = p.autoFlashVerify = true;
    p.autoEepromReload = p.autoEepromProgram = p.autoEepromVerify = true;
  }
  std::vector<std::string> LogLines() const {
    std::ifstream in(workspace->project.logFileName);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  TempDir dir;
  std::string flashFile, eepromFile;
  std::vector<std::uint8_t> flash, eeprom;
};

TEST_F(AutoProgramTest, FullSequenceProgramsBothMemories) {
  AllSteps();
  lastAuto = RunAutoProgram(Ctx(), false);
  EXPECT_TRUE(lastAuto.ok());
  EXPECT_EQ(host.LastStatus(), "Autoprogram: DONE (1000 Flash and 64 Eeprom bytes programmed)");
  const auto chip = board->Chip();
  EXPECT_TRUE(std::equal(flash.begin(), flash.end(), chip.flash.begin()));
  EXPECT_TRUE(std::equal(eeprom.begin(), eeprom.end(), chip.eeprom.begin()));
  const auto log = LogLines();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front().rfind("Autoprogram " + workspace->project.projectPath + " at ", 0), 0u) << log.front();
  EXPECT_EQ(log.back(), host.LastStatus());
  // Erase, blank check, then EEPROM before Flash.
  const auto& s = host.statusTexts;
  const auto at = [&](const char* t) { return std::find(s.begin(), s.end(), t) - s.begin(); };
  EXPECT_LT(at("Erasing device"), at("Checking device"));
  EXPECT_LT(at("Checking device"), at("Programming Eeprom"));
  EXPECT_LT(at("Programming Eeprom"), at("Programming Flash"));
  EXPECT_TRUE(host.SawStatus("Pausing..."));
}

TEST_F(AutoProgramTest, NothingSelectedTouchesNoBoard) {
  lastAuto = RunAutoProgram(Ctx(), false);
  EXPECT_FALSE(lastAuto.ok());
  EXPECT_EQ(host.statusTexts.back(), "No actions in autoprogram");
  EXPECT_TRUE(HostBytes().empty());
}

TEST_F(AutoProgramTest, BlankCheckAloneIsNoAction) {
  workspace->project.autoEmptyCheck = true;
  lastAuto = RunAutoProgram(Ctx(), false);
  EXPECT_FALSE(lastAuto.ok());
  EXPECT_EQ(host.LastStatus(), "No actions in autoprogram");
}

TEST_F(AutoProgramTest, NotEmptyFlashStopsTheSequence) {
  board->SetFlash({0x00});
  workspace->project.autoEmptyCheck = true;
  workspace->project.autoFlashProgram = true;
  lastAuto = RunAutoProgram(Ctx(), false);
  EXPECT_EQ(host.LastStatus(), "Autoprogram: ERROR Flash is not empty");
  EXPECT_FALSE(host.SawStatus("Programming Flash"));
  EXPECT_FALSE(lastAuto.ok());
}

TEST_F(AutoProgramTest, EmptyEepromImageSkipsItsStepsEvenTheReload) {
  workspace->eeprom.Close();
  AllSteps();
  lastAuto = RunAutoProgram(Ctx(), false);
  EXPECT_TRUE(lastAuto.ok());
  EXPECT_EQ(host.LastStatus(), "Autoprogram: DONE (1000 Flash bytes programmed)");
  EXPECT_FALSE(host.SawStatus("Programming Eeprom"));
}

TEST_F(AutoProgramTest, ReloadOfAMissingFileStopsWithItsError) {
  workspace->project.autoFlashReload = true;
  workspace->project.autoFlashProgram = true;
  ASSERT_EQ(std::remove(flashFile.c_str()), 0);
  lastAuto = RunAutoProgram(Ctx(), false);
  EXPECT_EQ(host.LastStatus(), "Autoprogram: ERROR reloading Flash");
  EXPECT_FALSE(host.SawStatus("Programming Flash"));
  EXPECT_FALSE(lastAuto.ok());
}

TEST_F(AutoProgramTest, SerialNumberIsIncrementedOncePerSuccessfulRun) {
  ProjectSettings& p = workspace->project;
  p.autoErase = p.autoFlashProgram = p.autoFlashVerify = true;
  p.autoIncrementFlash = true;
  p.autoIncAddressFlash = 0x1000;  // beyond the image: its last byte
  const std::uint8_t before = workspace->flash.Bytes()[999];
  lastAuto = RunAutoProgram(Ctx(), false);
  ASSERT_TRUE(lastAuto.ok());
  EXPECT_EQ(workspace->flash.Bytes()[999], static_cast<std::uint8_t>(before + 1));
  EXPECT_EQ(workspace->flash.Marks()[999], kMarkChanged);
  EXPECT_EQ(board->Chip().flash[999], before);  // the chip got the number that was verified
  EXPECT_TRUE(p.autoIncrementFlash);
  // The line an operator labels the board from names the chip's number.
  ASSERT_TRUE(lastAuto.flashSerial);
  EXPECT_EQ(host.LastStatus(),
            "Autoprogram: DONE (1000 Flash bytes programmed), serial number " + SerialHex(*lastAuto.flashSerial));

  lastAuto = {};
  lastAuto = RunAutoProgram(Ctx(), false);
  ASSERT_TRUE(lastAuto.ok());
  EXPECT_EQ(workspace->flash.Bytes()[999], static_cast<std::uint8_t>(before + 2));
  EXPECT_EQ(board->Chip().flash[999], static_cast<std::uint8_t>(before + 1));
}

// What another program finds when it tries to take the port: true when it gets it (it could open
// it and lock it), as a terminal program or a second programmer would.
bool AnotherProgramGetsThePort(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;  // exclusive: EBUSY
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return locked;
}

TEST_F(AutoProgramTest, ThePortStaysOursBetweenTheSteps) {
  AllSteps();
  const std::string path = Ctx().connection.DevicePath();
  int probes = 0;
  std::vector<std::string> takenAt;
  host.onStatus = [&](const std::string& status) {
    ++probes;
    if (AnotherProgramGetsThePort(path)) takenAt.push_back(status);
  };
  lastAuto = RunAutoProgram(Ctx(), false);
  host.onStatus = nullptr;
  ASSERT_TRUE(lastAuto.ok());
  EXPECT_GE(probes, 5);  // a status at every step: erase, blank check, programming, verifying ...
  EXPECT_TRUE(takenAt.empty()) << "another program took the port at \"" << takenAt.front() << "\"";
  // Once the run has ended the port is free again.
  EXPECT_TRUE(AnotherProgramGetsThePort(path));
}

TEST_F(AutoProgramTest, ALogThatCannotBeWrittenLeavesTheChipAsItWas) {
  AllSteps();
  // A loop of symbolic links where the log's folder should be: refused for root as well.
  ASSERT_EQ(::symlink(dir.File("b").c_str(), dir.File("a").c_str()), 0);
  ASSERT_EQ(::symlink(dir.File("a").c_str(), dir.File("b").c_str()), 0);
  workspace->project.logFileName = dir.File("a") + "/job.log";
  lastAuto = RunAutoProgram(Ctx(), false);
  EXPECT_FALSE(lastAuto.ok());
  EXPECT_EQ(lastAuto.reason, Reason::kFile);
  EXPECT_TRUE(host.SawMessage("cannot write '" + workspace->project.logFileName +
                              "': Too many levels of symbolic links\nThe project's log (Files/Log) is kept there: "
                              "nothing was done to the chip."));
  EXPECT_TRUE(HostBytes().empty()) << "the board was spoken to";
}

// Bits that would lose the chip to serial programming are asked about before the chip is touched,
// the default No; a caller that checked them already (an unattended line) is not asked again.
TEST_F(AutoProgramTest, UnsafeFuseBitsAreAskedAboutBeforeTheChipIsTouched) {
  ProjectSettings& p = workspace->project;
  p.autoFlashProgram = true;
  p.programFuse = true;
  LockFuseState bits;
  bits.valid = true;
  bits.fuse[13] = 1;  // SPIEN
  bits.fuse[15] = 1;  // RSTDISBL: the reset pin goes, and serial programming with it
  p.SetAutoProgramLockFuse(bits);
  host.answers = {false};
  lastAuto = RunAutoProgram(Ctx(), false);
  EXPECT_EQ(lastAuto.status, Status::kRefused);
  EXPECT_EQ(lastAuto.reason, Reason::kUnsafeFuses);
  ASSERT_EQ(host.messages.size(), 1u);  // the question, and nothing else
  EXPECT_TRUE(host.messages[0].question());
  EXPECT_FALSE(host.messages[0].defaultYes);
  EXPECT_NE(host.messages[0].text.find("RSTDISBL should be unprogrammed"), std::string::npos);
  EXPECT_TRUE(HostBytes().empty()) << "the board was spoken to";

  host.Clear();
  Ctx().fusesConfirmed = true;
  lastAuto = RunAutoProgram(Ctx(), false);
  EXPECT_TRUE(lastAuto.ok()) << host.LastStatus();
  EXPECT_TRUE(std::none_of(host.messages.begin(), host.messages.end(), [](const Box& b) { return b.question(); }));
}

TEST_F(AutoProgramTest, FailedVerifyDoesNotIncrement) {
  ProjectSettings& p = workspace->project;
  p.autoFlashProgram = p.autoFlashVerify = true;
  p.autoIncrementFlash = true;
  p.autoIncAddressFlash = 10;
  // The chip's Flash bits only go from 1 to 0: a byte already programmed to 0 cannot take the
  // image's value without an erase, so the verify fails.
  std::vector<std::uint8_t> zeros(1000, 0x00);
  board->SetFlash(zeros);
  const std::uint8_t before = workspace->flash.Bytes()[10];
  lastAuto = RunAutoProgram(Ctx(), false);
  EXPECT_EQ(host.LastStatus(), "Autoprogram: ERROR verifying Flash");
  EXPECT_EQ(workspace->flash.Bytes()[10], before);
  EXPECT_TRUE(p.autoIncrementFlash);  // the setting is on again
  EXPECT_FALSE(lastAuto.ok());
  // The number was written into the chip before its verify failed: the record names it.
  EXPECT_TRUE(lastAuto.flashSerial);
}

TEST_F(AutoProgramTest, AChipWhoseProgrammingFailedIsRecordedWithoutANumber) {
  host.cancelAtPercent = 0;  // the programming is cancelled as it starts
  ProjectSettings& p = workspace->project;
  p.autoFlashProgram = p.autoFlashVerify = true;
  p.autoIncrementFlash = true;
  p.autoIncAddressFlash = 10;
  lastAuto = RunAutoProgram(Ctx(), false);
  EXPECT_FALSE(lastAuto.ok());
  EXPECT_EQ(lastAuto.step, Step::kFlashProgram);
  EXPECT_FALSE(lastAuto.flashSerial) << "a number the chip never got";
}

TEST_F(AutoProgramTest, LockAndFuseBitsFirstWithoutABoardStillRunTheMemories) {
  ProjectSettings& p = workspace->project;
  p.programFuse = p.programFuseBeforeAll = true;
  p.fuseBits[13] = true;  // SPIEN: bits that pass the safety check
  p.autoFlashProgram = true;
  programmer->connection.portPath = dir.File("no-such-port");
  lastAuto = RunAutoProgram(Ctx(), false);
  // The connection's own error, then kErrorProgrammingLockBits, then the memory step (which fails the same way).
  const auto texts = host.MessageTexts();
  const auto at = [&](const char* t) { return std::find(texts.begin(), texts.end(), t) - texts.begin(); };
  EXPECT_LT(at("Error programming lock bits"), static_cast<long>(texts.size()));
  EXPECT_TRUE(host.SawStatus("Programming Flash"));
  EXPECT_FALSE(lastAuto.ok());
}

TEST_F(AutoProgramTest, LockAndFuseBitsLastAreProgrammedFromTheProjectState) {
  ProjectSettings& p = workspace->project;
  p.programFuse = true;
  p.fuseBits[13] = true;  // SPIEN: bits that pass the safety check
  p.autoFlashProgram = p.autoFlashVerify = true;
  p.lockMode = 1;
  lastAuto = RunAutoProgram(Ctx(), false);
  EXPECT_TRUE(lastAuto.ok());
  EXPECT_EQ(board->Chip().lockByte & 0x03, 0x02);  // LB1 programmed after the memories
  EXPECT_TRUE(host.SawStatus("Lock bits..."));
  EXPECT_TRUE(host.SawMessage("Lock/fuse bits programmed"));
}

TEST_F(AutoProgramTest, NoBoardChosenStopsAtOnceInBothModes) {
  AllSteps();
  programmer->connection.portPath.clear();
  lastAuto = RunAutoProgram(Ctx(), true);
  EXPECT_EQ(host.LastStatus(), "Select COM port or click 'search board'");
  EXPECT_TRUE(host.SawMessage("No board specified"));
  EXPECT_FALSE(lastAuto.ok());
}

}  // namespace
}  // namespace vantor::test

namespace vantor::test {
namespace {

TEST_F(AutoProgramTest, ProjectImageThatCouldNotBeLoadedIsNotSkippedSilently) {
  workspace->flash.Close();
  workspace->project.flashFileInProject = dir.File("gone.hex");
  workspace->project.autoErase = true;
  workspace->project.autoFlashProgram = true;
  lastAuto = RunAutoProgram(Ctx(), true);
  EXPECT_EQ(host.LastStatus(), "Autoprogram: ERROR reloading Flash");
  EXPECT_FALSE(lastAuto.ok());
}

}  // namespace
}  // namespace vantor::test
