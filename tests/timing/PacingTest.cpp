// Wire timing of the simulated board: with pacing on, every byte takes 10 bits at the rate in
// force in both directions and the chip's write time delays the acknowledgement; without it the
// pty runs at memory speed.
//
// These tests judge wall-clock time on a machine that may be busy (CI is a shared two-core
// machine). ctest runs them alone (label "timing", RUN_SERIAL), but programs outside the suite
// can still keep both cores busy. Load makes an exchange slower, never faster: a late wake-up of
// the host or of the board thread adds time, and the board's deadlines are absolute. Hence:
//  - every attempt must respect the lower bound: faster than the wire is a fault whatever the
//    load, so that bound has no margin beyond rounding;
//  - the upper bound is judged on the best of up to kTries attempts, with a stated margin over
//    the wire time. With both cores kept busy by two other processes (30 runs of these tests),
//    single attempts took up to 1.8 times the wire time, but the best attempt stayed below 1.06
//    on long runs of bytes and below 1.12 on series of short exchanges (22 ms each at 115200,
//    each paying wake-ups of host and board). The margins below leave room for that and still
//    catch the faults the bounds are there for, which cost far more: the old rate after a switch
//    (6 times the wire time at 115200, twice at 921600), a wake-up per byte at the high rates, a
//    write time counted twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <ostream>
#include <vector>

#include "HostPort.h"
#include "core/devices/DeviceCatalogue.h"

namespace tamko::sim::test {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kTries = 12;
// Upper bounds, measured / wire time of the best attempt: one run of bytes (a single exchange of
// 35 ms or more, or requests answered back to back), and a series of short exchanges.
constexpr double kLongRunMargin = 1.25;
constexpr double kShortExchangesMargin = 1.5;
// Lower bound, every attempt: rounding only.
constexpr double kNotFasterThanWire = 0.995;

double Seconds(SteadyClock::duration d) { return std::chrono::duration<double>(d).count(); }

double WireSeconds(std::size_t bytes, unsigned baud) { return static_cast<double>(bytes) * 10.0 / baud; }

// The results of the attempts one timing took; printed when a bound fails.
struct Attempts {
  std::vector<double> results;
  double Best() const { return results.empty() ? 1e300 : *std::min_element(results.begin(), results.end()); }
};

std::ostream& operator<<(std::ostream& os, const Attempts& a) {
  os << "attempts:";
  char text[32];
  for (double r : a.results) {
    std::snprintf(text, sizeof text, " %.4g", r);
    os << text;
  }
  return os;
}

// Runs `attempt` (which returns a ratio or a time) up to kTries times, stopping early once a
// result is below `bound`.
Attempts Measure(double bound, const std::function<double()>& attempt) {
  Attempts a;
  for (int i = 0; i < kTries && a.Best() >= bound; ++i) a.results.push_back(attempt());
  return a;
}

BoardConfig Paced() {
  BoardConfig config;
  config.paceAtWireSpeed = true;
  return config;
}

// Switches a fresh board and the host to `baud`.
void MoveTo(HostPort& port, const std::string& path, unsigned baud) {
  const int code = baud == 115200 ? 1 : baud == 230400 ? 2 : baud == 460800 ? 3 : baud == 921600 ? 4 : 0;
  ASSERT_EQ(port.Exchange(B({'#', code, 0x82, 0}), 1), B({'\r'}));
  port.Close();
  ASSERT_TRUE(port.Open(path, baud));
}

// Read blocks of 255 bytes one after the other, as the host reads: 2 bytes out, 255 back. Each
// exchange also carries one wake-up of the host and one of the board.
TEST(SimPacing, BlockReadExchangesTakeTheirWireTime) {
  const struct {
    unsigned baud;
    int exchanges;
    double margin;
  } cases[] = {{19200, 1, kLongRunMargin}, {115200, 4, kShortExchangesMargin}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baud);
    const Attempts a = Measure(c.margin, [&] {
      StartedBoard b(Paced());
      HostPort port(b.path, 19200);
      MoveTo(port, b.path, c.baud);
      const auto start = SteadyClock::now();
      for (int i = 0; i < c.exchanges; ++i) EXPECT_EQ(port.Exchange(B({'}', 255}), 255, 2000).size(), 255u);
      const double r = Seconds(SteadyClock::now() - start) / WireSeconds(static_cast<std::size_t>(c.exchanges) * 257, c.baud);
      EXPECT_GT(r, kNotFasterThanWire) << "faster than the wire";
      return r;
    });
    EXPECT_LT(a.Best(), c.margin) << a;
  }
}

// Requests sent in one go are answered back to back: the line towards the host is busy from the
// first request's arrival to the last reply byte, so the whole run takes 2 + n * 255 byte times.
// This measures the board's own timekeeping at the high rates, where one wake-up of the host per
// exchange would cost more than the exchange itself.
TEST(SimPacing, BackToBackRepliesKeepTheRate) {
  for (const unsigned baud : {115200u, 460800u, 921600u}) {
    SCOPED_TRACE(baud);
    const std::size_t requests = baud == 115200 ? 10 : 40;
    double cpuShare = 0.0;
    const Attempts a = Measure(kLongRunMargin, [&] {
      StartedBoard b(Paced());
      HostPort port(b.path, 19200);
      MoveTo(port, b.path, baud);
      Bytes all;
      for (std::size_t i = 0; i < requests; ++i) {
        all.push_back('}');
        all.push_back(255);
      }
      const double cpuBefore = b.board.ServingCpuSeconds();
      const auto start = SteadyClock::now();
      EXPECT_EQ(port.Exchange(all, requests * 255, 3000).size(), requests * 255);
      const double measured = Seconds(SteadyClock::now() - start);
      cpuShare = (b.board.ServingCpuSeconds() - cpuBefore) / measured;
      const double r = measured / WireSeconds(2 + requests * 255, baud);
      EXPECT_GT(r, kNotFasterThanWire) << "faster than the wire";
      return r;
    });
    EXPECT_LT(a.Best(), kLongRunMargin) << a;
    // Waiting for deadlines must not cost CPU the way a spinning loop would (a busy machine only
    // lowers the share).
    EXPECT_LT(cpuShare, 0.5);
  }
}

// Bytes the host writes in one go still arrive one after the other: a 64-byte write block with
// its command and count is 66 bytes on the wire before the acknowledgement can start.
TEST(SimPacing, HostBytesArriveAtWireSpeed) {
  const Attempts a = Measure(kLongRunMargin, [] {
    StartedBoard b(Paced());
    HostPort port(b.path, 19200);
    Bytes block = B({'>', 64});
    block.resize(66, 0x5A);
    const auto start = SteadyClock::now();
    EXPECT_EQ(port.Exchange(block, 1), B({'\r'}));
    const double r = Seconds(SteadyClock::now() - start) / WireSeconds(67, 19200);
    EXPECT_GT(r, kNotFasterThanWire) << "faster than the wire";
    return r;
  });
  EXPECT_LT(a.Best(), kLongRunMargin) << a;
}

// The configuration block's acknowledgement leaves at the old rate (5 byte times at 19200 are
// 2.6 ms; at 115200 they would be 0.43 ms, which the lower bound rules out); the next exchanges
// run at the new one. So short an exchange is dominated by the three wake-ups it costs: on a busy
// machine single attempts took up to 7 times the wire time, the best of 12 up to 2.5 times. Its
// upper bound (6 times, 16 ms) only rules out an acknowledgement held back by a wait of its own.
TEST(SimPacing, RateChangesAfterTheAcknowledgement) {
  constexpr double kAckBound = 6.0;
  const Attempts ack = Measure(kAckBound, [] {
    StartedBoard b(Paced());
    HostPort port(b.path, 19200);
    const auto start = SteadyClock::now();
    EXPECT_EQ(port.Exchange(B({'#', 1, 0x82, 0}), 1), B({'\r'}));
    const double r = Seconds(SteadyClock::now() - start) / WireSeconds(5, 19200);
    EXPECT_GT(r, 0.99) << "the acknowledgement left at the new rate";
    return r;
  });
  EXPECT_LT(ack.Best(), kAckBound) << ack;
  const Attempts after = Measure(kShortExchangesMargin, [] {
    StartedBoard b(Paced());
    HostPort port(b.path, 19200);
    MoveTo(port, b.path, 115200);
    const auto start = SteadyClock::now();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(port.Exchange(B({'}', 250}), 250).size(), 250u);
    const double r = Seconds(SteadyClock::now() - start) / WireSeconds(4 * 252, 115200);
    EXPECT_GT(r, kNotFasterThanWire) << "faster than the wire";
    return r;
  });
  EXPECT_LT(after.Best(), kShortExchangesMargin) << after;
}

// The chip's write time comes before the acknowledgement of a page write, an EEPROM block and
// a byte write of the byte-wise parts; other instructions answer at once. Without pacing only
// the write time counts: a timed case takes it and at most a quarter more (a write time counted
// twice would take double), an untimed one less than half of it.
TEST(SimPacing, PageWriteTimeDelaysTheAcknowledgement) {
  const struct {
    const char* device;
    Bytes request;
    bool timed;
  } cases[] = {
      {"ATmega8/8A", B({'4', 0x4C, 0x00, 0x00, 0x00}), true},
      {"ATmega8/8A", B({'>', 3, 1, 2, 3}), true},
      {"ATmega8/8A", B({'{', 3, 1, 2, 3}), false},  // page buffer only
      {"ATmega8/8A", B({'4', 0x4D, 0x00, 0x00, 0x00}), false},
      {"AT89S52", B({'4', 0x40, 0x00, 0x10, 0x55}), true},
      {"AT86RF401", B({'{', 3, 1, 2, 3}), true},
  };
  constexpr double kWriteMs = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device + (" " + Hex(c.request)));
    BoardConfig config;
    config.device = c.device;
    config.pageWriteMs = static_cast<int>(kWriteMs);
    const double bound = c.timed ? kWriteMs * kLongRunMargin : kWriteMs / 2;
    const Attempts a = Measure(bound, [&] {
      StartedBoard b(config);
      HostPort port(b.path, 19200);
      const vantor::DeviceInfo& d = vantor::Device(b.board.DeviceIndex());
      EXPECT_TRUE(ConnectAt19200(port, d.boardDeviceCode, d.IsAvr()));
      const auto start = SteadyClock::now();
      EXPECT_EQ(port.Exchange(c.request, 1), B({'\r'}));
      const double elapsed = Seconds(SteadyClock::now() - start) * 1000.0;
      if (c.timed) {
        EXPECT_GE(elapsed, kWriteMs * kNotFasterThanWire) << "acknowledged before the write time";
      }
      return elapsed;
    });
    EXPECT_LT(a.Best(), bound) << "ms, " << a;
  }
}

// Without pacing a pty moves bytes at memory speed, whatever rate is set.
TEST(SimPacing, UnpacedRunsFasterThanTheWire) {
  const Attempts a = Measure(0.2, [] {
    StartedBoard b(BoardConfig{});
    HostPort port(b.path, 19200);
    const auto start = SteadyClock::now();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(port.Exchange(B({'}', 255}), 255).size(), 255u);
    return Seconds(SteadyClock::now() - start) / WireSeconds(4 * 257, 19200);
  });
  EXPECT_LT(a.Best(), 0.2) << a;
}

}  // namespace
}  // namespace tamko::sim::test
