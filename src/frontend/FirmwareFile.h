// A board firmware image from a file, for the update command of both front ends: the file must
// hold exactly the image size the board's boot loader takes, so a wrong file is refused before
// the board is touched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantor {

struct FirmwareFile {
  enum class Problem { kNone, kCannotRead, kWrongSize };

  std::vector<std::uint8_t> image;  // kFirmwareImageSize bytes when there is no problem
  std::string version;              // what the update shows as the new version: the file's name
  Problem problem = Problem::kNone;
  std::string reason;               // kCannotRead: the system's reason, "is a directory" or
                                    // "not a regular file"
  bool longer = false;              // kWrongSize: the file is longer than an image (else it holds `size`)
  std::size_t size = 0;

  // The problem in English, naming the file: "cannot read 'PATH': REASON" or "'PATH' is not a board
  // firmware image: it must be exactly 12288 bytes (it holds N)". Empty without a problem.
  std::string ErrorText(const std::string& path) const;
};

FirmwareFile ReadFirmwareFile(const std::string& path);

}  // namespace vantor
