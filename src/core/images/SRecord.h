// Motorola S-record text <-> image bytes, shaped like the Intel HEX codec: pure functions over
// byte buffers, a decoder fed piece by piece, and a listener for what the decoder needs from a
// person (an error box, the checksum question).
//
// A record is "S", its type digit, a count of the bytes that follow, the address (2, 3 or 4
// bytes), the data and a checksum (the ones' complement of the low byte of the sum of the count,
// address and data bytes), all as pairs of hex digits, one record to a line.
//   S0 header (its data: text, usually a name)      S1 / S2 / S3 data at a 16/24/32-bit address
//   S5 / S6 the number of data records so far       S9 / S8 / S7 end (start address 16/24/32-bit)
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

// What is wrong with a line of a broken file.
enum class SRecordFault {
  kNotARecord,     // the line does not begin with "S" and a digit (a blank line, too)
  kUnknownType,    // S4 (reserved)
  kBadDigit,       // a character that is no hex digit where one belongs
  kWrongLength,    // the line holds more or fewer digits than the record's count says, or the
                   // count is too small for the type's address and checksum
  kLineTooLong,    // more characters than a record can have (514)
  kPast8MiB,       // data ending past 8 MiB
  kCountMismatch,  // an S5/S6 record's count differs from the number of data records before it
};

// "the line is too long", "unknown record type" ... in `language`.
const char* SRecordFaultText(SRecordFault fault, Language language = Language::English);

class SRecordDecodeListener {
 public:
  virtual ~SRecordDecodeListener() = default;
  // The file is broken at `line` (counted from 1). Said once; the decoding stops there.
  virtual void SRecordFileError(int line, SRecordFault fault) = 0;
  // The checksum of the record at `line` is wrong: load the file all the same? True for Yes.
  // Asked at most once per file, for the first such record.
  virtual bool LoadDespiteBadChecksum(int line) = 0;
  virtual void OutOfMemory() = 0;
};

enum class SRecordDecodeStatus {
  kOk,           // `bytes` holds the image from address 0
  kNotSRecord,   // does not begin with "S" and a digit; nothing was said (another format)
  kRefused,      // the user answered No to the checksum question
  kBroken,       // begins like S-records but is not valid; SRecordFileError was called
  kOutOfMemory,  // OutOfMemory was called
};

struct SRecordDecodeResult {
  SRecordDecodeStatus status = SRecordDecodeStatus::kNotSRecord;
  std::vector<std::uint8_t> bytes;
  std::string header;  // the first S0 record's data, as it stands
};

// Largest image the records may describe: data must end within 8 MiB.
inline constexpr std::size_t kSRecordImageLimit = 8u * 1024u * 1024u;
// Longest record: "S", the type, then the count and 255 bytes as hex digits.
inline constexpr std::size_t kSRecordMaxLineChars = 2 + 2 * 256;

class SRecordStreamDecoder {
 public:
  enum class State { kNeedMore, kDone };
  // `sizeHint`: the file's size, if known, to reserve the output at once.
  SRecordStreamDecoder(SRecordDecodeListener& listener, std::size_t sizeHint);

  // Decodes the whole lines at the start of `text` and sets `used` to the bytes it took; the
  // caller passes the rest again, followed by more of the file. With `end` set, `text` holds all
  // that is left of the file. kDone once the result is known.
  State Decode(std::span<const std::uint8_t> text, bool end, std::size_t& used);
  bool done() const { return done_; }
  SRecordDecodeResult TakeResult();

 private:
  State Finish(SRecordDecodeStatus status, SRecordFault fault = SRecordFault::kNotARecord);
  // One record without its line end; kNeedMore when the decoding goes on.
  State Record(const std::uint8_t* p, std::size_t chars);

  SRecordDecodeListener& listener_;
  SRecordDecodeResult result_;
  bool done_ = false;
  bool atStart_ = true;
  bool testChecksum_ = true;
  bool haveHeader_ = false;
  int line_ = 0;                   // the current record's line, from 1
  std::uint32_t dataRecords_ = 0;  // S1/S2/S3 records so far
};

// Decodes a whole file. Lines end in LF or CR LF (the last may end without either); the text
// after the end record is ignored, and the end record may be missing (writers leave it out when
// they have no start address to give), so a file cut between two lines is noticed only by its
// S5/S6 count record, if it has one. Gaps hold 0xFF; the image ends at the highest address any
// data record reached.
SRecordDecodeResult DecodeSRecord(std::span<const std::uint8_t> file, SRecordDecodeListener& listener);

struct SRecordEncodeOptions {
  std::string_view header;          // the S0 record's data (at most 252 bytes are written)
  std::size_t bytesPerRecord = 16;  // data bytes per S1/S2/S3 record: 16 or 32 (1 to 250)
};

// Appends `data` (the image from address 0) as S-records to `out`: the S0 header, data records
// with the shortest address that reaches the last byte (S1 up to 64 KiB, S2 up to 16 MiB, S3
// beyond), an S5 count record (S6 past 65535 records, none past 16777215), then the matching end
// record (S9, S8 or S7) with start address 0. CR LF ends every line. Every byte is written, 0xFF
// too.
void EncodeSRecord(std::span<const std::uint8_t> data, std::string& out, const SRecordEncodeOptions& options = {});
// The same text handed to `write` in pieces of at most about 64 KiB. Stops, returning false,
// when `write` does.
bool EncodeSRecord(std::span<const std::uint8_t> data, const std::function<bool(std::string_view)>& write,
                   const SRecordEncodeOptions& options = {});

}  // namespace vantor
