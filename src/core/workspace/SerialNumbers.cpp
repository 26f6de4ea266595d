#include "core/workspace/SerialNumbers.h"

#include <algorithm>

namespace vantor {

bool SerialAhead(std::uint64_t a, std::uint64_t b, const SerialField& field) {
  const std::uint64_t ahead = (a - b + field.Modulus()) % field.Modulus();
  return ahead != 0 && ahead < field.Modulus() / 2;
}

std::optional<SerialField> SerialFieldAt(int address, int length) {
  if (length <= 0) return std::nullopt;
  SerialField field;
  field.lastByte = std::clamp(address, 0, length - 1);
  field.width = std::min(4, field.lastByte + 1);
  return field;
}

std::uint64_t ReadSerial(std::span<const std::uint8_t> bytes, const SerialField& field) {
  std::uint64_t value = 0;
  for (int i = field.width - 1; i >= 0; --i) {
    value = (value << 8) | bytes[static_cast<std::size_t>(field.lastByte - i)];
  }
  return value;
}

void WriteSerial(std::span<std::uint8_t> bytes, const SerialField& field, std::uint64_t value) {
  for (int i = 0; i < field.width; ++i) {
    bytes[static_cast<std::size_t>(field.lastByte - i)] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

std::optional<SerialTicket> SerialNumberAllocator::Draw(const MemoryImage& image, int address) {
  std::lock_guard lock(mutex_);
  return image.ReadBytes([&](std::span<const std::uint8_t> bytes) -> std::optional<SerialTicket> {
    const auto field = SerialFieldAt(address, static_cast<int>(bytes.size()));
    if (!field) return std::nullopt;
    Pool& pool = PoolFor(image.isEeprom());
    SerialTicket ticket{image.isEeprom(), *field, 0};
    if (!pool.returned.empty()) {
      ticket.number = *pool.returned.begin();
      pool.returned.erase(pool.returned.begin());
    } else {
      std::uint64_t n = ReadSerial(bytes, *field);
      // An image behind the numbers given (loaded again from a file that missed a write-back)
      // goes on after them.
      if (pool.committedField == *field && SerialAhead(pool.afterCommitted, n, *field)) n = pool.afterCommitted;
      while (pool.inFlight.count(n) != 0) n = (n + 1) % field->Modulus();
      ticket.number = n;
    }
    pool.inFlight.insert(ticket.number);
    return ticket;
  });
}

void SerialNumberAllocator::Commit(MemoryImage& image, const SerialTicket& ticket) {
  std::lock_guard lock(mutex_);
  Pool& pool = PoolFor(ticket.eeprom);
  pool.inFlight.erase(ticket.number);
  const SerialField& f = ticket.field;
  const std::uint64_t after = (ticket.number + 1) % f.Modulus();
  if (pool.committedField != f || SerialAhead(after, pool.afterCommitted, f)) {
    pool.committedField = f;
    pool.afterCommitted = after;
  }
  std::vector<std::uint8_t> bytes = image.Bytes();
  if (f.lastByte >= static_cast<int>(bytes.size())) return;
  const std::uint64_t held = ReadSerial(bytes, f);
  // The image moves on to the number after this one unless it already holds a later number
  // (another board's chip, drawn after this one, was committed first). Numbers in use lie close
  // together, so "later" is "less than half the range ahead", which also holds across a wrap.
  if (SerialAhead(held, ticket.number, f)) return;
  const std::uint64_t next = (ticket.number + 1) % f.Modulus();
  std::vector<std::uint8_t> field(bytes.begin() + (f.lastByte - f.width + 1), bytes.begin() + f.lastByte + 1);
  std::vector<std::uint8_t> updated = field;
  WriteSerial(updated, SerialField{f.width - 1, f.width}, next);
  // Only the bytes the count changed are written and marked, from the least significant one.
  for (int i = f.width - 1; i >= 0; --i) {
    if (updated[static_cast<std::size_t>(i)] == field[static_cast<std::size_t>(i)]) continue;
    const std::size_t at = static_cast<std::size_t>(f.lastByte - (f.width - 1 - i));
    image.WriteBytes(at, std::span<const std::uint8_t>(&updated[static_cast<std::size_t>(i)], 1), kMarkChanged);
  }
}

void SerialNumberAllocator::Forget() {
  std::lock_guard lock(mutex_);
  flash_ = Pool{};
  eeprom_ = Pool{};
}

void SerialNumberAllocator::Release(const SerialTicket& ticket) {
  std::lock_guard lock(mutex_);
  Pool& pool = PoolFor(ticket.eeprom);
  pool.inFlight.erase(ticket.number);
  pool.returned.insert(ticket.number);
}

}  // namespace vantor
