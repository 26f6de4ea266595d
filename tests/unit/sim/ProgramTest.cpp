// The tamko-sim program: its options, the path on the first line, serving until SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "HostPort.h"
#include "core/devices/DeviceCatalogue.h"
#include "common/Fd.h"
#include "support/TempDir.h"

extern char** environ;

namespace tamko::sim::test {
namespace {

const std::string kProgram = std::string(VANTOR_BINARY_DIR) + "/tamko-sim";

using vantor::common::Fd;

struct Child {
  pid_t pid = -1;
  Fd out;  // its stdout
  Fd err;  // its stderr
};

Child Spawn(const std::vector<std::string>& args) {
  int out[2];
  int err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Child c;
  if (::posix_spawn(&c.pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  c.out.reset(out[0]);
  c.err.reset(err[0]);
  return c;
}

// Reads until end of file or until `stopAtNewline` sees a line end, within `timeoutMs`.
std::string ReadText(int fd, bool stopAtNewline, int timeoutMs = 5000) {
  std::string text;
  char c;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) break;
    if (::read(fd, &c, 1) != 1) break;
    text += c;
    if (stopAtNewline && c == '\n') break;
  }
  return text;
}

int Wait(Child& c) {
  int status = 0;
  ::waitpid(c.pid, &status, 0);
  c.out.reset();
  c.err.reset();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SimProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << kProgram << " is not built";
  }
};

TEST_F(SimProgram, BadOptionsExitWithTwoAndOneLine) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"--device"},
      {"--device", "ATmega9999"},
      {"--firmware", "1.0c"},
      {"--silent-after", "x"},
      {"--silent-at", "%:0"},
      {"--wrong-reply", "%"},
      {"--serial", "1234"},
      {"--voltage", "1,2,3"},
      {"--flash-file", "/nonexistent/f.bin"},
      {"--device="},
      {"--locked=1"},
      {"stray"},
      {"--pace", "--", "--locked"},
      {"--stuck-flash-byte", "0x"},
      {"--stuck-flash-byte", "12k"},
      {"--stuck-flash-byte", "-1"},
      {"--stuck-flash-byte", "8192"},  // ATmega8/8A has 8192 bytes: 0..8191
      {"--no-chip", "--locked"},
      {"--no-chip", "--fuses", "E1,D9,FF"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    Child c = Spawn(args);
    ASSERT_GT(c.pid, 0);
    const std::string err = ReadText(c.err.get(), false);
    EXPECT_EQ(Wait(c), 2);
    EXPECT_EQ(err.rfind("tamko-sim: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

TEST_F(SimProgram, HelpNamesEveryOption) {
  Child c = Spawn({"--help"});
  ASSERT_GT(c.pid, 0);
  const std::string help = ReadText(c.out.get(), false);
  EXPECT_EQ(Wait(c), 0);
  for (const char* option :
       {"--device", "--firmware", "--identify-answer", "--identify-prefix", "--locked", "--signature",
        "--alt-signature", "--id-text", "--serial", "--voltage", "--bootloader", "--reject-firmware",
        "--silent-after", "--silent-at", "--wrong-reply", "--esc-on-block", "--pace", "--page-write-ms",
        "--flash-file", "--eeprom-file", "--fuses", "--lock-byte", "--no-chip", "--stuck-flash-byte",
        "SIGUSR1", "SIGUSR2"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

// Help wins over anything wrong on the line; only "--" stops it.
TEST_F(SimProgram, HelpAnywhereBeforeTheEndOfOptions) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--bogus", "--help"}, {"--device", "-h"}, {"stray", "--pace", "-h"}}) {
    SCOPED_TRACE(args[0]);
    Child c = Spawn(args);
    ASSERT_GT(c.pid, 0);
    const std::string help = ReadText(c.out.get(), false);
    EXPECT_EQ(Wait(c), 0);
    EXPECT_EQ(help.rfind("usage: tamko-sim", 0), 0u) << help;
  }
}

// Values after '=' as well as in the next word; a lone '-' is a value (the reject answer).
TEST_F(SimProgram, TakesValuesAfterEquals) {
  Child c = Spawn({"--device=AT89S52", "--identify-answer", "-", "--serial=0A0B0C0D0E"});
  ASSERT_GT(c.pid, 0);
  std::string path = ReadText(c.out.get(), true);
  ASSERT_FALSE(path.empty());
  path.pop_back();
  HostPort port(path, 19200);
  ASSERT_TRUE(port.IsOpen());
  EXPECT_EQ(Hex(port.Exchange(B({'%'}), 1)), "2D");
  EXPECT_EQ(Hex(port.Exchange(B({'N'}), 6)), "0A 0B 0C 0D 0E 0D");
  port.Close();
  ASSERT_EQ(::kill(c.pid, SIGTERM), 0);
  EXPECT_EQ(Wait(c), 0);
}

// --signature is what the chip answers, 00,00,00 included.
TEST_F(SimProgram, SignatureOptionIsWhatTheChipAnswers) {
  for (const char* signature : {"00,00,00", "1E,99,42"}) {
    SCOPED_TRACE(signature);
    Child c = Spawn({"--device", "ATmega8/8A", "--signature", signature});
    ASSERT_GT(c.pid, 0);
    std::string path = ReadText(c.out.get(), true);
    ASSERT_FALSE(path.empty());
    path.pop_back();
    HostPort port(path, 19200);
    ASSERT_TRUE(port.IsOpen());
    const vantor::DeviceInfo& d = vantor::Device(vantor::FindDeviceByName("ATmega8/8A"));
    ASSERT_TRUE(ConnectAt19200(port, d.boardDeviceCode, d.IsAvr()));
    std::string answer;
    for (int i = 0; i < 3; ++i) {
      const Bytes r = port.Exchange(B({'5', 0x30, 0, i}), 1);
      answer += (answer.empty() ? "" : ",") + (r.size() == 1 ? Hex(r) : std::string("none"));
    }
    EXPECT_EQ(answer, signature);
    port.Close();
    ASSERT_EQ(::kill(c.pid, SIGTERM), 0);
    EXPECT_EQ(Wait(c), 0);
  }
}

TEST_F(SimProgram, ServesTheConfiguredBoardUntilSigterm) {
  vantor::test::TempDir dir;
  const std::string flash = dir.File("f.bin");
  std::ofstream(flash, std::ios::binary) << "\x11\x22\x33";
  Child c = Spawn({"--device", "ATtiny13", "--identify-answer", "*", "--firmware", "10b", "--serial",
                   "01,02,03,04,05", "--voltage", "02,10", "--id-text", "Board rev17", "--flash-file", flash,
                   "--wrong-reply", "&:2=0x00", "--transcript"});
  ASSERT_GT(c.pid, 0);
  std::string path = ReadText(c.out.get(), true);
  ASSERT_FALSE(path.empty());
  ASSERT_EQ(path.back(), '\n');
  path.pop_back();

  HostPort port(path, 19200);
  ASSERT_TRUE(port.IsOpen());
  EXPECT_EQ(Hex(port.Exchange(B({'%'}), 1)), "2A");
  EXPECT_EQ(Hex(port.Exchange(B({'@'}), 3)), "31 30 62");
  EXPECT_EQ(Hex(port.Exchange(B({'N'}), 6)), "01 02 03 04 05 0D");
  EXPECT_EQ(Hex(port.Exchange(B({'v'}), 2)), "02 10");
  EXPECT_EQ(Hex(port.Exchange(B({'?'}), 13)), "0B 42 6F 61 72 64 20 72 65 76 31 37 0D");
  EXPECT_EQ(Hex(port.Exchange(B({'&', 4}), 1)), "0D");
  EXPECT_EQ(Hex(port.Exchange(B({'&', 4}), 1)), "00");
  for (int cmd : {'L'}) ASSERT_EQ(port.Exchange(B({cmd}), 1), B({'\r'}));
  ASSERT_EQ(port.Exchange(B({'4', 0xAC, 0x53, 0, 0}), 1), B({'\r'}));
  EXPECT_EQ(Hex(port.Exchange(B({'5', 0x30, 0, 1}), 1)), "90");
  EXPECT_EQ(Hex(port.Exchange(B({'}', 4}), 4)), "11 22 33 FF");
  port.Close();

  ASSERT_EQ(::kill(c.pid, SIGTERM), 0);
  const std::string transcript = ReadText(c.err.get(), false);
  EXPECT_EQ(Wait(c), 0);
  EXPECT_NE(transcript.find("host ->  19200 25"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("board <-  19200 2A"), std::string::npos) << transcript;
}

// SIGUSR1 takes the chip out, SIGUSR2 puts a new one in; the host sees it in the signature it
// polls. The socket's stuck byte stays with the new chip.
TEST_F(SimProgram, SignalsTakeTheChipOutAndPutANewOneIn) {
  Child c = Spawn({"--device", "ATmega8/8A", "--no-chip", "--stuck-flash-byte", "0x21"});
  ASSERT_GT(c.pid, 0);
  std::string path = ReadText(c.out.get(), true);
  ASSERT_FALSE(path.empty());
  path.pop_back();
  HostPort port(path, 19200);
  ASSERT_TRUE(port.IsOpen());
  const vantor::DeviceInfo& d = vantor::Device(vantor::FindDeviceByName("ATmega8/8A"));
  ASSERT_TRUE(ConnectAt19200(port, d.boardDeviceCode, d.IsAvr()));
  // Programming Enable, then the signature, until it reads `wanted` or 5 s have gone.
  const auto pollSignature = [&](const std::string& wanted) {
    std::string answer;
    for (int attempt = 0; attempt < 500 && answer != wanted; ++attempt) {
      if (attempt > 0) ::usleep(10'000);
      port.Exchange(B({'4', 0xAC, 0x53, 0x00, 0x00}), 1);
      Bytes s;
      for (int i = 0; i < 3; ++i) {
        const Bytes r = port.Exchange(B({'5', 0x30, 0, i}), 1);
        s.insert(s.end(), r.begin(), r.end());
      }
      answer = Hex(s);
    }
    return answer;
  };
  EXPECT_EQ(pollSignature("FF FF FF"), "FF FF FF");
  ASSERT_EQ(::kill(c.pid, SIGUSR2), 0);
  EXPECT_EQ(pollSignature("1E 93 07"), "1E 93 07");

  Bytes page = B({'{', 64});
  page.resize(2 + 64, 0x00);
  ASSERT_EQ(port.Exchange(B({':', 0, 0}), 1), B({'\r'}));
  ASSERT_EQ(port.Exchange(page, 1), B({'\r'}));
  ASSERT_EQ(port.Exchange(B({'4', 0x4C, 0x00, 0x00, 0x00}), 1), B({'\r'}));
  ASSERT_EQ(port.Exchange(B({':', 0, 0x20}), 1), B({'\r'}));
  EXPECT_EQ(Hex(port.Exchange(B({'}', 3}), 3)), "00 FF 00");

  ASSERT_EQ(::kill(c.pid, SIGUSR1), 0);
  EXPECT_EQ(pollSignature("FF FF FF"), "FF FF FF");
  port.Close();
  ASSERT_EQ(::kill(c.pid, SIGTERM), 0);
  EXPECT_EQ(Wait(c), 0);
}

TEST_F(SimProgram, SigintEndsItCleanly) {
  Child c = Spawn({"--device", "AT89S52"});
  ASSERT_GT(c.pid, 0);
  const std::string path = ReadText(c.out.get(), true);
  ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;
  ASSERT_EQ(::kill(c.pid, SIGINT), 0);
  EXPECT_EQ(Wait(c), 0);  // not killed by the signal: it stopped the board and returned
}

}  // namespace
}  // namespace tamko::sim::test
