// The programs' handling of the signals that end them: a save's named temporary goes with a
// signal that ends the program, also when the program's own handlers (set before, or the command
// line's Ctrl-C set after) are the ones to end it; a program's own handler still runs; ignored
// signals stay ignored; the earlier handling is back at the end. Without it nothing is removed:
// the library installs no handler of its own.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "cli/ConsoleHost.h"
#include "common/Fd.h"
#include "core/images/FileIO.h"
#include "frontend/EndingSignals.h"
#include "support/TempDir.h"

namespace vantor {
namespace {

using test::TempDir;

std::vector<std::string> Entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool HasTemporary(const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.find(".tmp-") != std::string::npos; });
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct sigaction Disposition(int sig) {
  struct sigaction now {};
  ::sigaction(sig, nullptr, &now);
  return now;
}

bool IsPlain(const struct sigaction& action, void (*handler)(int)) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == handler;
}

// Sets `sig` to `handler` for the test and puts the test program's own handling back after it.
class SetFor {
 public:
  SetFor(int sig, void (*handler)(int)) : sig_(sig) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ok_ = ::sigaction(sig, &action, &saved_) == 0;
  }
  ~SetFor() { ::sigaction(sig_, &saved_, nullptr); }
  SetFor(const SetFor&) = delete;
  SetFor& operator=(const SetFor&) = delete;
  bool ok() const { return ok_; }

 private:
  int sig_;
  bool ok_ = false;
  struct sigaction saved_ {};
};

// ---- a signal that ends the program while a save's temporary exists -----------------------------

// A handler of a program's own that ends it by the signal, as the command line's Ctrl-C does
// between steps: default action back, the signal raised again.
extern "C" void EndByTheSignal(int sig) {
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

enum class Program {
  kNothing,                 // installs no handler: the library's behaviour alone
  kEndingSignals,           // EndingSignals, as main() of both programs makes it
  kOwnEndingHandlerBefore,  // a handler of the program's own that ends it, then EndingSignals
  kConsoleHostAfter,        // EndingSignals, then the command line's host takes SIGINT
};

struct EndingCase {
  const char* name;
  int signal;
  Program program;
  bool temporaryLeft;
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class SignalEndsTheProgram : public ::testing::TestWithParam<EndingCase> {};

// A child sets up its handling as the case says, opens a save with a named temporary, writes to
// it, says so through a pipe and waits. It is sent the signal: it must end by that signal, and the
// temporary must be gone (or, with no handler at all, still there).
TEST_P(SignalEndsTheProgram, TheTemporaryGoesWithTheProgram) {
  const EndingCase& c = GetParam();
  TempDir dir;
  const std::string target = dir.File("t.bin");
  int ready[2];
  int hold[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(hold), 0);
  common::Fd readyRead(ready[0]), readyWrite(ready[1]), holdRead(hold[0]), holdWrite(hold[1]);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    readyRead.reset();
    holdWrite.reset();
    // A clean start whatever the test program inherited: every ending signal at its default.
    for (const int sig : kEndingSignals) ::signal(sig, SIG_DFL);
    std::optional<EndingSignals> endingSignals;
    std::optional<cli::ConsoleHost> host;
    switch (c.program) {
      case Program::kNothing: break;
      case Program::kEndingSignals: endingSignals.emplace(); break;
      case Program::kOwnEndingHandlerBefore:
        ::signal(c.signal, EndByTheSignal);
        endingSignals.emplace();
        break;
      case Program::kConsoleHostAfter:
        endingSignals.emplace();
        host.emplace(cli::AnswerPolicy::No);
        break;
    }
    UseNamedTemporariesForTesting(true);
    AtomicFile file;
    if (!file.Open(target) || !file.Write("new")) ::_exit(2);
    const char byte = 1;
    if (::write(readyWrite.get(), &byte, 1) != 1) ::_exit(3);
    char none = 0;
    while (::read(holdRead.get(), &none, 1) < 0) {
    }
    ::_exit(4);  // the parent gave up on the signal: it did not end the program
  }
  readyWrite.reset();
  holdRead.reset();
  char byte = 0;
  ASSERT_EQ(::read(readyRead.get(), &byte, 1), 1) << "the child could not open the save";
  ASSERT_TRUE(HasTemporary(Entries(dir.path())));
  ASSERT_EQ(::kill(child, c.signal), 0);
  holdWrite.reset();  // a child that lives on past the signal reads the end and exits with 4
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  EXPECT_EQ(WTERMSIG(status), c.signal);
  EXPECT_EQ(HasTemporary(Entries(dir.path())), c.temporaryLeft);
  EXPECT_FALSE(std::filesystem::exists(target));
}

INSTANTIATE_TEST_SUITE_P(
    EndingSignals, SignalEndsTheProgram,
    ::testing::Values(EndingCase{"Int", SIGINT, Program::kEndingSignals, false},
                      EndingCase{"Term", SIGTERM, Program::kEndingSignals, false},
                      EndingCase{"Hup", SIGHUP, Program::kEndingSignals, false},
                      EndingCase{"Quit", SIGQUIT, Program::kEndingSignals, false},
                      EndingCase{"TermOwnHandlerEndsIt", SIGTERM, Program::kOwnEndingHandlerBefore, false},
                      EndingCase{"IntOwnHandlerEndsIt", SIGINT, Program::kOwnEndingHandlerBefore, false},
                      EndingCase{"IntConsoleHostBetweenSteps", SIGINT, Program::kConsoleHostAfter, false},
                      EndingCase{"TermConsoleHost", SIGTERM, Program::kConsoleHostAfter, false},
                      EndingCase{"TermWithoutHandlers", SIGTERM, Program::kNothing, true},
                      EndingCase{"IntWithoutHandlers", SIGINT, Program::kNothing, true}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- handlers that do not end the program ----------------------------------------------------

// A program's own SIGINT handler still runs while a named temporary exists; the save then
// finishes and the handler's handling is back afterwards.
std::atomic<int> gOwnHandlerRan{0};
extern "C" void OwnHandler(int) { gOwnHandlerRan.fetch_add(1); }

TEST(EndingSignals, AProgramsOwnHandlerStillRunsAndIsPutBack) {
  TempDir dir;
  SetFor own(SIGINT, OwnHandler);
  ASSERT_TRUE(own.ok());
  gOwnHandlerRan.store(0);
  {
    const EndingSignals endingSignals;
    EXPECT_FALSE(IsPlain(Disposition(SIGINT), OwnHandler));  // chained behind the helper's
    UseNamedTemporariesForTesting(true);
    AtomicFile file;
    ASSERT_TRUE(file.Open(dir.File("a.bin")));
    ::raise(SIGINT);
    EXPECT_EQ(gOwnHandlerRan.load(), 1);
    EXPECT_TRUE(HasTemporary(Entries(dir.path())));  // the save goes on
    file.Write("abc");
    EXPECT_TRUE(file.Commit());
    UseNamedTemporariesForTesting(false);
  }
  EXPECT_EQ(ReadText(dir.File("a.bin")), "abc");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"a.bin"});
  EXPECT_TRUE(IsPlain(Disposition(SIGINT), OwnHandler));
}

extern "C" void SomeoneElsesHandler(int) {}

struct BeforeCase {
  const char* name;
  void (*handler)(int);
  bool taken;  // the helper's handler while it lives
};

void PrintTo(const BeforeCase& c, std::ostream* os) { *os << c.name; }

class EarlierHandling : public ::testing::TestWithParam<BeforeCase> {};

// For each ending signal: an ignored one stays ignored throughout; any other is the helper's
// while it lives; and the earlier handling is back at the end.
TEST_P(EarlierHandling, IsLeftOrTakenAndPutBack) {
  const BeforeCase& c = GetParam();
  for (const int sig : kEndingSignals) {
    SCOPED_TRACE(sig);
    SetFor before(sig, c.handler);
    ASSERT_TRUE(before.ok());
    {
      const EndingSignals endingSignals;
      EXPECT_EQ(IsPlain(Disposition(sig), c.handler), !c.taken);
    }
    EXPECT_TRUE(IsPlain(Disposition(sig), c.handler));
  }
}

INSTANTIATE_TEST_SUITE_P(Before, EarlierHandling,
                         ::testing::Values(BeforeCase{"Default", SIG_DFL, true}, BeforeCase{"Ignored", SIG_IGN, false},
                                           BeforeCase{"Handled", SomeoneElsesHandler, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// A handler the program sets while the helper lives is the program's: the helper's end leaves it.
// A second helper made meanwhile changes nothing, and its end takes nothing away.
TEST(EndingSignals, LeavesWhatTheProgramSetLaterAndASecondOneChangesNothing) {
  SetFor term(SIGTERM, SIG_DFL);
  SetFor hup(SIGHUP, SIG_DFL);
  {
    const EndingSignals endingSignals;
    const struct sigaction taken = Disposition(SIGHUP);
    EXPECT_FALSE(IsPlain(taken, SIG_DFL));
    {
      const EndingSignals second;
      const struct sigaction now = Disposition(SIGHUP);
      EXPECT_EQ(now.sa_flags & SA_SIGINFO, taken.sa_flags & SA_SIGINFO);
      EXPECT_EQ(now.sa_sigaction, taken.sa_sigaction);
    }
    EXPECT_EQ(Disposition(SIGHUP).sa_sigaction, taken.sa_sigaction);
    ::signal(SIGTERM, SomeoneElsesHandler);
  }
  EXPECT_TRUE(IsPlain(Disposition(SIGTERM), SomeoneElsesHandler));
  EXPECT_TRUE(IsPlain(Disposition(SIGHUP), SIG_DFL));
}

}  // namespace
}  // namespace vantor
