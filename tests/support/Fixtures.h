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

}  // namespace vantor::test
