// Serial numbers in an image: up to four bytes ending at the set address, big-endian (the least
// significant byte at the address, more significant bytes at lower addresses; fewer bytes when
// the address is below 3). Incrementing carries from the address towards lower addresses and
// wraps within those bytes. Stored files rely on this layout.
//
// The allocator hands out one number per chip for every board of a workspace: the number the
// image holds, or the next one no other board holds, or a number a failed chip gave back. A
// number committed for a good chip is never handed out again; the image then holds the number
// after the highest one committed, so the file written from it holds the next number to give.
// The allocator remembers that number itself as well: an image loaded again from its file during
// a run (the sequence's reload) cannot take the numbers back to one a chip already holds, even
// when the file missed a write-back.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <set>
#include <vector>

#include "core/images/MemoryImage.h"

namespace vantor {

struct SerialField {
  int lastByte = 0;  // the address of the least significant byte
  int width = 0;     // 1..4 bytes

  bool operator==(const SerialField&) const = default;
  std::uint64_t Modulus() const { return 1ull << (8 * width); }
};

// The field at `address` in an image of `length` bytes (the address is clamped to the last
// byte); nullopt for an empty image.
std::optional<SerialField> SerialFieldAt(int address, int length);
std::uint64_t ReadSerial(std::span<const std::uint8_t> bytes, const SerialField& field);
// Whether number `a` is later than `b` in the field: less than half the field's range ahead of it,
// which also holds across a wrap.
bool SerialAhead(std::uint64_t a, std::uint64_t b, const SerialField& field);
void WriteSerial(std::span<std::uint8_t> bytes, const SerialField& field, std::uint64_t value);

// One chip's number, drawn for one memory.
struct SerialTicket {
  bool eeprom = false;
  SerialField field;
  std::uint64_t number = 0;
};

class SerialNumberAllocator {
 public:
  // The number for the next chip from `image`'s field at `address`; nullopt when the image is
  // empty. Until it is committed or released, no other chip gets it.
  std::optional<SerialTicket> Draw(const MemoryImage& image, int address);
  // The chip holds the ticket's number: the image moves on to the number after it (when it does
  // not already hold a later one), the changed bytes marked as changed.
  void Commit(MemoryImage& image, const SerialTicket& ticket);
  // The chip failed: its number is handed out again before any new one.
  void Release(const SerialTicket& ticket);
  // Numbers given back and committed are forgotten (the user loaded an image anew: it says where
  // to go on from). The sequence's own reload does not call this.
  void Forget();

 private:
  struct Pool {
    std::set<std::uint64_t> inFlight;
    std::set<std::uint64_t> returned;
    // The number after the latest one committed, in the field it was committed in.
    std::optional<SerialField> committedField;
    std::uint64_t afterCommitted = 0;
  };
  Pool& PoolFor(bool eeprom) { return eeprom ? eeprom_ : flash_; }

  std::mutex mutex_;
  Pool flash_;
  Pool eeprom_;
};

}  // namespace vantor
