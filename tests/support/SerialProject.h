// A project for tests of several boards on one workspace: an ATmega8 whose Flash image (1024
// bytes without 0xFF, so no page is skipped) comes from a HEX file and holds a serial number
// 00 00 01 FE ending at kSerialAddress; the sequence programs and verifies the Flash and counts the
// number on. The file keeps the next number.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/link/Board.h"
#include "sim/Simulator.h"
#include "support/BoardFixture.h"

#include "core/workspace/SerialNumbers.h"
#include "core/workspace/Workspace.h"
#include "support/TempDir.h"

namespace vantor::test {

inline constexpr int kSerialAddress = 0x3F;  // the last byte of the first 64-byte page

struct SerialProject {
  std::string file;                // the image's HEX file
  std::vector<std::uint8_t> image; // its bytes as written
};

// Writes the file into `dir`, loads it into `workspace` and sets the project's sequence.
SerialProject MakeSerialProject(const TempDir& dir, Workspace& workspace);

// One of several simulated boards, each on a pseudo-terminal of its own, with its own host and a
// clock that does not wait; started when made.
template <class HostT>
struct SimulatedBoardFor {
  explicit SimulatedBoardFor(tamko::sim::BoardConfig config) : simulated(std::move(config)) {
    EXPECT_TRUE(simulated.Start()) << simulated.LastError();
    board.link.setTimeout(std::chrono::milliseconds(250));
    board.connection.portPath = simulated.SlavePath();
  }
  tamko::sim::PtyBoard simulated;
  HostT host;
  ScaledClock clock{0.0};
  Board board{clock};
};

inline std::uint64_t SerialOf(const std::vector<std::uint8_t>& bytes) {
  return ReadSerial(bytes, SerialField{kSerialAddress, 4});
}

}  // namespace vantor::test
