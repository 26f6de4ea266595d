// The per-user settings file and the recent-projects list.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "core/project/RecentProjects.h"
#include "core/project/SettingsStore.h"
#include "core/link/Board.h"
#include "core/images/ImageFiles.h"
#include "core/workspace/Workspace.h"
#include "support/TempDir.h"

namespace vantor {
namespace {

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // Remembers the variable's current value before changing it, so the destructor can put it back;
  // a null value removes the variable for the scope.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  // Restores the saved value, or removes the variable again if it was absent when the object was
  // made.
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Holds the caller's pointer rather than a copy, so the name must outlive the object; every use
  // here passes a string literal.
  const char* name_;
  // Empty when the variable did not exist, which is different from a variable set to an empty
  // string.
  std::optional<std::string> old_;
};

// Covers three cases: an absolute XDG_CONFIG_HOME is used, an unset one falls back to
// HOME/.config, and a relative one is ignored like an unset one.
TEST(SettingsPath, FollowsXdgConfigHome) {
  ScopedEnv home("HOME", "/home/someone");
  {
    // Each block has its own scope, so each ScopedEnv is restored before the next case sets the
    // variable again.
    ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(DefaultSettingsPath(), "/cfg/Vantor/vantor.ini");
  }
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(DefaultSettingsPath(), "/home/someone/.config/Vantor/vantor.ini");
  }
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "relative/dir");  // not absolute: ignored
    EXPECT_EQ(DefaultSettingsPath(), "/home/someone/.config/Vantor/vantor.ini");
  }
}

// One COM number paired with its device path; numbers of zero or below pair with an empty path.
struct ComCase {
  int com;
  const char* path;
};

// Lets gtest print a readable case name in failure messages instead of raw bytes.
void PrintTo(const ComCase& c, std::ostream* os) { *os << "COM " << c.com << " <-> " << c.path; }

class ComMapping : public ::testing::TestWithParam<ComCase> {};

// The reverse lookup is checked only for positive numbers, because an empty path cannot map back
// to both 0 and -3.
TEST_P(ComMapping, BothWays) {
  EXPECT_EQ(DevicePathForCom(GetParam().com), GetParam().path);
  if (GetParam().com > 0) {
    EXPECT_EQ(ComNumberForDevicePath(GetParam().path), GetParam().com);
  }
}

// The COM number is one more than the ttyS index: COM 1 maps to /dev/ttyS0 and COM 17 to
// /dev/ttyS16.
INSTANTIATE_TEST_SUITE_P(Settings, ComMapping,
                         ::testing::Values(ComCase{1, "/dev/ttyS0"}, ComCase{4, "/dev/ttyS3"},
                                           ComCase{17, "/dev/ttyS16"}, ComCase{0, ""}, ComCase{-3, ""}));

// Only /dev/ttyS followed by digits alone gets a number; no digits, a trailing letter, USB ports
// and simulator names all give 0.
TEST(ComMapping, OtherDevicesHaveNoComNumber) {
  EXPECT_EQ(ComNumberForDevicePath("/dev/ttyUSB0"), 0);
  EXPECT_EQ(ComNumberForDevicePath("/dev/ttyS"), 0);
  EXPECT_EQ(ComNumberForDevicePath("/dev/ttyS1x"), 0);
  EXPECT_EQ(ComNumberForDevicePath("sim:ATmega8/8A"), 0);
}

class SettingsTest : public ::testing::Test {
 protected:
  // The file sits under nested folders inside the fresh temporary directory, so the first write
  // has to produce it there.
  std::string path() const { return dir.File("config/Vantor/vantor.ini"); }
  test::TempDir dir;
};

TEST_F(SettingsTest, DefaultsWithoutAFileAndTheFileAppearsOnFirstWrite) {
  SettingsStore store(path());
  ConnectionParameters c;
  c.comPort = 9;
  c.baudCode = 3;
  // The fields are set to nonzero values first, so the test shows that loading resets them and
  // does not just leave them alone.
  store.LoadConnection(c);
  EXPECT_EQ(c.comPort, 0);
  EXPECT_EQ(c.baudCode, 0);
  EXPECT_TRUE(c.portPath.empty());
  EXPECT_EQ(store.LoadLanguage(), Language::English);
  EXPECT_FALSE(store.LoadMostRecent());
  EXPECT_EQ(store.MostRecentProject(), "[Unspecified]");
  // Reading the defaults must not create the file; only a write does.
  EXPECT_FALSE(std::filesystem::exists(path()));
  EXPECT_TRUE(store.WriteInt("Language", "Russian", 1));
  EXPECT_TRUE(std::filesystem::exists(path()));
}

TEST_F(SettingsTest, ConnectionRoundTripAndSharedBetweenStores) {
  SettingsStore a(path());
  ConnectionParameters c;
  c.comPort = 3;
  c.portPath = "/dev/ttyUSB1";
  c.baudCode = 4;
  c.delays = {1, 2, 3, 1000};
  ASSERT_TRUE(a.SaveConnection(c));
  // Board delays are saved by a separate call, so SaveConnection alone does not store them.
  ASSERT_TRUE(a.SaveBoardDelays(c));
  ASSERT_TRUE(a.SaveLanguage(Language::Russian));
  SettingsStore b(path());  // the other program
  ConnectionParameters read;
  b.LoadConnection(read);
  EXPECT_EQ(read.comPort, 3);
  EXPECT_EQ(read.portPath, "/dev/ttyUSB1");
  EXPECT_EQ(read.baudCode, 4);
  EXPECT_EQ(read.delays.preReadDelay, 1);
  EXPECT_EQ(read.delays.pageReadDelay, 2);
  EXPECT_EQ(read.delays.pageWriteDelay, 3);
  EXPECT_EQ(read.delays.postSendDelay, 1000);
  EXPECT_EQ(b.LoadLanguage(), Language::Russian);
  // A write by one store keeps what the other wrote meanwhile.
  ASSERT_TRUE(b.WriteInt("Recent", "LoadMostRecent", 1));
  // Store a writes after b, and c2 still sees b's flag, so a write re-reads the file instead of
  // saving a's stale copy over it.
  ASSERT_TRUE(a.WriteInt("Connect", "COM", 5));
  SettingsStore c2(path());
  EXPECT_TRUE(c2.LoadMostRecent());
  EXPECT_EQ(c2.GetInt("Connect", "COM", 0), 5);
}

TEST_F(SettingsTest, AStoreThatCannotBeReadIsNotOverwritten) {
  // A directory at the file's path makes reading fail.
  std::filesystem::create_directories(path());  // in the way of the file
  SettingsStore store(path());
  // When the existing file cannot be read, the write is refused rather than replacing it, and the
  // error text ends with the system's reason.
  EXPECT_FALSE(store.WriteInt("Connect", "COM", 2));
  EXPECT_EQ(store.lastError(), "cannot read '" + path() + "': Is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(path()));
  // A failed read gives the caller's default value.
  EXPECT_EQ(store.GetInt("Connect", "COM", 0), 0);
}

TEST_F(SettingsTest, AStoreThatCannotBeWrittenSaysWhy) {
  // A loop of symbolic links where the file's folder should be: refused for root as well.
  const std::filesystem::path folder = std::filesystem::path(dir.File("x")).parent_path();
  // a and b point at each other, so resolving any path through a fails with too many symbolic
  // links.
  std::filesystem::create_symlink(folder / "b", folder / "a");
  std::filesystem::create_symlink(folder / "a", folder / "b");
  const std::string file = (folder / "a" / "vantor.ini").string();
  SettingsStore store(file);
  EXPECT_FALSE(store.SaveLanguage(Language::Russian));
  EXPECT_EQ(store.lastError(), "cannot write '" + file + "': Too many levels of symbolic links");
  // The error belongs to one store: a store with a usable path succeeds and reports an empty
  // error.
  SettingsStore good(path());
  EXPECT_TRUE(good.SaveLanguage(Language::Russian));
  EXPECT_EQ(good.lastError(), "");
}

TEST_F(SettingsTest, OutOfRangeValuesReadAsZero) {
  SettingsStore store(path());
  // Update writes raw keys through the IniFile, which sidesteps the range checks that the Save
  // methods apply.
  store.Update([](IniFile& ini) {
    ini.WriteInt("Connect", "HighSpeed", 7);
    ini.WriteInt("Connect", "Special2", 5000);
    ini.WriteInt("Connect", "Special3", -1);
    ini.WriteInt("Connect", "COM", -2);
  });
  ConnectionParameters c;
  store.LoadConnection(c);
  // Each value outside its accepted range reads back as 0: speed code 7, delays 5000 and -1, and
  // COM -2.
  EXPECT_EQ(c.baudCode, 0);
  EXPECT_EQ(c.delays.pageReadDelay, 0);
  EXPECT_EQ(c.delays.pageWriteDelay, 0);
  EXPECT_EQ(c.comPort, 0);
}

TEST_F(SettingsTest, MostRecentProjectNeedsLoadMostRecent) {
  SettingsStore store(path());
  store.WriteString("Recent", "Project1", "/p/a.vn2");
  // Project1 is set, but the placeholder is returned until the LoadMostRecent flag is on.
  EXPECT_EQ(store.MostRecentProject(), "[Unspecified]");
  store.SetLoadMostRecent(true);
  EXPECT_EQ(store.MostRecentProject(), "/p/a.vn2");
}

// ---- recent projects ------------------------------------------------------------------------

class RecentTest : public SettingsTest {
 protected:
  // Paths are added in order, so the last one ends up at the top.
  void Add(std::initializer_list<const char*> paths) {
    for (const char* p : paths) recent.AddToTop(p);
  }
  std::vector<std::string> Entries() const { return {recent.entries().begin(), recent.entries().end()}; }

  // Declared before recent, which is built from it, so member order keeps it alive and constructed
  // first.
  SettingsStore store{path()};
  RecentProjects recent{store};
};

TEST_F(RecentTest, NinthProjectDropsTheOldest) {
  Add({"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8", "/9"});
  // The list holds eight paths; adding a ninth drops /1, the oldest.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"/9", "/8", "/7", "/6", "/5", "/4", "/3", "/2"}));
}

TEST_F(RecentTest, ExistingEntryMovesUpKeepingTheOthersOrder) {
  Add({"/a", "/b", "/c", "/d"});
  recent.AddToTop("/b");
  // Adding a, b, c, d gives d, c, b, a; adding /b again moves it to the top and leaves d, c, a in
  // their order.
  EXPECT_EQ(recent.MenuItems(), (std::vector<std::string>{"/b", "/d", "/c", "/a"}));
}

TEST_F(RecentTest, LetterCaseDoesNotMakeANewEntryButTheNewSpellingWins) {
  Add({"/p/One.vn2", "/p/two.vn2"});
  // Paths that differ only in letter case count as the same entry, and the newest spelling
  // replaces the stored one.
  recent.AddToTop("/P/ONE.VN2");
  EXPECT_EQ(recent.MenuItems(), (std::vector<std::string>{"/P/ONE.VN2", "/p/two.vn2"}));
}

TEST_F(RecentTest, SavedAndLoadedThroughTheStore) {
  int changes = 0;
  // The callback runs once for each addition, and each addition is saved at once, so a second
  // store reads it straight away.
  recent.changed = [&] { ++changes; };
  Add({"/x.vn2", "/y.vn2"});
  EXPECT_EQ(changes, 2);
  SettingsStore other(path());
  EXPECT_EQ(other.GetString("Recent", "Project1", ""), "/y.vn2");
  // Unused slots are saved as the [Unspecified] placeholder.
  EXPECT_EQ(other.GetString("Recent", "Project3", ""), "[Unspecified]");
  RecentProjects again(other);
  again.Load();
  EXPECT_EQ(again.MenuItems(), (std::vector<std::string>{"/y.vn2", "/x.vn2"}));
}

TEST_F(RecentTest, GapsInTheStore) {
  store.Update([](IniFile& ini) {
    ini.WriteString("Recent", "Project1", "[Unspecified]");
    ini.WriteString("Recent", "Project2", "/second.vn2");
  });
  recent.Load();
  // The menu stops at the first placeholder, even though entries still holds the later slot.
  EXPECT_TRUE(recent.MenuItems().empty());  // the grayed placeholder stays
  EXPECT_EQ(recent.entries()[1], "/second.vn2");
  store.Update([](IniFile& ini) {
    ini.WriteString("Recent", "Project1", "/first.vn2");
    ini.WriteString("Recent", "Project2", "[Unspecified]");
    ini.WriteString("Recent", "Project3", "/third.vn2");
  });
  recent.Load();
  EXPECT_EQ(recent.MenuItems(), std::vector<std::string>{"/first.vn2"});  // up to the first gap
  EXPECT_EQ(recent.PathAt(0), "/first.vn2");
  // PathAt gives an empty string for a placeholder slot.
  EXPECT_EQ(recent.PathAt(1), "");
}

TEST_F(RecentTest, OverlongTextsAreNotEntries) {
  // One character longer than kMaxEntryChars.
  const std::string longPath = "/" + std::string(RecentProjects::kMaxEntryChars, 'x');
  store.WriteString("Recent", "Project1", longPath);
  recent.Load();
  // Loading turns an overlong stored text into the placeholder.
  EXPECT_EQ(recent.entries()[0], "[Unspecified]");
  recent.AddToTop("/ok.vn2");
  recent.AddToTop(longPath);  // cut, it would name another file: left out
  EXPECT_EQ(recent.MenuItems(), std::vector<std::string>{"/ok.vn2"});
}


// Two programs with the list loaded at the same time: the second's addition keeps the first's.
TEST_F(RecentTest, AnAdditionKeepsWhatAnotherProgramAddedMeanwhile) {
  Add({"/a.vn2"});
  SettingsStore otherStore(path());
  RecentProjects other(otherStore);
  other.Load();
  recent.Load();
  // Both lists were loaded before either addition, so recent's AddToTop has to merge the file's
  // current list to keep /other.vn2.
  other.AddToTop("/other.vn2");
  recent.AddToTop("/mine.vn2");
  EXPECT_EQ(recent.MenuItems(), (std::vector<std::string>{"/mine.vn2", "/other.vn2", "/a.vn2"}));
  SettingsStore fresh(path());
  RecentProjects again(fresh);
  again.Load();
  // A fresh load shows that the merged list is also the one in the file.
  EXPECT_EQ(again.MenuItems(), recent.MenuItems());
}

// Eight programs started together, each adding its own project through the real path (their own
// store and list, loaded before they race): every project is in the list afterwards.
TEST_F(RecentTest, ConcurrentProgramsKeepEveryAddition) {
  // Three rounds raise the chance that the children's writes really overlap.
  for (int round = 0; round < 3; ++round) {
    // Each round starts without a file, so entries from the previous round cannot fill the list.
    std::filesystem::remove(path());
    // The children block reading the pipe until every write end is closed; then each read returns
    // at once with no data, releasing all of them together.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < RecentProjects::kCount; ++i) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(gate[1]);
        // Each child loads its list before the gate opens, so every one starts from the same stale
        // view.
        SettingsStore own(path());
        RecentProjects list(own);
        list.Load();
        char byte = 0;
        (void)!::read(gate[0], &byte, 1);  // all start when the gate closes
        list.AddToTop("/project-" + std::to_string(i) + ".vn2");
        ::_exit(0);
      }
      children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    // A nonzero or abnormal exit in any child marks the round as failed.
    for (const pid_t pid : children) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    SettingsStore after(path());
    RecentProjects list(after);
    list.Load();
    std::vector<std::string> items = list.MenuItems();
    // The order depends on the race, so the paths are sorted; kCount children fill the list
    // exactly, so none may be missing.
    std::sort(items.begin(), items.end());
    std::vector<std::string> expected;
    for (int i = 0; i < RecentProjects::kCount; ++i) expected.push_back("/project-" + std::to_string(i) + ".vn2");
    EXPECT_EQ(items, expected) << "round " << round;
  }
}

}  // namespace
}  // namespace vantor
