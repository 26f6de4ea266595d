/*
 * Appends chip records to a file as CSV lines or, for a name ending in ".jsonl" or ".json", as
 * JSON lines. Append takes the file's lock within a bounded wait and cuts off a half-written last
 * line found by LastWholeLine. It then writes the whole line with WriteAll and syncs it. If the
 * write or the sync fails, the file is cut back to where the line began.
 */
#include "production/RecordFile.h"

#include "common/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/Fd.h"
#include "core/images/ImageFiles.h"

namespace vantor {

namespace {

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char ch : text) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (ch < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", ch);
          out += escaped;
        } else {
          out += static_cast<char>(ch);
        }
    }
  }
  return out + "\"";
}

// write may take only part of the text, so it loops; an interrupted call is retried, and an error
// or a zero-byte write gives false.
bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The size of the file up to the end of its last whole line: a line another program (or a crash)
// left half written is not a record, and the next line must not be glued to it.
off_t LastWholeLine(int fd, off_t size) {
  // Only the last 64 KiB are read; a longer fragment with no newline keeps the size. For "x\nyz"
  // (size 4) the last newline is at 1, giving 2.
  constexpr off_t kLookBack = 65536;
  const off_t from = size > kLookBack ? size - kLookBack : 0;
  std::string tail(static_cast<std::size_t>(size - from), '\0');
  // An empty file or a short read cuts nothing.
  if (tail.empty() || ::pread(fd, tail.data(), tail.size(), from) != static_cast<ssize_t>(tail.size())) return size;
  if (tail.back() == '\n') return size;
  const std::size_t newline = tail.rfind('\n');
  return newline == std::string::npos ? (from == 0 ? 0 : size) : from + static_cast<off_t>(newline) + 1;
}

}  // namespace

bool RecordFile::Append(const ChipRecord& r, std::string& error) {
  // The format is chosen by the name on every call.
  const bool json = HasExtension(path_, ".jsonl") || HasExtension(path_, ".json");
  common::Fd fd(::open(path_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
  if (!fd) {
    error = path_ + ": " + std::strerror(errno);
    return false;
  }
  // The size is read only once the lock is taken, so no other program appending under the lock
  // changes it in between.
  switch (common::LockWithin(fd.get(), lockPatience_)) {
    case common::LockWait::kTaken:
      break;
    case common::LockWait::kFailed:
      error = path_ + ": " + std::strerror(errno);
      return false;
    case common::LockWait::kTimedOut:
      error = path_ + ": " + common::LockHolder(fd.get()) + " has held the file's lock for " +
              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(lockPatience_).count()) +
              " s; the line was not written";
      return false;
  }
  std::string text;
  struct stat st {};
  off_t before = 0;
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
    before = LastWholeLine(fd.get(), st.st_size);
    // If the cut fails, the line follows the fragment and a rollback returns only to the old size.
    if (before != st.st_size && ::ftruncate(fd.get(), before) != 0) before = st.st_size;
  }
  // The header comes first whenever the file is empty after the cut, including a file that held
  // only a half line.
  if (!json && before == 0) text = "time,port,board,signature,chip,serial,result,step,seconds\n";
  if (json) {
    text += "{\"time\":" + JsonString(r.time) + ",\"port\":" + JsonString(r.port) + ",\"board\":" +
            JsonString(r.board) + ",\"signature\":" + JsonString(r.signature) + ",\"chip\":" + JsonString(r.chip) +
            ",\"serial\":" + JsonString(r.serial) + ",\"result\":" + JsonString(r.result) + ",\"step\":" +
            JsonString(r.step) + ",\"seconds\":" + RecordSeconds(r.seconds) + "}\n";
  } else {
    text += CsvField(r.time) + "," + CsvField(r.port) + "," + CsvField(r.board) + "," + CsvField(r.signature) + "," +
            CsvField(r.chip) + "," + CsvField(r.serial) + "," + CsvField(r.result) + "," + CsvField(r.step) + "," +
            RecordSeconds(r.seconds) + "\n";
  }
  if (!WriteAll(fd.get(), text) || ::fsync(fd.get()) != 0) {
    // A line is written whole or not at all: what went out of it is cut off again.
    error = path_ + ": " + std::strerror(errno);
    // st stays zeroed when fstat failed, so nothing is cut from a pipe or an unknown file.
    if (S_ISREG(st.st_mode) && ::ftruncate(fd.get(), before) == 0) {
      ::fsync(fd.get());
      error += "; the line was not written (the file ends with the last whole line)";
    }
    return false;
  }
  // A failing close is reported too, since a write error can surface there.
  if (!fd.close()) {
    error = path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace vantor
