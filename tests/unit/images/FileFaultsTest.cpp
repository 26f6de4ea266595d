// Image files under faults: a save interrupted at any moment leaves no temporary file and the
// target either old or new and whole; targets that may not be written are refused with their
// name and the reason; files too long, or without end, are refused with the limit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/images/FileIO.h"
#include "core/images/ImageFiles.h"
#include "core/images/MemoryImage.h"
#include "frontend/EndingSignals.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"

namespace vantor {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::ScriptedHost;
using test::TempDir;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<std::string> Entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A Flash image of `size` bytes drawn from `seed`.
struct TestImage : MemoryImage {
  TestImage(std::size_t size, unsigned seed) : MemoryImage(false) {
    std::vector<std::uint8_t> bytes(size);
    std::mt19937 random(seed);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    Assign(std::move(bytes), "");
  }
};

// ---- interrupted saves ---------------------------------------------------------------------

struct InterruptCase {
  const char* name;
  int signal;
  bool namedTemporary;  // the way taken where the file system refuses unnamed files
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class InterruptedSave : public ::testing::TestWithParam<InterruptCase> {};

// A child saves a large image over an old one and is sent the signal after a random 0..N ms,
// N a little longer than a whole save takes; many rounds. The child handles the ending signals
// as the programs do (EndingSignals). After each: the directory holds only the target, and the
// target is the old file or the new one, byte for byte.
TEST_P(InterruptedSave, LeavesNoTemporaryAndTheOldOrTheNewFileWhole) {
  const InterruptCase& c = GetParam();
  TempDir dir;
  ScriptedHost host;
  const Reporter reporter{host, Language::English, nullptr};
  const std::string target = dir.File("t.hex");
  TestImage oldImage(1u << 20, 1);
  TestImage newImage(1u << 20, 2);

  // The new file as a save makes it, and how long a save takes here.
  TempDir reference;
  UseNamedTemporariesForTesting(c.namedTemporary);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(SaveImageFile(reporter, newImage, reference.File("t.hex")));
  const auto saveMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_TRUE(SaveImageFile(reporter, oldImage, target));
  UseNamedTemporariesForTesting(false);
  const std::string newText = ReadText(reference.File("t.hex"));
  const std::string oldText = ReadText(target);
  ASSERT_NE(newText, oldText);

  std::mt19937 random(12345);
  const int most = static_cast<int>(saveMs.count()) * 3 / 2 + 2;
  int killedMidway = 0;
  for (int round = 0; round < 40; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const EndingSignals endingSignals;
      UseNamedTemporariesForTesting(c.namedTemporary);
      ScriptedHost childHost;
      const Reporter childReporter{childHost, Language::English, nullptr};
      TestImage image(1u << 20, 2);
      ::_exit(SaveImageFile(childReporter, image, target) ? 0 : 1);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, most * 1000)(random)));
    ::kill(child, c.signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0) << "round " << round;
    } else {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), c.signal);
      ++killedMidway;
    }
    ASSERT_EQ(Entries(dir.path()), std::vector<std::string>{"t.hex"}) << "round " << round;
    const std::string now = ReadText(target);
    ASSERT_TRUE(now == oldText || now == newText) << "round " << round << ": " << now.size() << " bytes";
    if (now == newText) WriteText(target, oldText);  // the next round replaces the old file again
  }
  // The rounds must have hit saves while they ran, not only before or after.
  EXPECT_GT(killedMidway, 0);
}

INSTANTIATE_TEST_SUITE_P(Images, InterruptedSave,
                         ::testing::Values(InterruptCase{"Kill", SIGKILL, false}, InterruptCase{"Int", SIGINT, false},
                                           InterruptCase{"Term", SIGTERM, false}, InterruptCase{"Hup", SIGHUP, false},
                                           InterruptCase{"IntNamed", SIGINT, true},
                                           InterruptCase{"TermNamed", SIGTERM, true},
                                           InterruptCase{"HupNamed", SIGHUP, true},
                                           InterruptCase{"QuitNamed", SIGQUIT, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// The library installs no handler of its own: while a save's named temporary exists and after
// it, every ending signal is handled as the program set it (here: not at all, the default
// action), and the calling thread's signal mask is as it was. The programs install their handlers
// themselves (EndingSignals).
struct LibraryAloneCase {
  const char* name;
  bool namedTemporary;
  bool oldFile;  // a file to replace: an unnamed new file is given a name beside it for a moment
};

void PrintTo(const LibraryAloneCase& c, std::ostream* os) { *os << c.name; }

class SaveSignals : public ::testing::TestWithParam<LibraryAloneCase> {};

bool AtDefault(int sig) {
  struct sigaction now {};
  return ::sigaction(sig, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_DFL;
}

TEST_P(SaveSignals, TheLibraryAloneInstallsNoHandler) {
  const LibraryAloneCase& c = GetParam();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  struct sigaction own[std::size(kEndingSignals)] = {};
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) ASSERT_EQ(::sigaction(kEndingSignals[i], &dfl, &own[i]), 0);
  sigset_t maskBefore;
  ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &maskBefore), 0);

  TempDir dir;
  const std::string target = dir.File("t.bin");
  if (c.oldFile) WriteText(target, "old");
  UseNamedTemporariesForTesting(c.namedTemporary);
  AtomicFile file;
  ASSERT_TRUE(file.Open(target));
  if (c.namedTemporary) {
    const std::vector<std::string> names = Entries(dir.path());
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.find(".tmp-") != std::string::npos; }));
  }
  for (const int sig : kEndingSignals) EXPECT_TRUE(AtDefault(sig)) << "signal " << sig << " while the temporary exists";
  EXPECT_TRUE(file.Write("new"));
  EXPECT_TRUE(file.Commit());
  UseNamedTemporariesForTesting(false);
  for (const int sig : kEndingSignals) EXPECT_TRUE(AtDefault(sig)) << "signal " << sig << " after the save";
  sigset_t maskAfter;
  ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &maskAfter), 0);
  for (const int sig : kEndingSignals) EXPECT_EQ(sigismember(&maskAfter, sig), sigismember(&maskBefore, sig)) << sig;
  EXPECT_EQ(ReadText(target), "new");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"t.bin"});
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) ::sigaction(kEndingSignals[i], &own[i], nullptr);
}

INSTANTIATE_TEST_SUITE_P(Images, SaveSignals,
                         ::testing::Values(LibraryAloneCase{"NamedNewFile", true, false},
                                           LibraryAloneCase{"NamedOverAnOldFile", true, true},
                                           LibraryAloneCase{"UnnamedOverAnOldFile", false, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- targets refused -----------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  const char* target;                               // inside the test's directory
  std::function<void(const TempDir&)> setUp;       // makes the target what the case needs
  std::string reason;                               // as the system says it
  bool needsNonRoot;                                // root may write where the mode says no
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusedTarget : public ::testing::TestWithParam<RefusalCase> {};

// The save is refused as cp would refuse it, naming the path as given and the reason; whatever
// was there stays, and CheckWritable says the same before anything is read.
TEST_P(RefusedTarget, IsNamedWithTheReasonAndLeftAsItWas) {
  const RefusalCase& c = GetParam();
  if (c.needsNonRoot && ::geteuid() == 0) GTEST_SKIP() << "root may write here";
  for (const bool named : {false, true}) {
    TempDir dir;
    ScriptedHost host;
    const Reporter reporter{host, Language::English, nullptr};
    c.setUp(dir);
    const std::string target = dir.File(c.target);
    const std::string expected = "cannot write '" + target + "': " + c.reason;
    EXPECT_EQ(CheckWritable(target), expected);
    const std::vector<std::string> before = Entries(dir.path());
    std::error_code ec;
    const bool regular = std::filesystem::is_regular_file(target, ec);
    const std::string oldText = regular ? ReadText(target) : "";
    UseNamedTemporariesForTesting(named);
    TestImage image(64, 3);
    EXPECT_FALSE(SaveImageFile(reporter, image, target));
    UseNamedTemporariesForTesting(false);
    ASSERT_EQ(host.MessageTexts(), std::vector<std::string>{"Cannot save file\n\n" + expected});
    EXPECT_EQ(Entries(dir.path()), before);
    if (regular) {
      EXPECT_EQ(ReadText(target), oldText);
    }
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(target, "x", &error));
    EXPECT_EQ(error, expected);
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Images, RefusedTarget,
    ::testing::Values(
        RefusalCase{"WriteProtected", "x.hex",
                    [](const TempDir& d) {
                      WriteText(d.File("x.hex"), ":00000001FF\n");
                      ::chmod(d.File("x.hex").c_str(), 0444);
                    },
                    std::strerror(EACCES), false},
        RefusalCase{"WriteProtectedThroughALink", "link.hex",
                    [](const TempDir& d) {
                      WriteText(d.File("x.hex"), ":00000001FF\n");
                      ::chmod(d.File("x.hex").c_str(), 0400);
                      std::filesystem::create_symlink("x.hex", d.File("link.hex"));
                    },
                    std::strerror(EACCES), false},
        RefusalCase{"ADirectory", "d.bin", [](const TempDir& d) { std::filesystem::create_directory(d.File("d.bin")); },
                    std::strerror(EISDIR), false},
        RefusalCase{"NoSuchDirectory", "no/such/a.bin", [](const TempDir&) {}, std::strerror(ENOENT), false},
        RefusalCase{"UnderAFile", "f/a.bin", [](const TempDir& d) { WriteText(d.File("f"), "x"); },
                    std::strerror(ENOTDIR), false},
        RefusalCase{"LoopOfLinks", "a.bin",
                    [](const TempDir& d) {
                      std::filesystem::create_symlink("b.bin", d.File("a.bin"));
                      std::filesystem::create_symlink("a.bin", d.File("b.bin"));
                    },
                    std::strerror(ELOOP), false},
        RefusalCase{"DirectoryNotWritable", "ro/a.bin",
                    [](const TempDir& d) {
                      std::filesystem::create_directory(d.File("ro"));
                      ::chmod(d.File("ro").c_str(), 0555);
                    },
                    std::strerror(EACCES), true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(CheckWritable, SaysNothingForAFileThatCanBeWritten) {
  TempDir dir;
  EXPECT_EQ(CheckWritable(dir.File("new.bin")), "");
  WriteText(dir.File("old.bin"), "x");
  ::chmod(dir.File("old.bin").c_str(), 0200);  // write-only still counts as writable
  EXPECT_EQ(CheckWritable(dir.File("old.bin")), "");
  std::filesystem::create_symlink("gone/none.bin", dir.File("dangling.bin"));
  EXPECT_EQ(CheckWritable(dir.File("dangling.bin")), "cannot write '" + dir.File("dangling.bin") + "': " +
                                                         std::strerror(ENOENT));  // its directory is missing
  std::filesystem::create_directory(dir.File("gone"));
  EXPECT_EQ(CheckWritable(dir.File("dangling.bin")), "");
}

// A symbolic link to a file that does not exist yet is written through: the file it names is
// made, and the link stays a link. Relative and absolute links, both ways of making the file.
TEST(DanglingLink, IsWrittenThroughToTheFileItNames) {
  for (const bool named : {false, true}) {
    for (const bool absolute : {false, true}) {
      TempDir dir;
      ScriptedHost host;
      const Reporter reporter{host, Language::English, nullptr};
      std::filesystem::create_directory(dir.File("real"));
      std::filesystem::create_symlink(absolute ? dir.File("real/new.bin") : "real/new.bin", dir.File("link.bin"));
      TestImage image(300, 4);
      UseNamedTemporariesForTesting(named);
      ASSERT_TRUE(SaveImageFile(reporter, image, dir.File("link.bin")));
      UseNamedTemporariesForTesting(false);
      EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.bin")));
      const std::string text = ReadText(dir.File("real/new.bin"));
      EXPECT_EQ(Bytes(text.begin(), text.end()), image.Bytes());
      EXPECT_EQ(Entries(dir.File("real")), std::vector<std::string>{"new.bin"});
      EXPECT_TRUE(host.messages.empty());
    }
  }
}

// A replaced file keeps its permission bits exactly (the creation mask does not take any away);
// a new file gets what the mask leaves of 0666.
TEST(SavePermissions, KeptOnReplaceAndMaskedOnCreate) {
  for (const bool named : {false, true}) {
    TempDir dir;
    ScriptedHost host;
    const Reporter reporter{host, Language::English, nullptr};
    WriteText(dir.File("p.bin"), "old");
    ASSERT_EQ(::chmod(dir.File("p.bin").c_str(), 0674), 0);
    const mode_t mask = ::umask(027);
    TestImage image(8, 5);
    UseNamedTemporariesForTesting(named);
    const bool replaced = SaveImageFile(reporter, image, dir.File("p.bin"));
    const bool created = SaveImageFile(reporter, image, dir.File("n.bin"));
    UseNamedTemporariesForTesting(false);
    ::umask(mask);
    ASSERT_TRUE(replaced && created);
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("p.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0674u) << named;
    ASSERT_EQ(::stat(dir.File("n.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << named;
  }
}

// ---- inputs over the limit -----------------------------------------------------------------

struct EndlessCase {
  const char* name;
  std::function<std::string(const TempDir&)> make;  // the path to load
};

void PrintTo(const EndlessCase& c, std::ostream* os) { *os << c.name; }

class EndlessInput : public ::testing::TestWithParam<EndlessCase> {};

// A file that never ends is read only until it passes 8 MiB and then refused with the limit
// named; the image keeps what it had.
TEST_P(EndlessInput, IsRefusedOnceItPassesTheLimit) {
  TempDir dir;
  ScriptedHost host;
  const Reporter reporter{host, Language::English, nullptr};
  const std::string path = GetParam().make(dir);
  TestImage image(16, 6);
  const Bytes before = image.Bytes();
  EXPECT_FALSE(LoadImageFile(reporter, image, path));
  EXPECT_EQ(host.MessageTexts(),
            std::vector<std::string>{"Cannot load file\n\n" + path +
                                     ": more than the 8 MiB (8388608 bytes) a binary image file may hold, and the file "
                                     "goes on"});
  EXPECT_EQ(image.Bytes(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Images, EndlessInput,
    ::testing::Values(EndlessCase{"DevZero", [](const TempDir&) { return std::string("/dev/zero"); }},
                      EndlessCase{"DevZeroAsBin", [](const TempDir& d) {
                                    std::filesystem::create_symlink("/dev/zero", d.File("zero.bin"));
                                    return d.File("zero.bin");
                                  }},
                      EndlessCase{"PipeThatKeepsGiving", [](const TempDir& d) {
                                    const std::string fifo = d.File("fifo");
                                    ::mkfifo(fifo.c_str(), 0600);
                                    // A writer that gives until the reader goes away.
                                    std::thread([fifo] {
                                      const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
                                      if (fd < 0) return;
                                      std::signal(SIGPIPE, SIG_IGN);
                                      const std::string block(65536, 'x');
                                      while (::write(fd, block.data(), block.size()) > 0) {
                                      }
                                      ::close(fd);
                                    }).detach();
                                    return fifo;
                                  }}),
    [](const auto& p) { return std::string(p.param.name); });

// Reading whole: exactly the limit is fine, one byte more is refused (nothing returned); the
// capped read that settings files use still takes the first bytes.
TEST(FileReader, ReadsUpToTheLimitAndRefusesMore) {
  TempDir dir;
  WriteText(dir.File("f"), "0123456789");
  for (const std::size_t limit : {std::size_t{10}, std::size_t{9}, std::size_t{0}}) {
    FileReader file;
    ASSERT_EQ(file.Open(dir.File("f")), ReadStatus::kOk);
    std::vector<std::uint8_t> out{1, 2};
    const ReadStatus status = file.ReadAll(limit, out);
    EXPECT_EQ(status, limit >= 10 ? ReadStatus::kOk : ReadStatus::kTooLarge) << limit;
    EXPECT_EQ(out.size(), limit >= 10 ? 10u : 0u) << limit;
    std::vector<std::uint8_t> capped;
    ASSERT_EQ(ReadFileCapped(dir.File("f"), limit, capped), ReadStatus::kOk);
    EXPECT_EQ(capped.size(), std::min<std::size_t>(limit, 10));
  }
  // From a device that gives without end, the same.
  FileReader zero;
  ASSERT_EQ(zero.Open("/dev/zero"), ReadStatus::kOk);
  std::vector<std::uint8_t> out;
  EXPECT_EQ(zero.ReadAll(4096, out), ReadStatus::kTooLarge);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace vantor
