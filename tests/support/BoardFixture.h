// Integration fixture: a workspace and a programmer board with a ScriptedHost, talking over a real
// pseudo-terminal to the simulated board. The protocol's fixed waits go through a RecordingClock (scaled down, every
// requested wait recorded) and the link's time-out is short unless a test asks for the real one.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/link/Board.h"
#include "core/operations/AutoProgram.h"
#include "core/operations/CommandContext.h"
#include "core/workspace/Workspace.h"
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
    if (onSleep) onSleep(ms);
    scaled_.Sleep(ms);
  }
  double Scale() const override { return scaled_.Scale(); }
  // Called at every wait, on the waiting thread, before it waits (set it before the run starts).
  std::function<void(int)> onSleep;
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

  // Starts the simulated board and a programmer board pointed at it, with the device row of the
  // board's chip as the project's device (unless `selectDevice` names another row).
  void StartBoard(tamko::sim::BoardConfig config, const char* selectDevice = nullptr);
  void TearDown() override;

  // A command context for the project's device (and `language`, and the unattended log). The
  // same object while the device stays the same; contexts live until the test ends.
  CommandContext& Ctx();
  // Replaces the image's contents (marked as from a file named `file`).
  static void SetImage(MemoryImage& image, std::vector<std::uint8_t> bytes, const std::string& file = kUnspecified);
  // Flips bits of one image byte, as an edit would (without marking it).
  static void Flip(MemoryImage& image, std::size_t address, std::uint8_t bits);

  // The host's bytes as one sequence (what crossed the wire towards the board).
  std::vector<std::uint8_t> HostBytes() const { return board->HostBytes(); }
  std::vector<std::uint8_t> BoardBytes() const { return board->BoardBytes(); }
  // The host's bytes once at least `count` have reached the board (or after a second): bytes sent
  // without waiting for a reply may still be on their way when the command returns.
  std::vector<std::uint8_t> WaitForHostBytes(std::size_t count) const;

  ScriptedHost host;
  RecordingClock clock{0.0};
  Language language = Language::English;
  UnattendedLog unattended;
  std::unique_ptr<Workspace> workspace;
  std::unique_ptr<Board> programmer;
  std::unique_ptr<tamko::sim::PtyBoard> board;
  Outcome last;                // what the last command returned
  Outcome lastAuto;            // what the last auto-program run returned

 private:
  std::deque<CommandContext> contexts_;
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
