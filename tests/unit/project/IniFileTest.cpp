// The private-profile INI layer: reading with defaults, writing in place.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "core/project/IniFile.h"
#include "support/TempDir.h"

namespace vantor {
namespace {

const char* const kSample =
    "; written by hand\n"
    "[Files]\n"
    "Flash = C:\\work\\main.hex \n"
    "Eeprom=\"quoted value\"\n"
    "\n"
    "[settings]\n"
    "Polling=1\n"
    "POLLING=0\n"
    "Bad line without equals\n"
    "Number= -42x\n"
    "Empty=\n"
    "Text=abc\n"
    "\n"
    "[Files]\n"
    "Log=second section of the same name\n";

TEST(IniRead, LookupRules) {
  IniFile ini;
  ini.Parse(kSample);
  EXPECT_EQ(ini.GetString("FILES", "flash", "d"), "C:\\work\\main.hex");  // names ignore case, value trimmed
  EXPECT_EQ(ini.GetString("Files", "Eeprom", "d"), "quoted value");
  EXPECT_EQ(ini.GetString("Settings", "Polling", "d"), "1");              // the first of two keys
  EXPECT_EQ(ini.GetString("Files", "Log", "none"), "none");               // only the first section counts
  EXPECT_EQ(ini.GetString("Files", "Missing", "default"), "default");
  EXPECT_EQ(ini.GetString("Nowhere", "Flash", "default"), "default");
  EXPECT_EQ(ini.GetString("Files", "Flash", "", 5), "C:\\wo");
  EXPECT_FALSE(ini.Find("Settings", "Bad line without equals").has_value());
  EXPECT_FALSE(ini.Find("Files", "; written by hand").has_value());
}

struct IntCase {
  const char* key;
  int expected;
};

class IniReadInt : public ::testing::TestWithParam<IntCase> {};

TEST_P(IniReadInt, Converts) {
  IniFile ini;
  ini.Parse(kSample);
  EXPECT_EQ(ini.GetInt("Settings", GetParam().key, 77), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Ini, IniReadInt,
                         ::testing::Values(IntCase{"Polling", 1}, IntCase{"Number", -42}, IntCase{"Text", 0},
                                           IntCase{"Empty", 77}, IntCase{"Missing", 77}));

TEST(IniRead, LeadingIntConversion) {
  EXPECT_EQ(ParseLeadingInt("  17"), 17);
  EXPECT_EQ(ParseLeadingInt("+5z"), 5);
  EXPECT_EQ(ParseLeadingInt("-"), 0);
  EXPECT_EQ(ParseLeadingInt("99999999999"), 2147483647);
  EXPECT_EQ(ParseLeadingInt("-99999999999"), -2147483647 - 1);
}

TEST(IniWrite, ChangesOnlyTheKeyLine) {
  IniFile ini;
  ini.Parse(kSample);
  ini.WriteString("SETTINGS", "polling", "0");
  ini.WriteString("files", "FLASH", "/tmp/x.hex");
  std::string expected = kSample;
  expected.replace(expected.find("Polling=1"), 9, "Polling=0");
  expected.replace(expected.find("Flash = C:\\work\\main.hex "), 25, "Flash=/tmp/x.hex");
  EXPECT_EQ(ini.Text(), expected);
}

TEST(IniWrite, NewKeyGoesToTheEndOfItsSectionNewSectionToTheEnd) {
  IniFile ini;
  ini.Parse("[A]\nx=1\n\n[B]\ny=2\n");
  ini.WriteInt("a", "z", 3);
  ini.WriteInt("C", "w", 4);
  EXPECT_EQ(ini.Text(), "[A]\nx=1\nz=3\n\n[B]\ny=2\n[C]\nw=4\n");
}

TEST(IniWrite, KeepsWindowsLineEndsAndAMissingFinalLineEnd) {
  IniFile ini;
  ini.Parse("[A]\r\nx=1\r\ny=2");
  ini.WriteInt("A", "y", 5);
  EXPECT_EQ(ini.Text(), "[A]\r\nx=1\r\ny=5");
  ini.WriteInt("A", "z", 6);
  EXPECT_EQ(ini.Text(), "[A]\r\nx=1\r\ny=5\r\nz=6\r\n");
}

TEST(IniWrite, ByteOrderMarkStays) {
  IniFile ini;
  ini.Parse("\xEF\xBB\xBF[A]\nx=1\n");
  EXPECT_EQ(ini.GetInt("A", "x", 0), 1);
  ini.WriteInt("A", "x", 2);
  EXPECT_EQ(ini.Text(), "\xEF\xBB\xBF[A]\nx=2\n");
}

TEST(IniFileOnDisk, LoadSaveRoundTrip) {
  test::TempDir dir;
  IniFile ini;
  EXPECT_FALSE(ini.Load(dir.File("none.ini")));
  ini.WriteString("S", "k", "v");
  ASSERT_TRUE(ini.Save(dir.File("a.ini")));
  IniFile again;
  ASSERT_TRUE(again.Load(dir.File("a.ini")));
  EXPECT_EQ(again.Text(), "[S]\nk=v\n");
}


TEST(IniFileOnDisk, OverTheSizeLimitReadsAsUnreadable) {
  test::TempDir dir;
  {
    std::ofstream out(dir.File("big.ini"), std::ios::binary);
    out << "[S]\nk=1\n";
    out << std::string(IniFile::kMaxBytes, '\n');
  }
  IniFile ini;
  EXPECT_FALSE(ini.Load(dir.File("big.ini")));
  EXPECT_TRUE(ini.empty());
  EXPECT_FALSE(ini.Find("S", "k").has_value());
}

// Writes in any order, onto texts of every shape, read back as written; and the text they
// produce, read afresh, answers every lookup the same way.
TEST(IniWrite, RandomWritesReadBackAndSurviveTheText) {
  const char* const starts[] = {"", "\n\n", "x=0", "[B]", "[a]\r\nk1=9\r\n\r\n; note\r\n[b]\r\n[A]\r\nk2=8",
                                "k0=top\n[c]\n\n\n[C]\nk3=7\n\n"};
  const char* const sections[] = {"a", "B", "c", "d"};
  const char* const keys[] = {"k0", "K1", "k2", "k3", "k4"};
  std::mt19937 random(13);
  for (const char* start : starts) {
    IniFile ini;
    ini.Parse(start);
    std::map<std::pair<int, int>, std::string> written;
    for (int step = 0; step < 200; ++step) {
      const int s = static_cast<int>(random() % 4);
      const int k = static_cast<int>(random() % 5);
      const std::string value = "v" + std::to_string(step);
      ini.WriteString(sections[s], keys[k], value);
      written[{s, k}] = value;
    }
    IniFile again;
    again.Parse(ini.Text());
    for (const auto& [where, value] : written) {
      const char* section = sections[where.first];
      const char* key = keys[where.second];
      EXPECT_EQ(ini.GetString(section, key, "?"), value) << start << " " << section << "/" << key;
      EXPECT_EQ(again.GetString(section, key, "?"), value) << start << " " << section << "/" << key;
    }
    EXPECT_EQ(again.Text(), ini.Text()) << start;
  }
}

// Names that do not read back as written (a "]" in a section name, "=" in a key, a key that
// reads as a section) behave as the text they produce reads.
TEST(IniWrite, NamesThatReadBackOtherwiseFollowTheText) {
  IniFile ini;
  ini.Parse("[A]\nx=1\n");
  ini.WriteString("A", "[B", "2");   // the line "[B=2" is a section header
  ini.WriteString("A", "y=z", "3");  // the line "y=z=3" is the key y
  ini.WriteString("C]D", "k", "4");  // the line "[C]D]" heads section C
  IniFile again;
  again.Parse(ini.Text());
  EXPECT_EQ(ini.Text(), "[A]\nx=1\ny=z=3\n[B=2\n[C]D]\nk=4\n");
  for (const IniFile* file : {&ini, &again}) {
    EXPECT_EQ(file->GetString("A", "x", "?"), "1");
    EXPECT_EQ(file->GetString("A", "y", "?"), "z=3");  // in A: the new key goes before the next header
    EXPECT_EQ(file->GetString("C", "k", "?"), "4");
    EXPECT_FALSE(file->Find("B=2", "y").has_value());
    EXPECT_FALSE(file->Find("C]D", "k").has_value());
  }
}

// Files of degenerate content up to the size limit read in one pass: time and memory grow with
// the size, not with the number of lines or of lookups. Each case runs in a child process so
// that its peak resident size (ru_maxrss, which only grows) is its own; the child reports how
// far the peak rose while loading and looking up, and how long that took.
struct BigCase {
  const char* name;
  std::function<std::string()> text;
  std::function<bool(const IniFile&)> check;
  double maxMemoryPerByte;  // peak growth / file size
};

struct Measured {
  bool ok = false;
  long growthKiB = 0;
  double seconds = 0;
};

Measured LoadInChild(const std::string& path, const std::function<bool(const IniFile&)>& check) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    Measured m;
    {
      IniFile ini;
      m.ok = ini.Load(path) && check(ini);
      m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      rusage after{};
      ::getrusage(RUSAGE_SELF, &after);
      m.growthKiB = after.ru_maxrss - before.ru_maxrss;
    }
    const ssize_t n = ::write(fds[1], &m, sizeof m);
    ::_exit(n == static_cast<ssize_t>(sizeof m) ? 0 : 1);
  }
  ::close(fds[1]);
  Measured m;
  const bool got = pid > 0 && ::read(fds[0], &m, sizeof m) == static_cast<ssize_t>(sizeof m);
  ::close(fds[0]);
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  if (!got) m.ok = false;
  return m;
}

std::string Repeat(const std::string& head, const std::function<std::string(std::size_t)>& line) {
  std::string text = head;
  text.reserve(IniFile::kMaxBytes);
  for (std::size_t i = 0;; ++i) {
    const std::string next = line(i);
    if (text.size() + next.size() > IniFile::kMaxBytes) break;
    text += next;
  }
  return text;
}

class IniBigFile : public ::testing::TestWithParam<BigCase> {};

TEST_P(IniBigFile, ReadsInBoundedTimeAndMemory) {
  test::TempDir dir;
  const std::string path = dir.File("big.ini");
  std::size_t size = 0;
  {
    const std::string text = GetParam().text();
    size = text.size();
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  ASSERT_GT(size, IniFile::kMaxBytes - 64);
  const Measured m = LoadInChild(path, GetParam().check);
  EXPECT_TRUE(m.ok) << "the file did not load or read back as expected";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer's own allocator and checks change both figures: only the result is judged here.
  std::printf("%s: %.2f s, peak grew by %ld KiB for %zu bytes (not judged in this build)\n", GetParam().name,
              m.seconds, m.growthKiB, size);
  return;
#endif
  // Generous for a loaded two-core machine; a quadratic or per-line-allocating reader takes a minute.
  EXPECT_LT(m.seconds, 10.0);
  EXPECT_LT(static_cast<double>(m.growthKiB) * 1024.0, GetParam().maxMemoryPerByte * static_cast<double>(size))
      << m.growthKiB << " KiB for " << size << " bytes";
  std::printf("%s: %.2f s, peak grew by %ld KiB for %zu bytes\n", GetParam().name, m.seconds, m.growthKiB, size);
}

std::string Numbered(const char* before, std::size_t i, const char* after) {
  return before + std::to_string(i) + after;
}

INSTANTIATE_TEST_SUITE_P(
    Ini, IniBigFile,
    ::testing::Values(
        BigCase{"Newlines", [] { return std::string(IniFile::kMaxBytes, '\n'); },
                [](const IniFile& ini) {
                  IniFile copy = ini;
                  copy.WriteString("Recent", "Project1", "/p");
                  const std::string text = copy.Text();
                  const std::string added = "[Recent]\nProject1=/p\n";
                  return !ini.Find("Recent", "Project1") && ini.GetInt("Connect", "COM", 7) == 7 &&
                         text.size() == IniFile::kMaxBytes + added.size() &&
                         text.substr(text.size() - added.size()) == added;
                },
                5.0},  // the check's copy and text are two more file sizes
        BigCase{"CrLfAndBlanks", [] { return Repeat("[Recent]\r\n", [](std::size_t) { return std::string(" \t\r\n"); }); },
                [](const IniFile& ini) {
                  IniFile copy = ini;
                  copy.WriteString("recent", "Project1", "/p");  // after the header, before the blank lines
                  const std::string start = "[Recent]\r\nProject1=/p\r\n \t\r\n";
                  return copy.Text().substr(0, start.size()) == start && !ini.Find("Recent", "x");
                },
                4.0},
        BigCase{"OneSectionOverAndOver", [] { return Repeat("", [](std::size_t) { return std::string("[S]\n"); }); },
                [](const IniFile& ini) { return !ini.Find("S", "k") && !ini.Find("T", "k"); }, 6.0},
        BigCase{"ManySections",
                [] { return Repeat("", [](std::size_t i) { return Numbered("[", i, "]\nk=1\n"); }); },
                [](const IniFile& ini) {
                  return ini.GetInt("0", "k", 0) == 1 && ini.GetInt("4000000", "k", 0) == 1 && !ini.Find("x", "k");
                },
                8.0},
        BigCase{"ManyKeys",
                [] { return Repeat("[S]\n", [](std::size_t i) { return Numbered("", i, "=v\n"); }); },
                [](const IniFile& ini) {
                  return ini.GetString("S", "0", "") == "v" && ini.GetString("s", "5000000", "") == "v" &&
                         !ini.Find("S", "x");
                },
                8.0},
        BigCase{"SameKeyOverAndOver", [] { return Repeat("[S]\n", [](std::size_t) { return std::string("=\n"); }); },
                [](const IniFile& ini) { return ini.Find("S", "") == "" && !ini.Find("S", "k"); }, 8.0}),
    [](const ::testing::TestParamInfo<BigCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vantor
