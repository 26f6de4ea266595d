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

namespace vantor {

enum class ReadStatus { kOk, kCannotRead, kOutOfMemory };

// Reads at most `limit` bytes of the file into `out`; a longer file is cut without notice.
ReadStatus ReadFileCapped(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& out);

// A file's bytes in a buffer that is never cleared first (the read fills it), for large files.
struct FileBuffer {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
  std::span<const std::uint8_t> view() const { return {bytes.get(), size}; }
};

// Reads the file, at most `limitFor(first byte)` bytes of it (the limit may depend on what kind
// of file it is); a longer file is cut without notice.
ReadStatus ReadFileLimited(const std::string& path, const std::function<std::size_t(std::uint8_t)>& limitFor,
                           FileBuffer& out);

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
  int fd_ = -1;
  bool failed_ = false;
  std::string target_;
  std::string temp_;
};

// Asks the kernel to back a large buffer with huge pages before it is first touched: filling
// megabytes page by page otherwise costs one page fault per 4 KiB. Only a hint.
void AdviseHugePages(const void* start, std::size_t size);

// Reserves room for `size` bytes in an empty vector, advised as above.
void ReserveLarge(std::vector<std::uint8_t>& v, std::size_t size);

// Replaces the file with `bytes` as above.
bool WriteFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace vantor
