/*
 * Sets up the simulated chip board and the programmer that talks to it over a pseudo-terminal, and
 * supplies the byte helpers that tests build images and expected exchanges from. StartBoard must
 * run before Ctx or HostBytes, because they reach through the board, workspace and programmer it
 * creates. TearDown drops the contexts first, then closes the link and stops the board.
 */
#include "support/BoardFixture.h"

#include <cstdio>
#include <thread>

namespace vantor::test {

void BoardTest::StartBoard(tamko::sim::BoardConfig config, const char* selectDevice) {
  // The device name is copied before `config` is moved into the board, so a null `selectDevice`
  // still looks up the board's own chip.
  const std::string device = selectDevice != nullptr ? selectDevice : config.device;
  board = std::make_unique<tamko::sim::PtyBoard>(std::move(config));
  ASSERT_TRUE(board->Start()) << board->LastError();
  workspace = std::make_unique<Workspace>();
  programmer = std::make_unique<Board>(clock);
  programmer->link.setTimeout(kShortTimeout);
  programmer->connection.portPath = board->SlavePath();
  const int row = FindDeviceByName(device);
  ASSERT_GE(row, 0) << device;
  workspace->project.deviceIndex = row;
}

void BoardTest::TearDown() {
  // Contexts go first, while the workspace and programmer they were built from still exist.
  contexts_.clear();
  if (programmer) programmer->link.Close();
  if (board) board->Stop();
}

CommandContext& BoardTest::Ctx() {
  const int device = workspace->project.deviceIndex;
  // A new context is made only when the device row or language has changed. The deque keeps
  // earlier contexts in place, so references handed out before stay usable until TearDown.
  if (contexts_.empty() || contexts_.back().deviceIndex != device || contexts_.back().language() != language) {
    contexts_.emplace_back(*workspace, *programmer, host, device, language, &unattended);
  }
  return contexts_.back();
}

void BoardTest::SetImage(MemoryImage& image, std::vector<std::uint8_t> bytes, const std::string& file) {
  image.Assign(std::move(bytes), file);
}

void BoardTest::Flip(MemoryImage& image, std::size_t address, std::uint8_t bits) {
  // The byte's existing mark is written back with it, so only the value changes: 0x5A with bits
  // 0x01 becomes 0x5B.
  const std::uint8_t mark = image.Marks()[address];
  const std::uint8_t value = static_cast<std::uint8_t>(image.Bytes()[address] ^ bits);
  image.WriteBytes(address, std::span<const std::uint8_t>(&value, 1), mark);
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
    // Modulo 255 keeps each byte in 0..254, so 0xFF never appears; with seed 7 the first byte is
    // 57.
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
    // Four chars hold two digits, a space and the terminator; the last space is dropped below, so
    // {0x25, 0x40} gives "25 40".
    std::snprintf(buffer, sizeof buffer, "%02X ", b);
    out += buffer;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

}  // namespace vantor::test
