// Reading, programming and verifying the lock and fuse bits of the attached chip, driven by the
// chip's fuse and lock description. Everything runs at 19200 baud on the calling thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/devices/FuseLockTable.h"

namespace vantor {

class CommandContext;

// Reads the chip into `state`. True when a state was produced. `descriptionIndex` (when given)
// receives the description the bits were read with (the U2 layout for ATmega16U2/32U2 chips).
bool ReadLockFuse(CommandContext& c, LockFuseState& state, int* descriptionIndex = nullptr);

// Programs `state`. False only when the connection to the board failed. `allWritten` (when
// given) tells whether every frame was sent and acknowledged.
bool ProgramLockFuse(CommandContext& c, const LockFuseState& state, bool programFuses, bool quiet,
                     bool* allWritten = nullptr);

// Reads the chip and shows the comparison with `expected`. True when they are equal.
bool VerifyLockFuse(CommandContext& c, const LockFuseState& expected);

// The "Lock&Fuse Bits..." command: read the chip and open the editor on the result.
void OnLockFuseBits(CommandContext& c);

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

// The AVR lock byte write instruction for `state`'s lock mode and boot-lock bits.
std::array<std::uint8_t, 4> AvrLockWriteInstruction(const FuseLockInfo& info, const LockFuseState& state);

}  // namespace vantor
