// Reading an image file into a MemoryImage and writing one out, with the messages a person sees
// when that goes wrong. A file is read for what its first bytes say, whatever its name and through
// a pipe as well: an ELF program (its magic), Motorola S-records ('S' and a record type digit),
// Intel HEX (':'). Binary only when they say none of these, and the file's name does not say a
// text format: ".hex", ".eep", ".ihx", ".srec", ".s19", ".s28", ".s37" or ".elf" on a file that
// holds something else is refused, never loaded as its bytes. The caller may force a format.
// Writing goes by the name: ".hex", ".eep", ".ihx" Intel HEX, ".srec", ".s19", ".s28", ".s37"
// S-records, ".bin" binary; an ELF file is never written.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/Reporter.h"
#include "core/images/ElfImage.h"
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
// How many first bytes FormatByContent looks at.
inline constexpr std::size_t kFormatMarkBytes = 4;
// The format a file's first bytes say: kElf for the ELF magic, kSRecord for 'S' and a digit,
// kIntelHex for ':'; nullopt for anything else (what only binary can be).
std::optional<ImageFormat> FormatByContent(std::span<const std::uint8_t> start);
// The format a load reads the file at `path` in, without a forced one: its content's, else its
// name's, else binary (also for a file that cannot be read).
ImageFormat FormatOfFile(const std::string& path);
// "Intel HEX", "S-records", "ELF", "binary".
const char* FormatName(ImageFormat format);
// Reports the fuse and lock bytes an ELF program carries ("NAME: fuse bytes D9 E1 are not
// written ..."): they are never taken into an image.
void ReportElfSections(const Reporter& reporter, const std::string& name, const ElfImage& elf);
// The lines ReportElfSections reports: one for the fuse bytes and one for the lock bytes the
// program carries; none when it carries neither.
std::vector<std::string> ElfSectionNotes(const std::string& name, const ElfImage& elf, Language language);

// Loads `path` ("[Unspecified]" closes the image) in `format`, or in the format its content says
// (above) when none is given; `read`, when given, is set to the format the file was read in. False,
// after its message, when the file could not be read or decoded: the image is then unchanged.
bool LoadImageFile(const Reporter& reporter, MemoryImage& image, const std::string& path,
                   std::optional<ImageFormat> format = std::nullopt, ImageFormat* read = nullptr);
// The state of the file `path` names (through symbolic links) now; none when it cannot be looked at.
std::optional<FileStamp> StampOfFile(const std::string& path);
// Loads the image's file again; an image without a file is closed (and that counts as done).
// A file that cannot be loaded leaves the image empty but still named.
bool ReloadImageFile(const Reporter& reporter, MemoryImage& image);
// Writes the image to `path` in `format`, or in the one its name says (other names asked), as
// AtomicFile does: the old file whole until the new one replaces it, nothing left behind. Marks
// every byte saved and clears the modified mark. False after "Cannot save file" with the path and
// the system's reason (the old file untouched, the image as it was); a write-protected target is
// refused, a dangling symbolic link written through.
bool SaveImageFile(const Reporter& reporter, MemoryImage& image, const std::string& path,
                   std::optional<ImageFormat> format = std::nullopt);
// Writes the image back to its own file, in the format the file has (FormatOfFile), without asking and without
// touching the marks (the serial number's write-back). False after "Cannot save file". Whether the
// file may be replaced (no one else changed it meanwhile) is the caller's to decide.
bool WriteImageBack(const Reporter& reporter, MemoryImage& image);
// Load At: decodes `path`, asks for the start address (Host::AskLoadAddress) and copies the file's
// bytes in from there, asking before it overwrites. The merge then has no file of its own (a Save
// asks for one) and is modified. False after "Cannot load file" when nothing was merged.
bool LoadImageFileAt(const Reporter& reporter, MemoryImage& image, const std::string& path);

// "Flash length: %d (0x%X) bytes, Checksum = 0x%04X" (or the Eeprom text).
std::string ImageStatusText(const MemoryImage& image, Language language);
// Reports that text (log and status line), as the catalogue text it is.
void ReportImageStatus(const Reporter& reporter, const MemoryImage& image);

}  // namespace vantor
