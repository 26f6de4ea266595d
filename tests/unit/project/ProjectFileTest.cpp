// Project files: defaults, every key, Save in place, Load / Reload / Reset and the Project menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/devices/DeviceCatalogue.h"
#include "core/project/IniFile.h"
#include "core/project/ProjectFile.h"
#include "core/workspace/ProjectCommands.h"
#include "core/project/RecentProjects.h"
#include "core/project/SettingsStore.h"
#include "core/images/ImageFiles.h"
#include "core/workspace/Workspace.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"

namespace vantor {
namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class ProjectTest : public ::testing::Test {
 protected:
  std::string File(const std::string& name) const { return dir.File(name); }
  IniFile Ini(const std::string& path) const {
    IniFile ini;
    ini.Load(path);
    return ini;
  }

  test::TempDir dir;
  test::ScriptedHost host;
  Workspace workspace;
  Reporter reporter{host, Language::English, &workspace};
  ProjectSettings& project = workspace.project;
};

TEST_F(ProjectTest, NewProjectValues) {
  const ProjectSettings p;
  EXPECT_EQ(p.projectPath, "[Unspecified]");
  EXPECT_EQ(p.resetStrobeLength, 20);
  EXPECT_EQ(p.spiPeriod, 4);
  EXPECT_EQ(Device(p.deviceIndex).name, "ATmega8/8A");
  EXPECT_EQ(p.delayByteValue, 15);
  EXPECT_EQ(p.delayPageValue, 15);
  EXPECT_EQ(p.delayByteValue2, 10);
  EXPECT_EQ(p.delayPageValue2, 10);
  EXPECT_TRUE(p.logFileName.empty());
}

TEST_F(ProjectTest, NewFileHasTheSectionsInOrderAndEveryKey) {
  ASSERT_TRUE(SaveProjectAndImages(workspace, reporter, File("new.vn2")));
  const std::string text = ReadText(File("new.vn2"));
  std::vector<std::size_t> at;
  for (const char* s : {"[Files]", "[Settings]", "[AutoProgram]", "[Device]", "[Delays]"}) {
    at.push_back(text.find(s));
    ASSERT_NE(at.back(), std::string::npos) << s;
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
  const IniFile ini = Ini(File("new.vn2"));
  EXPECT_EQ(ini.GetString("Files", "Flash", "?"), "[Unspecified]");
  EXPECT_EQ(ini.GetString("Files", "Eeprom", "?"), "[Unspecified]");
  EXPECT_EQ(ini.GetString("Device", "DeviceNo", "?"), "17");
  EXPECT_EQ(ini.GetString("AutoProgram", "Fuse31", "?"), "0");
  EXPECT_EQ(ini.GetString("AutoProgram", "BootLock15", "?"), "0");
  EXPECT_EQ(ini.GetString("Settings", "ResetStrobeLength", "?"), "20");
  EXPECT_EQ(ini.GetString("Delays", "DelayPageValue2", "?"), "10");
  EXPECT_FALSE(ini.Find("Files", "Log").has_value());  // only read, never written
  EXPECT_FALSE(ini.Find("Files", "OverwriteLog").has_value());
}

TEST_F(ProjectTest, EveryFieldRoundTrips) {
  project.flashInvert = true;
  project.polling = true;
  project.resetStrobeLength = 123;
  project.checkSignature = true;
  project.noSynchronization = true;
  project.autoErase = project.autoEmptyCheck = project.autoFlashReload = project.autoFlashProgram = true;
  project.autoFlashVerify = project.autoEepromReload = project.autoEepromProgram = project.autoEepromVerify = true;
  project.autoIncrementFlash = project.autoIncrementEeprom = project.programFuse = project.programFuseBeforeAll = true;
  project.lockMode = 3;
  project.fuseBits[0] = project.fuseBits[17] = project.fuseBits[31] = true;
  project.bootLockBits[2] = project.bootLockBits[15] = true;
  project.autoIncAddressFlash = 0x1FFE;
  project.autoIncAddressEeprom = 0x1FF;
  project.deviceIndex = 48;  // ATmega328PB: its own number 65
  project.spiPeriod = 6;
  project.delayByteOverride = project.delayPageOverride = project.delayByteOverride2 = project.delayPageOverride2 = true;
  project.delayByteValue = 36;
  project.delayPageValue = 50;
  project.delayByteValue2 = 1;
  project.delayPageValue2 = 3;
  ProjectSettings saved = project;
  ASSERT_TRUE(SaveProjectAndImages(workspace, reporter, File("all.vn2")));
  EXPECT_EQ(Ini(File("all.vn2")).GetString("Device", "DeviceNo", "?"), "65");

  ASSERT_TRUE(workspace.LoadProject(reporter, File("all.vn2")));
  saved.projectPath = File("all.vn2");
  const ProjectSettings& p = project;
  EXPECT_EQ(p.projectPath, saved.projectPath);
  EXPECT_EQ(p.flashInvert, saved.flashInvert);
  EXPECT_EQ(p.polling, saved.polling);
  EXPECT_EQ(p.resetStrobeLength, saved.resetStrobeLength);
  EXPECT_EQ(p.checkSignature, saved.checkSignature);
  EXPECT_EQ(p.noSynchronization, saved.noSynchronization);
  EXPECT_EQ(p.autoErase, saved.autoErase);
  EXPECT_EQ(p.autoEmptyCheck, saved.autoEmptyCheck);
  EXPECT_EQ(p.autoFlashReload, saved.autoFlashReload);
  EXPECT_EQ(p.autoFlashProgram, saved.autoFlashProgram);
  EXPECT_EQ(p.autoFlashVerify, saved.autoFlashVerify);
  EXPECT_EQ(p.autoEepromReload, saved.autoEepromReload);
  EXPECT_EQ(p.autoEepromProgram, saved.autoEepromProgram);
  EXPECT_EQ(p.autoEepromVerify, saved.autoEepromVerify);
  EXPECT_EQ(p.autoIncrementFlash, saved.autoIncrementFlash);
  EXPECT_EQ(p.autoIncrementEeprom, saved.autoIncrementEeprom);
  EXPECT_EQ(p.programFuse, saved.programFuse);
  EXPECT_EQ(p.programFuseBeforeAll, saved.programFuseBeforeAll);
  EXPECT_EQ(p.lockMode, saved.lockMode);
  EXPECT_EQ(p.fuseBits, saved.fuseBits);
  EXPECT_EQ(p.bootLockBits, saved.bootLockBits);
  EXPECT_EQ(p.autoIncAddressFlash, saved.autoIncAddressFlash);
  EXPECT_EQ(p.autoIncAddressEeprom, saved.autoIncAddressEeprom);
  EXPECT_EQ(p.deviceIndex, saved.deviceIndex);
  EXPECT_EQ(p.spiPeriod, saved.spiPeriod);
  EXPECT_EQ(p.delayByteOverride, saved.delayByteOverride);
  EXPECT_EQ(p.delayPageOverride, saved.delayPageOverride);
  EXPECT_EQ(p.delayByteValue, saved.delayByteValue);
  EXPECT_EQ(p.delayPageValue, saved.delayPageValue);
  EXPECT_EQ(p.delayByteOverride2, saved.delayByteOverride2);
  EXPECT_EQ(p.delayPageOverride2, saved.delayPageOverride2);
  EXPECT_EQ(p.delayByteValue2, saved.delayByteValue2);
  EXPECT_EQ(p.delayPageValue2, saved.delayPageValue2);
  EXPECT_FALSE(workspace.modified());
}

TEST_F(ProjectTest, MissingKeysTakeTheirLoadDefaults) {
  WriteText(File("min.vn2"), "[Files]\nFlash=[Unspecified]\n");
  project.resetStrobeLength = 7;
  project.programFuseBeforeAll = true;
  ASSERT_TRUE(workspace.LoadProject(reporter, File("min.vn2")));
  EXPECT_EQ(project.resetStrobeLength, 400);
  EXPECT_EQ(project.spiPeriod, 4);
  EXPECT_EQ(project.delayByteValue, 0);
  EXPECT_EQ(project.delayPageValue, 0);
  EXPECT_EQ(project.delayByteValue2, 0);
  EXPECT_EQ(project.delayPageValue2, 0);
  EXPECT_FALSE(project.programFuseBeforeAll);
  EXPECT_EQ(project.lockMode, 0);
  EXPECT_EQ(Device(project.deviceIndex).name, "ATmega8/8A");
  EXPECT_TRUE(project.logFileName.empty());
  EXPECT_FALSE(project.overwriteLog);
}

struct DeviceNoCase {
  const char* value;  // nullptr: no DeviceNo key
  const char* deviceName;
};

void PrintTo(const DeviceNoCase& c, std::ostream* os) {
  *os << "DeviceNo=" << (c.value != nullptr ? c.value : "(none)") << " -> " << c.deviceName;
}

class ProjectDeviceNo : public ProjectTest, public ::testing::WithParamInterface<DeviceNoCase> {};

TEST_P(ProjectDeviceNo, SelectsTheRow) {
  std::string text = "[Files]\nFlash=[Unspecified]\n";
  if (GetParam().value != nullptr) text += "[Device]\nDeviceNo=" + std::string(GetParam().value) + "\n";
  WriteText(File("d.vn2"), text);
  ASSERT_TRUE(workspace.LoadProject(reporter, File("d.vn2")));
  EXPECT_EQ(Device(project.deviceIndex).name, GetParam().deviceName);
}

INSTANTIATE_TEST_SUITE_P(
    Project, ProjectDeviceNo,
    ::testing::Values(DeviceNoCase{"17", "ATmega8/8A"}, DeviceNoCase{"1", "ATtiny13/13A"},
                      DeviceNoCase{"47", "ATtiny43U"},            // the earlier of the rows that once shared 47
                      DeviceNoCase{"95", "ATmega3250A/3250PA"},   // and 95
                      DeviceNoCase{"65", "ATmega328PB"}, DeviceNoCase{"66", "ATmega649P/6490P"},
                      DeviceNoCase{"999", "ATtiny13/13A"},        // unknown: row 0
                      DeviceNoCase{nullptr, "ATmega8/8A"}));

struct TextCase {
  const char* text;
  int expected;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << '"' << c.text << "\" -> " << c.expected; }

class ProjectOverwriteLog : public ProjectTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(ProjectOverwriteLog, ComparedExactly) {
  WriteText(File("l.vn2"), "[Files]\nFlash=[Unspecified]\nLog=" + File("log.txt") +
                               "\nOverwriteLog=" + GetParam().text + "\n");
  ASSERT_TRUE(workspace.LoadProject(reporter, File("l.vn2")));
  EXPECT_EQ(project.logFileName, File("log.txt"));
  EXPECT_EQ(project.overwriteLog, GetParam().expected != 0);
}

INSTANTIATE_TEST_SUITE_P(Project, ProjectOverwriteLog,
                         ::testing::Values(TextCase{"1", 1}, TextCase{"yes", 1}, TextCase{"Yes", 1}, TextCase{"true", 1},
                                           TextCase{"True", 1}, TextCase{"YES", 0}, TextCase{"TRUE", 0},
                                           TextCase{"on", 0}, TextCase{"0", 0}, TextCase{"", 0}));

class ProjectLockMode : public ProjectTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(ProjectLockMode, ReadAsText) {
  WriteText(File("m.vn2"), std::string("[Files]\nFlash=[Unspecified]\n[AutoProgram]\nLockMode=") + GetParam().text + "\n");
  ASSERT_TRUE(workspace.LoadProject(reporter, File("m.vn2")));
  EXPECT_EQ(project.lockMode, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Project, ProjectLockMode,
                         ::testing::Values(TextCase{"2", 2}, TextCase{"abc", 0}, TextCase{" 3", 3}, TextCase{"1x", 1},
                                           TextCase{"", 0}));

TEST_F(ProjectTest, SaveKeepsUnknownKeysCommentsAndOrder) {
  const std::string original =
      "; production project, edited by hand\r\n"
      "[Device]\r\n"
      "DeviceNo=1\r\n"
      "Comment=keep me\r\n"
      "\r\n"
      "[Files]\r\n"
      "eeprom=[Unspecified]\r\n"
      "Flash=[Unspecified]\r\n"
      "Log=run.log\r\n"
      "\r\n"
      "[Custom]\r\n"
      "Anything=at all\r\n";
  WriteText(File("keep.vn2"), original);
  ASSERT_TRUE(workspace.LoadProject(reporter, File("keep.vn2")));
  project.deviceIndex = kDefaultDeviceIndex;
  project.polling = true;
  ASSERT_TRUE(SaveProjectAndImages(workspace, reporter, File("keep.vn2")));
  const std::string text = ReadText(File("keep.vn2"));
  // Every old line is still there, in its order, changed only where a value changed; what Save
  // adds are whole lines of its own keys.
  std::string expected = original;
  expected.replace(expected.find("DeviceNo=1"), 10, "DeviceNo=17");
  const auto lines = [](const std::string& t) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < t.size();) {
      const std::size_t end = t.find("\r\n", at);
      out.push_back(t.substr(at, end - at));
      at = end + 2;
    }
    return out;
  };
  const std::vector<std::string> oldLines = lines(expected);
  std::vector<std::string> kept;
  for (const auto& l : lines(text)) {
    if (std::find(oldLines.begin(), oldLines.end(), l) != oldLines.end()) kept.push_back(l);
  }
  EXPECT_EQ(kept, oldLines);
  EXPECT_NE(text.find("[Custom]\r\nAnything=at all\r\n"), std::string::npos);
  EXPECT_NE(text.find("FlashInvert=0\r\n"), std::string::npos);  // new keys join their section
  EXPECT_LT(text.find("FlashInvert=0"), text.find("[Custom]"));
  EXPECT_NE(text.find("[Settings]\r\nPolling=1\r\n"), std::string::npos);  // new sections at the end
  EXPECT_EQ(text.find("\n\n"), std::string::npos);                    // no bare line feeds added
}

TEST_F(ProjectTest, MissingOrFlashlessFileIsNotLoaded) {
  project.autoErase = true;
  project.projectPath = File("current.vn2");
  EXPECT_FALSE(workspace.LoadProject(reporter, File("missing.vn2")));
  WriteText(File("noflash.vn2"), "[Files]\nEeprom=x.eep\n");
  EXPECT_FALSE(workspace.LoadProject(reporter, File("noflash.vn2")));
  EXPECT_EQ(host.MessageTexts(),
            (std::vector<std::string>{"Error reading project file '" + File("missing.vn2") + "'",
                                      "Error reading project file '" + File("noflash.vn2") + "'"}));
  EXPECT_EQ(host.messages[0].severity, Severity::kError);
  EXPECT_TRUE(project.autoErase);  // nothing changed
  EXPECT_EQ(project.projectPath, File("current.vn2"));
}

TEST_F(ProjectTest, LoadClosesBothImagesAndLoadsItsFiles) {
  WriteText(File("f.bin"), "abcd");
  ASSERT_TRUE(workspace.LoadFile(reporter, workspace.eeprom, File("f.bin")));
  WriteText(File("p.vn2"), "[Files]\nFlash=" + File("f.bin") + "\n");
  ASSERT_TRUE(workspace.LoadProject(reporter, File("p.vn2")));
  EXPECT_EQ(workspace.flash.Bytes().size(), 4u);
  EXPECT_EQ(workspace.eeprom.length(), 0);  // not named in the project
  EXPECT_EQ(workspace.eeprom.fileName(), "[Unspecified]");
}

// A copied project folder must work on its own copies: names stay as they were written, and a
// file inside the project's folder is named relative to it.
TEST_F(ProjectTest, ImageNamesStayAsWrittenAndFilesInTheFolderAreNamedRelatively) {
  std::filesystem::create_directories(File("job/images"));
  std::filesystem::create_directories(File("common"));
  WriteText(File("job/images/app.hex"), ":00000001FF\n");
  WriteText(File("common/data.bin"), "abcd");
  WriteText(File("elsewhere.bin"), "abcd");
  struct Case {
    const char* what;
    std::string written;   // the Flash name in the file before the save
    std::string loadNew;   // an image loaded after the project, "" for none
    std::string expected;  // the Flash name after the save
  };
  const Case cases[] = {
      {"relative stays relative", "images/app.hex", "", "images/app.hex"},
      {"relative going up stays", "../common/data.bin", "", "../common/data.bin"},
      {"absolute inside the folder becomes relative", File("job/images/app.hex"), "", "images/app.hex"},
      {"absolute outside stays absolute", File("elsewhere.bin"), "", File("elsewhere.bin")},
      {"a new image inside the folder", File("elsewhere.bin"), File("job/images/app.hex"), "images/app.hex"},
      {"a new image outside the folder", "images/app.hex", File("common/data.bin"), File("common/data.bin")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText(File("job/p.vn2"), "[Files]\nFlash=" + c.written + "\n");
    ASSERT_TRUE(workspace.LoadProject(reporter, File("job/p.vn2")));
    if (!c.loadNew.empty()) {
      ASSERT_TRUE(workspace.LoadFile(reporter, workspace.flash, c.loadNew));
    }
    ASSERT_TRUE(workspace.SaveProject(reporter, File("job/p.vn2")));
    EXPECT_EQ(Ini(File("job/p.vn2")).GetString("Files", "Flash", "?"), c.expected);
  }
  // The copied folder programs its own copy.
  std::filesystem::copy(File("job"), File("copy"), std::filesystem::copy_options::recursive);
  ASSERT_TRUE(workspace.LoadProject(reporter, File("copy/p.vn2")));
  EXPECT_EQ(workspace.flash.fileName(), File("common/data.bin"));  // the last case named it outside
  WriteText(File("copy/p.vn2"), "[Files]\nFlash=images/app.hex\n");
  ASSERT_TRUE(workspace.LoadProject(reporter, File("copy/p.vn2")));
  EXPECT_EQ(workspace.flash.fileName(), File("copy/images/app.hex"));
}

TEST_F(ProjectTest, ImageThatCannotBeReadStillLoadsTheProject) {
  WriteText(File("p.vn2"), "[Files]\nFlash=" + File("gone.hex") + "\n[Settings]\nPolling=1\n");
  EXPECT_TRUE(workspace.LoadProject(reporter, File("p.vn2")));
  EXPECT_TRUE(project.polling);
  EXPECT_EQ(workspace.flash.length(), 0);
  EXPECT_TRUE(host.SawMessage("Cannot read file '" + File("gone.hex") + "'"));
}

TEST_F(ProjectTest, SaveAsksForAFileForAnImageReadFromTheDevice) {
  workspace.CreateBlank(workspace.flash, 4);
  host.fileAnswers = {std::nullopt};  // the image dialog is cancelled
  ASSERT_TRUE(SaveProjectAndImages(workspace, reporter, File("s.vn2")));
  ASSERT_EQ(host.fileRequests.size(), 1u);
  EXPECT_EQ(host.fileRequests[0].role, FileRole::kSaveImage);
  EXPECT_FALSE(host.fileRequests[0].eeprom);
  EXPECT_EQ(Ini(File("s.vn2")).GetString("Files", "Flash", "?"), "[Unspecified]");

  host.fileAnswers = {File("img.hex")};
  ASSERT_TRUE(SaveProjectAndImages(workspace, reporter, File("s.vn2")));
  EXPECT_EQ(Ini(File("s.vn2")).GetString("Files", "Flash", "?"), "img.hex");  // beside the project
  EXPECT_EQ(ReadText(File("img.hex")), ":04000000FFFFFFFF00\r\n:00000001FF\r\n");
}

TEST_F(ProjectTest, SaveThatCannotWriteReportsAndStaysModified) {
  workspace.SetModified(true);
  EXPECT_FALSE(SaveProjectAndImages(workspace, reporter, File("no/dir/p.vn2")));
  EXPECT_TRUE(workspace.modified());
  EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"Cannot save file"});
}

TEST_F(ProjectTest, SaveNeverReplacesAFileItCannotRead) {
  std::filesystem::create_directory(File("dir.vn2"));  // exists, cannot be read as a file
  EXPECT_FALSE(SaveProjectAndImages(workspace, reporter, File("dir.vn2")));
  EXPECT_TRUE(std::filesystem::is_directory(File("dir.vn2")));
  EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"Cannot save file"});
}

TEST_F(ProjectTest, ResetKeepsWhatTheRecordKeeps) {
  project.resetStrobeLength = 99;
  project.checkSignature = true;
  project.deviceIndex = 3;
  project.delayByteValue = 30;
  project.autoFlashProgram = true;
  project.fuseBits[3] = true;
  project.flashInvert = true;
  project.spiPeriod = 1;
  project.Reset();
  EXPECT_EQ(project.resetStrobeLength, 99);
  EXPECT_TRUE(project.checkSignature);
  EXPECT_EQ(project.deviceIndex, 3);
  EXPECT_EQ(project.delayByteValue, 30);
  EXPECT_FALSE(project.autoFlashProgram);
  EXPECT_FALSE(project.fuseBits[3]);
  EXPECT_FALSE(project.flashInvert);
  EXPECT_EQ(project.spiPeriod, 4);
}

// ---- the Project menu -----------------------------------------------------------------------

class ProjectMenuTest : public ProjectTest {
 protected:
  SettingsStore settings{File("settings/vantor.ini")};
  RecentProjects recent{settings};
};

TEST_F(ProjectMenuTest, OpenReportsAndPutsTheProjectOnTop) {
  WriteText(File("a.vn2"), "[Files]\nFlash=[Unspecified]\n[Device]\nDeviceNo=1\n");
  host.fileAnswers = {File("a.vn2")};
  OnProjectOpen(workspace, reporter, settings, recent);
  EXPECT_EQ(host.LastStatus(), "Project loaded");
  EXPECT_EQ(recent.entries()[0], File("a.vn2"));
  EXPECT_EQ(settings.GetInt("Recent", "LoadMostRecent", -1), 1);
  EXPECT_EQ(host.fileRequests[0].role, FileRole::kOpenProject);
  EXPECT_EQ(project.deviceIndex, 0);  // the lists show it

  host.fileAnswers = {File("missing.vn2")};
  OnProjectOpen(workspace, reporter, settings, recent);
  EXPECT_EQ(host.LastStatus(), "Project not loaded");
  EXPECT_EQ(recent.entries()[1], "[Unspecified]");
}

TEST_F(ProjectMenuTest, ReloadOfADeletedProjectResetsButKeepsThePath) {
  WriteText(File("r.vn2"), "[Files]\nFlash=[Unspecified]\n[AutoProgram]\nAutoErase=1\n");
  ASSERT_TRUE(workspace.LoadProject(reporter, File("r.vn2")));
  ASSERT_TRUE(project.autoErase);
  std::filesystem::remove(File("r.vn2"));
  OnProjectReload(workspace, reporter, settings);
  EXPECT_EQ(host.LastStatus(), "Project not loaded");
  EXPECT_TRUE(host.SawMessage("Error reading project file '" + File("r.vn2") + "'"));
  EXPECT_FALSE(project.autoErase);
  EXPECT_EQ(project.projectPath, File("r.vn2"));
}

TEST_F(ProjectMenuTest, NewKeepsImagesDeviceAndDelays) {
  WriteText(File("f.bin"), "ab");
  ASSERT_TRUE(workspace.LoadFile(reporter, workspace.flash, File("f.bin")));
  project.deviceIndex = 5;
  project.delayPageValue = 44;
  project.autoEepromVerify = true;
  project.programFuse = true;
  project.flashInvert = true;
  workspace.SetModified(true);
  OnProjectNew(workspace, settings);
  EXPECT_EQ(workspace.flash.length(), 2);
  EXPECT_EQ(project.deviceIndex, 5);
  EXPECT_EQ(project.delayPageValue, 44);
  EXPECT_FALSE(project.autoEepromVerify);
  EXPECT_FALSE(project.programFuse);
  EXPECT_FALSE(project.flashInvert);
  EXPECT_FALSE(workspace.modified());
  EXPECT_EQ(settings.GetInt("Recent", "LoadMostRecent", -1), 0);
}

TEST_F(ProjectMenuTest, CloseEmptiesBothImages) {
  WriteText(File("f.bin"), "ab");
  ASSERT_TRUE(workspace.LoadFile(reporter, workspace.flash, File("f.bin")));
  ASSERT_TRUE(workspace.LoadFile(reporter, workspace.eeprom, File("f.bin")));
  OnProjectClose(workspace, settings);
  EXPECT_EQ(workspace.flash.length(), 0);
  EXPECT_EQ(workspace.eeprom.length(), 0);
  EXPECT_EQ(project.projectPath, "[Unspecified]");
}

TEST_F(ProjectMenuTest, SaveAsCancelledOnAProjectWithoutAFileChangesNothing) {
  host.fileAnswers = {std::nullopt};
  OnProjectSaveAs(workspace, reporter, recent);
  EXPECT_EQ(project.projectPath, "[Unspecified]");
  EXPECT_EQ(recent.entries()[0], "[Unspecified]");
  ASSERT_EQ(host.fileRequests.size(), 1u);
  EXPECT_EQ(host.fileRequests[0].role, FileRole::kSaveProject);
}

TEST_F(ProjectMenuTest, SaveWithoutAFileIsSaveAs) {
  host.fileAnswers = {File("named.vn2")};
  workspace.SetModified(true);
  OnProjectSave(workspace, reporter);
  EXPECT_EQ(project.projectPath, File("named.vn2"));
  EXPECT_FALSE(workspace.modified());
  EXPECT_TRUE(std::filesystem::exists(File("named.vn2")));
}

TEST_F(ProjectMenuTest, RecentProjectCommand) {
  WriteText(File("a.vn2"), "[Files]\nFlash=[Unspecified]\n");
  recent.AddToTop(File("a.vn2"));
  recent.AddToTop(File("gone.vn2"));
  host.Clear();
  EXPECT_TRUE(OnRecentProject(workspace, reporter, settings, recent, 1).ok());
  EXPECT_EQ(project.projectPath, File("a.vn2"));
  EXPECT_EQ(recent.entries()[0], File("a.vn2"));
  EXPECT_TRUE(host.statusTexts.empty());
  // A project that no longer exists shows its message and stays on top.
  EXPECT_EQ(OnRecentProject(workspace, reporter, settings, recent, 1).status, Status::kFailed);
  EXPECT_TRUE(host.SawMessage("Error reading project file '" + File("gone.vn2") + "'"));
  EXPECT_EQ(recent.entries()[0], File("gone.vn2"));
  EXPECT_EQ(OnRecentProject(workspace, reporter, settings, recent, 5).status, Status::kRefused);
}

}  // namespace
}  // namespace vantor

namespace vantor {
namespace {

// Image names far past the old 249 characters (Linux paths reach 4096 bytes) come back whole
// from a project saved and loaded again, absolute or beside the project.
TEST_F(ProjectTest, LongImagePathsStayWholeThroughSaveAndLoad) {
  struct PathCase {
    std::size_t length;
    bool relative;
  };
  for (const PathCase c : {PathCase{300, false}, PathCase{4000, false}, PathCase{300, true}, PathCase{4000, true}}) {
    // Directory names of 200 characters, as a file system allows (255 at most per name).
    std::string name;
    while (name.size() + 201 < c.length - 8) name += std::string(200, 'd') + "/";
    name += std::string(c.length - 8 - name.size(), 'f') + ".hex";
    const std::string flash = c.relative ? name : "/" + name.substr(1);
    const std::string eeprom = flash.substr(0, flash.size() - 4) + ".eep";
    ASSERT_EQ(flash.size(), c.length - 4);
    const std::string projectFile = File("long" + std::to_string(c.length) + (c.relative ? "r" : "a") + ".vn2");
    ASSERT_TRUE(SaveProjectFile(projectFile, project, flash, eeprom));
    ProjectSettings loaded;
    ASSERT_TRUE(LoadProjectFile(projectFile, loaded));
    const std::string base = c.relative ? dir.path().string() + "/" : "";
    EXPECT_EQ(loaded.flashFileInProject, base + flash) << c.length;
    EXPECT_EQ(loaded.eepromFileInProject, base + eeprom) << c.length;
    EXPECT_EQ(Ini(projectFile).GetString("Files", "Flash", "?"), flash);
  }
}

}  // namespace
}  // namespace vantor
