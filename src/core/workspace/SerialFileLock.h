// Keeps other programs from taking a serial number from the same image file at the same time: an
// advisory lock on "<image file>.lock" beside it (created when missing, never removed, so that two
// programs always lock the same file), held from the moment a run reads the number until the file
// holds the next one.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

#include "common/Fd.h"

namespace vantor {

class SerialFileLock {
 public:
  // Waits for the lock up to `patience`, sleeping between tries. `error` says why when it fails.
  bool Acquire(const std::string& imagePath, std::chrono::milliseconds patience, std::string& error);
  void Release() { fd_.reset(); }
  bool held() const { return static_cast<bool>(fd_); }
  // "<file>.lock" beside the file the image's name leads to, links followed: images reached
  // through different symbolic links to one file share one lock.
  static std::string LockPathFor(const std::string& imagePath);

  // Boards of one program that share the lock count on and write the file one at a time, so that
  // the file always ends with the highest number (a write of an older state never lands last).
  std::mutex& writeBack() { return writeBack_; }

 private:
  std::mutex writeBack_;
  common::Fd fd_;
};

}  // namespace vantor
