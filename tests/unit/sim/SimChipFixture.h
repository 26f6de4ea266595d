// A board with a chip, connected the way every target command connects (at 19200, Programming
// Enable given), and the two instruction frames.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "HostPort.h"
#include "core/devices/DeviceCatalogue.h"

namespace tamko::sim::test {

class SimChip : public ::testing::Test {
 protected:
  void Connect(BoardConfig config) {
    board = std::make_unique<StartedBoard>(std::move(config));
    const vantor::DeviceInfo& d = vantor::Device(board->board.DeviceIndex());
    ASSERT_TRUE(port.Open(board->path, 19200));
    ASSERT_TRUE(ConnectAt19200(port, d.boardDeviceCode, d.IsAvr()));
  }
  void Connect(const char* device) {
    BoardConfig config;
    config.device = device;
    Connect(config);
  }

  // '5' + three instruction bytes: the chip's answer, or -1 when none came.
  int Read(int b0, int b1, int b2) {
    const Bytes r = port.Exchange(B({'5', b0, b1, b2}), 1);
    return r.size() == 1 ? r[0] : -1;
  }
  // '4' + four instruction bytes, acknowledged with '\r'.
  bool Write(int b0, int b1, int b2, int b3) { return port.Exchange(B({'4', b0, b1, b2, b3}), 1) == B({'\r'}); }

  Bytes Signature(int opcode = 0x30, int base = 0) {
    Bytes s;
    for (int i = 0; i < 3; ++i) s.push_back(static_cast<std::uint8_t>(Read(opcode, 0, base + i)));
    return s;
  }

  ChipMemory Chip() const { return board->board.Chip(); }

  std::unique_ptr<StartedBoard> board;
  HostPort port;
};

}  // namespace tamko::sim::test
