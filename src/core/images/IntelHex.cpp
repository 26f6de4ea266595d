#include "core/images/IntelHex.h"

#include "core/images/FileIO.h"
#include "core/images/HexDigits.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

namespace vantor {

namespace {

using hexdigits::kDigit;
using hexdigits::PutByte;
using hexdigits::kUpperDigits;

// The byte the two hex digits at `p` spell, or a negative number when either is no hex digit.
inline int HexByte(const std::uint8_t* p) { return kDigit[p[0]] * 16 | kDigit[p[1]]; }

// Sixteen characters at a time, in the compiler's vectors (SSE2, NEON ... or plain code where the
// processor has none).
using Chars16 = std::uint8_t __attribute__((vector_size(16)));
using Signed16 = std::int8_t __attribute__((vector_size(16)));
using Pairs8 = std::uint16_t __attribute__((vector_size(16)));
using Bytes8 = std::uint8_t __attribute__((vector_size(8)));

// Decodes `chunks` times sixteen hex digits at `p` into eight bytes each at `out` and adds the
// bytes to `sum`. False when any of the characters is no hex digit (`out` then holds nonsense).
inline bool HexChunks(const std::uint8_t* p, std::uint8_t* out, int chunks, unsigned& sum) {
  Signed16 valid = ~Signed16{};
  Pairs8 totals = {};  // the bytes, added up in eight lanes
  for (int k = 0; k < chunks; ++k, p += 16, out += 8) {
    Chars16 c;
    std::memcpy(&c, p, sizeof c);
    // Distances from '0' and from 'a' ('A' counts as 'a'), moved by 128 so that one signed
    // comparison checks each range.
    const auto fromZero = reinterpret_cast<Signed16>((c - '0') ^ 0x80);
    const auto fromA = reinterpret_cast<Signed16>(((c | 0x20) - 'a') ^ 0x80);
    const auto digit = fromZero < -128 + 10;
    const auto letter = fromA < -128 + 6;
    valid &= digit | letter;
    const Chars16 nibbles = (c & 0x0F) + (reinterpret_cast<Chars16>(letter) & 9);
    const auto pairs = reinterpret_cast<Pairs8>(nibbles);
    // Each pair of characters as one 16-bit lane: the first digit is the high nibble.
    const Pairs8 values = std::endian::native == std::endian::little ? ((pairs & 0x0F) << 4 | pairs >> 8)
                                                                      : ((pairs >> 4 & 0xF0) | (pairs & 0x0F));
    totals += values;
    const auto bytes = __builtin_convertvector(values, Bytes8);
    std::memcpy(out, &bytes, sizeof bytes);
  }
  std::uint64_t words[2];
  std::memcpy(words, &totals, sizeof words);
  const std::uint64_t lanes = words[0] + words[1];  // four lanes of at most 8 x 255
  sum += static_cast<unsigned>((lanes * 0x0001000100010001ull) >> 48);
  std::memcpy(words, &valid, sizeof words);
  return (words[0] & words[1]) == ~std::uint64_t{0};
}

// Most bytes a record's line holds: 80 characters after the colon, two for each byte.
constexpr std::size_t kMaxRecordBytes = kHexMaxLineChars / 2;
// The image is made 0xFF this far ahead of the data (and then written over by the records that
// follow, while those bytes are still in the cache).
constexpr std::size_t kFillAhead = 64 * 1024;

const char* RecordName(int type, bool russian) {
  switch (type) {
    case 0: return russian ? "запись данных" : "a data record";
    case 1: return russian ? "запись конца файла" : "the end record";
    case 2: return russian ? "запись расширенного адреса сегмента" : "an extended segment address record";
    case 3: return russian ? "запись начального адреса сегмента" : "a start segment address record";
    case 4: return russian ? "запись расширенного линейного адреса" : "an extended linear address record";
    case 5: return russian ? "запись начального линейного адреса" : "a start linear address record";
  }
  return russian ? "запись" : "a record";
}

inline char* PutLineEnd(char* w) {
  w[0] = '\r';
  w[1] = '\n';
  return w + 2;
}

}  // namespace

std::string HexFaultText(const HexFileFault& f, Language language) {
  // Each text in English and in Russian: both formats are literals, so both are checked.
  const bool ru = language == Language::Russian;
  char text[320];
  const auto value = static_cast<unsigned long long>(f.value);
  const auto expected = static_cast<unsigned long long>(f.expected);
  switch (f.fault) {
    case HexFault::kNotARecord:
      if (f.value == '\n' || f.value == '\r') {
        std::snprintf(text, sizeof text, ru ? "пустая строка там, где должна быть запись"
                                            : "an empty line where a record belongs");
      } else {
        std::snprintf(text, sizeof text, ru ? "строка не начинается с ':'" : "the line does not begin with ':'");
      }
      break;
    case HexFault::kLineTooLong:
      std::snprintf(text, sizeof text,
                    ru ? "строка слишком длинная (в записи не больше %zu символов после ':')"
                       : "the line is too long (a record has at most %zu characters after ':')",
                    kHexMaxLineChars);
      break;
    case HexFault::kBadDigit:
      if (f.value > 0x20 && f.value < 0x7F) {
        std::snprintf(text, sizeof text, ru ? "'%c' - не шестнадцатеричная цифра" : "'%c' is not a hex digit",
                      static_cast<char>(f.value));
      } else {
        std::snprintf(text, sizeof text,
                      ru ? "байт 0x%02llX - не шестнадцатеричная цифра" : "byte 0x%02llX is not a hex digit", value);
      }
      break;
    case HexFault::kShortRecord:
      if (f.value < 2) {
        if (ru) {
          std::snprintf(text, sizeof text,
                        "запись обрывается: шестнадцатеричных цифр после ':' - %llu, а в записи их не меньше %llu",
                        value, expected);
        } else {
          std::snprintf(text, sizeof text,
                        "the record is cut short: %llu hex digit%s after ':' where a record has at least %llu", value,
                        value == 1 ? "" : "s", expected);
        }
      } else {
        std::snprintf(text, sizeof text,
                      ru ? "запись обрывается: шестнадцатеричных цифр после ':' - %llu, а её счётчику в %llu байт(а) "
                           "нужно %llu"
                         : "the record is cut short: %llu hex digits after ':' where its count of %llu bytes needs "
                           "%llu",
                      value, (expected - 10) / 2, expected);
      }
      break;
    case HexFault::kLongRecord:
      std::snprintf(text, sizeof text,
                    ru ? "строка продолжается после контрольной суммы: шестнадцатеричных цифр после ':' - %llu, а её "
                         "счётчику в %llu байт(а) нужно %llu"
                       : "the line goes on after the checksum: %llu hex digits after ':' where its count of %llu bytes "
                         "needs %llu",
                    value, (expected - 10) / 2, expected);
      break;
    case HexFault::kUnknownType:
      std::snprintf(text, sizeof text, ru ? "неизвестный тип записи %02llX" : "unknown record type %02llX", value);
      break;
    case HexFault::kWrongCount:
      std::snprintf(text, sizeof text,
                    ru ? "%s (тип %02X) содержит %llu байт(а), а не %llu" : "%s (type %02X) holds %llu bytes, not %llu",
                    RecordName(f.type, ru), f.type, expected, value);
      break;
    case HexFault::kEndChecksum:
      std::snprintf(text, sizeof text,
                    ru ? "контрольная сумма записи конца файла не совпадает"
                       : "the end record's checksum does not match");
      break;
    case HexFault::kEmptyAtZero:
      std::snprintf(text, sizeof text,
                    ru ? "запись данных без единого байта по адресу 0" : "a data record of no bytes at address 0");
      break;
    case HexFault::kPast8MiB:
      if (expected > value + 1) {
        std::snprintf(text, sizeof text,
                      ru ? "данные по адресам 0x%llX - 0x%llX, за пределом в 8 МиБ"
                         : "data at 0x%llX to 0x%llX, beyond the 8 MiB limit",
                      value, expected - 1);
      } else {
        std::snprintf(text, sizeof text,
                      ru ? "данные по адресу 0x%llX, за пределом в 8 МиБ" : "data at 0x%llX, beyond the 8 MiB limit",
                      value);
      }
      break;
    case HexFault::kNoEndRecord:
      std::snprintf(text, sizeof text,
                    ru ? "файл заканчивается после этой строки без записи конца файла"
                       : "the file ends after this line without an end record");
      break;
  }
  return (ru ? "строка " : "line ") + std::to_string(f.line) + ": " + text;
}

HexStreamDecoder::HexStreamDecoder(HexDecodeListener& listener, std::size_t sizeHint) : listener_(listener) {
  // Room for the data a file of this size can hold at most in consecutive records (35 bytes in a
  // line of 82 characters) is reserved at once, so the usual file never moves its bytes; a file
  // that jumps to high addresses grows the array as it goes.
  try {
    ReserveLarge(result_.bytes, std::min(kHexImageLimit, sizeHint / (kHexMaxLineChars + 2) * kMaxRecordBytes + 64));
  } catch (const std::bad_alloc&) {
    Finish(HexDecodeStatus::kOutOfMemory);
  }
}

HexStreamDecoder::State HexStreamDecoder::Finish(HexDecodeStatus status) {
  if (status == HexDecodeStatus::kOutOfMemory) listener_.OutOfMemory();
  if (status == HexDecodeStatus::kOk) {
    result_.bytes.resize(filled_);  // the 0xFF made ahead of the data goes
  } else {
    std::vector<std::uint8_t>().swap(result_.bytes);
  }
  result_.status = status;
  done_ = true;
  return State::kDone;
}

HexStreamDecoder::State HexStreamDecoder::Fail(HexFault fault, int type, std::uint64_t value, std::uint64_t expected) {
  listener_.HexFileError(HexFileFault{fault, line_, type, value, expected});
  return Finish(HexDecodeStatus::kBroken);
}

bool HexStreamDecoder::Reach(std::size_t stop) {
  std::vector<std::uint8_t>& out = result_.bytes;
  if (stop <= out.size()) return true;
  const std::size_t size = std::max(stop, std::min(out.capacity(), out.size() + kFillAhead));
  try {
    if (size > out.capacity()) out.reserve(std::min(kHexImageLimit, std::max(size, 2 * out.capacity())));
    out.resize(size, 0xFF);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

std::size_t HexStreamDecoder::TakeUsualRecord(const std::uint8_t* q, std::size_t available) {
  // q[0] is the colon; then count, address, type, data and checksum as pairs of hex digits.
  if (available < 12) return 0;
  const std::uint8_t* const d = q + 1;
  const int count = HexByte(d);
  // 34 bytes at most: with a CR, the line's 80 characters are then never exceeded.
  if (count < 0 || count > 34) return 0;
  const std::size_t digits = 10 + 2 * static_cast<std::size_t>(count);
  std::size_t taken;  // the colon, the digits and the line end
  if (digits + 2 <= available && d[digits] == '\n') {
    taken = digits + 2;
  } else if (digits + 3 <= available && d[digits] == '\r' && d[digits + 1] == '\n') {
    taken = digits + 3;
  } else {
    return 0;
  }
  const int high = HexByte(d + 2);
  const int low = HexByte(d + 4);
  const int type = HexByte(d + 6);
  if ((high | low | type) < 0) return 0;
  unsigned sum = static_cast<unsigned>(count + high + low + type);
  const std::uint8_t* src = d + 8;
  if (type == 0x00) {
    const std::uint64_t start = std::uint64_t{base_} + static_cast<unsigned>(high << 8 | low);
    const std::uint64_t stop = start + static_cast<unsigned>(count);
    if (stop > kHexImageLimit || stop == 0) return 0;
    if (stop > result_.bytes.size() && !Reach(static_cast<std::size_t>(stop))) return 0;
    // Straight into the image: a line this turns down is broken, or is read again the general
    // way to the same bytes.
    std::uint8_t* dst = result_.bytes.data() + start;
    const int chunks = count / 8;
    int bad = HexChunks(src, dst, chunks, sum) ? 0 : -1;
    src += 16 * chunks;
    for (int i = 8 * chunks; i < count; ++i, src += 2) {
      const int v = HexByte(src);
      bad |= v;
      sum += static_cast<unsigned>(v);
      dst[i] = static_cast<std::uint8_t>(v);
    }
    const int check = HexByte(src);
    bad |= check;
    sum += static_cast<unsigned>(check);
    if (bad < 0 || ((sum & 0xFF) != 0 && testChecksum_)) return 0;
    filled_ = std::max(filled_, static_cast<std::size_t>(stop));
  } else if ((type == 0x02 || type == 0x04) && count == 2) {
    const int first = HexByte(src);
    const int second = HexByte(src + 2);
    const int check = HexByte(src + 4);
    if ((first | second | check) < 0) return 0;
    sum += static_cast<unsigned>(first + second + check);
    if ((sum & 0xFF) != 0 && testChecksum_) return 0;
    const auto value = static_cast<std::uint32_t>(first << 8 | second);
    base_ = type == 0x02 ? value * 16 : value << 16;
  } else {
    return 0;
  }
  ++line_;
  return taken;
}

HexStreamDecoder::State HexStreamDecoder::Record(const std::uint8_t* d, std::size_t chars, bool lastLine) {
  for (std::size_t i = 0; i < chars; ++i) {
    if (kDigit[d[i]] < 0) return Fail(HexFault::kBadDigit, -1, d[i]);
  }
  // Count, address and type, the data, the checksum: nothing more, nothing less.
  const std::size_t expected = chars >= 2 ? 10 + 2 * static_cast<std::size_t>(HexByte(d)) : 10;
  if (chars < expected) return Fail(HexFault::kShortRecord, -1, chars, expected);
  if (chars > expected) return Fail(HexFault::kLongRecord, -1, chars, expected);
  std::uint8_t bytes[kMaxRecordBytes];
  unsigned sum = 0;
  for (std::size_t i = 0; i < chars / 2; ++i) {
    bytes[i] = static_cast<std::uint8_t>(HexByte(d + 2 * i));
    sum += bytes[i];
  }
  const int count = bytes[0];
  const int type = bytes[3];
  const std::uint8_t* const data = bytes + 4;
  if (type > 0x05) return Fail(HexFault::kUnknownType, type, static_cast<unsigned>(type));
  const int needs = type == 0x02 || type == 0x04 ? 2 : type == 0x03 || type == 0x05 ? 4 : count;
  if (count != needs) return Fail(HexFault::kWrongCount, type, static_cast<unsigned>(count), static_cast<unsigned>(needs));
  if ((sum & 0xFF) != 0) {
    // A type 01 whose checksum is wrong may be a data record whose type was damaged: never
    // taken for the end, never asked about.
    if (type == 0x01) return Fail(HexFault::kEndChecksum, type);
    if (testChecksum_) {
      if (!listener_.LoadDespiteBadChecksum(line_)) return Finish(HexDecodeStatus::kRefused);
      testChecksum_ = false;  // asked once per file
    }
  }
  switch (type) {
    case 0x00: {
      const std::uint64_t start = std::uint64_t{base_} + static_cast<unsigned>(bytes[1] << 8 | bytes[2]);
      const std::uint64_t stop = start + static_cast<unsigned>(count);
      if (stop > kHexImageLimit) return Fail(HexFault::kPast8MiB, type, start, stop);
      if (stop == 0) return Fail(HexFault::kEmptyAtZero, type);
      if (!Reach(static_cast<std::size_t>(stop))) return Finish(HexDecodeStatus::kOutOfMemory);
      std::copy(data, data + count, result_.bytes.begin() + static_cast<std::ptrdiff_t>(start));
      filled_ = std::max(filled_, static_cast<std::size_t>(stop));
      break;
    }
    case 0x01:
      return Finish(HexDecodeStatus::kOk);
    case 0x02:
      base_ = static_cast<std::uint32_t>(data[0] << 8 | data[1]) * 16;
      break;
    case 0x04:
      base_ = static_cast<std::uint32_t>(data[0] << 8 | data[1]) << 16;
      break;
    default:
      break;  // 03, 05: a start address carries nothing for an image
  }
  if (lastLine) return Fail(HexFault::kNoEndRecord);  // the data ended without an end record
  return State::kNeedMore;
}

HexStreamDecoder::State HexStreamDecoder::Decode(std::span<const std::uint8_t> text, bool end, std::size_t& used) {
  used = 0;
  if (done_) return State::kDone;
  const std::uint8_t* const p = text.data();
  const std::size_t n = text.size();
  std::size_t pos = 0;  // index of the current line's ':'

  for (;;) {
    const std::size_t available = n - pos;
    if (available == 0) {
      if (!end) {
        used = pos;
        return State::kNeedMore;
      }
      // Running out of lines before the end record breaks the file; an empty file is not HEX.
      return atStart_ ? Finish(HexDecodeStatus::kNotHex) : Fail(HexFault::kNoEndRecord);
    }
    const std::uint8_t* const q = p + pos;
    if (*q != ':') {
      // A file that does not begin with a record is not HEX: that is how binary files are
      // recognised. Later, every line must start with ':'.
      if (atStart_) return Finish(HexDecodeStatus::kNotHex);
      ++line_;
      return Fail(HexFault::kNotARecord, -1, *q);
    }
    atStart_ = false;
    if (const std::size_t taken = TakeUsualRecord(q, available); taken != 0) {
      pos += taken;
      continue;
    }
    // The line feed lies among the 80 characters after the colon or is the 81st. The last line
    // may also end with the data itself.
    const std::size_t window = std::min(available - 1, kHexMaxLineChars + 1);
    const void* lf = std::memchr(q + 1, '\n', window);
    std::size_t lineChars;  // characters after the colon, before the line feed
    bool lastLine = false;
    if (lf != nullptr) {
      lineChars = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - (q + 1));
    } else if (available - 1 <= kHexMaxLineChars) {
      if (!end) {
        used = pos;  // the rest of this line is still to come
        return State::kNeedMore;
      }
      lineChars = available - 1;
      lastLine = true;
    } else {
      ++line_;
      return Fail(HexFault::kLineTooLong);
    }
    ++line_;  // the whole line is here: counted once, however the text was cut
    std::size_t chars = lineChars;
    if (chars > 0 && q[chars] == '\r') --chars;  // a CR before the line feed (or the file's end)
    if (Record(q + 1, chars, lastLine) == State::kDone) {
      used = n;  // whatever follows the end record is ignored
      return State::kDone;
    }
    pos += 1 + lineChars + 1;
  }
}

HexDecodeResult HexStreamDecoder::TakeResult() { return std::move(result_); }

HexDecodeResult DecodeIntelHex(std::span<const std::uint8_t> file, HexDecodeListener& listener) {
  // Not HEX at all: no need for an output array.
  if (file.empty() || file[0] != ':') return HexDecodeResult{HexDecodeStatus::kNotHex, {}};
  HexStreamDecoder decoder(listener, file.size());
  std::size_t used = 0;
  decoder.Decode(file, true, used);
  return decoder.TakeResult();
}

bool EncodeIntelHex(std::span<const std::uint8_t> data, const std::function<bool(std::string_view)>& write) {
  const std::size_t length = data.size();
  const bool linear = length > 1024u * 1024u;
  // A piece holds whole records: at most 45 characters for a data record and 17 for an address
  // record come before each flush check.
  constexpr std::size_t kPiece = 64 * 1024;
  char buffer[kPiece + 64];
  char* w = buffer;
  const std::uint8_t* bytes = data.data();

  for (std::size_t o = 0; o < length; o += 16) {
    if ((o != 0 || length >= 65536) && (o & 0xFFFF) == 0) {
      const unsigned upper = static_cast<unsigned>(o >> 16);
      if (linear) {
        std::memcpy(w, ":02000004", 9);
        w += 9;
        w = PutByte(w, upper >> 8);
        w = PutByte(w, upper & 0xFF);
        w = PutByte(w, (0u - (2u + 4u + (upper >> 8) + (upper & 0xFF))) & 0xFF);
      } else {
        std::memcpy(w, ":02000002", 9);
        w += 9;
        *w++ = kUpperDigits[upper & 0xF];
        std::memcpy(w, "000", 3);
        w += 3;
        w = PutByte(w, (0u - (static_cast<unsigned>(o / 4096) + 4u)) & 0xFF);
      }
      w = PutLineEnd(w);
    }
    const unsigned count = static_cast<unsigned>(std::min<std::size_t>(16, length - o));
    const unsigned offset = static_cast<unsigned>(o & 0xFFFF);
    unsigned sum = count + (offset >> 8) + (offset & 0xFF);
    *w++ = ':';
    w = PutByte(w, count);
    w = PutByte(w, offset >> 8);
    w = PutByte(w, offset & 0xFF);
    w = PutByte(w, 0);
    for (unsigned i = 0; i < count; ++i) {
      const unsigned v = bytes[o + i];
      sum += v;
      w = PutByte(w, v);
    }
    w = PutByte(w, (0u - sum) & 0xFF);
    w = PutLineEnd(w);
    if (static_cast<std::size_t>(w - buffer) >= kPiece) {
      if (!write(std::string_view(buffer, static_cast<std::size_t>(w - buffer)))) return false;
      w = buffer;
    }
  }
  std::memcpy(w, ":00000001FF\r\n", 13);
  w += 13;
  return write(std::string_view(buffer, static_cast<std::size_t>(w - buffer)));
}

void EncodeIntelHex(std::span<const std::uint8_t> data, std::string& out) {
  out.reserve(out.size() + (data.size() + 15) / 16 * 45 + (data.size() / 65536 + 1) * 17 + 13);
  EncodeIntelHex(data, [&out](std::string_view piece) {
    out.append(piece);
    return true;
  });
}

}  // namespace vantor
