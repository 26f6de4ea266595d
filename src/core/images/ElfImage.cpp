#include "core/images/ElfImage.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "common/Fd.h"

namespace vantor {

namespace {

struct ElfEnd {
  void operator()(Elf* elf) const { elf_end(elf); }
};
using ElfHandle = std::unique_ptr<Elf, ElfEnd>;

// libelf wants to be told once which ELF version its caller speaks.
bool LibElfReady() {
  static const bool ready = elf_version(EV_CURRENT) != EV_NONE;
  return ready;
}

// What is wrong, in English and in Russian.
struct Why {
  std::string english;
  std::string russian;
};

ElfImage Failure(ElfImageError error, Why why) {
  ElfImage image;
  image.error = error;
  image.errorText = std::move(why.english);
  image.errorTextRussian = std::move(why.russian);
  return image;
}

std::string Hex(std::uint64_t value) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(value));
  return buffer;
}

std::string LibElfMessage() {
  const char* message = elf_errmsg(-1);
  return message != nullptr ? message : "unknown libelf error";
}

// Where one piece of the file goes.
enum class Destination { kFlash, kEeprom, kFuse, kLock, kIgnored, kOutOfRange };

// By the section's name where avr-gcc's linker scripts give one, else by its load address.
Destination Classify(const char* name, std::uint64_t address) {
  if (name != nullptr) {
    if (std::strcmp(name, ".eeprom") == 0) return Destination::kEeprom;
    if (std::strcmp(name, ".fuse") == 0) return Destination::kFuse;
    if (std::strcmp(name, ".lock") == 0) return Destination::kLock;
    if (std::strcmp(name, ".signature") == 0 || std::strcmp(name, ".user_signatures") == 0) {
      return Destination::kIgnored;  // the chip's own, to compare with, not to write
    }
  }
  if (address < kElfRamAddress) return Destination::kFlash;
  if (address >= kElfEepromAddress && address < kElfFuseAddress) return Destination::kEeprom;
  if (address >= kElfFuseAddress && address < kElfLockAddress) return Destination::kFuse;
  if (address >= kElfLockAddress && address < kElfSignatureAddress) return Destination::kLock;
  if (address >= kElfSignatureAddress && address < kElfSignatureAddress + 0x20000) return Destination::kIgnored;
  return Destination::kOutOfRange;  // RAM (nothing to program) or beyond any memory
}

// Copies `bytes` to `offset` of `image`, growing it with 0xFF.
void Place(std::vector<std::uint8_t>& image, std::uint64_t offset, const std::uint8_t* bytes, std::size_t size) {
  const auto end = static_cast<std::size_t>(offset) + size;
  if (image.size() < end) image.resize(end, 0xFF);
  std::copy(bytes, bytes + size, image.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Adds one loaded piece (a section, or a segment in a file without section headers) to the
// result. False, with the error set, when it lies where nothing can be programmed.
bool Take(ElfImage& out, const Why& what, Destination destination, std::uint64_t address,
          const std::uint8_t* bytes, std::size_t size) {
  const std::uint64_t end = address + size;
  const auto refuse = [&](const Why& why) {
    out.error = ElfImageError::kOutOfRange;
    out.errorText = what.english + " at " + Hex(address) + " " + why.english;
    out.errorTextRussian = what.russian + " по адресу " + Hex(address) + " " + why.russian;
    return false;
  };
  switch (destination) {
    case Destination::kFlash:
      if (end > kElfFlashLimit) {
        return refuse({"ends past the 8 MiB of Flash", "заканчивается за пределом 8 МиБ Flash"});
      }
      Place(out.flash, address, bytes, size);
      return true;
    case Destination::kEeprom:
      if (address < kElfEepromAddress || end > kElfEepromAddress + kElfEepromLimit) {
        const std::string space = Hex(kElfEepromAddress) + ".." + Hex(kElfEepromAddress + kElfEepromLimit - 1);
        return refuse({"lies outside the EEPROM space " + space, "лежит вне пространства EEPROM " + space});
      }
      Place(out.eeprom, address - kElfEepromAddress, bytes, size);
      return true;
    case Destination::kFuse:
    case Destination::kLock: {
      std::optional<ElfSectionBytes>& slot = destination == Destination::kFuse ? out.fuse : out.lock;
      if (!slot) slot = ElfSectionBytes{static_cast<std::uint32_t>(address), {}};
      // A later piece of the same bytes lands at its distance from the first.
      if (address >= slot->address && end - slot->address <= 0x10000) {
        Place(slot->bytes, address - slot->address, bytes, size);
      }
      return true;
    }
    case Destination::kIgnored:
      return true;
    case Destination::kOutOfRange:
      break;
  }
  return refuse({"lies past the 8 MiB of Flash and in no memory that can be programmed",
                 "лежит за пределом 8 МиБ Flash, вне всякой памяти, которую можно запрограммировать"});
}

// The load address of a section: a section inside a loadable segment is loaded at the
// segment's physical address plus its own distance from the segment's start in the file (the
// way GNU objcopy reckons it); any other at its own address.
std::uint64_t LoadAddress(const GElf_Shdr& section, const std::vector<GElf_Phdr>& segments) {
  for (const GElf_Phdr& segment : segments) {
    if (segment.p_type != PT_LOAD) continue;
    const bool inFile = section.sh_offset >= segment.p_offset &&
                        section.sh_offset - segment.p_offset + section.sh_size <= segment.p_filesz;
    const bool inMemory = section.sh_addr >= segment.p_vaddr &&
                          section.sh_addr - segment.p_vaddr + section.sh_size <= segment.p_memsz;
    if (inFile && inMemory) return segment.p_paddr + (section.sh_offset - segment.p_offset);
  }
  return section.sh_addr;
}

ElfImage Extract(Elf* elf, std::uint64_t fileSize) {
  if (elf == nullptr) {
    return Failure(ElfImageError::kMalformed,
                   {"libelf cannot read the file: " + LibElfMessage(),
                    "libelf не может прочитать файл: " + LibElfMessage()});
  }
  // The magic bytes were there: anything else is a damaged header.
  if (elf_kind(elf) != ELF_K_ELF) {
    return Failure(ElfImageError::kMalformed,
                   {"the ELF header is cut short or damaged", "заголовок ELF обрезан или повреждён"});
  }
  GElf_Ehdr header;
  if (gelf_getehdr(elf, &header) == nullptr) {
    return Failure(ElfImageError::kMalformed,
                   {"the ELF header is cut short: " + LibElfMessage(), "заголовок ELF обрезан: " + LibElfMessage()});
  }
  if (header.e_machine != EM_AVR) {
    const std::string machine = std::to_string(header.e_machine);
    return Failure(ElfImageError::kNotAvr, {"an ELF file for machine " + machine + ", not for AVR (83)",
                                            "ELF-файл для процессора " + machine + ", а не для AVR (83)"});
  }
  if (header.e_type != ET_EXEC) {
    return Failure(ElfImageError::kNotExecutable,
                   header.e_type == ET_REL ? Why{"an object file, not a linked program",
                                                 "объектный файл, а не скомпонованная программа"}
                                           : Why{"not a linked program", "не скомпонованная программа"});
  }

  std::size_t segmentCount = 0;
  if (elf_getphdrnum(elf, &segmentCount) != 0) {
    return Failure(ElfImageError::kMalformed, {"the program headers cannot be read: " + LibElfMessage(),
                                               "заголовки программы не читаются: " + LibElfMessage()});
  }
  std::vector<GElf_Phdr> segments(segmentCount);
  for (std::size_t i = 0; i < segmentCount; ++i) {
    if (gelf_getphdr(elf, static_cast<int>(i), &segments[i]) == nullptr) {
      const std::string which = std::to_string(i) + ": " + LibElfMessage();
      return Failure(ElfImageError::kMalformed, {"program header " + which, "заголовок программы " + which});
    }
  }
  std::size_t sectionCount = 0;
  std::size_t namesIndex = 0;
  if (elf_getshdrnum(elf, &sectionCount) != 0 || elf_getshdrstrndx(elf, &namesIndex) != 0) {
    return Failure(ElfImageError::kMalformed, {"the section headers cannot be read: " + LibElfMessage(),
                                               "заголовки секций не читаются: " + LibElfMessage()});
  }

  const auto inFile = [fileSize](std::uint64_t offset, std::uint64_t size) {
    return offset <= fileSize && size <= fileSize - offset;
  };
  // libelf counts no sections when their headers lie past the end of the file; that is a file
  // cut short, not one without sections.
  if (header.e_shoff != 0 &&
      (sectionCount == 0 || !inFile(header.e_shoff, static_cast<std::uint64_t>(sectionCount) * header.e_shentsize))) {
    return Failure(ElfImageError::kMalformed,
                   {"the section headers lie past the end of the file", "заголовки секций лежат за концом файла"});
  }

  ElfImage out;

  if (sectionCount == 0) {
    // Without section headers (a stripped-down file) the loadable segments say it all.
    for (std::size_t i = 0; i < segmentCount; ++i) {
      const GElf_Phdr& segment = segments[i];
      if (segment.p_type != PT_LOAD || segment.p_filesz == 0) continue;
      const Why what{"segment " + std::to_string(i), "сегмент " + std::to_string(i)};
      if (!inFile(segment.p_offset, segment.p_filesz)) {
        return Failure(ElfImageError::kMalformed,
                       {what.english + " lies past the end of the file", what.russian + " лежит за концом файла"});
      }
      Elf_Data* data = elf_getdata_rawchunk(elf, static_cast<std::int64_t>(segment.p_offset),
                                            static_cast<std::size_t>(segment.p_filesz), ELF_T_BYTE);
      if (data == nullptr || data->d_size != segment.p_filesz) {
        return Failure(ElfImageError::kMalformed, {what.english + " cannot be read: " + LibElfMessage(),
                                                   what.russian + " не читается: " + LibElfMessage()});
      }
      if (!Take(out, what, Classify(nullptr, segment.p_paddr), segment.p_paddr,
                static_cast<const std::uint8_t*>(data->d_buf), data->d_size)) {
        return Failure(out.error, {out.errorText, out.errorTextRussian});
      }
    }
    return out;
  }

  for (Elf_Scn* section = elf_nextscn(elf, nullptr); section != nullptr; section = elf_nextscn(elf, section)) {
    GElf_Shdr sh;
    if (gelf_getshdr(section, &sh) == nullptr) {
      return Failure(ElfImageError::kMalformed, {"a section header cannot be read: " + LibElfMessage(),
                                                 "заголовок секции не читается: " + LibElfMessage()});
    }
    // Only what a loader would place in memory with contents of its own (not .bss, not the
    // debugging information or the symbol table).
    if ((sh.sh_flags & SHF_ALLOC) == 0 || sh.sh_type == SHT_NOBITS || sh.sh_size == 0) continue;
    const char* name = elf_strptr(elf, namesIndex, sh.sh_name);
    const Why what{std::string("section ") + (name != nullptr ? name : "(unnamed)"),
                   std::string("секция ") + (name != nullptr ? name : "(без имени)")};
    if (!inFile(sh.sh_offset, sh.sh_size)) {
      return Failure(ElfImageError::kMalformed,
                     {what.english + " lies past the end of the file", what.russian + " лежит за концом файла"});
    }
    const std::uint64_t address = LoadAddress(sh, segments);
    Elf_Data* data = elf_rawdata(section, nullptr);
    if (data == nullptr || data->d_buf == nullptr || data->d_size != sh.sh_size) {
      return Failure(ElfImageError::kMalformed, {what.english + " cannot be read: " + LibElfMessage(),
                                                 what.russian + " не читается: " + LibElfMessage()});
    }
    if (!Take(out, what, Classify(name, address), address, static_cast<const std::uint8_t*>(data->d_buf),
              data->d_size)) {
      return Failure(out.error, {out.errorText, out.errorTextRussian});
    }
  }
  return out;
}

template <typename Read>
ElfImage Guarded(const Read& read) {
  try {
    return read();
  } catch (const std::bad_alloc&) {
    return Failure(ElfImageError::kCannotRead, {"not enough memory", "недостаточно памяти"});
  }
}

}  // namespace

bool LooksLikeElf(std::span<const std::uint8_t> start) {
  return start.size() >= SELFMAG && std::memcmp(start.data(), ELFMAG, SELFMAG) == 0;
}

ElfImage ReadElfImage(std::span<const std::uint8_t> file) {
  if (!LooksLikeElf(file)) return Failure(ElfImageError::kNotElf, {"not an ELF file", "это не ELF-файл"});
  if (!LibElfReady()) {
    return Failure(ElfImageError::kCannotRead,
                   {"libelf does not work: " + LibElfMessage(), "libelf не работает: " + LibElfMessage()});
  }
  return Guarded([file] {
    // libelf takes a writable image; it gets a copy of its own.
    std::vector<char> copy(file.begin(), file.end());
    const ElfHandle elf(elf_memory(copy.data(), copy.size()));
    return Extract(elf.get(), copy.size());
  });
}

ElfImage ReadElfImage(const std::string& path) {
  const common::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) {
    const std::string reason = std::strerror(errno);
    return Failure(ElfImageError::kCannotRead,
                   {"cannot read " + path + ": " + reason, "невозможно прочитать " + path + ": " + reason});
  }
  if (!S_ISREG(st.st_mode)) {
    return Failure(ElfImageError::kCannotRead,
                   {"cannot read " + path + ": not a file", "невозможно прочитать " + path + ": это не файл"});
  }
  std::uint8_t magic[SELFMAG] = {};
  if (::pread(fd.get(), magic, sizeof magic, 0) != static_cast<ssize_t>(sizeof magic) || !LooksLikeElf(magic)) {
    return Failure(ElfImageError::kNotElf, {"not an ELF file", "это не ELF-файл"});
  }
  if (!LibElfReady()) {
    return Failure(ElfImageError::kCannotRead,
                   {"libelf does not work: " + LibElfMessage(), "libelf не работает: " + LibElfMessage()});
  }
  return Guarded([&] {
    const ElfHandle elf(elf_begin(fd.get(), ELF_C_READ, nullptr));
    return Extract(elf.get(), static_cast<std::uint64_t>(st.st_size));
  });
}

}  // namespace vantor
