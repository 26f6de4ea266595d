#include "core/images/SRecord.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "core/images/FileIO.h"
#include "core/images/HexDigits.h"

namespace vantor {

namespace {

using hexdigits::kDigit;
using hexdigits::PutByte;

// Address bytes of each record type; 0 for S4 (reserved).
constexpr std::array<int, 10> kAddressBytes = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};


// Writes one record: type, address of `addressBytes` bytes, data. Returns the end.
char* PutRecord(char* w, int type, int addressBytes, std::uint32_t address, const std::uint8_t* data,
                std::size_t size) {
  const auto count = static_cast<unsigned>(addressBytes + size + 1);
  *w++ = 'S';
  *w++ = static_cast<char>('0' + type);
  w = PutByte(w, count);
  unsigned sum = count;
  for (int i = addressBytes - 1; i >= 0; --i) {
    const unsigned b = (address >> (8 * i)) & 0xFF;
    sum += b;
    w = PutByte(w, b);
  }
  for (std::size_t i = 0; i < size; ++i) {
    sum += data[i];
    w = PutByte(w, data[i]);
  }
  w = PutByte(w, ~sum & 0xFF);
  w[0] = '\r';
  w[1] = '\n';
  return w + 2;
}

}  // namespace

SRecordStreamDecoder::SRecordStreamDecoder(SRecordDecodeListener& listener, std::size_t sizeHint)
    : listener_(listener) {
  // A file of this size holds at most about half as many data bytes as characters.
  try {
    ReserveLarge(result_.bytes, std::min(kSRecordImageLimit, sizeHint / 2 + 64));
  } catch (const std::bad_alloc&) {
    Finish(SRecordDecodeStatus::kOutOfMemory);
  }
}

const char* SRecordFaultText(SRecordFault fault, Language language) {
  const bool ru = language == Language::Russian;
  switch (fault) {
    case SRecordFault::kNotARecord: return ru ? "это не запись" : "not a record";
    case SRecordFault::kUnknownType: return ru ? "неизвестный тип записи" : "unknown record type";
    case SRecordFault::kBadDigit: return ru ? "символ, который не является шестнадцатеричной цифрой"
                                            : "a character that is not a hex digit";
    case SRecordFault::kWrongLength: return ru ? "длина записи не совпадает с её счётчиком"
                                               : "the record's length does not match its count";
    case SRecordFault::kLineTooLong: return ru ? "строка слишком длинная" : "the line is too long";
    case SRecordFault::kPast8MiB: return ru ? "данные за пределом в 8 МиБ" : "data past 8 MiB";
    case SRecordFault::kCountMismatch: return ru ? "число записей не совпадает" : "the record count does not match";
  }
  return ru ? "файл повреждён" : "broken";
}

SRecordStreamDecoder::State SRecordStreamDecoder::Finish(SRecordDecodeStatus status, SRecordFault fault) {
  if (status == SRecordDecodeStatus::kBroken) listener_.SRecordFileError(line_, fault);
  if (status == SRecordDecodeStatus::kOutOfMemory) listener_.OutOfMemory();
  if (status != SRecordDecodeStatus::kOk) {
    std::vector<std::uint8_t>().swap(result_.bytes);
    result_.header.clear();
  }
  result_.status = status;
  done_ = true;
  return State::kDone;
}

SRecordStreamDecoder::State SRecordStreamDecoder::Record(const std::uint8_t* p, std::size_t chars) {
  using enum SRecordFault;
  if (chars < 2 || p[0] != 'S' || p[1] < '0' || p[1] > '9') return Finish(SRecordDecodeStatus::kBroken, kNotARecord);
  const int type = p[1] - '0';
  const int addressBytes = kAddressBytes[static_cast<std::size_t>(type)];
  if (addressBytes == 0) return Finish(SRecordDecodeStatus::kBroken, kUnknownType);
  // Every character after the type is a hex digit, in pairs.
  const std::size_t digits = chars - 2;
  if (digits % 2 != 0 || digits < 2) return Finish(SRecordDecodeStatus::kBroken, kWrongLength);
  std::array<std::uint8_t, 256> bytes;  // count, address, data, checksum
  const std::size_t n = digits / 2;
  for (std::size_t i = 0; i < n; ++i) {
    const int high = kDigit[p[2 + 2 * i]];
    const int low = kDigit[p[3 + 2 * i]];
    if (high < 0 || low < 0) return Finish(SRecordDecodeStatus::kBroken, kBadDigit);
    bytes[i] = static_cast<std::uint8_t>(16 * high + low);
  }
  const std::size_t count = bytes[0];
  if (count != n - 1 || count < static_cast<std::size_t>(addressBytes) + 1) {
    return Finish(SRecordDecodeStatus::kBroken, kWrongLength);
  }
  if (testChecksum_) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += bytes[i];
    if ((sum & 0xFF) != 0xFF) {
      if (!listener_.LoadDespiteBadChecksum(line_)) return Finish(SRecordDecodeStatus::kRefused);
      testChecksum_ = false;  // asked once per file
    }
  }
  std::uint32_t address = 0;
  for (int i = 0; i < addressBytes; ++i) address = address << 8 | bytes[1 + static_cast<std::size_t>(i)];
  const std::uint8_t* data = bytes.data() + 1 + addressBytes;
  const std::size_t size = count - static_cast<std::size_t>(addressBytes) - 1;

  switch (type) {
    case 0:
      if (!haveHeader_) result_.header.assign(reinterpret_cast<const char*>(data), size);
      haveHeader_ = true;
      return State::kNeedMore;
    case 1:
    case 2:
    case 3: {
      ++dataRecords_;
      if (size == 0) return State::kNeedMore;  // counted, but carries nothing
      const std::uint64_t stop = static_cast<std::uint64_t>(address) + size;
      if (stop > kSRecordImageLimit) return Finish(SRecordDecodeStatus::kBroken, kPast8MiB);
      std::vector<std::uint8_t>& out = result_.bytes;
      if (stop > out.size()) {
        try {
          out.resize(static_cast<std::size_t>(stop), 0xFF);
        } catch (const std::bad_alloc&) {
          return Finish(SRecordDecodeStatus::kOutOfMemory);
        }
      }
      std::copy(data, data + size, out.begin() + address);
      return State::kNeedMore;
    }
    case 5:
    case 6: {
      // The count field is 16 or 24 bits wide; a writer with more records keeps the low bits.
      const std::uint32_t mask = type == 5 ? 0xFFFFu : 0xFFFFFFu;
      if ((dataRecords_ & mask) != address) return Finish(SRecordDecodeStatus::kBroken, kCountMismatch);
      return State::kNeedMore;
    }
    default:  // 7, 8, 9: the end
      return Finish(SRecordDecodeStatus::kOk);
  }
}

SRecordStreamDecoder::State SRecordStreamDecoder::Decode(std::span<const std::uint8_t> text, bool end,
                                                         std::size_t& used) {
  used = 0;
  if (done_) return State::kDone;
  const std::uint8_t* const p = text.data();
  const std::size_t n = text.size();
  std::size_t pos = 0;  // the start of the current line
  for (;;) {
    const std::size_t available = n - pos;
    if (atStart_) {
      // Another format unless the text begins with "S" and a digit; an empty file is not
      // S-records either.
      if (available < 2 && !end && (available == 0 || p[pos] == 'S')) {
        used = pos;
        return State::kNeedMore;
      }
      if (available < 2 || p[pos] != 'S' || p[pos + 1] < '0' || p[pos + 1] > '9') {
        return Finish(SRecordDecodeStatus::kNotSRecord);
      }
      atStart_ = false;
    }
    if (available == 0) {
      if (!end) {
        used = pos;
        return State::kNeedMore;
      }
      // The end record may be missing: some writers leave it out when there is no start address.
      return Finish(SRecordDecodeStatus::kOk);
    }
    // The line feed comes within a record's length (and a CR) of the line's start.
    const std::size_t window = std::min(available, kSRecordMaxLineChars + 2);
    const void* lf = std::memchr(p + pos, '\n', window);
    std::size_t lineChars;
    std::size_t next;
    if (lf != nullptr) {
      lineChars = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - (p + pos));
      next = pos + lineChars + 1;
    } else if (available <= kSRecordMaxLineChars + 1) {
      if (!end) {
        used = pos;  // the rest of this line is still to come
        return State::kNeedMore;
      }
      lineChars = available;  // the last line, without a line feed
      next = n;
    } else {
      ++line_;
      return Finish(SRecordDecodeStatus::kBroken, SRecordFault::kLineTooLong);
    }
    ++line_;
    if (lineChars > 0 && p[pos + lineChars - 1] == '\r') --lineChars;
    if (lineChars > kSRecordMaxLineChars) return Finish(SRecordDecodeStatus::kBroken, SRecordFault::kLineTooLong);
    if (Record(p + pos, lineChars) == State::kDone) {
      used = n;
      return State::kDone;
    }
    pos = next;
  }
}

SRecordDecodeResult SRecordStreamDecoder::TakeResult() { return std::move(result_); }

SRecordDecodeResult DecodeSRecord(std::span<const std::uint8_t> file, SRecordDecodeListener& listener) {
  if (file.size() < 2 || file[0] != 'S' || file[1] < '0' || file[1] > '9') {
    return SRecordDecodeResult{SRecordDecodeStatus::kNotSRecord, {}, {}};
  }
  SRecordStreamDecoder decoder(listener, file.size());
  std::size_t used = 0;
  decoder.Decode(file, true, used);
  return decoder.TakeResult();
}

bool EncodeSRecord(std::span<const std::uint8_t> data, const std::function<bool(std::string_view)>& write,
                   const SRecordEncodeOptions& options) {
  const std::size_t length = data.size();
  const std::uint64_t last = length == 0 ? 0 : length - 1;
  const int addressBytes = last <= 0xFFFF ? 2 : last <= 0xFFFFFF ? 3 : 4;
  const int dataType = addressBytes - 1;   // S1, S2, S3
  const int endType = 11 - addressBytes;   // S9, S8, S7
  const std::size_t perRecord = std::clamp<std::size_t>(options.bytesPerRecord, 1, 250);

  // A piece holds whole records: one is at most 2 + 2 * 256 + 2 characters.
  constexpr std::size_t kPiece = 64 * 1024;
  char buffer[kPiece + 2 * 256 + 8];
  char* w = buffer;
  const auto flush = [&]() {
    const bool ok = write(std::string_view(buffer, static_cast<std::size_t>(w - buffer)));
    w = buffer;
    return ok;
  };

  const std::string_view header = options.header.substr(0, 252);
  w = PutRecord(w, 0, 2, 0, reinterpret_cast<const std::uint8_t*>(header.data()), header.size());
  std::uint64_t records = 0;
  for (std::size_t o = 0; o < length; o += perRecord) {
    w = PutRecord(w, dataType, addressBytes, static_cast<std::uint32_t>(o), data.data() + o,
                  std::min(perRecord, length - o));
    ++records;
    if (static_cast<std::size_t>(w - buffer) >= kPiece && !flush()) return false;
  }
  if (records <= 0xFFFF) {
    w = PutRecord(w, 5, 2, static_cast<std::uint32_t>(records), nullptr, 0);
  } else if (records <= 0xFFFFFF) {
    w = PutRecord(w, 6, 3, static_cast<std::uint32_t>(records), nullptr, 0);
  }
  w = PutRecord(w, endType, addressBytes, 0, nullptr, 0);
  return flush();
}

void EncodeSRecord(std::span<const std::uint8_t> data, std::string& out, const SRecordEncodeOptions& options) {
  const std::size_t perRecord = std::clamp<std::size_t>(options.bytesPerRecord, 1, 250);
  out.reserve(out.size() + (data.size() + perRecord - 1) / perRecord * (2 * perRecord + 16) + 600);
  EncodeSRecord(
      data,
      [&out](std::string_view piece) {
        out.append(piece);
        return true;
      },
      options);
}

}  // namespace vantor
