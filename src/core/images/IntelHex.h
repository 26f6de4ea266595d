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

#include "core/localisation/Messages.h"

namespace vantor {

// What is wrong with a line of a broken file (HexFileFault says where, and the details).
enum class HexFault {
  kNotARecord,    // the line does not begin with ':' (an empty line too); value: its first character
  kLineTooLong,   // more than 80 characters after the ':' (a CR before the line feed counts)
  kBadDigit,      // value: the first character after the ':' that is no hex digit
  kShortRecord,   // value: the hex digits after the ':'; expected: those the count asks for (10 when
                  // there is no count to read)
  kLongRecord,    // characters after the checksum: value and expected as above
  kUnknownType,   // a record type other than 00 to 05; value: the type
  kWrongCount,    // an address record (02, 04: 2 bytes; 03, 05: 4 bytes) of another count; value:
                  // the count, expected: the type's
  kEndChecksum,   // the end record's checksum does not match (a data record whose type went 01?)
  kEmptyAtZero,   // a data record of no bytes at address 0
  kPast8MiB,      // data beyond the 8 MiB limit; value: the record's first address, expected: the
                  // address after its last byte
  kNoEndRecord,   // the file ends without an end record; line: its last line
};

struct HexFileFault {
  HexFault fault = HexFault::kNotARecord;
  int line = 0;                // counted from 1
  int type = -1;               // the record's type, where one was read
  std::uint64_t value = 0;     // see HexFault
  std::uint64_t expected = 0;  // see HexFault
};

// "line 7: 'G' is not a hex digit", "line 3: unknown record type 06" ... in `language`
// ("строка 7: 'G' - не шестнадцатеричная цифра" in Russian).
std::string HexFaultText(const HexFileFault& fault, Language language = Language::English);

// What the decoder needs from whoever shows messages.
class HexDecodeListener {
 public:
  virtual ~HexDecodeListener() = default;
  // The file is broken where `fault` says. Said once; the decoding stops there. A listener that
  // takes no details is told through the form below.
  virtual void HexFileError(const HexFileFault& fault) {
    static_cast<void>(fault);
    HexFileError();
  }
  // "Error in HEX file" (kErrorInHexFile), without the line and the reason. Only reached through
  // the form above.
  virtual void HexFileError() {}
  // "... its control sum is invalid. Would you still like to load this file as HEX?"
  // (kAskLoadHexDespiteBadChecksum).
  // True for Yes. Asked at most once per file, for the first record (data, address or start
  // address record) whose checksum is wrong; `line` is that record's line, counted from 1. The end record's
  // checksum is never asked about: a wrong one breaks the file (kEndChecksum).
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
  kBroken,       // begins with ':' but is not valid HEX; HexFileError was called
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
  State Fail(HexFault fault, int type = -1, std::uint64_t value = 0, std::uint64_t expected = 0);
  // The usual line, a data or address record with its line end where its count says, taken
  // without looking for the line end; 0 when the line needs the general way (Record), else the
  // characters it took.
  std::size_t TakeUsualRecord(const std::uint8_t* q, std::size_t available);
  // One record: `digits` characters after the ':', before the line end. kNeedMore when the
  // decoding goes on.
  State Record(const std::uint8_t* digits, std::size_t chars, bool lastLine);
  // Makes the image at least `stop` bytes long (gaps 0xFF); false after OutOfMemory.
  bool Reach(std::size_t stop);

  HexDecodeListener& listener_;
  HexDecodeResult result_;
  bool done_ = false;
  bool atStart_ = true;
  bool testChecksum_ = true;
  int line_ = 0;            // the current record's line, from 1
  std::uint32_t base_ = 0;  // set by the last address record: 16 x value (02) or value << 16 (04)
  std::size_t filled_ = 0;  // the image's length: the highest end a data record reached. The
                            // bytes of result_.bytes past it are 0xFF, ready for the next records.
};

// Decodes record types 00 (data), 01 (end), 02 (extended segment address) and 04 (extended
// linear address); 03 and 05 (start addresses) are checked and carry nothing for an image; any
// other type breaks the file. Every character after a record's ':' is a hex digit, the line holds
// exactly what the record's count says (then an optional CR), and every record's checksum is
// checked: a wrong one on a data or address record asks the question (once), on the end record
// it breaks the file. An 02 or 04 record sets the base that data record offsets add to, in place
// of whatever the one before it set. Gaps hold 0xFF; the image starts at address 0 and ends at
// the highest address any data record reached. One pass, no allocation per record.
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
