#include "core/images/IntelHex.h"

#include "core/images/FileIO.h"
#include "core/images/HexDigits.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace vantor {

namespace {

// Digit values; any other character counts as -1 in the arithmetic.
using hexdigits::kDigit;
using hexdigits::PutByte;
using hexdigits::kUpperDigits;

// Every pair of characters at once: 16 x high digit + low digit, with -1 for a character that is
// no digit, exactly as the digit table gives it. Indexed by first | second << 8. Filled when the
// program starts (a few microseconds): 65536 entries are more than a compiler's constant
// evaluation is meant to take, and Clang refuses them.
std::array<std::int16_t, 65536> MakePairTable() {
  std::array<std::int16_t, 65536> t{};
  for (std::size_t i = 0; i < t.size(); ++i) {
    t[i] = static_cast<std::int16_t>(16 * kDigit[i & 0xFF] + kDigit[i >> 8]);
  }
  return t;
}
const std::array<std::int16_t, 65536> kPair = MakePairTable();

inline int HexByte(const std::uint8_t* p) { return kPair[static_cast<std::size_t>(p[0] | (p[1] << 8))]; }
inline int HexWord(const std::uint8_t* p) {
  return 4096 * kDigit[p[0]] + 256 * kDigit[p[1]] + 16 * kDigit[p[2]] + kDigit[p[3]];
}


inline char* PutLineEnd(char* w) {
  w[0] = '\r';
  w[1] = '\n';
  return w + 2;
}

}  // namespace

HexStreamDecoder::HexStreamDecoder(HexDecodeListener& listener, std::size_t sizeHint) : listener_(listener) {
  // Room for the data a file of this size can hold at most in consecutive records is reserved at
  // once, so the usual file never moves its bytes; a file that jumps to high addresses grows the
  // array as it goes.
  try {
    ReserveLarge(result_.bytes, std::min(kHexImageLimit, sizeHint / 2 + 64));
  } catch (const std::bad_alloc&) {
    Finish(HexDecodeStatus::kOutOfMemory);
  }
}

HexStreamDecoder::State HexStreamDecoder::Finish(HexDecodeStatus status) {
  if (status == HexDecodeStatus::kBroken) listener_.HexFileError();
  if (status == HexDecodeStatus::kOutOfMemory) listener_.OutOfMemory();
  if (status != HexDecodeStatus::kOk) std::vector<std::uint8_t>().swap(result_.bytes);
  result_.status = status;
  done_ = true;
  return State::kDone;
}

HexStreamDecoder::State HexStreamDecoder::Decode(std::span<const std::uint8_t> text, bool end, std::size_t& used) {
  used = 0;
  if (done_) return State::kDone;
  const std::uint8_t* const p = text.data();
  const std::size_t n = text.size();
  std::vector<std::uint8_t>& out = result_.bytes;
  std::size_t filled = out.size();  // the highest end reached
  std::size_t pos = 0;              // index of the current line's ':'

  for (;;) {
    const std::size_t available = n - pos;
    if (available == 0) {
      if (!end) {
        used = pos;
        return State::kNeedMore;
      }
      // Running out of lines before the end record is an error; an empty file is not HEX.
      return Finish(atStart_ ? HexDecodeStatus::kNotHex : HexDecodeStatus::kBroken);
    }
    const std::uint8_t* const q = p + pos;
    if (*q != ':') {
      // A file that does not begin with a record is not HEX: that is how binary files are
      // recognised. Later, every line must start with ':'.
      return Finish(atStart_ ? HexDecodeStatus::kNotHex : HexDecodeStatus::kBroken);
    }
    atStart_ = false;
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
      return Finish(HexDecodeStatus::kBroken);  // line too long
    }
    ++line_;  // the whole line is here: counted once, however the text was cut
    // Every field must lie on its own line: count, offset and type take 8 characters.
    if (lineChars < 8) return Finish(HexDecodeStatus::kBroken);

    const int count = HexByte(q + 1);
    if (count < 0 || count > 1024) return Finish(HexDecodeStatus::kBroken);
    const int type = HexByte(q + 7);

    if (type == 0x01) {
      used = n;  // whatever follows the end record is ignored
      return Finish(HexDecodeStatus::kOk);
    }
    if (type == 0x02 || type == 0x04) {
      if (lineChars < 12 || lineChars < 10 + 2 * static_cast<std::size_t>(count)) {
        return Finish(HexDecodeStatus::kBroken);
      }
      if (testChecksum_) {
        int sum = count + HexByte(q + 3) + HexByte(q + 5) + type;
        for (int i = 0; i <= count; ++i) sum += HexByte(q + 9 + 2 * i);  // the bytes, then the checksum
        if ((sum & 0xFF) != 0) {
          if (!listener_.LoadDespiteBadChecksum(line_)) return Finish(HexDecodeStatus::kRefused);
          testChecksum_ = false;  // asked once per file
        }
      }
      const std::int64_t value = HexWord(q + 9);
      base_ = type == 0x02 ? 16 * value : value * 65536;
    } else if (type == 0x00) {
      if (lineChars < 10 + 2 * static_cast<std::size_t>(count)) return Finish(HexDecodeStatus::kBroken);
      const int offsetHigh = HexByte(q + 3);
      const int offsetLow = HexByte(q + 5);
      const std::int64_t start = base_ + HexWord(q + 3);
      const std::int64_t stop = start + count;
      if (start < 0 || stop < 1 || stop > static_cast<std::int64_t>(kHexImageLimit)) {
        return Finish(HexDecodeStatus::kBroken);
      }
      const auto ustop = static_cast<std::size_t>(stop);
      if (ustop > filled) {
        try {
          out.resize(ustop, 0xFF);
        } catch (const std::bad_alloc&) {
          return Finish(HexDecodeStatus::kOutOfMemory);
        }
        filled = ustop;
      }
      std::uint8_t* dst = out.data() + start;
      const std::uint8_t* src = q + 9;
      int sum = count + offsetHigh + offsetLow + type;
      for (int i = 0; i < count; ++i, src += 2) {
        const int v = HexByte(src);
        dst[i] = static_cast<std::uint8_t>(v);
        sum += v;
      }
      if (testChecksum_) {
        sum += HexByte(src);
        if ((sum & 0xFF) != 0) {
          if (!listener_.LoadDespiteBadChecksum(line_)) return Finish(HexDecodeStatus::kRefused);
          testChecksum_ = false;  // asked once per file
        }
      }
    }
    // Other record types (03, 05 ...) carry nothing for an image.
    if (lastLine) return Finish(HexDecodeStatus::kBroken);  // the data ended without an end record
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
