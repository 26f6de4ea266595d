// "Search board" against simulated boards on real pseudo-terminals: which port it picks, what it
// says about the others, that it stops on request and that the board it found is left free.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/link/Clock.h"
#include "core/link/Board.h"
#include "core/link/BoardCommands.h"
#include "frontend/BoardSearch.h"
#include "sim/Simulator.h"

namespace vantor {
namespace {

using tamko::sim::BoardConfig;
using tamko::sim::PtyBoard;

// A short read time-out keeps a silent port from costing the board's 2.8 s; a simulated board
// answers within microseconds, so this holds on a busy machine too.
constexpr std::chrono::milliseconds kTimeout{400};

BoardConfig Working() { return BoardConfig{}; }
BoardConfig Silent() {
  BoardConfig config;
  config.silentAfterByte = 0;  // takes the first byte and never answers
  return config;
}
BoardConfig WithoutFirmware() {
  BoardConfig config;
  config.identifyAnswer = '-';
  return config;
}
BoardConfig InBootLoader() {
  BoardConfig config;
  config.bootLoader = true;
  return config;
}
BoardConfig OtherVersion() {
  BoardConfig config;
  config.firmwareVersion = {'1', '0', 'a'};
  return config;
}

class BoardSearchTest : public ::testing::Test {
 protected:
  // Starts a simulated board and returns the path of its port.
  std::string Start(const BoardConfig& config) {
    auto board = std::make_unique<PtyBoard>(config);
    EXPECT_TRUE(board->Start()) << board->LastError();
    boards_.push_back(std::move(board));
    return boards_.back()->SlavePath();
  }
  PtyBoard& BoardAt(std::size_t i) { return *boards_.at(i); }

  BoardSearchOptions Options() {
    BoardSearchOptions options;
    options.clock = &clock_;
    options.timeout = kTimeout;
    return options;
  }

  ScaledClock clock_{0.0};
  std::vector<std::unique_ptr<PtyBoard>> boards_;
};

struct ProbeCase {
  const char* name;
  BoardConfig (*config)();
  ProbeOutcome outcome;
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class ProbePortTest : public BoardSearchTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbePortTest, TellsWhatAnswered) {
  const std::string port = Start(GetParam().config());
  EXPECT_EQ(ProbePort(port, Options()), GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(Boards, ProbePortTest,
                         ::testing::Values(ProbeCase{"Working", Working, ProbeOutcome::kAnswered},
                                           ProbeCase{"Silent", Silent, ProbeOutcome::kSilent},
                                           ProbeCase{"WithoutFirmware", WithoutFirmware,
                                                     ProbeOutcome::kNoWorkingFirmware},
                                           ProbeCase{"InBootLoader", InBootLoader, ProbeOutcome::kNoWorkingFirmware},
                                           ProbeCase{"OtherVersion", OtherVersion, ProbeOutcome::kNoWorkingFirmware}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(BoardSearchTest, AMissingPortCannotBeOpened) {
  EXPECT_EQ(ProbePort("/dev/vantor-no-such-port", Options()), ProbeOutcome::kCannotOpen);
}

TEST_F(BoardSearchTest, FindsTheWorkingBoardBehindASilentPortAndOneWithoutFirmware) {
  const std::vector<std::string> ports = {Start(Silent()), "/dev/vantor-no-such-port", Start(WithoutFirmware()),
                                          Start(Working()), Start(Working())};
  std::vector<std::size_t> told;
  BoardSearchOptions options = Options();
  options.probing = [&](std::size_t index, const std::string& port) {
    told.push_back(index);
    EXPECT_EQ(port, ports.at(index));
  };

  const BoardSearchResult result = SearchBoard(ports, options);

  ASSERT_TRUE(result.found.has_value());
  EXPECT_EQ(*result.found, ports[3]);
  EXPECT_FALSE(result.cancelled);
  ASSERT_EQ(result.probed.size(), 4u);
  EXPECT_EQ(result.probed[0].outcome, ProbeOutcome::kSilent);
  EXPECT_EQ(result.probed[1].outcome, ProbeOutcome::kCannotOpen);
  EXPECT_EQ(result.probed[2].outcome, ProbeOutcome::kNoWorkingFirmware);
  EXPECT_EQ(result.probed[3].outcome, ProbeOutcome::kAnswered);
  EXPECT_EQ(told, (std::vector<std::size_t>{0, 1, 2, 3}));
  // The board after the one found is not disturbed.
  EXPECT_TRUE(BoardAt(3).HostBytes().empty());
}

TEST_F(BoardSearchTest, TheBoardFoundIsReleasedAndFreeForTheNextConnection) {
  const std::string port = Start(Working());
  ASSERT_EQ(SearchBoard({port}, Options()).found, port);

  // The board is told the exchange is over (the last byte may still be on its way to it).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::vector<std::uint8_t> sent = BoardAt(0).HostBytes();
  while ((sent.empty() || sent.back() != board::kEsc) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    sent = BoardAt(0).HostBytes();
  }
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), board::kIdentify);
  EXPECT_EQ(sent.back(), board::kEsc);
  EXPECT_FALSE(BoardAt(0).Status().programmingMode);
  // The port is closed again: another link takes it exclusively.
  SerialLink link;
  EXPECT_TRUE(link.Open(port, BaudRateForCode(0)));
}

TEST_F(BoardSearchTest, NothingFoundWhenNoBoardAnswers) {
  const std::vector<std::string> ports = {Start(Silent()), Start(InBootLoader())};
  const BoardSearchResult result = SearchBoard(ports, Options());
  EXPECT_FALSE(result.found.has_value());
  EXPECT_FALSE(result.cancelled);
  ASSERT_EQ(result.probed.size(), 2u);
  EXPECT_EQ(result.probed[1].outcome, ProbeOutcome::kNoWorkingFirmware);

  EXPECT_FALSE(SearchBoard({}, Options()).found.has_value());
}

TEST_F(BoardSearchTest, StopsBeforeTheNextPortWhenCancelled) {
  const std::vector<std::string> ports = {Start(Silent()), Start(Working())};
  BoardSearchOptions options = Options();
  bool stop = false;
  options.probing = [&](std::size_t, const std::string&) { stop = true; };  // cancel while the first is asked
  options.cancelled = [&] { return stop; };

  const BoardSearchResult result = SearchBoard(ports, options);

  EXPECT_TRUE(result.cancelled);
  EXPECT_FALSE(result.found.has_value());
  ASSERT_EQ(result.probed.size(), 1u);
  EXPECT_TRUE(BoardAt(1).HostBytes().empty());
}

}  // namespace
}  // namespace vantor
