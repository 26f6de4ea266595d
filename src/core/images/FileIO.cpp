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
#include <iterator>
#include <mutex>
#include <new>
#include <atomic>
#include <csignal>
#include <pthread.h>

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
  return file.ReadAll(limit, out, true);
}

ReadStatus FileReader::Open(const std::string& path) {
  sizeHint_ = 0;
  startLength_ = 0;
  taken_ = false;
  fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd_) return ReadStatus::kCannotRead;
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0 || S_ISDIR(st.st_mode)) return ReadStatus::kCannotRead;
  sizeHint_ = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
  return ReadStatus::kOk;
}

int FileReader::FirstByte() {
  const std::span<const std::uint8_t> first = Start(1);
  return first.empty() ? -1 : first[0];
}

std::span<const std::uint8_t> FileReader::Start(std::size_t n) {
  n = std::min(n, start_.size());
  if (!taken_) {
    ssize_t r = 0;
    do {
      r = ::pread(fd_.get(), start_.data(), n, 0);
    } while (r < 0 && errno == EINTR);
    if (r >= 0) {
      startLength_ = static_cast<std::size_t>(r);
      return {start_.data(), startLength_};
    }
    if (errno != ESPIPE) return {};
    // A pipe cannot be read at an offset: take the bytes and keep them for the reads that follow.
    taken_ = true;
    startLength_ = 0;
  }
  while (startLength_ < n) {
    const ssize_t r = ::read(fd_.get(), start_.data() + startLength_, n - startLength_);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    startLength_ += static_cast<std::size_t>(r);
  }
  return {start_.data(), std::min(startLength_, n)};
}

ReadStatus FileReader::ReadAll(std::size_t limit, std::vector<std::uint8_t>& out, bool cut) {
  return ReadAllInto(limit, out, cut);
}

ReadStatus FileReader::ReadAll(std::size_t limit, std::string& out, bool cut) { return ReadAllInto(limit, out, cut); }

template <class Buffer>
ReadStatus FileReader::ReadAllInto(std::size_t limit, Buffer& out, bool cut) {
  out.clear();
  if (!cut && sizeHint_ > limit) return ReadStatus::kTooLarge;
  // Without `cut`, one byte past the limit tells a file that is too long from one that ends
  // right there.
  const std::size_t most = cut ? limit : limit + 1;
  std::size_t got = 0;
  try {
    out.reserve(std::min(most, sizeHint_ > 0 ? sizeHint_ + (cut ? 0 : 1) : std::size_t{64 * 1024}));
    AdviseHugePages(out.data(), out.capacity());
  } catch (const std::bad_alloc&) {
    return ReadStatus::kOutOfMemory;
  }
  if (taken_ && most > 0) {
    got = std::min(startLength_, most);
    out.resize(std::max(out.capacity(), got));
    std::copy_n(start_.begin(), got, out.begin());
  }
  taken_ = false;  // what was not handed on (past `most`) is too much anyway
  startLength_ = 0;
  for (;;) {
    if (got == out.size()) {
      if (got >= most) break;
      try {
        out.resize(std::min(most, std::max(out.capacity(), got + 64 * 1024)));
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
  if (got > limit) {
    Buffer().swap(out);
    return ReadStatus::kTooLarge;
  }
  out.resize(got);
  return ReadStatus::kOk;
}

ReadStatus FileReader::ReadPieces(std::size_t limit, const Consumer& consume) {
  constexpr std::size_t kPiece = 256 * 1024;
  constexpr std::size_t kKeep = 1024;
  if (sizeHint_ > limit) return ReadStatus::kTooLarge;
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kPiece + kKeep]);
  if (!buffer) return ReadStatus::kOutOfMemory;
  AdviseHugePages(buffer.get(), kPiece + kKeep);
  std::size_t kept = 0;   // unused bytes at the start of the buffer
  std::size_t total = 0;  // bytes read from the file
  if (::lseek(fd_.get(), 0, SEEK_SET) < 0 && errno != ESPIPE) return ReadStatus::kCannotRead;
  if (taken_) {
    std::copy_n(start_.begin(), startLength_, buffer.get());
    kept = total = startLength_;
    taken_ = false;
    startLength_ = 0;
    if (total > limit) return ReadStatus::kTooLarge;
  }
  for (;;) {
    // Up to one byte past the limit: a file that has it is too long.
    const std::size_t room = std::min(kPiece + kKeep - kept, limit + 1 - total);
    const ssize_t r = ::read(fd_.get(), buffer.get() + kept, room);
    if (r < 0) {
      if (errno == EINTR) continue;
      return ReadStatus::kCannotRead;
    }
    total += static_cast<std::size_t>(r);
    if (total > limit) return ReadStatus::kTooLarge;
    const std::size_t have = kept + static_cast<std::size_t>(r);
    const bool end = r == 0;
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

// ---- writing --------------------------------------------------------------------------------

namespace {

std::atomic<bool> gNamedTemporaries{false};

std::string CannotWrite(const std::string& path, const std::string& reason) {
  return "cannot write '" + path + "': " + reason;
}

// The file `path` stands for: symbolic links followed, a dangling one to the name it holds.
// False (with errno) for a loop of links.
bool FollowLinks(const std::string& path, std::string& out) {
  out = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(out.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    const ssize_t n = ::readlink(out.c_str(), link.data(), link.size());
    if (n < 0) return true;  // let the steps that follow say what is wrong
    link.resize(static_cast<std::size_t>(n));
    if (link.empty()) return true;
    out = link.front() == '/' ? link : DirectoryOf(out) + "/" + link;
  }
  errno = ELOOP;
  return false;
}

// The reason `target` (links followed) cannot be written, or empty; `mode` gets the permission
// bits of an existing file.
std::string WriteProblem(const std::string& target, bool& exists, mode_t& mode) {
  exists = false;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if ((st.st_mode & 0222) == 0) return std::strerror(EACCES);  // write-protected, even for root
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return std::strerror(errno);
    exists = true;
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return std::strerror(errno);
  }
  const std::string dir = DirectoryOf(target);
  if (::stat(dir.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return std::strerror(errno);
  return {};
}

// Named temporaries that exist now, removed by RemovePendingTemporaries when a signal ends the
// program. Fixed slots: a signal handler may only read memory that is never freed or moved.
constexpr int kTempSlots = 16;
struct TempSlot {
  std::atomic<bool> used{false};
  char path[PATH_MAX + 64] = {};
};
TempSlot gTempSlots[kTempSlots];
static_assert(std::atomic<bool>::is_always_lock_free, "the slots are read from signal handlers");

std::mutex gRegistryMutex;

// Keeps `path` on the list RemovePendingTemporaries removes; -1 when no slot is free (or the
// name is too long for one): the temporary is then removed only on the ordinary ways out.
int RegisterTemporary(const std::string& path) {
  if (path.size() >= sizeof(TempSlot::path)) return -1;
  const std::lock_guard<std::mutex> lock(gRegistryMutex);
  int slot = 0;
  while (slot < kTempSlots && gTempSlots[slot].used.load(std::memory_order_relaxed)) ++slot;
  if (slot == kTempSlots) return -1;
  std::memcpy(gTempSlots[slot].path, path.c_str(), path.size() + 1);
  gTempSlots[slot].used.store(true, std::memory_order_release);
  return slot;
}

void UnregisterTemporary(int slot) {
  if (slot < 0) return;
  const std::lock_guard<std::mutex> lock(gRegistryMutex);
  gTempSlots[slot].used.store(false, std::memory_order_release);
}

// Holds back the signals that end a program, in this thread, while a temporary is between
// being made and being listed (or between being named and being renamed).
class HoldEndingSignals {
 public:
  HoldEndingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kEndingSignals) sigaddset(&set, sig);
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~HoldEndingSignals() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  HoldEndingSignals(const HoldEndingSignals&) = delete;
  HoldEndingSignals& operator=(const HoldEndingSignals&) = delete;

 private:
  sigset_t previous_;
};

std::string RandomSuffix() {
  static std::atomic<unsigned> counter{0};
  char text[32];
  std::snprintf(text, sizeof text, ".tmp-%lx%x", static_cast<unsigned long>(::getpid()), counter.fetch_add(1));
  return text;
}

}  // namespace

void UseNamedTemporariesForTesting(bool named) { gNamedTemporaries = named; }

void RemovePendingTemporaries() {
  const int savedErrno = errno;
  for (const TempSlot& slot : gTempSlots) {
    if (slot.used.load(std::memory_order_acquire)) ::unlink(slot.path);
  }
  errno = savedErrno;
}

std::string ReadProblem(const std::string& path) {
  const common::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return errno == ENOENT ? std::string() : std::strerror(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  return {};
}

std::string WithReadProblem(std::string message, const std::string& path) {
  if (const std::string problem = ReadProblem(path); !problem.empty()) message += ": " + problem;
  return message;
}

std::string CheckWritable(const std::string& path) {
  std::string target;
  if (!FollowLinks(path, target)) return CannotWrite(path, std::strerror(errno));
  bool exists = false;
  mode_t mode = 0;
  const std::string problem = WriteProblem(target, exists, mode);
  return problem.empty() ? std::string() : CannotWrite(path, problem);
}

AtomicFile::~AtomicFile() { Abandon(); }

void AtomicFile::Fail(const std::string& reason) {
  failed_ = true;
  if (error_.empty()) error_ = CannotWrite(shown_, reason);
}

void AtomicFile::FailErrno(int error) { Fail(std::strerror(error)); }

bool AtomicFile::Open(const std::string& path) {
  Abandon();
  failed_ = false;
  unnamed_ = false;
  error_.clear();
  shown_ = path;
  if (!FollowLinks(path, target_)) {
    FailErrno(errno);
    return false;
  }
  bool exists = false;
  mode_t mode = 0666;  // a new file: as the file creation mask allows
  if (const std::string problem = WriteProblem(target_, exists, mode); !problem.empty()) {
    Fail(problem);
    return false;
  }
  const std::string dir = DirectoryOf(target_);
  if (!gNamedTemporaries) {
    fd_.reset(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, exists ? mode : 0666));
    if (fd_) {
      // The name is given through /proc; without it the file could never be named.
      if (::access(("/proc/self/fd/" + std::to_string(fd_.get())).c_str(), F_OK) == 0) {
        unnamed_ = true;
      } else {
        fd_.reset();
      }
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOSYS) {
      FailErrno(errno);  // a refusal of the directory, not of unnamed files
      return false;
    }
  }
  if (!fd_) {
    // A file system without unnamed files: a named temporary, on the list of pending
    // temporaries before a signal that ends the program can come between.
    std::string pattern = target_ + ".tmp-XXXXXX";
    const HoldEndingSignals hold;
    fd_.reset(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd_) {
      FailErrno(errno);
      return false;
    }
    temp_ = pattern;
    tempSlot_ = RegisterTemporary(temp_);
  }
  // Exactly the old file's bits (the creation mask would take some away); a new file keeps
  // what the mask left.
  if (exists && ::fchmod(fd_.get(), mode) != 0) {
    FailErrno(errno);
    return true;  // Commit reports it and removes the file
  }
  if (!exists && !unnamed_) {
    // mkostemp makes 0600; a new file gets what any program's new file gets.
    if (::fchmod(fd_.get(), 0666 & ~CurrentUmask()) != 0) FailErrno(errno);
  }
  return true;
}

bool AtomicFile::Write(const void* bytes, std::size_t size) {
  if (!fd_ || failed_) return false;
  const auto* p = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t w = ::write(fd_.get(), p, size);
    if (w < 0) {
      if (errno == EINTR) continue;
      FailErrno(errno);
      return false;
    }
    p += w;
    size -= static_cast<std::size_t>(w);
  }
  return true;
}

bool AtomicFile::Commit() {
  if (!fd_) {
    if (error_.empty()) Fail("the file was not opened");
    Abandon();
    return false;
  }
  if (!failed_ && ::fsync(fd_.get()) != 0) FailErrno(errno);
  if (failed_) {
    Abandon();
    return false;
  }
  if (unnamed_) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    const HoldEndingSignals hold;
    // No file of that name: the new file simply gets it.
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno != EEXIST) {
        FailErrno(errno);
        Abandon();
        return false;
      }
      // An old file: the new one gets a name beside it, listed for removal, and is renamed
      // over it in one step.
      for (int attempt = 0;; ++attempt) {
        temp_ = target_ + RandomSuffix();
        tempSlot_ = RegisterTemporary(temp_);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp_.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
        const int error = errno;
        UnregisterTemporary(tempSlot_);
        tempSlot_ = -1;
        temp_.clear();
        if (error != EEXIST || attempt == 100) {
          FailErrno(error);
          Abandon();
          return false;
        }
      }
      if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        FailErrno(errno);
        Abandon();
        return false;
      }
      UnregisterTemporary(tempSlot_);
      tempSlot_ = -1;
      temp_.clear();
    }
    fd_.reset();
  } else {
    if (!fd_.close()) FailErrno(errno);
    if (!failed_ && ::rename(temp_.c_str(), target_.c_str()) != 0) FailErrno(errno);
    if (failed_) {
      Abandon();
      return false;
    }
    UnregisterTemporary(tempSlot_);
    tempSlot_ = -1;
    temp_.clear();
  }
  // Make the new name itself durable.
  if (const common::Fd dir(::open(DirectoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir) {
    ::fsync(dir.get());
  }
  return true;
}

void AtomicFile::Abandon() {
  fd_.reset();  // an unnamed file goes with its descriptor
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  UnregisterTemporary(tempSlot_);
  tempSlot_ = -1;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error) {
  AtomicFile file;
  bool ok = file.Open(path);
  if (ok) {
    file.Write(bytes);
    ok = file.Commit();
  }
  if (!ok && error != nullptr) *error = file.error();
  return ok;
}

}  // namespace vantor
