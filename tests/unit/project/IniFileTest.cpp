// The private-profile INI layer: reading with defaults, writing in place.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <set>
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

void PrintTo(const IntCase& c, std::ostream* os) { *os << c.key; }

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

TEST(IniWrite, ValuesWithBlanksAtTheEndsOrInQuotesReadBackAsWritten) {
  for (const std::string value : {"a b.hex ", " a.hex", "a.hex\r", "\ta.hex", "\"a.hex\"", "'a'", "\"", "a \"b\"",
                                  "plain.hex", ""}) {
    IniFile ini;
    ini.Parse("[Files]\nFlash=old.hex\n");
    ini.WriteString("Files", "Flash", value);
    IniFile again;
    again.Parse(ini.Text());
    EXPECT_EQ(again.GetString("Files", "Flash", "?"), value) << ini.Text();
  }
  // Plain values are written as they are.
  IniFile ini;
  ini.WriteString("Files", "Flash", "a b.hex");
  EXPECT_EQ(ini.Text(), "[Files]\nFlash=a b.hex\n");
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

// What a reader taking the lines one at a time finds: for each section name (in ASCII lower case)
// its first section, and in that the value of the first key of each name.
std::map<std::pair<std::string, std::string>, std::string> ReadLineByLine(const std::string& text) {
  const auto trim = [](std::string_view s) {
    const std::size_t first = s.find_first_not_of(" \t\r\v\f");
    if (first == std::string_view::npos) return std::string_view();
    return s.substr(first, s.find_last_not_of(" \t\r\v\f") - first + 1);
  };
  const auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
  };
  std::map<std::pair<std::string, std::string>, std::string> found;
  std::set<std::string> sections;
  std::string section;
  bool first = false;  // the section is the first of its name
  for (std::size_t pos = 0; pos <= text.size();) {
    const std::size_t lf = std::min(text.find('\n', pos), text.size());
    std::string_view line = std::string_view(text).substr(pos, lf - pos);
    pos = lf + 1;
    if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    line = trim(line);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      section = lower(trim(line.substr(1, line.find(']') == std::string_view::npos ? std::string_view::npos
                                                                                    : line.find(']') - 1)));
      first = sections.insert(section).second;
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || !first) continue;
    std::string_view value = trim(line.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    found.emplace(std::make_pair(section, lower(trim(line.substr(0, eq)))), std::string(value));
  }
  return found;
}

// Texts with many more section and key names than a settings file has, repeated in other
// spellings, in sections that repeat: every lookup answers as the line-by-line reading does.
TEST(IniRead, ManyNamesReadAsLineByLine) {
  std::mt19937 random(7);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 4; ++round) {
    std::string text = round % 2 == 0 ? "" : "\xEF\xBB\xBF";
    std::vector<std::pair<std::string, std::string>> asked = {{"nowhere", "k1"}, {"s1", "nothing"}};
    std::string section = "s0";
    for (int line = 0; line < 6000; ++line) {
      const int what = pick(10);
      std::string name;
      if (what < 3) {
        section = "s" + std::to_string(pick(1500));
        name = section;
        if (pick(4) == 0) name[0] = 'S';
        const char* const forms[] = {"[%]", "[ % ]", "  [%]x", "[%"};
        std::string form = forms[pick(4)];
        text += form.replace(form.find('%'), 1, name);
      } else if (what < 8) {
        name = pick(8) == 0 ? "" : "k" + std::to_string(pick(40));
        asked.emplace_back(section, name);
        if (!name.empty() && pick(4) == 0) name[0] = 'K';
        const std::string value = std::to_string(line);
        const char* const forms[] = {"%=#", " % = #  ", "%=\"#\"", "%='#'x"};
        std::string form = forms[pick(4)];
        form.replace(form.find('%'), 1, name);
        text += form.replace(form.find('#'), 1, value);
      } else {
        const char* const others[] = {"; k1=comment", "", " \t", "no equals sign", "[", "=", "\r"};
        text += others[pick(7)];
      }
      text += pick(3) == 0 ? "\r\n" : "\n";
    }
    IniFile ini;
    ASSERT_TRUE(ini.Parse(text));
    EXPECT_EQ(ini.Text(), text);
    const auto expected = ReadLineByLine(text);
    std::size_t present = 0;
    for (const auto& [where, key] : asked) {
      const auto it = expected.find({where, key});
      const std::optional<std::string> want =
          it == expected.end() ? std::nullopt : std::optional<std::string>(it->second);
      EXPECT_EQ(ini.Find(where, key), want) << where << "/" << key;
      present += want.has_value();
    }
    EXPECT_GT(present, asked.size() / 4);  // the texts hold most of the names asked for
  }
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

// Files of degenerate content up to the size limit read in time and memory that grow with the
// size, not with the number of lines or of lookups. Each case runs in a child process so that its
// peak resident size (ru_maxrss, which only grows) is its own: the child loads the file at the
// limit and reports how far the peak rose while loading it and while checking what it holds, then
// times loads of that file and of one of the same shape an eighth of its size, several times each
// and in turn, the fastest of each counting. A reader whose time grows with the square of the size
// takes 64 times as long for the larger file, a linear one 8 times (a little more, as its tables
// outgrow the processor's caches).
struct BigCase {
  const char* name;
  std::function<std::string(std::size_t size)> text;  // at most `size` bytes, and less by a line at most
  std::function<bool(const IniFile&)> check;           // of the file at the limit
  double maxMemoryPerByte;                             // peak growth over loading and checking / file size
};

void PrintTo(const BigCase& c, std::ostream* os) { *os << c.name; }

// Loading alone keeps the peak below twice the file's size, and the larger file may take at most
// this many times as long as the one an eighth of its size.
constexpr double kMaxLoadMemoryPerByte = 2.0;
// Linear would be 8; files with millions of names measure 11 to 13 on a quiet two-core machine,
// as the name table outgrows the processor's caches, and up to 17 with two builds running beside
// (their work crowds the larger table out of the caches more than the smaller one); a reader doing
// work per line that grows with the lines before it measures 64. The bound is half of that.
constexpr double kMaxEightfoldSlowdown = 32.0;
constexpr int kTimedLoads = 3;

struct Measured {
  bool ok = false;
  long loadGrowthKiB = 0;  // the peak's rise over loading the file at the limit
  long growthKiB = 0;      // and over checking it
  double seconds = 0;       // fastest load of the file at the limit
  double eighthSeconds = 0;  // fastest load of the file an eighth of its size
};

// The processor time of one load, which other work on a busy machine inflates far less than the
// wall time.
double CpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double LoadSeconds(const std::string& path, bool& ok) {
  const double start = CpuSeconds();
  IniFile ini;
  ok = ini.Load(path) && ok;
  return CpuSeconds() - start;
}

Measured LoadInChild(const std::string& path, const std::string& eighthPath,
                     const std::function<bool(const IniFile&)>& check, bool timed) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    Measured m;
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    {
      IniFile ini;
      m.ok = ini.Load(path);
      rusage loaded{};
      ::getrusage(RUSAGE_SELF, &loaded);
      m.loadGrowthKiB = loaded.ru_maxrss - before.ru_maxrss;
      m.ok = m.ok && check(ini);
      rusage checked{};
      ::getrusage(RUSAGE_SELF, &checked);
      m.growthKiB = checked.ru_maxrss - before.ru_maxrss;
    }
    // The two sizes in turn, so that whatever else the machine does weighs on both alike.
    m.seconds = m.eighthSeconds = std::numeric_limits<double>::infinity();
    for (int i = 0; timed && i < kTimedLoads; ++i) {
      m.eighthSeconds = std::min(m.eighthSeconds, LoadSeconds(eighthPath, m.ok));
      m.seconds = std::min(m.seconds, LoadSeconds(path, m.ok));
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

// `head`, then line(0), line(1), ... while the text stays within `size` bytes.
std::string Repeat(std::size_t size, const std::string& head, const std::function<std::string(std::size_t)>& line) {
  std::string text = head;
  text.reserve(size);
  for (std::size_t i = 0;; ++i) {
    const std::string next = line(i);
    if (text.size() + next.size() > size) break;
    text += next;
  }
  return text;
}

std::size_t WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return text.size();
}

class IniBigFile : public ::testing::TestWithParam<BigCase> {};

TEST_P(IniBigFile, ReadsInBoundedTimeAndMemory) {
  test::TempDir dir;
  const std::string path = dir.File("big.ini");
  const std::string eighthPath = dir.File("eighth.ini");
  const std::size_t size = WriteFile(path, GetParam().text(IniFile::kMaxBytes));
  const std::size_t eighthSize = WriteFile(eighthPath, GetParam().text(IniFile::kMaxBytes / 8));
  ASSERT_GT(size, IniFile::kMaxBytes - 64);
  ASSERT_GT(eighthSize, IniFile::kMaxBytes / 8 - 64);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer's own allocator and checks change both figures: only the result is judged here.
  const Measured m = LoadInChild(path, eighthPath, GetParam().check, false);
  EXPECT_TRUE(m.ok) << "the file did not load or read back as expected";
  std::printf("%s: peak grew by %ld KiB for %zu bytes (not judged in this build)\n", GetParam().name, m.growthKiB,
              size);
#else
  const Measured m = LoadInChild(path, eighthPath, GetParam().check, true);
  EXPECT_TRUE(m.ok) << "the file did not load or read back as expected";
  const auto file = static_cast<double>(size);
  EXPECT_LT(static_cast<double>(m.loadGrowthKiB) * 1024.0, kMaxLoadMemoryPerByte * file)
      << m.loadGrowthKiB << " KiB for " << size << " bytes";
  EXPECT_LT(static_cast<double>(m.growthKiB) * 1024.0, GetParam().maxMemoryPerByte * file)
      << m.growthKiB << " KiB for " << size << " bytes";
  EXPECT_LE(m.seconds, kMaxEightfoldSlowdown * m.eighthSeconds)
      << m.seconds << " s for " << size << " bytes, " << m.eighthSeconds << " s for " << eighthSize;
  std::printf("%s: %.3f s (%.3f s for an eighth: %.1f times), peak grew by %ld KiB loading, %ld KiB checking, for %zu bytes\n",
              GetParam().name, m.seconds, m.eighthSeconds, m.seconds / m.eighthSeconds, m.loadGrowthKiB,
              m.growthKiB, size);
#endif
}

std::string Numbered(const char* before, std::size_t i, const char* after) {
  return before + std::to_string(i) + after;
}

INSTANTIATE_TEST_SUITE_P(
    Ini, IniBigFile,
    ::testing::Values(
        BigCase{"Newlines", [](std::size_t size) { return std::string(size, '\n'); },
                [](const IniFile& ini) {
                  IniFile copy = ini;
                  copy.WriteString("Recent", "Project1", "/p");
                  const std::string text = copy.Text();
                  const std::string added = "[Recent]\nProject1=/p\n";
                  return !ini.Find("Recent", "Project1") && ini.GetInt("Connect", "COM", 7) == 7 &&
                         text.size() == IniFile::kMaxBytes + added.size() &&
                         text.substr(text.size() - added.size()) == added;
                },
                5.0},  // the check's copy, its text with the new lines and the text it returns
        BigCase{"CrLfAndBlanks",
                [](std::size_t size) { return Repeat(size, "[Recent]\r\n", [](std::size_t) { return std::string(" \t\r\n"); }); },
                [](const IniFile& ini) {
                  IniFile copy = ini;
                  copy.WriteString("recent", "Project1", "/p");  // after the header, before the blank lines
                  const std::string start = "[Recent]\r\nProject1=/p\r\n \t\r\n";
                  return copy.Text().substr(0, start.size()) == start && !ini.Find("Recent", "x");
                },
                4.0},  // the same
        BigCase{"OneSectionOverAndOver",
                [](std::size_t size) { return Repeat(size, "", [](std::size_t) { return std::string("[S]\n"); }); },
                [](const IniFile& ini) { return !ini.Find("S", "k") && !ini.Find("T", "k"); }, 2.0},
        BigCase{"ManySections",
                [](std::size_t size) { return Repeat(size, "", [](std::size_t i) { return Numbered("[", i, "]\nk=1\n"); }); },
                [](const IniFile& ini) {
                  return ini.GetInt("0", "k", 0) == 1 && ini.GetInt("4000000", "k", 0) == 1 && !ini.Find("x", "k");
                },
                2.0},
        BigCase{"ManyKeys",
                [](std::size_t size) { return Repeat(size, "[S]\n", [](std::size_t i) { return Numbered("", i, "=v\n"); }); },
                [](const IniFile& ini) {
                  return ini.GetString("S", "0", "") == "v" && ini.GetString("s", "5000000", "") == "v" &&
                         !ini.Find("S", "x");
                },
                2.0},
        BigCase{"SameKeyOverAndOver",
                [](std::size_t size) { return Repeat(size, "[S]\n", [](std::size_t) { return std::string("=\n"); }); },
                [](const IniFile& ini) { return ini.Find("S", "") == "" && !ini.Find("S", "k"); }, 2.0}),
    [](const ::testing::TestParamInfo<BigCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vantor
