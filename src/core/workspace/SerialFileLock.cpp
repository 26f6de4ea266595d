/*
 * Takes an exclusive flock on the lock file beside an image file, retrying every 20 ms until the
 * lock is free or the patience runs out, and keeps the open descriptor as the held lock.
 */
#include "core/workspace/SerialFileLock.h"

#include "common/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

namespace vantor {

std::string SerialFileLock::LockPathFor(const std::string& imagePath) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(imagePath, ec);
  // When canonical fails, for example because the image file does not exist, the path as given is
  // used.
  return (ec ? imagePath : real.string()) + ".lock";
}

bool SerialFileLock::Acquire(const std::string& imagePath, std::chrono::milliseconds patience, std::string& error) {
  const std::string path = LockPathFor(imagePath);
  common::Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (!fd) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // LOCK_NB keeps each try from blocking so that the deadline can be checked; an interrupted try
    // (EINTR) is retried like a busy lock.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      error = path + ": " + std::strerror(errno);
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      // The message gives the patience in whole seconds, rounded down; for example, 120000 ms
      // reads 120 s.
      error = path + ": " + common::LockHolder(fd.get()) + " has held this serial-number lock for " +
              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(patience).count()) + " s";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The lock lasts as long as fd_ stays open, and Release frees it by resetting the descriptor.
  fd_ = std::move(fd);
  return true;
}

}  // namespace vantor
