#include "core/devices/FuseSafety.h"

namespace vantor {

namespace {

// The four clock-select bits lead the description and are all programmed: external clock only.
bool ExternalClockOnly(const FuseLockInfo& info, const LockFuseState& state) {
  static constexpr std::string_view kClockSelect[4] = {"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3"};
  if (info.fuseCount < 4) return false;
  for (int i = 0; i < 4; ++i) {
    if (info.fuseNames[i] != kClockSelect[i] || state.fuse[i] == 0) return false;
  }
  return true;
}

int ClampedFuseCount(const FuseLockInfo& info) {
  if (info.fuseCount < 0) return 0;
  return info.fuseCount > 32 ? 32 : info.fuseCount;
}

}  // namespace

FuseSafetyFinding CheckFuseSafety(const FuseLockInfo& info, const LockFuseState& state) {
  FuseSafetyFinding finding;
  finding.externalClock = ExternalClockOnly(info, state);
  const int count = ClampedFuseCount(info);
  for (int i = 0; i < count; ++i) {
    const bool programmed = state.fuse[i] != 0;
    if (programmed && info.fuseSafety[i] == -1) finding.bits.emplace_back(i, false);
    if (!programmed && info.fuseSafety[i] == 1) finding.bits.emplace_back(i, true);
  }
  return finding;
}

void ForceSafeValues(const FuseLockInfo& info, LockFuseState& state) {
  const int count = ClampedFuseCount(info);
  for (int i = 0; i < count; ++i) {
    if (info.fuseSafety[i] == 1) state.fuse[i] = 1;
    if (info.fuseSafety[i] == -1) state.fuse[i] = 0;
  }
  state.valid = info.lockReadPresent;
}

}  // namespace vantor
