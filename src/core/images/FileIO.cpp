#include "core/images/FileIO.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>

namespace vantor {

namespace {

// The process's file creation mask, read without changing it (umask() would, for a moment,
// for every thread).
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
  }
  return 022;
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

ReadStatus ReadFileCapped(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& out) {
  FileReader file;
  if (const ReadStatus status = file.Open(path); status != ReadStatus::kOk) return status;
  return file.ReadAll(limit, out);
}

ReadStatus FileReader::Open(const std::string& path) {
  sizeHint_ = 0;
  peeked_ = -1;
  fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd_) return ReadStatus::kCannotRead;
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0 || S_ISDIR(st.st_mode)) return ReadStatus::kCannotRead;
  sizeHint_ = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
  return ReadStatus::kOk;
}

int FileReader::FirstByte() {
  if (peeked_ >= 0) return peeked_;
  std::uint8_t first = 0;
  ssize_t r = ::pread(fd_.get(), &first, 1, 0);
  if (r < 0 && errno == ESPIPE) {
    // A pipe cannot be read at an offset: take the byte and keep it for the reads that follow.
    do {
      r = ::read(fd_.get(), &first, 1);
    } while (r < 0 && errno == EINTR);
    if (r == 1) peeked_ = first;
  }
  return r == 1 ? first : -1;
}

ReadStatus FileReader::ReadAll(std::size_t limit, std::vector<std::uint8_t>& out) {
  out.clear();
  std::size_t got = 0;
  try {
    ReserveLarge(out, std::min(limit, sizeHint_ > 0 ? sizeHint_ : std::size_t{64 * 1024}));
  } catch (const std::bad_alloc&) {
    return ReadStatus::kOutOfMemory;
  }
  if (peeked_ >= 0 && limit > 0) {
    out.resize(std::max<std::size_t>(out.capacity(), 1));
    out[0] = static_cast<std::uint8_t>(peeked_);
    got = 1;
    peeked_ = -1;
  }
  for (;;) {
    if (got == out.size()) {
      if (got >= limit) break;
      try {
        out.resize(std::min(limit, std::max(out.capacity(), got + 64 * 1024)));
      } catch (const std::bad_alloc&) {
        return ReadStatus::kOutOfMemory;
      }
    }
    ssize_t r = ::pread(fd_.get(), out.data() + got, out.size() - got, static_cast<off_t>(got));
    if (r < 0 && errno == ESPIPE) r = ::read(fd_.get(), out.data() + got, out.size() - got);  // a pipe
    if (r < 0) {
      if (errno == EINTR) continue;
      return ReadStatus::kCannotRead;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  out.resize(got);
  return ReadStatus::kOk;
}

ReadStatus FileReader::ReadPieces(std::size_t limit, const Consumer& consume) {
  constexpr std::size_t kPiece = 256 * 1024;
  constexpr std::size_t kKeep = 1024;
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kPiece + kKeep]);
  if (!buffer) return ReadStatus::kOutOfMemory;
  AdviseHugePages(buffer.get(), kPiece + kKeep);
  std::size_t kept = 0;   // unused bytes at the start of the buffer
  std::size_t total = 0;  // bytes read from the file
  if (::lseek(fd_.get(), 0, SEEK_SET) < 0 && errno != ESPIPE) return ReadStatus::kCannotRead;
  if (peeked_ >= 0 && limit > 0) {
    buffer[0] = static_cast<std::uint8_t>(peeked_);
    kept = 1;
    total = 1;
    peeked_ = -1;
  }
  for (;;) {
    const std::size_t room = std::min(kPiece + kKeep - kept, limit - total);
    ssize_t r = 0;
    if (room > 0) {
      r = ::read(fd_.get(), buffer.get() + kept, room);
      if (r < 0) {
        if (errno == EINTR) continue;
        return ReadStatus::kCannotRead;
      }
    }
    total += static_cast<std::size_t>(r);
    const std::size_t have = kept + static_cast<std::size_t>(r);
    const bool end = r == 0 || total >= limit;
    std::size_t used = 0;
    if (!consume(std::span<const std::uint8_t>(buffer.get(), have), end, used) || end) break;
    if (used > have) used = have;
    kept = have - used;
    if (kept > kKeep) return ReadStatus::kCannotRead;  // the consumer does not keep its promise
    std::memmove(buffer.get(), buffer.get() + used, kept);
  }
  return ReadStatus::kOk;
}

void AdviseHugePages(const void* start, std::size_t size) {
  constexpr std::uintptr_t kHuge = 2u * 1024u * 1024u;
  if (size < 64 * 1024) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + size) & ~(kHuge - 1);
  if (size >= 2 * kHuge && last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  // Map the whole range in one call rather than one fault per page.
  constexpr std::uintptr_t kPage = 4096;
  const std::uintptr_t pageFirst = (begin + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t pageLast = (begin + size) & ~(kPage - 1);
  if (pageLast > pageFirst) ::madvise(reinterpret_cast<void*>(pageFirst), pageLast - pageFirst, MADV_POPULATE_WRITE);
#endif
}

void ReserveLarge(std::vector<std::uint8_t>& v, std::size_t size) {
  v.reserve(size);
  AdviseHugePages(v.data(), v.capacity());
}

AtomicFile::~AtomicFile() { Abandon(); }

bool AtomicFile::Open(const std::string& path) {
  Abandon();
  failed_ = false;
  target_ = path;
  // Replace the file a symbolic link points to, not the link.
  mode_t mode = 0666 & ~CurrentUmask();
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) target_ = resolved;
  }
  if (::stat(target_.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return false;
    mode = st.st_mode & 07777;  // keep the file's permissions
  }
  std::string pattern = target_ + ".tmp-XXXXXX";
  fd_.reset(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd_) return false;
  temp_ = pattern;
  if (::fchmod(fd_.get(), mode) != 0) failed_ = true;
  return true;
}

bool AtomicFile::Write(const void* bytes, std::size_t size) {
  if (!fd_ || failed_) return false;
  const auto* p = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t w = ::write(fd_.get(), p, size);
    if (w < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      return false;
    }
    p += w;
    size -= static_cast<std::size_t>(w);
  }
  return true;
}

bool AtomicFile::Commit() {
  if (!fd_) return false;
  bool ok = !failed_ && ::fsync(fd_.get()) == 0;
  ok = fd_.close() && ok;
  if (ok) ok = ::rename(temp_.c_str(), target_.c_str()) == 0;
  if (!ok) {
    ::unlink(temp_.c_str());
    temp_.clear();
    return false;
  }
  temp_.clear();
  // Make the rename itself durable.
  if (const common::Fd dir(::open(DirectoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir) {
    ::fsync(dir.get());
  }
  return true;
}

void AtomicFile::Abandon() {
  fd_.reset();
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
  AtomicFile file;
  if (!file.Open(path)) return false;
  file.Write(bytes);
  return file.Commit();
}

}  // namespace vantor
