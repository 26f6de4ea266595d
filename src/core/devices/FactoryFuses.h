// The fuse bytes each chip leaves the factory with: where a production project that stores no
// fuse bits of its own starts its editor, so that what the run will change is plain.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vantor {

struct FactoryFuseBytes {
  std::string_view chip;  // as the compiler's -mmcu names it: "atmega328p"
  std::uint8_t low;       // as the chip holds them: a 0 bit is programmed
  std::uint8_t high;      // 0xFF where the chip has no such byte
  std::uint8_t ext;
};

// Every chip whose factory fuse bytes are known.
std::span<const FactoryFuseBytes> FactoryFuseTable();

// The factory fuse bytes of the chip catalogue row `deviceIndex` stands for with fuse description
// `descriptionIndex` (the rows shared by a U2 and a U4 chip take the one whose layout that is),
// or nullptr when they are not known.
const FactoryFuseBytes* FactoryFusesFor(int deviceIndex, int descriptionIndex);

}  // namespace vantor
