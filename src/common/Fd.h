// A file descriptor that closes itself: one owner at a time (move-only), closed when the owner
// goes away or takes another one.
#pragma once

#include <unistd.h>

#include <utility>

namespace vantor::common {

class Fd {
 public:
  Fd() noexcept = default;
  // Takes ownership of `fd`; a negative value means none.
  explicit Fd(int fd) noexcept : fd_(fd) {}
  ~Fd() { reset(); }

  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  // The descriptor, still owned; -1 when there is none.
  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }

  // Gives the descriptor up without closing it; the caller owns it now.
  [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }

  // Closes the descriptor held (if any) and takes `fd` instead.
  void reset(int fd = -1) noexcept {
    const int old = std::exchange(fd_, fd);
    if (old >= 0 && old != fd) ::close(old);
  }

  // Closes now and tells whether close() reported success (it can report a write error that an
  // earlier write did not). The descriptor is gone either way. True when there was none.
  bool close() noexcept {
    const int old = std::exchange(fd_, -1);
    return old < 0 || ::close(old) == 0;
  }

 private:
  int fd_ = -1;
};

}  // namespace vantor::common
