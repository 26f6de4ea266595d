// Reading a file whole (up to a limit) and writing one so that a crash or a full disk never
// leaves a truncated file behind: the text goes to "<name>.tmp-XXXXXX" beside the target, is
// flushed to the disk and then renamed over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/Fd.h"

namespace vantor {

enum class ReadStatus { kOk, kCannotRead, kOutOfMemory };

// Reads at most `limit` bytes of the file into `out`; a longer file is cut without notice.
ReadStatus ReadFileCapped(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& out);

// A file opened for reading, read whole or piece by piece.
class FileReader {
 public:
  FileReader() = default;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // kCannotRead when the file cannot be opened or is a directory.
  ReadStatus Open(const std::string& path);
  // The file's size when it is a regular file, else 0.
  std::size_t SizeHint() const { return sizeHint_; }
  // The first byte, or -1 for an empty file (or one that cannot be read). From a pipe the byte
  // is taken and kept: the reads below still begin with it.
  int FirstByte();
  // At most `limit` bytes from the start of the file into `out` (a longer file is cut).
  ReadStatus ReadAll(std::size_t limit, std::vector<std::uint8_t>& out);
  // Hands the file, at most `limit` bytes of it, to `consume` in pieces: `consume(text, end,
  // used)` takes what it can, sets `used`, and returns false to stop. Bytes not used are passed
  // again at the start of the next piece (at most 1 KiB may stay unused).
  using Consumer = std::function<bool(std::span<const std::uint8_t> text, bool end, std::size_t& used)>;
  ReadStatus ReadPieces(std::size_t limit, const Consumer& consume);

 private:
  common::Fd fd_;
  std::size_t sizeHint_ = 0;
  int peeked_ = -1;  // a byte FirstByte took from a pipe, not yet handed on
};

class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();  // removes the temporary file unless Commit succeeded
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file beside `path` (beside the file a symbolic link points to).
  bool Open(const std::string& path);
  bool Write(const void* bytes, std::size_t size);
  bool Write(std::string_view text) { return Write(text.data(), text.size()); }
  // Flushes to the disk and renames over the target. False (and the target untouched) when any
  // step, or any earlier Write, failed.
  bool Commit();
  // Drops the temporary file; the target stays as it was.
  void Abandon();

 private:
  common::Fd fd_;
  bool failed_ = false;
  std::string target_;
  std::string temp_;
};

// Prepares a large buffer before it is first touched: huge pages where the kernel has them, and
// all pages mapped in one call; filling megabytes page by page otherwise costs one page fault per
// 4 KiB. Only a hint: nothing changes for the program when the kernel declines.
void AdviseHugePages(const void* start, std::size_t size);

// Reserves room for `size` bytes in an empty vector, advised as above.
void ReserveLarge(std::vector<std::uint8_t>& v, std::size_t size);

// Replaces the file with `bytes` as above.
bool WriteFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace vantor
