/*
 * Finds fixture files in the source tree, reads them whole, checks whether shell commands exist,
 * and builds Intel HEX lines for tests.
 */
#include "support/Fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace vantor::test {

std::string Fixture(const std::string& name) { return std::string(VANTOR_SOURCE_DIR) + "/tests/fixtures/" + name; }

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string HexRecord(unsigned offset, const std::vector<std::uint8_t>& data, unsigned type) {
  char buf[16];
  std::snprintf(buf, sizeof buf, ":%02X%04X%02X", static_cast<unsigned>(data.size()), offset & 0xFFFF, type);
  std::string line = buf;
  unsigned sum = static_cast<unsigned>(data.size()) + (offset >> 8) + (offset & 0xFF) + type;
  for (const auto b : data) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    line += buf;
    sum += b;
  }
  // The checksum is the two's complement of the byte sum: in ":0300300002337A1E" the bytes add up
  // to 0xE2, and 0x100 - 0xE2 gives 0x1E.
  std::snprintf(buf, sizeof buf, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
  return line + buf;
}

}  // namespace vantor::test
