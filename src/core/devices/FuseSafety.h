// The safety rules of the fuse bits: which of the user's choices would leave a chip that the
// serial programmer can no longer reach, and the safe values a production state starts from.
// Pure logic over a description and a state; the words shown to the user are built elsewhere.
#pragma once

#include <utility>
#include <vector>

#include "core/devices/FuseLockTable.h"

namespace vantor {

struct FuseSafetyFinding {
  // Offending fuse bits in fuse index order: (fuse index, true = it should be programmed,
  // false = it should be unprogrammed).
  std::vector<std::pair<int, bool>> bits;
  // CKSEL0..CKSEL3 are the first four bits and all four are programmed: the clock would come
  // from an external source only.
  bool externalClock = false;
  // DWEN is programmed: debugWIRE takes over the RESET pin and serial programming ends until a
  // debugWIRE tool turns it off. (DWEN is also listed in `bits`.)
  bool debugWire = false;
  // The clock would be the chip's slow internal oscillator (this many kHz) divided by 8: slower
  // than the board's slowest SPI clock can serve. 0 when not.
  int slowOscillatorKHz = 0;

  bool Any() const { return externalClock || slowOscillatorKHz != 0 || !bits.empty(); }
};

// The board's slowest SPI clock has a period of 150 us; the chip samples SCK only when each half
// lasts at least two of its own clock cycles, so it must run at 4 / 150 us = 26.7 kHz or faster.
inline constexpr int kSlowestSckPeriodUs = 150;

// Checks the fuse bits of `state` (bits 0..fuseCount-1) against the description's rules, against
// debugWIRE, and, for catalogue row `deviceIndex` (-1: not known), against a clock too slow for
// the board.
FuseSafetyFinding CheckFuseSafety(const FuseLockInfo& info, const LockFuseState& state, int deviceIndex);

// The kHz of the slow internal oscillator that `state`'s clock-select bits choose on catalogue row
// `deviceIndex`, 0 when they choose another source or the row has no such oscillator.
int SlowOscillatorKHz(const FuseLockInfo& info, const LockFuseState& state, int deviceIndex);

// Sets every fuse bit that has a rule to its safe value (programmed for 1, unprogrammed for -1;
// DWEN unprogrammed) and `valid` to whether the description has a lock read instruction.
void ForceSafeValues(const FuseLockInfo& info, LockFuseState& state);

}  // namespace vantor
