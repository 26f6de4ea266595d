// Integration fixture: a Session with a ScriptedHost, talking over a real pseudo-terminal to the
// simulated board. The protocol's fixed waits go through a RecordingClock (scaled down, every
// requested wait recorded) and the link's time-out is short unless a test asks for the real one.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "core/session/Session.h"
#include "sim/Simulator.h"
#include "support/ScriptedHost.h"

namespace vantor::test {

// Records every wait the protocol asks for and waits `scale` times as long.
class RecordingClock final : public Clock {
 public:
  explicit RecordingClock(double scale) : scaled_(scale) {}
  void Sleep(int ms) override {
    {
      std::lock_guard lock(mutex_);
      waits_.push_back(ms);
    }
    scaled_.Sleep(ms);
  }
  double Scale() const override { return scaled_.Scale(); }
  std::vector<int> Waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    waits_.clear();
  }

 private:
  ScaledClock scaled_;
  mutable std::mutex mutex_;
  std::vector<int> waits_;
};

class BoardTest : public ::testing::Test {
 protected:
  static constexpr std::chrono::milliseconds kShortTimeout{250};

  // Starts the simulated board and a session pointed at it, with the device row of the board's
  // chip selected (unless `selectDevice` names another row).
  void StartBoard(tamko::sim::BoardConfig config, const char* selectDevice = nullptr);
  void TearDown() override;

  // The host's bytes as one sequence (what crossed the wire towards the board).
  std::vector<std::uint8_t> HostBytes() const { return board->HostBytes(); }
  std::vector<std::uint8_t> BoardBytes() const { return board->BoardBytes(); }
  // The host's bytes once at least `count` have reached the board (or after a second): bytes sent
  // without waiting for a reply may still be on their way when the command returns.
  std::vector<std::uint8_t> WaitForHostBytes(std::size_t count) const;

  ScriptedHost host;
  RecordingClock clock{0.0};
  std::unique_ptr<Session> session;
  std::unique_ptr<tamko::sim::PtyBoard> board;
};

// A board whose chip is the catalogue row (or covered chip) `device`.
tamko::sim::BoardConfig ChipConfig(const char* device);

// A deterministic byte pattern without 0xFF, so that no Flash page counts as erased.
std::vector<std::uint8_t> Pattern(std::size_t size, unsigned seed = 7);

// Builds a byte vector from a list of values, for expected exchanges.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> values);

// Hex dump "25 40 26 ..." for readable failures.
std::string Hex(const std::vector<std::uint8_t>& bytes);

}  // namespace vantor::test
