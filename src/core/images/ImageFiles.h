// Reading an image file into a MemoryImage and writing one out, with the messages a person sees
// when that goes wrong. The format comes from the file's name: ".hex", ".eep", ".ihx" Intel HEX,
// ".srec", ".s19", ".s28", ".s37" Motorola S-records, ".elf" an ELF program (read only), ".bin"
// binary. A file whose name says none of these is Intel HEX when it begins with ':', else binary.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/Reporter.h"
#include "core/images/IntelHex.h"
#include "core/images/MemoryImage.h"
#include "core/images/SRecord.h"

namespace vantor {

// What the Intel HEX and S-record decoders find in a file, as the program says it: the errors are
// kept while the decoder runs and shown (Show) once it has ended; the checksum question is asked
// when it comes up, answered by the reporter's policy (kChecksumError) or the user.
class DecodeMessages final : public HexDecodeListener, public SRecordDecodeListener {
 public:
  explicit DecodeMessages(const Reporter& reporter);
  void HexFileError(const HexFileFault& fault) override;
  bool LoadDespiteBadChecksum(int line) override;
  void SRecordFileError(int line, SRecordFault fault) override;
  void OutOfMemory() override;
  // Shows the errors kept so far, in order.
  void Show();

  int checksumLine = 0;  // the line the checksum question was about
  int brokenLine = 0;    // the line an S-record or HEX file broke at

 private:
  const Reporter& r_;
  std::vector<std::string> errors_;
};

// True when `path` ends in `dotExtension` (".bin"), compared without regard to letter case.
bool HasExtension(std::string_view path, std::string_view dotExtension);

enum class ImageFormat { kIntelHex, kSRecord, kElf, kBinary };
// The format a file's name says; nullopt for a name that says none.
std::optional<ImageFormat> FormatByName(std::string_view path);

// Loads `path` ("[Unspecified]" closes the image). False, after its message, when the file could
// not be read or decoded: the image is then unchanged.
bool LoadImageFile(const Reporter& reporter, MemoryImage& image, const std::string& path);
// Loads the image's file again; an image without a file is closed (and that counts as done).
// A file that cannot be loaded leaves the image empty but still named.
bool ReloadImageFile(const Reporter& reporter, MemoryImage& image);
// Writes the image to `path` (".bin" binary, ".hex"/".eep" Intel HEX, other names asked) as
// AtomicFile does: the old file whole until the new one replaces it, nothing left behind. Marks
// every byte saved and clears the modified mark. False after "Cannot save file" with the path and
// the system's reason (the old file untouched, the image as it was); a write-protected target is
// refused, a dangling symbolic link written through.
bool SaveImageFile(const Reporter& reporter, MemoryImage& image, const std::string& path);
// Writes the image back to its own file, in the format the file has, without asking and without
// touching the marks (the serial number's write-back). False after "Cannot save file".
bool WriteImageBack(const Reporter& reporter, MemoryImage& image);
// Load At: decodes `path`, asks for the start address (Host::AskLoadAddress) and copies the file's
// bytes in from there, asking before it overwrites. The image then carries the file's name and
// is not modified. False after "Cannot load file" when nothing was merged.
bool LoadImageFileAt(const Reporter& reporter, MemoryImage& image, const std::string& path);

// "Flash length: %d (0x%X) bytes, Checksum = 0x%04X" (or the Eeprom text).
std::string ImageStatusText(const MemoryImage& image, Language language);
// Reports that text (log and status line), as the catalogue text it is.
void ReportImageStatus(const Reporter& reporter, const MemoryImage& image);

}  // namespace vantor
