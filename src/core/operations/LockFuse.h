// Reading, programming and verifying the lock and fuse bits of the attached chip, driven by the
// chip's fuse and lock description. Everything runs at 19200 baud on the calling thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/devices/FuseLockTable.h"
#include "core/host/Outcome.h"

namespace vantor {

class CommandContext;

// Reads the chip's lock and fuse bits: the outcome's `lockFuse` holds them and the description
// they were read with (the U2 layout for ATmega16U2/32U2 chips). A chip whose bits cannot be read
// ends failed with kNoReadFunction, its `lockFuse` holding an invalid state.
Outcome ReadLockFuse(CommandContext& c);

// Programs `state` (the fuse bytes only when `programFuses`). Done when every frame was sent and
// acknowledged. `quiet`: a run nobody watches (no closing notice; "No board specified" goes to the
// unattended log).
Outcome ProgramLockFuse(CommandContext& c, const LockFuseState& state, bool programFuses, bool quiet);

// Reads the chip and shows the comparison with `expected`. Done when they are equal.
Outcome VerifyLockFuse(CommandContext& c, const LockFuseState& expected);

// The "Lock&Fuse Bits..." command: reads the chip for the editor, which the front end opens on the
// outcome's `lockFuse`. Refused for a chip without a fuse description.
Outcome OnLockFuseBits(CommandContext& c);

// The fuse safety check of `state` before it is written: the question of FuseSafetyWarningText
// when a choice would end serial programming, answered by the caller's policy (kFuseWarning) or
// the user. True when the bits may be written.
bool ConfirmFuseSafety(CommandContext& c, const LockFuseState& state, int descriptionIndex);

// The text of a verification that failed: kLockFuseVerifyFailed, then kLockModeMismatch /
// kFuseShouldBeProgrammed / kFuseShouldBeUnprogrammed lines.
std::string LockFuseDifferenceText(CommandContext& c, const FuseLockInfo& info, const LockFuseState& expected,
                                   const LockFuseState& read);

// The instruction frame that writes one fuse byte (0 low, 1 high, 2 extended) of `state`.
std::array<std::uint8_t, 4> FuseWriteInstruction(const FuseLockInfo& info, int byteIndex, const LockFuseState& state);
// The fuse bits of byte `byteIndex` (0 low, 1 high, 2 extended) set from `value` as the chip holds
// it (a 0 bit is programmed), bit by bit as the description places the fuses in that byte. Fuses
// the byte does not carry keep their state.
void SetFuseByte(const FuseLockInfo& info, int byteIndex, std::uint8_t value, LockFuseState& state);
// Whether fuse byte `byteIndex` carries any of the description's fuse bits.
bool HasFuseByte(const FuseLockInfo& info, int byteIndex);

// The state a chip of catalogue row `deviceIndex` leaves the factory with, in description
// `descriptionIndex`'s bits: its factory fuse bytes, no lock, no boot-lock bit programmed. Nothing
// when its factory fuses are not known.
std::optional<LockFuseState> FactoryLockFuseState(int deviceIndex, int descriptionIndex);

// The AVR lock byte write instruction for `state`'s lock mode and boot-lock bits.
std::array<std::uint8_t, 4> AvrLockWriteInstruction(const FuseLockInfo& info, const LockFuseState& state);

}  // namespace vantor
