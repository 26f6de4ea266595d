// The Flash and EEPROM images inside an ELF file as avr-gcc links it. avr-gcc gives every memory
// an address range of its own: Flash from 0, RAM from 0x800000, EEPROM from 0x810000, fuse bytes
// at 0x820000, lock bits at 0x830000, the signature at 0x840000. The Flash image is every loaded
// section at its load (physical) address, so that initialised data sits where the start-up code
// copies it from; the EEPROM image is the .eeprom section, moved down to 0. Fuse and lock bytes
// are handed back for the caller to show: nothing here programs them.
//
// Pure functions: no messages, no dialogs. What is wrong with a file comes back as a value.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/localisation/Messages.h"

namespace vantor {

inline constexpr std::uint32_t kElfRamAddress = 0x800000;
inline constexpr std::uint32_t kElfEepromAddress = 0x810000;
inline constexpr std::uint32_t kElfFuseAddress = 0x820000;
inline constexpr std::uint32_t kElfLockAddress = 0x830000;
inline constexpr std::uint32_t kElfSignatureAddress = 0x840000;
// Flash sections must end within 8 MiB, EEPROM sections within the 64 KiB from 0x810000.
inline constexpr std::uint32_t kElfFlashLimit = 8u * 1024u * 1024u;
inline constexpr std::uint32_t kElfEepromLimit = 64u * 1024u;

enum class ElfImageError {
  kNone,
  kCannotRead,     // the file could not be opened or read
  kNotElf,         // no ELF header: some other kind of file
  kNotAvr,         // an ELF file for another processor
  kNotExecutable,  // an object file or a shared library, not a linked program
  kMalformed,      // cut short, or its headers point outside the file
  kOutOfRange,     // a section lies past the end of the Flash or the EEPROM space
};

// Bytes of a section that is reported, never written (fuse and lock bytes).
struct ElfSectionBytes {
  std::uint32_t address = 0;  // its load address (0x820000 for the fuses)
  std::vector<std::uint8_t> bytes;
};

struct ElfImage {
  ElfImageError error = ElfImageError::kNone;
  // What is wrong, for the log and the command line ("section .text at 0x7ffff0 ends past
  // 8 MiB"); empty when the file was usable.
  std::string errorText;
  // The same in Russian ("секция .text по адресу 0x7ffff0 заканчивается за 8 МиБ Flash").
  std::string errorTextRussian;
  // The images from address 0, gaps filled with 0xFF, up to the highest byte any section holds;
  // empty when the program has none.
  std::vector<std::uint8_t> flash;
  std::vector<std::uint8_t> eeprom;
  // Present when the file has a .fuse / .lock section.
  std::optional<ElfSectionBytes> fuse;
  std::optional<ElfSectionBytes> lock;

  bool ok() const { return error == ElfImageError::kNone; }
  const std::string& ErrorText(Language language) const {
    return language == Language::Russian ? errorTextRussian : errorText;
  }
};

// True when `start` begins with the ELF magic bytes ("\x7f" "ELF"): how a loader tells an ELF
// file from HEX text or a binary image.
bool LooksLikeElf(std::span<const std::uint8_t> start);

// Reads the ELF file at `path` (only the parts that hold headers and loaded sections are read,
// however much debugging information it carries).
ElfImage ReadElfImage(const std::string& path);
// The same for a file already in memory.
ElfImage ReadElfImage(std::span<const std::uint8_t> file);

}  // namespace vantor
