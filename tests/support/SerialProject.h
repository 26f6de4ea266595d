// A project for tests of several boards on one workspace: an ATmega8 whose Flash image (1024
// bytes without 0xFF, so no page is skipped) comes from a HEX file and holds a serial number
// 00 00 01 FE ending at kSerialAddress; the sequence programs and verifies the Flash and counts the
// number on. The file keeps the next number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

inline std::uint64_t SerialOf(const std::vector<std::uint8_t>& bytes) {
  return ReadSerial(bytes, SerialField{kSerialAddress, 4});
}

}  // namespace vantor::test
