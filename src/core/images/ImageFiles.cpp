#include "core/images/ImageFiles.h"

#include <algorithm>
#include <cctype>
#include <new>

#include <sys/stat.h>

#include "core/images/ElfImage.h"
#include "core/images/FileIO.h"
#include "core/images/IntelHex.h"
#include "core/images/LoadAddress.h"
#include "core/images/SRecord.h"
#include "core/localisation/MessageFormat.h"

namespace vantor {

namespace {

// `english` or `russian`, as the reporter speaks.
std::string Say(const Reporter& r, const char* english, const char* russian) {
  return r.language() == Language::Russian ? russian : english;
}

void ShowFileError(const Reporter& r, MessageId id) { r.ShowError(r.Text(id)); }

// "Cannot load file", with what was wrong with it.
void ShowCannotLoad(const Reporter& r, const std::string& path, const std::string& why) {
  r.ShowError(std::string(r.Text(MessageId::kCannotLoadFile)) + "\n\n" + path + ": " + why);
}

// What a limit is for, in English and in Russian.
struct LimitWhat {
  const char* english;
  const char* russian;
};

// "9437184 bytes: more than the 8 MiB (8388608 bytes) a binary image file may hold" for a file over
// `limit`; `size` is 0 when the file does not say its size (a device or a pipe). `what` says what
// the limit is for.
std::string TooLargeText(std::size_t size, std::size_t limit, LimitWhat what, Language language) {
  if (language == Language::Russian) {
    const std::string most = std::to_string(limit >> 20) + " МиБ (" + std::to_string(limit) + " байт)";
    if (size > limit) return std::to_string(size) + " байт(а): больше " + most + what.russian;
    return "больше " + most + what.russian + ", и файл продолжается";
  }
  const std::string most = std::to_string(limit >> 20) + " MiB (" + std::to_string(limit) + " bytes)";
  if (size > limit) return std::to_string(size) + " bytes: more than the " + most + what.english;
  return "more than the " + most + what.english + ", and the file goes on";
}

LimitWhat LimitText(std::size_t limit) {
  if (limit == kMaxFileBytes) {
    return {" a binary image file may hold", ", которые может содержать двоичный файл образа"};
  }
  return {" of text that is read", " текста, которые читаются"};
}

// An ELF program that does not come as a regular file (a pipe) is read whole up to this size.
constexpr std::size_t kMaxElfPipeBytes = 128u * 1024u * 1024u;

enum class ReadOutcome {
  kLoaded,      // the decoded image
  kReported,    // the file could not be read or decoded; the messages were shown
  kNotDecoded,  // the decoder refused it after its message ("Cannot load file" still to show)
};

// Decodes a text format piece by piece as the file is read; `decoder` is a HexStreamDecoder or
// an SRecordStreamDecoder.
template <typename Decoder>
ReadStatus Stream(FileReader& file, Decoder& decoder) {
  return file.ReadPieces(kMaxHexTextBytes, [&decoder](std::span<const std::uint8_t> text, bool end, std::size_t& used) {
    return decoder.Decode(text, end, used) == Decoder::State::kNeedMore;
  });
}

// Reads and decodes the file the way every load does, in `forced` or else in the format its first
// bytes say (FormatByContent); `format` is set to the one it was read in.
//  - ELF: the Flash or EEPROM image of an ELF program (fuse and lock sections are reported).
//  - S-records and Intel HEX: decoded, and nothing else: a file that is not what it was taken
//    for, or whose checksum question is answered No, is not loaded (text never becomes program
//    bytes).
//  - content that says none of them: the format the name says (".hex" on a file that does not
//    begin with ':' is refused likewise), else the bytes of the file.
// Binary files are read whole up to 8 MiB, text formats decoded as they are read, whole up to
// kMaxHexTextBytes (their data must fit 8 MiB). A longer file, or one that never ends, is
// refused with its size and the limit: never cut.
ReadOutcome ReadImage(const Reporter& r, const MemoryImage& image, const std::string& path,
                      std::optional<ImageFormat> forced, std::vector<std::uint8_t>& out, ImageFormat& format) {
  const auto cannotRead = [&] {
    r.ShowError(WithReadProblem(r.Format(MessageId::kCannotReadImageFile, path), path));
    return ReadOutcome::kReported;
  };
  FileReader file;
  const auto reportStatus = [&](ReadStatus status, std::size_t limit, LimitWhat what) {
    switch (status) {
      case ReadStatus::kOutOfMemory:
        ShowFileError(r, MessageId::kNotEnoughMemory);
        return ReadOutcome::kReported;
      case ReadStatus::kTooLarge:
        ShowCannotLoad(r, path, TooLargeText(file.SizeHint(), limit, what, r.language()));
        return ReadOutcome::kReported;
      case ReadStatus::kOk:
      case ReadStatus::kCannotRead:
        break;
    }
    return cannotRead();
  };
  if (file.Open(path) != ReadStatus::kOk) return cannotRead();
  if (forced) {
    format = *forced;
  } else if (const auto content = FormatByContent(file.Start(kFormatMarkBytes))) {
    format = *content;
  } else {
    format = FormatByName(path).value_or(ImageFormat::kBinary);
  }

  if (format == ImageFormat::kElf) {
    ElfImage elf;
    if (file.SizeHint() > 0) {
      elf = ReadElfImage(path);  // a regular file: only the parts that hold the program are read
    } else {
      std::vector<std::uint8_t> whole;
      const ReadStatus status = file.ReadAll(kMaxElfPipeBytes, whole);
      if (status != ReadStatus::kOk) {
        return reportStatus(status, kMaxElfPipeBytes,
                            {" an ELF program may hold", ", которые может содержать ELF-программа"});
      }
      elf = ReadElfImage(whole);
    }
    if (!elf.ok()) {
      if (elf.error == ElfImageError::kCannotRead) return cannotRead();
      ShowCannotLoad(r, path, elf.ErrorText(r.language()));
      return ReadOutcome::kReported;
    }
    ReportElfSections(r, path, elf);
    out = image.isEeprom() ? std::move(elf.eeprom) : std::move(elf.flash);
    return ReadOutcome::kLoaded;
  }

  DecodeMessages listener(r);
  const auto refusedText = [&] {
    return r.language() == Language::Russian
               ? FormatText("строка %d: контрольная сумма не совпадает (ответьте Да, чтобы всё же загрузить файл)",
                            listener.checksumLine)
               : FormatText("line %d: the checksum does not match (answer Yes to load it all the same)",
                            listener.checksumLine);
  };
  if (format == ImageFormat::kSRecord) {
    SRecordStreamDecoder decoder(listener, file.SizeHint());
    const ReadStatus status = Stream(file, decoder);
    listener.Show();  // what the decoder found, once it has ended
    if (status != ReadStatus::kOk) {
      return reportStatus(status, kMaxHexTextBytes, LimitText(kMaxHexTextBytes));
    }
    SRecordDecodeResult srec = decoder.TakeResult();
    switch (srec.status) {
      case SRecordDecodeStatus::kOk:
        out = std::move(srec.bytes);
        return ReadOutcome::kLoaded;
      case SRecordDecodeStatus::kNotSRecord:
        ShowCannotLoad(r, path, Say(r, "not an S-record file (it does not begin with an S-record)",
                                    "это не файл S-записей (он не начинается с S-записи)"));
        return ReadOutcome::kReported;
      case SRecordDecodeStatus::kRefused:
        ShowCannotLoad(r, path, refusedText());
        return ReadOutcome::kReported;
      case SRecordDecodeStatus::kBroken:
      case SRecordDecodeStatus::kOutOfMemory:
        return ReadOutcome::kNotDecoded;
    }
  }
  if (format == ImageFormat::kIntelHex) {
    const auto notHex = [&] {
      ShowFileError(r, MessageId::kErrorInHexFile);
      ShowCannotLoad(r, path, Say(r, "not an Intel HEX file (it does not begin with ':')",
                                  "это не файл Intel HEX (он не начинается с ':')"));
      return ReadOutcome::kReported;
    };
    if (file.FirstByte() != ':') return notHex();
    HexStreamDecoder decoder(listener, file.SizeHint());
    const ReadStatus status = Stream(file, decoder);
    listener.Show();
    if (status != ReadStatus::kOk) {
      return reportStatus(status, kMaxHexTextBytes, LimitText(kMaxHexTextBytes));
    }
    HexDecodeResult hex = decoder.TakeResult();
    switch (hex.status) {
      case HexDecodeStatus::kOk:
        out = std::move(hex.bytes);
        return ReadOutcome::kLoaded;
      case HexDecodeStatus::kBroken:
      case HexDecodeStatus::kOutOfMemory:
        return ReadOutcome::kNotDecoded;
      case HexDecodeStatus::kNotHex:
        return notHex();
      case HexDecodeStatus::kRefused:
        ShowCannotLoad(r, path, refusedText());
        return ReadOutcome::kReported;
    }
  }
  const ReadStatus status = file.ReadAll(kMaxFileBytes, out);
  if (status != ReadStatus::kOk) return reportStatus(status, kMaxFileBytes, LimitText(kMaxFileBytes));
  return ReadOutcome::kLoaded;
}

}  // namespace

DecodeMessages::DecodeMessages(const Reporter& reporter) : r_(reporter) {}

void DecodeMessages::HexFileError(const HexFileFault& fault) {
  brokenLine = fault.line;
  errors_.push_back(std::string(r_.Text(MessageId::kErrorInHexFile)) + ", " + HexFaultText(fault, r_.language()));
}

bool DecodeMessages::LoadDespiteBadChecksum(int line) {
  checksumLine = line;
  return r_.Decide(Topic::kChecksumError, r_.Text(MessageId::kAskLoadHexDespiteBadChecksum));
}

void DecodeMessages::SRecordFileError(int line, SRecordFault fault) {
  brokenLine = line;
  errors_.push_back(r_.Format(MessageId::kErrorInSRecordFile, line, SRecordFaultText(fault, r_.language())));
}

void DecodeMessages::OutOfMemory() { errors_.emplace_back(r_.Text(MessageId::kNotEnoughMemory)); }

void DecodeMessages::Show() {
  for (const std::string& error : errors_) r_.ShowError(error);
  errors_.clear();
}

bool HasExtension(std::string_view path, std::string_view dotExtension) {
  if (path.size() < dotExtension.size()) return false;
  const std::string_view tail = path.substr(path.size() - dotExtension.size());
  return std::equal(tail.begin(), tail.end(), dotExtension.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

bool LoadImageFile(const Reporter& r, MemoryImage& image, const std::string& path, std::optional<ImageFormat> format,
                   ImageFormat* read) {
  if (path == kUnspecified) {
    image.Close();
    return true;
  }
  std::vector<std::uint8_t> bytes;
  ImageFormat readAs = ImageFormat::kBinary;
  // Taken before the read: a change while it reads shows as another stamp afterwards.
  const std::optional<FileStamp> stamp = StampOfFile(path);
  switch (ReadImage(r, image, path, format, bytes, readAs)) {
    case ReadOutcome::kReported:
      return false;  // the image is unchanged
    case ReadOutcome::kNotDecoded:
      ShowFileError(r, MessageId::kCannotLoadFile);
      return false;
    case ReadOutcome::kLoaded:
      break;
  }
  image.Assign(std::move(bytes), path, stamp);
  if (read != nullptr) *read = readAs;
  return true;
}

std::optional<FileStamp> StampOfFile(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::int64_t>(st.st_size),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

bool ReloadImageFile(const Reporter& r, MemoryImage& image) {
  if (!image.HasFile()) {
    image.Close();
    return true;
  }
  const std::string path = image.fileName();
  image.Close();
  image.SetFileName(path);
  return LoadImageFile(r, image, path);
}

std::optional<ImageFormat> FormatByName(std::string_view path) {
  for (const char* e : {".hex", ".eep", ".ihx"}) {
    if (HasExtension(path, e)) return ImageFormat::kIntelHex;
  }
  for (const char* e : {".srec", ".s19", ".s28", ".s37"}) {
    if (HasExtension(path, e)) return ImageFormat::kSRecord;
  }
  if (HasExtension(path, ".elf")) return ImageFormat::kElf;
  if (HasExtension(path, ".bin")) return ImageFormat::kBinary;
  return std::nullopt;
}

std::optional<ImageFormat> FormatByContent(std::span<const std::uint8_t> start) {
  if (LooksLikeElf(start)) return ImageFormat::kElf;
  if (start.size() >= 2 && start[0] == 'S' && start[1] >= '0' && start[1] <= '9') return ImageFormat::kSRecord;
  if (!start.empty() && start[0] == ':') return ImageFormat::kIntelHex;
  return std::nullopt;
}

ImageFormat FormatOfFile(const std::string& path) {
  FileReader file;
  if (file.Open(path) == ReadStatus::kOk) {
    if (const auto content = FormatByContent(file.Start(kFormatMarkBytes))) return *content;
  }
  return FormatByName(path).value_or(ImageFormat::kBinary);
}

std::vector<std::string> ElfSectionNotes(const std::string& name, const ElfImage& elf, Language language) {
  std::vector<std::string> notes;
  for (const auto* section : {&elf.fuse, &elf.lock}) {
    if (!*section) continue;
    std::string bytes;
    for (std::uint8_t b : (*section)->bytes) bytes += FormatText(" %02X", b);
    notes.push_back(section == &elf.fuse ? FormatMessage(MessageId::kElfFuseBytesNotWritten, language, name, bytes)
                                         : FormatMessage(MessageId::kElfLockBytesNotWritten, language, name, bytes));
  }
  return notes;
}

void ReportElfSections(const Reporter& r, const std::string& name, const ElfImage& elf) {
  for (const std::string& note : ElfSectionNotes(name, elf, r.language())) r.Report(note);
}

const char* FormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::kIntelHex: return "Intel HEX";
    case ImageFormat::kSRecord: return "S-records";
    case ImageFormat::kElf: return "ELF";
    case ImageFormat::kBinary: break;
  }
  return "binary";
}

namespace {

// Writes the image's bytes to `path` in `format` through a temporary file renamed over it. False
// (after "Cannot save file") when nothing was replaced.
bool WriteImage(const Reporter& r, const MemoryImage& image, const std::string& path, ImageFormat format) {
  if (format == ImageFormat::kElf) {
    r.ShowError(std::string(r.Text(MessageId::kCannotSaveFile)) + "\n\n" + path +
                ": an ELF file is not written; save the image as .hex, .srec or .bin");
    return false;
  }
  AtomicFile file;
  const auto cannotSave = [&] {
    r.ShowError(std::string(r.Text(MessageId::kCannotSaveFile)) + "\n\n" + file.error());
    return false;
  };
  if (!file.Open(path)) return cannotSave();
  const auto write = [&file](std::string_view piece) { return file.Write(piece); };
  const bool written = image.ReadBytes([&](std::span<const std::uint8_t> data) {
    switch (format) {
      case ImageFormat::kIntelHex: return EncodeIntelHex(data, write);
      case ImageFormat::kSRecord: return EncodeSRecord(data, write);
      case ImageFormat::kBinary:
      case ImageFormat::kElf: break;
    }
    return file.Write(data.data(), data.size());
  });
  if (!written) {
    // An encoder refused (the writes themselves record their own failure).
    if (file.error().empty()) {
      file.Abandon();
      ShowFileError(r, MessageId::kCannotSaveFile);
      return false;
    }
  }
  if (!written || !file.Commit()) return cannotSave();  // nothing replaced the old file
  return true;
}

}  // namespace

bool SaveImageFile(const Reporter& r, MemoryImage& image, const std::string& path, std::optional<ImageFormat> forced) {
  std::optional<ImageFormat> format = forced ? forced : FormatByName(path);
  if (!format) {
    format = r.Decide(Topic::kSaveAsIntelHex, r.Format(MessageId::kAskSaveAsIntelHex, path)) ? ImageFormat::kIntelHex
                                                                                            : ImageFormat::kBinary;
  }
  if (!WriteImage(r, image, path, *format)) return false;  // the marks stay as they were
  if (path == image.fileName()) image.SetFileStamp(StampOfFile(path));
  image.SetModified(false);
  image.MarkAll(kMarkSaved);
  return true;
}

bool WriteImageBack(const Reporter& r, MemoryImage& image) {
  const std::string path = image.fileName();
  // The format the file has now, as the load read it (an ELF program is refused).
  if (!WriteImage(r, image, path, FormatOfFile(path))) return false;
  image.SetFileStamp(StampOfFile(path));
  image.SetModified(false);
  return true;
}

bool LoadImageFileAt(const Reporter& r, MemoryImage& image, const std::string& path) {
  if (!image.hasData() || image.length() == 0) return false;
  if (path == kUnspecified) {
    image.Close();
    return true;
  }
  std::vector<std::uint8_t> file;
  ImageFormat format = ImageFormat::kBinary;
  const ReadOutcome outcome = ReadImage(r, image, path, std::nullopt, file, format);
  if (outcome == ReadOutcome::kReported) return false;
  const auto merged = [&]() -> bool {
    if (outcome == ReadOutcome::kNotDecoded) return false;
    std::vector<std::uint8_t> bytes = image.Bytes();
    const auto answer = r.host().AskLoadAddress(FormatLoadAddress(static_cast<int>(bytes.size())));
    if (!answer) return false;
    const auto address = ParseLoadAddress(answer->text, answer->decimal);
    if (!address) return false;  // a negative address is refused like Cancel
    const auto a = static_cast<std::size_t>(*address);
    if (a < bytes.size() && !r.Decide(Topic::kOverlap, r.Text(MessageId::kAskOverlapExistingData))) return false;
    try {
      if (a + file.size() > bytes.size()) bytes.resize(a + file.size(), 0xFF);
    } catch (const std::bad_alloc&) {
      ShowFileError(r, MessageId::kNotEnoughMemory);
      return false;
    }
    std::copy(file.begin(), file.end(), bytes.begin() + static_cast<std::ptrdiff_t>(a));
    // The merge is no file's contents: it is named when it is saved.
    image.AssignUnsaved(std::move(bytes), kMarkFromFile);
    return true;
  };
  if (!merged()) {
    ShowFileError(r, MessageId::kCannotLoadFile);
    return false;
  }
  return true;
}

std::string ImageStatusText(const MemoryImage& image, Language language) {
  const int n = image.length();
  const auto checksum = static_cast<unsigned>(image.Checksum());
  return image.isEeprom() ? FormatMessage(MessageId::kEepromLengthAndChecksum, language, n, n, checksum)
                          : FormatMessage(MessageId::kFlashLengthAndChecksum, language, n, n, checksum);
}

void ReportImageStatus(const Reporter& r, const MemoryImage& image) {
  r.Report(ImageStatusText(image, r.language()),
           image.isEeprom() ? MessageId::kEepromLengthAndChecksum : MessageId::kFlashLengthAndChecksum);
}

}  // namespace vantor
