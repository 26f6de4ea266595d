// Reading the target's signature and erasing the chip.
#pragma once

#include "core/operations/CommandContext.h"

namespace vantor {

// Reads the three signature bytes of an AVR target over an open connection. Each value is set to
// 0xFF first, so a byte that was not read stays 0xFF. True when all three arrived.
bool ReadSignatureBytes(CommandContext& c, Signature& signature);

// The Read Signature command: names the chip (`identifiedDevice` when it is another catalogue row
// than the command's). `complete` when the signature names a catalogue chip.
CommandResult OnReadSignature(CommandContext& c);

// The Chip Erase command, with the post-erase signature check for AVR chips.
CommandResult OnChipErase(CommandContext& c);

}  // namespace vantor
