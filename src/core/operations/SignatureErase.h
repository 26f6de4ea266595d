// Reading the target's signature and erasing the chip.
#pragma once

#include <array>
#include <cstdint>

namespace vantor {

class Session;

// Reads the three signature bytes of an AVR target over an open connection. Each value is set to
// 0xFF first, so a byte that was not read stays 0xFF. True when all three arrived.
bool ReadSignatureBytes(Session& session, std::array<std::uint32_t, 3>& signature);

// The Read Signature command: names the chip and makes it the selected device.
// True when the signature names a catalogue chip.
bool OnReadSignature(Session& session);

// The Chip Erase command, with the post-erase signature check for AVR chips.
void OnChipErase(Session& session);

}  // namespace vantor
