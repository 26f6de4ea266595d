#include "support/BoardFixture.h"

#include <cstdio>
#include <thread>

namespace vantor::test {

void BoardTest::StartBoard(tamko::sim::BoardConfig config, const char* selectDevice) {
  const std::string device = selectDevice != nullptr ? selectDevice : config.device;
  board = std::make_unique<tamko::sim::PtyBoard>(std::move(config));
  ASSERT_TRUE(board->Start()) << board->LastError();
  session = std::make_unique<Session>(host, clock);
  session->link.setTimeout(kShortTimeout);
  session->connection.portPath = board->SlavePath();
  session->selection.FillDeviceLists();
  const int row = FindDeviceByName(device);
  ASSERT_GE(row, 0) << device;
  session->project.deviceIndex = row;
  session->selection.ShowDevice(row);
}

void BoardTest::TearDown() {
  if (session) session->link.Close();
  if (board) board->Stop();
}

std::vector<std::uint8_t> BoardTest::WaitForHostBytes(std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  auto bytes = board->HostBytes();
  while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bytes = board->HostBytes();
  }
  return bytes;
}

tamko::sim::BoardConfig ChipConfig(const char* device) {
  tamko::sim::BoardConfig c;
  c.device = device;
  return c;
}

std::vector<std::uint8_t> Pattern(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> bytes(size);
  unsigned x = seed;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>((x >> 16) % 255);
  }
  return bytes;
}

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char buffer[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02X ", b);
    out += buffer;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

}  // namespace vantor::test
