// Reading a file whole (up to a limit) and writing one so that a crash, a full disk or a signal
// never leaves a truncated file or a stray temporary behind: the new file is made without a
// name in the target's directory (O_TMPFILE), flushed to the disk and given its name only when
// it is complete. The old file stays whole until the new one replaces it in one rename.
#pragma once

#include <array>
#include <csignal>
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

// kTooLarge: the file holds more than the limit allowed (nothing is returned then).
enum class ReadStatus { kOk, kCannotRead, kOutOfMemory, kTooLarge };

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
  // The first `n` bytes (at most kStartBytes; fewer when the file is shorter or cannot be read),
  // taken and kept from a pipe like FirstByte's.
  static constexpr std::size_t kStartBytes = 16;
  std::span<const std::uint8_t> Start(std::size_t n);
  // The whole file into `out`. kTooLarge (and `out` empty) when it holds more than `limit`
  // bytes, or, with `cut`, its first `limit` bytes. A file that never ends (/dev/zero, a pipe that
  // keeps giving) is read only until it passes the limit.
  ReadStatus ReadAll(std::size_t limit, std::vector<std::uint8_t>& out, bool cut = false);
  // The same into a string, for text that is kept as it was read (no second copy of it).
  ReadStatus ReadAll(std::size_t limit, std::string& out, bool cut = false);
  // Hands the file to `consume` in pieces: `consume(text, end, used)` takes what it can, sets
  // `used`, and returns false to stop. Bytes not used are passed again at the start of the next
  // piece (at most 1 KiB may stay unused). kTooLarge once the file passes `limit` bytes (the
  // consumer has then seen only part of it).
  using Consumer = std::function<bool(std::span<const std::uint8_t> text, bool end, std::size_t& used)>;
  ReadStatus ReadPieces(std::size_t limit, const Consumer& consume);

 private:
  template <class Buffer>
  ReadStatus ReadAllInto(std::size_t limit, Buffer& out, bool cut);

  common::Fd fd_;
  std::size_t sizeHint_ = 0;
  // The file's first bytes as Start read them. From a pipe (`taken_`) they are no longer in the
  // file and the reads below hand them on first.
  std::array<std::uint8_t, kStartBytes> start_{};
  std::size_t startLength_ = 0;
  bool taken_ = false;
};

// Why `path` cannot be written, as "cannot write 'PATH': REASON"; empty when it can: its
// directory exists and may be written, and the file, if there is one, is a regular file that is
// not write-protected (no write bit for anyone counts as protected, for root as well, as cp
// does). A symbolic link is followed, a dangling one to the file it names (which a save creates).
std::string CheckWritable(const std::string& path);

// Why `path` cannot be opened for reading, in the system's words ("Too many levels of symbolic
// links", "File name too long", "Permission denied", "Is a directory"); empty when it can, and
// when it does not exist (the message that refuses it says that well enough).
std::string ReadProblem(const std::string& path);
// `message`, with ": REASON" when ReadProblem gives one.
std::string WithReadProblem(std::string message, const std::string& path);

// A file written whole or not at all. The new text goes to a file without a name in the
// target's directory; Commit flushes it and gives it the target's name, replacing the old file
// in one rename (its permission bits kept). Where the file system refuses unnamed files, a
// "<name>.tmp-XXXXXX" beside the target is used instead and removed on every way out: failure,
// Abandon, the destructor, and, in a program whose handlers of kEndingSignals call
// RemovePendingTemporaries, one of those signals ending the program. Such a name (also the one
// Commit gives the new file for a moment to rename it over an old one) is on the list of pending
// temporaries while it exists; the ending signals are held back in the calling thread between
// making it and listing it, and between naming it and renaming it.
class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();  // drops the new file unless Commit succeeded
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Refuses, with error(), a target CheckWritable refuses; otherwise creates the new file in
  // the target's directory (the directory of the file a symbolic link points to).
  bool Open(const std::string& path);
  bool Write(const void* bytes, std::size_t size);
  bool Write(std::string_view text) { return Write(text.data(), text.size()); }
  // Flushes to the disk and puts the new file in the target's place. False (and the target
  // untouched) when any step, or any earlier Write, failed.
  bool Commit();
  // Drops the new file; the target stays as it was.
  void Abandon();
  // Why Open, Write or Commit failed: "cannot write 'PATH': REASON" naming the path as given
  // to Open and the system's reason; empty while nothing failed.
  const std::string& error() const { return error_; }

 private:
  void Fail(const std::string& reason);
  void FailErrno(int error);

  common::Fd fd_;
  bool failed_ = false;
  bool unnamed_ = false;  // fd_ is an O_TMPFILE file
  std::string shown_;     // the path as given
  std::string target_;    // the file replaced (symbolic links followed)
  std::string temp_;      // a named temporary: where unnamed files are refused, or for a moment in Commit
  int tempSlot_ = -1;     // its place on the list the ending signals clear
  std::string error_;
};

// The signals that end a program unless it handles them, and which it may want to handle by
// taking its temporaries away first.
inline constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Removes every named temporary of an AtomicFile that exists now (none is renamed or closed). For
// a handler of kEndingSignals to call before the program ends: async-signal-safe (it takes no
// lock, allocates nothing and keeps errno), on any thread. The library installs no handler
// itself; the programs do (frontend/EndingSignals.h).
void RemovePendingTemporaries();

// Makes AtomicFile use a named temporary even where unnamed files work, so that tests can run
// that way on any file system.
void UseNamedTemporariesForTesting(bool named);

// Prepares a large buffer before it is first touched: huge pages where the kernel has them, and
// all pages mapped in one call; filling megabytes page by page otherwise costs one page fault per
// 4 KiB. Only a hint: nothing changes for the program when the kernel declines.
void AdviseHugePages(const void* start, std::size_t size);

// Reserves room for `size` bytes in an empty vector, advised as above.
void ReserveLarge(std::vector<std::uint8_t>& v, std::size_t size);

// Replaces the file with `bytes` as above. On failure `error`, when given, says why (as
// AtomicFile::error does).
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error = nullptr);

}  // namespace vantor
