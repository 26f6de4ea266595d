// Intel HEX text <-> image bytes. Pure functions over byte buffers; the two things the decoder
// may need from a person (an error box, the checksum question) go through a small listener so
// the codec runs the same in the window, on the command line and in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// What the decoder needs from whoever shows messages.
class HexDecodeListener {
 public:
  virtual ~HexDecodeListener() = default;
  // "Error in HEX file" (kErrorInHexFile).
  virtual void HexFileError() = 0;
  // "... its control sum is invalid. Would you still like to load this file as HEX?"
  // (kAskLoadHexDespiteBadChecksum).
  // True for Yes. Asked at most once per file, for the first record (data or address record)
  // whose checksum is wrong; `line` is that record's line, counted from 1.
  // A listener that does not name the line answers through the form without it.
  virtual bool LoadDespiteBadChecksum(int line) {
    static_cast<void>(line);
    return LoadDespiteBadChecksum();
  }
  // The question without its line. Only reached through the form above; a listener that
  // overrides neither answers No.
  virtual bool LoadDespiteBadChecksum() { return false; }
  // "Not enough memory" (kNotEnoughMemory).
  virtual void OutOfMemory() = 0;
};

enum class HexDecodeStatus {
  kOk,           // `bytes` holds the image from address 0
  kNotHex,       // does not begin with ':'; nothing was shown (load it as binary)
  kRefused,      // the user answered No to the checksum question (load it as binary)
  kBroken,       // begins with ':' but is not valid HEX; "Error in HEX file" was shown
  kOutOfMemory,  // "Not enough memory" was shown
};

struct HexDecodeResult {
  HexDecodeStatus status = HexDecodeStatus::kNotHex;
  std::vector<std::uint8_t> bytes;
};

// Largest image a HEX file may describe: data must end within 8 MiB.
inline constexpr std::size_t kHexImageLimit = 8u * 1024u * 1024u;
// Longest line accepted: 80 characters after the colon, then the line feed.
inline constexpr std::size_t kHexMaxLineChars = 80;

// The decoder, fed a file piece by piece (so a large file needs no buffer of its own size).
class HexStreamDecoder {
 public:
  enum class State { kNeedMore, kDone };
  // `sizeHint`: the file's size, if known, to reserve the output at once.
  HexStreamDecoder(HexDecodeListener& listener, std::size_t sizeHint);

  // Decodes the whole lines at the start of `text` and sets `used` to the bytes it took; the
  // caller passes the rest again, followed by more of the file. With `end` set, `text` holds all
  // that is left of the file. kDone once the result is known.
  State Decode(std::span<const std::uint8_t> text, bool end, std::size_t& used);
  bool done() const { return done_; }
  HexDecodeResult TakeResult();

 private:
  State Finish(HexDecodeStatus status);

  HexDecodeListener& listener_;
  HexDecodeResult result_;
  bool done_ = false;
  bool atStart_ = true;
  bool testChecksum_ = true;
  int line_ = 0;           // the current record's line, from 1
  std::int64_t base_ = 0;  // set by the last address record: 16 x value (02) or value << 16 (04)
};

// Decodes record types 00 (data), 01 (end), 02 (extended segment address) and 04 (extended
// linear address); other types are skipped. An 02 or 04 record sets the base that data record
// offsets add to, in place of whatever the one before it set. Gaps hold 0xFF; the image starts
// at address 0 and ends at the highest address any data record reached. One pass, no
// allocation per record.
HexDecodeResult DecodeIntelHex(std::span<const std::uint8_t> file, HexDecodeListener& listener);

// Appends `data` as Intel HEX to `out`: 16 bytes per data record, CR LF after every record, the
// end record last. Images up to 1 MiB carry an extended segment address record (02) at each
// 64 KiB boundary (and first, when 64 KiB or longer); longer images carry extended linear
// address records (04) instead, so that addresses of 1 MiB and more are written correctly.
void EncodeIntelHex(std::span<const std::uint8_t> data, std::string& out);
// The same text handed to `write` in pieces of at most about 64 KiB, so that an image of any size
// is written without building its whole text. Stops, returning false, when `write` does.
bool EncodeIntelHex(std::span<const std::uint8_t> data, const std::function<bool(std::string_view)>& write);

}  // namespace vantor
