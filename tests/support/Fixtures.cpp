#include "support/Fixtures.h"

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

}  // namespace vantor::test
