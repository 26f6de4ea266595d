// Wire timing: with pacing on, every byte takes 10 bits at the rate in force in both directions
// and the chip's write time delays the acknowledgement; without it the pty runs at memory speed.
//
// The machine running the tests may be busy, and a late wake-up of either side makes an exchange
// slower, never faster. So each timing is taken up to kTries times and the best is judged against
// the upper bound, while every single run must respect the lower bound (faster than the wire is a
// fault whatever the load).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "HostPort.h"
#include "core/devices/DeviceCatalogue.h"

namespace tamko::sim::test {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kTries = 8;

double Seconds(SteadyClock::duration d) { return std::chrono::duration<double>(d).count(); }

double WireSeconds(std::size_t bytes, unsigned baud) { return static_cast<double>(bytes) * 10.0 / baud; }

// Runs `attempt` (which returns a ratio or a time) up to `tries` times and returns the smallest
// result, stopping early once a result is at or below `good`.
double Best(int tries, double good, const std::function<double()>& attempt) {
  double best = 1e300;
  for (int i = 0; i < tries && best > good; ++i) best = std::min(best, attempt());
  return best;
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

// Read blocks of 255 bytes one after the other, as the host reads: 2 bytes out, 255 back.
TEST(SimPacing, BlockReadExchangesTakeTheirWireTime) {
  const struct {
    unsigned baud;
    int exchanges;
    double tolerance;  // each exchange also carries one wake-up of the host and one of the board
  } cases[] = {{19200, 1, 0.03}, {115200, 4, 0.05}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baud);
    const double ratio = Best(kTries, 1.0 + c.tolerance, [&] {
      StartedBoard b(Paced());
      HostPort port(b.path, 19200);
      MoveTo(port, b.path, c.baud);
      const auto start = SteadyClock::now();
      for (int i = 0; i < c.exchanges; ++i) EXPECT_EQ(port.Exchange(B({'}', 255}), 255, 2000).size(), 255u);
      const double r = Seconds(SteadyClock::now() - start) / WireSeconds(static_cast<std::size_t>(c.exchanges) * 257, c.baud);
      EXPECT_GT(r, 0.995) << "faster than the wire";
      return r;
    });
    EXPECT_LT(ratio, 1.0 + c.tolerance);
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
    const double ratio = Best(kTries, 1.02, [&] {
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
      EXPECT_GT(r, 0.995) << "faster than the wire";
      return r;
    });
    EXPECT_LT(ratio, 1.02);
    // Waiting for deadlines must not cost CPU the way a spinning loop would.
    EXPECT_LT(cpuShare, 0.5);
  }
}

// Bytes the host writes in one go still arrive one after the other: a 64-byte write block with
// its command and count is 66 bytes on the wire before the acknowledgement can start.
TEST(SimPacing, HostBytesArriveAtWireSpeed) {
  const double ratio = Best(kTries, 1.03, [] {
    StartedBoard b(Paced());
    HostPort port(b.path, 19200);
    Bytes block = B({'>', 64});
    block.resize(66, 0x5A);
    const auto start = SteadyClock::now();
    EXPECT_EQ(port.Exchange(block, 1), B({'\r'}));
    const double r = Seconds(SteadyClock::now() - start) / WireSeconds(67, 19200);
    EXPECT_GT(r, 0.995);
    return r;
  });
  EXPECT_LT(ratio, 1.03);
}

// The configuration block's acknowledgement leaves at the old rate (5 byte times at 19200 are
// 2.6 ms; at 115200 they would be 0.43 ms); the next exchanges run at the new one. So short an
// exchange is dominated by the two wake-ups it costs, hence the wide upper bound.
TEST(SimPacing, RateChangesAfterTheAcknowledgement) {
  const double ackRatio = Best(kTries, 1.5, [] {
    StartedBoard b(Paced());
    HostPort port(b.path, 19200);
    const auto start = SteadyClock::now();
    EXPECT_EQ(port.Exchange(B({'#', 1, 0x82, 0}), 1), B({'\r'}));
    const double r = Seconds(SteadyClock::now() - start) / WireSeconds(5, 19200);
    EXPECT_GT(r, 0.99);
    return r;
  });
  EXPECT_LT(ackRatio, 1.5);
  const double ratio = Best(kTries, 1.05, [] {
    StartedBoard b(Paced());
    HostPort port(b.path, 19200);
    MoveTo(port, b.path, 115200);
    const auto start = SteadyClock::now();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(port.Exchange(B({'}', 250}), 250).size(), 250u);
    const double r = Seconds(SteadyClock::now() - start) / WireSeconds(4 * 252, 115200);
    EXPECT_GT(r, 0.995);
    return r;
  });
  EXPECT_LT(ratio, 1.05);
}

// The chip's write time comes before the acknowledgement of a page write, an EEPROM block and
// a byte write of the byte-wise parts; other instructions answer at once.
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
    const double ms = Best(kTries, c.timed ? kWriteMs + 10 : 10, [&] {
      StartedBoard b(config);
      HostPort port(b.path, 19200);
      const vantor::DeviceInfo& d = vantor::Device(b.board.DeviceIndex());
      EXPECT_TRUE(ConnectAt19200(port, d.boardDeviceCode, d.IsAvr()));
      const auto start = SteadyClock::now();
      EXPECT_EQ(port.Exchange(c.request, 1), B({'\r'}));
      const double elapsed = Seconds(SteadyClock::now() - start) * 1000.0;
      if (c.timed) {
        EXPECT_GE(elapsed, kWriteMs * 0.995);
      }
      return elapsed;
    });
    EXPECT_LT(ms, c.timed ? kWriteMs + 10 : 10);
  }
}

// Without pacing a pty moves bytes at memory speed, whatever rate is set.
TEST(SimPacing, UnpacedRunsFasterThanTheWire) {
  const double ratio = Best(kTries, 0.2, [] {
    StartedBoard b(BoardConfig{});
    HostPort port(b.path, 19200);
    const auto start = SteadyClock::now();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(port.Exchange(B({'}', 255}), 255).size(), 255u);
    return Seconds(SteadyClock::now() - start) / WireSeconds(4 * 257, 19200);
  });
  EXPECT_LT(ratio, 0.2);
}

}  // namespace
}  // namespace tamko::sim::test
