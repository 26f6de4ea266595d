// Reading the target's signature and erasing the chip.
#pragma once

#include <optional>

#include "core/operations/CommandContext.h"

namespace vantor {

// Reads the three signature bytes of an AVR target over an open connection. Each value is set to
// 0xFF first, so a byte that was not read stays 0xFF. True when all three arrived.
bool ReadSignatureBytes(CommandContext& c, Signature& signature);

// The three signature bytes of the chip the command is for, read the way that chip answers (the AVR
// instruction, or the AT89S one). True when all three arrived.
bool ReadChipSignature(CommandContext& c, Signature& signature);

// "No chip answered (signature FF FF FF)" (after an erase: "Chip not erased - no chip answered
// ...") on the status line, and the notice an empty socket gets.
void ReportNoChip(CommandContext& c, const Signature& sig, bool afterErase);
// The error a locked chip that is not written gets: it cannot be told from another kind.
void ShowLockedRefusal(CommandContext& c);

// The check before a command reads the chip (read, verify, blank check): a locked chip, or an
// empty socket, answers its reads with 0xFF, so what they would find says nothing of what a chip
// holds. Reads the signature over the open connection the way the signature command does; when it
// shows the lock, reports "Device is locked" as that command does and gives kLockedChip; when no
// chip answered (IsNoChipSignature), says so and gives kNoChip; else kNone (the caller then
// releases the board and fails with that reason). A signature that cannot be read is left to the
// command's own reads (kNone).
Reason ChipCannotBeRead(CommandContext& c);

// The Read Signature command: names the chip (`identifiedDevice` when it is another catalogue row
// than the command's). Done when the signature names a catalogue chip; failed with kLockedChip or
// kUnknownChip otherwise.
Outcome OnReadSignature(CommandContext& c);

// The signature of the chip in the board's socket, read with the default project settings for the
// catalogue row `deviceIndex`, without a word to anyone (a station looking for its next chip);
// nullopt when the board or the chip did not answer.
std::optional<Signature> ReadSignatureQuietly(Board& board, int deviceIndex);

// The Chip Erase command, with the post-erase signature check for AVR chips (failed with
// kStillLocked when the chip still answers as locked, kNoChip when no chip answered).
Outcome OnChipErase(CommandContext& c);

}  // namespace vantor
