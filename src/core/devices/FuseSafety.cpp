#include "core/devices/FuseSafety.h"

#include <string_view>

#include "core/devices/DeviceCatalogue.h"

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

int FuseIndex(const FuseLockInfo& info, std::string_view name) {
  const int count = ClampedFuseCount(info);
  for (int i = 0; i < count; ++i) {
    if (info.fuseNames[static_cast<std::size_t>(i)] == name) return i;
  }
  return -1;
}

// The low fuse byte as the chip would hold it (a 0 bit is programmed; bits the description does
// not place read 1).
unsigned LowFuseByte(const FuseLockInfo& info, const LockFuseState& state) {
  unsigned value = 0xFF;
  const int count = ClampedFuseCount(info);
  for (int i = 0; i < count; ++i) {
    const BitPosition pos = info.lowWrite.pos[static_cast<std::size_t>(i)];
    if (pos.byte != 3 || pos.bit < 0 || pos.bit > 7) continue;
    if (state.fuse[static_cast<std::size_t>(i)] != 0) value &= ~(1u << pos.bit);
  }
  return value;
}

// Chips with a slow internal oscillator: the clock-select bits of the low fuse byte (mask and
// value, as the chip holds them) that choose it, and its frequency.
struct SlowOscillator {
  std::string_view row;  // catalogue row name
  unsigned mask;
  unsigned value;
  int kHz;
};

constexpr SlowOscillator kSlowOscillators[] = {
    {"ATtiny13/13A", 0x03, 0x03, 128},
    {"ATtiny2313/2313A", 0x0F, 0x06, 128},
    {"ATtiny4313", 0x0F, 0x06, 128},
    {"ATtiny24/24A", 0x0F, 0x04, 128},
    {"ATtiny44/44A", 0x0F, 0x04, 128},
    {"ATtiny84/84A", 0x0F, 0x04, 128},
    {"ATtiny43U", 0x0F, 0x03, 128},
    {"ATtiny87", 0x0F, 0x03, 128},
    {"ATtiny167", 0x0F, 0x03, 128},
    {"ATtiny25", 0x0F, 0x04, 128},
    {"ATtiny45", 0x0F, 0x04, 128},
    {"ATtiny85", 0x0F, 0x04, 128},
    {"ATtiny261A", 0x0F, 0x03, 128},
    {"ATtiny461/461A", 0x0F, 0x03, 128},
    {"ATtiny861/861A", 0x0F, 0x03, 128},
    {"ATtiny48", 0x03, 0x03, 128},
    {"ATtiny88", 0x03, 0x03, 128},
    {"ATtiny441", 0x0F, 0x04, 32},  // the ultra-low-power oscillator
    {"ATtiny841", 0x0F, 0x04, 32},
    {"ATtiny828", 0x03, 0x03, 32},
    {"ATtiny1634", 0x0F, 0x04, 32},
    {"ATmega48A/48PA", 0x0F, 0x03, 128},
    {"ATmega48PB", 0x0F, 0x03, 128},
    {"ATmega88A/88PA", 0x0F, 0x03, 128},
    {"ATmega88PB", 0x0F, 0x03, 128},
    {"ATmega168A/168PA", 0x0F, 0x03, 128},
    {"ATmega168PB", 0x0F, 0x03, 128},
    {"ATmega328/328P", 0x0F, 0x03, 128},
    {"ATmega328PB", 0x0F, 0x03, 128},
    {"ATA6602/6612", 0x0F, 0x03, 128},
    {"ATA6603/6613", 0x0F, 0x03, 128},
    {"ATmega164A/164PA", 0x0F, 0x03, 128},
    {"ATmega324P", 0x0F, 0x03, 128},
    {"ATmega324A/324PA", 0x0F, 0x03, 128},
    {"ATmega324PB", 0x0F, 0x03, 128},
    {"ATmega644A/644PA", 0x0F, 0x03, 128},
    {"ATmega640", 0x0F, 0x03, 128},
    {"ATmega1280/1281", 0x0F, 0x03, 128},
    {"ATmega1284/1284P", 0x0F, 0x03, 128},
    {"ATmega2560/2561", 0x0F, 0x03, 128},
};

// Whether a chip running at `kHz` / 8 is too slow for the board's slowest SPI clock: each half of
// an SCK period must last two chip cycles, so the chip needs 4 cycles per period.
bool TooSlowDividedBy8(int kHz) {
  // kHz / 8 < 4 / kSlowestSckPeriodUs (in MHz), in integers.
  return kHz * kSlowestSckPeriodUs < 8 * 4000;
}

}  // namespace

int SlowOscillatorKHz(const FuseLockInfo& info, const LockFuseState& state, int deviceIndex) {
  if (deviceIndex < 0 || deviceIndex >= kDeviceCount) return 0;
  const std::string_view row = Device(deviceIndex).name;
  const unsigned low = LowFuseByte(info, state);
  for (const SlowOscillator& slow : kSlowOscillators) {
    if (slow.row == row) return (low & slow.mask) == slow.value ? slow.kHz : 0;
  }
  return 0;
}

FuseSafetyFinding CheckFuseSafety(const FuseLockInfo& info, const LockFuseState& state, int deviceIndex) {
  FuseSafetyFinding finding;
  finding.externalClock = ExternalClockOnly(info, state);
  const int count = ClampedFuseCount(info);
  for (int i = 0; i < count; ++i) {
    const bool programmed = state.fuse[i] != 0;
    const bool debugWire = info.fuseNames[static_cast<std::size_t>(i)] == "DWEN";
    if (programmed && (info.fuseSafety[i] == -1 || debugWire)) finding.bits.emplace_back(i, false);
    if (!programmed && info.fuseSafety[i] == 1) finding.bits.emplace_back(i, true);
    if (programmed && debugWire) finding.debugWire = true;
  }
  const int divider = FuseIndex(info, "CKDIV8");
  if (divider >= 0 && state.fuse[static_cast<std::size_t>(divider)] != 0) {
    const int kHz = SlowOscillatorKHz(info, state, deviceIndex);
    if (kHz != 0 && TooSlowDividedBy8(kHz)) finding.slowOscillatorKHz = kHz;
  }
  return finding;
}

void ForceSafeValues(const FuseLockInfo& info, LockFuseState& state) {
  const int count = ClampedFuseCount(info);
  for (int i = 0; i < count; ++i) {
    if (info.fuseSafety[i] == 1) state.fuse[i] = 1;
    if (info.fuseSafety[i] == -1 || info.fuseNames[static_cast<std::size_t>(i)] == "DWEN") state.fuse[i] = 0;
  }
  state.valid = info.lockReadPresent;
}

}  // namespace vantor
