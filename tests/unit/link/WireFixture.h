// The wire layer's tests: a simulated board on a pseudo-terminal and the host's serial link to it,
// with nothing above the protocol (no host, no workspace, no command). The protocol's fixed waits
// go through a clock that keeps them and waits none.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/link/BoardProtocol.h"
#include "core/link/Clock.h"
#include "core/link/SerialLink.h"
#include "sim/Simulator.h"

namespace vantor::test {

// Keeps every wait the protocol asks for and waits none of them.
class WaitLog final : public Clock {
 public:
  void Sleep(int ms) override {
    std::lock_guard lock(mutex_);
    waits_.push_back(ms);
  }
  double Scale() const override { return 0.0; }
  std::vector<int> Waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    waits_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<int> waits_;
};

// "25 40 26" for readable comparisons and failure messages.
inline std::string HexOf(const std::uint8_t* bytes, std::size_t count) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) out += ' ';
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}
inline std::string HexOf(const std::vector<std::uint8_t>& bytes) { return HexOf(bytes.data(), bytes.size()); }

class WireTest : public ::testing::Test {
 protected:
  // Short enough to keep a silent board cheap, long enough for a loaded machine's simulator.
  static constexpr std::chrono::milliseconds kTimeout{250};

  void Start(tamko::sim::BoardConfig config) {
    board = std::make_unique<tamko::sim::PtyBoard>(std::move(config));
    ASSERT_TRUE(board->Start()) << board->LastError();
    path = board->SlavePath();
  }
  void OpenLink() { ASSERT_TRUE(link.Open(path, 19200)) << std::strerror(link.lastOpenError()); }

  // The bytes that reached the board, once at least `count` have (or after a second): a byte
  // sent without a reply to wait for may still be on its way when the call returns.
  std::vector<std::uint8_t> Received(std::size_t count = 0) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    auto bytes = board->HostBytes();
    while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      bytes = board->HostBytes();
    }
    return bytes;
  }
  std::string ReceivedHex(std::size_t count = 0) const { return HexOf(Received(count)); }

  // Whether another program could take the port now.
  bool PortFree() const {
    SerialLink other(kTimeout);
    return other.Open(path, 19200);
  }

  std::unique_ptr<tamko::sim::PtyBoard> board;
  std::string path;
  SerialLink link{kTimeout};
  WaitLog clock;
};

// A board with an ATmega8 and the firmware the program needs.
inline tamko::sim::BoardConfig Atmega8Board() {
  tamko::sim::BoardConfig config;
  config.device = "ATmega8/8A";
  return config;
}

}  // namespace vantor::test
