// Where serial numbers come from when several programs (on one PC or on several) draw from one
// project: a store that hands each number out once, in one transaction per draw, so that the
// programs need not talk to each other. A workspace without a store draws from its image and the
// image's file alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vantor {

class SerialStore {
 public:
  virtual ~SerialStore() = default;

  // The number for the next chip of `project`'s memory: a number given back first (the lowest),
  // else the store's next number, or `imageNumber` when that is ahead (a program that ran
  // without the store moved on). The store then moves past it, modulo `modulus` (the field's
  // 2^(8*width)). The first draw of a project starts at `imageNumber`. nullopt, with `error`
  // saying why, when the store cannot be reached or refuses.
  virtual std::optional<std::uint64_t> Draw(const std::string& project, bool eeprom, std::uint64_t imageNumber,
                                            std::uint64_t modulus, std::string& error) = 0;
  // The chip that holds `number` is good: the number is never given again.
  virtual bool Commit(const std::string& project, bool eeprom, std::uint64_t number, std::string& error) = 0;
  // The chip that held `number` failed: the number goes to the next chip that draws.
  virtual bool GiveBack(const std::string& project, bool eeprom, std::uint64_t number, std::string& error) = 0;
};

}  // namespace vantor
