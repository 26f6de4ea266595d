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

  bool Any() const { return externalClock || !bits.empty(); }
};

// Checks the fuse bits of `state` (bits 0..fuseCount-1) against the description's rules.
FuseSafetyFinding CheckFuseSafety(const FuseLockInfo& info, const LockFuseState& state);

// Sets every fuse bit that has a rule to its safe value (programmed for 1, unprogrammed for -1)
// and `valid` to whether the description has a lock read instruction.
void ForceSafeValues(const FuseLockInfo& info, LockFuseState& state);

}  // namespace vantor
