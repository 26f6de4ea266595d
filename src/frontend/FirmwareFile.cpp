#include "frontend/FirmwareFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/link/ProgrammerInfo.h"

namespace vantor {

FirmwareFile ReadFirmwareFile(const std::string& path) {
  FirmwareFile file;
  const auto cannotRead = [&file](int error) {
    file.problem = FirmwareFile::Problem::kCannotRead;
    file.reason = std::strerror(error);
    return file;
  };
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return cannotRead(EISDIR);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return cannotRead(errno);
  // One byte more than an image tells a longer file from an image.
  std::vector<std::uint8_t> bytes(kFirmwareImageSize + 1);
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  const int readErrno = errno;
  const bool readError = std::ferror(f) != 0;
  std::fclose(f);
  if (readError) return cannotRead(readErrno);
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
