#include "frontend/FirmwareFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "common/Fd.h"
#include "core/operations/BoardInformation.h"

namespace vantor {

FirmwareFile ReadFirmwareFile(const std::string& path) {
  FirmwareFile file;
  const auto cannotRead = [&file](std::string reason) {
    file.problem = FirmwareFile::Problem::kCannotRead;
    file.reason = std::move(reason);
    return file;
  };
  // Opened without waiting (a FIFO with no writer would hold the program), then judged by what
  // was opened: only a regular file holds an image.
  common::Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return cannotRead(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return cannotRead(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return cannotRead("is a directory");
  if (!S_ISREG(st.st_mode)) return cannotRead("not a regular file");
  // One byte more than an image tells a longer file from an image.
  std::vector<std::uint8_t> bytes(kFirmwareImageSize + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return cannotRead(std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != kFirmwareImageSize) {
    file.problem = FirmwareFile::Problem::kWrongSize;
    file.longer = got > kFirmwareImageSize;
    file.size = got;
    return file;
  }
  bytes.resize(kFirmwareImageSize);
  file.image = std::move(bytes);
  file.version = std::filesystem::path(path).filename().string();
  return file;
}

std::string FirmwareFile::ErrorText(const std::string& path) const {
  switch (problem) {
    case Problem::kNone: return {};
    case Problem::kCannotRead: return "cannot read '" + path + "': " + reason;
    case Problem::kWrongSize:
      return "'" + path + "' is not a board firmware image: it must be exactly " + std::to_string(kFirmwareImageSize) +
             " bytes (it holds " + (longer ? std::string("more") : std::to_string(size)) + ")";
  }
  return {};
}

}  // namespace vantor
