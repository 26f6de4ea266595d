// The test fixtures' files (tests/fixtures/) and the tools they were made with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantor::test {

// tests/fixtures/NAME in the source tree.
std::string Fixture(const std::string& name);
// The whole file's bytes; empty when it cannot be read.
std::vector<std::uint8_t> ReadBytes(const std::string& path);
// True when the command NAME can be run.
bool HaveTool(const std::string& name);
// One Intel HEX record of `type` at the 16-bit `offset` with `data` and a correct checksum,
// without its line end (":0300300002337A1E").
std::string HexRecord(unsigned offset, const std::vector<std::uint8_t>& data, unsigned type = 0);

}  // namespace vantor::test
