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

}  // namespace

bool RecordFile::Append(const ChipRecord& r, std::string& error) {
  const bool json = HasExtension(path_, ".jsonl") || HasExtension(path_, ".json");
  common::Fd fd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
  if (!fd) {
    error = path_ + ": " + std::strerror(errno);
    return false;
  }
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
  if (!json && ::fstat(fd.get(), &st) == 0 && st.st_size == 0) {
    text = "time,port,board,signature,chip,serial,result,step,seconds\n";
  }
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
    error = path_ + ": " + std::strerror(errno);
    return false;
  }
  if (!fd.close()) {
    error = path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace vantor
