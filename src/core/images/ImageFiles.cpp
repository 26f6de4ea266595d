#include "core/images/ImageFiles.h"

#include <algorithm>
#include <cctype>
#include <new>

#include "core/images/ElfImage.h"
#include "core/images/FileIO.h"
#include "core/images/IntelHex.h"
#include "core/images/LoadAddress.h"
#include "core/images/SRecord.h"
#include "core/localisation/MessageFormat.h"

namespace vantor {

namespace {

const char* FaultText(SRecordFault fault) {
  switch (fault) {
    case SRecordFault::kNotARecord: return "not a record";
    case SRecordFault::kUnknownType: return "unknown record type";
    case SRecordFault::kBadDigit: return "a character that is not a hex digit";
    case SRecordFault::kWrongLength: return "the record's length does not match its count";
    case SRecordFault::kLineTooLong: return "the line is too long";
    case SRecordFault::kPast8MiB: return "data past 8 MiB";
    case SRecordFault::kCountMismatch: return "the record count does not match";
  }
  return "broken";
}

void ShowFileError(const Reporter& r, MessageId id) { r.ShowError(r.Text(id)); }

// "Cannot load file", with what was wrong with it.
void ShowCannotLoad(const Reporter& r, const std::string& path, const std::string& why) {
  r.ShowError(std::string(r.Text(MessageId::kCannotLoadFile)) + "\n\n" + path + ": " + why);
}

// "9437184 bytes: more than the 8 MiB (8388608 bytes) ..." for a file over `limit`; `size` is 0
// when the file does not say its size (a device or a pipe).
std::string TooLargeText(std::size_t size, std::size_t limit) {
  const std::string most = std::to_string(limit >> 20) + " MiB (" + std::to_string(limit) + " bytes)";
  const std::string what = limit == kMaxFileBytes ? " a binary image file may hold" : " of text that is read";
  if (size > limit) return std::to_string(size) + " bytes: more than the " + most + what;
  return "more than the " + most + what + ", and the file goes on";
}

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

// Reads and decodes the file the way every load does.
//  - ".hex", ".eep", ".ihx": Intel HEX, and nothing else: a file that is not HEX, or whose
//    checksum question is answered No, is not loaded (text never becomes program bytes).
//  - ".srec", ".s19", ".s28", ".s37": Motorola S-records, likewise.
//  - ".elf": the Flash or EEPROM image of an ELF program (fuse and lock sections are reported).
//  - ".bin": the bytes of the file.
//  - any other name: Intel HEX when the file begins with ':' (a No to the checksum question then
//    loads the same file as binary), else the bytes of the file.
// Binary files are read whole up to 8 MiB, text formats decoded as they are read, whole up to
// kMaxHexTextBytes (their data must fit 8 MiB). A longer file, or one that never ends, is
// refused with its size and the limit: never cut.
ReadOutcome ReadImage(const Reporter& r, const MemoryImage& image, const std::string& path,
                      std::vector<std::uint8_t>& out) {
  const auto cannotRead = [&] {
    r.ShowError(r.Format(MessageId::kCannotReadImageFile, path));
    return ReadOutcome::kReported;
  };
  FileReader file;
  const auto reportStatus = [&](ReadStatus status, std::size_t limit) {
    switch (status) {
      case ReadStatus::kOutOfMemory:
        ShowFileError(r, MessageId::kNotEnoughMemory);
        return ReadOutcome::kReported;
      case ReadStatus::kTooLarge:
        ShowCannotLoad(r, path, TooLargeText(file.SizeHint(), limit));
        return ReadOutcome::kReported;
      case ReadStatus::kOk:
      case ReadStatus::kCannotRead:
        break;
    }
    return cannotRead();
  };
  const std::optional<ImageFormat> named = FormatByName(path);
  if (named == ImageFormat::kElf) {
    const ElfImage elf = ReadElfImage(path);
    if (!elf.ok()) {
      if (elf.error == ElfImageError::kCannotRead) return cannotRead();
      ShowCannotLoad(r, path, elf.errorText);
      return ReadOutcome::kReported;
    }
    for (const auto* section : {&elf.fuse, &elf.lock}) {
      if (!*section) continue;
      std::string bytes;
      for (std::uint8_t b : (*section)->bytes) bytes += FormatText(" %02X", b);
      r.Report(path + ": " + (section == &elf.fuse ? "fuse" : "lock") + " bytes" + bytes +
               " are not written (the lock and fuse bits are programmed on their own)");
    }
    out = image.isEeprom() ? elf.eeprom : elf.flash;
    return ReadOutcome::kLoaded;
  }

  if (file.Open(path) != ReadStatus::kOk) return cannotRead();
  DecodeMessages listener(r);
  const int first = file.FirstByte();
  const auto refusedText = [&] {
    return FormatText("line %d: the checksum does not match (answer Yes to load it all the same)",
                      listener.checksumLine);
  };
  if (named == ImageFormat::kSRecord) {
    SRecordStreamDecoder decoder(listener, file.SizeHint());
    const ReadStatus status = Stream(file, decoder);
    listener.Show();  // what the decoder found, once it has ended
    if (status != ReadStatus::kOk) {
      return reportStatus(status, kMaxHexTextBytes);
    }
    SRecordDecodeResult srec = decoder.TakeResult();
    switch (srec.status) {
      case SRecordDecodeStatus::kOk:
        out = std::move(srec.bytes);
        return ReadOutcome::kLoaded;
      case SRecordDecodeStatus::kNotSRecord:
        ShowCannotLoad(r, path, "not an S-record file (it does not begin with an S-record)");
        return ReadOutcome::kReported;
      case SRecordDecodeStatus::kRefused:
        ShowCannotLoad(r, path, refusedText());
        return ReadOutcome::kReported;
      case SRecordDecodeStatus::kBroken:
      case SRecordDecodeStatus::kOutOfMemory:
        return ReadOutcome::kNotDecoded;
    }
  }
  const bool hexByName = named == ImageFormat::kIntelHex;
  if (hexByName || (!named && first == ':')) {
    if (hexByName && first != ':') {
      ShowFileError(r, MessageId::kErrorInHexFile);
      ShowCannotLoad(r, path, "not an Intel HEX file (it does not begin with ':')");
      return ReadOutcome::kReported;
    }
    HexStreamDecoder decoder(listener, file.SizeHint());
    const ReadStatus status = Stream(file, decoder);
    listener.Show();
    if (status != ReadStatus::kOk) {
      return reportStatus(status, kMaxHexTextBytes);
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
      case HexDecodeStatus::kRefused:
        if (hexByName) {
          ShowCannotLoad(r, path, refusedText());
          return ReadOutcome::kReported;
        }
        break;  // a file whose name says nothing: the same file as a binary image (read again from the start)
    }
  }
  const ReadStatus status = file.ReadAll(kMaxFileBytes, out);
  if (status != ReadStatus::kOk) return reportStatus(status, kMaxFileBytes);
  return ReadOutcome::kLoaded;
}

}  // namespace

DecodeMessages::DecodeMessages(const Reporter& reporter) : r_(reporter) {}

void DecodeMessages::HexFileError(const HexFileFault& fault) {
  brokenLine = fault.line;
  errors_.push_back(std::string(r_.Text(MessageId::kErrorInHexFile)) + ", " + HexFaultText(fault));
}

bool DecodeMessages::LoadDespiteBadChecksum(int line) {
  checksumLine = line;
  return r_.Decide(Topic::kChecksumError, r_.Text(MessageId::kAskLoadHexDespiteBadChecksum));
}

void DecodeMessages::SRecordFileError(int line, SRecordFault fault) {
  brokenLine = line;
  errors_.push_back(FormatText("Error in S-record file, line %d: %s", line, FaultText(fault)));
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

bool LoadImageFile(const Reporter& r, MemoryImage& image, const std::string& path) {
  if (path == kUnspecified) {
    image.Close();
    return true;
  }
  std::vector<std::uint8_t> bytes;
  switch (ReadImage(r, image, path, bytes)) {
    case ReadOutcome::kReported:
      return false;  // the image is unchanged
    case ReadOutcome::kNotDecoded:
      ShowFileError(r, MessageId::kCannotLoadFile);
      return false;
    case ReadOutcome::kLoaded:
      break;
  }
  image.Assign(std::move(bytes), path);
  return true;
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

bool SaveImageFile(const Reporter& r, MemoryImage& image, const std::string& path) {
  std::optional<ImageFormat> format = FormatByName(path);
  if (!format) {
    format = r.Decide(Topic::kSaveAsIntelHex, r.Format(MessageId::kAskSaveAsIntelHex, path)) ? ImageFormat::kIntelHex
                                                                                            : ImageFormat::kBinary;
  }
  if (!WriteImage(r, image, path, *format)) return false;  // the marks stay as they were
  image.SetModified(false);
  image.MarkAll(kMarkSaved);
  return true;
}

bool WriteImageBack(const Reporter& r, MemoryImage& image) {
  const std::string path = image.fileName();
  std::optional<ImageFormat> format = FormatByName(path);
  if (!format) {
    // A name that says nothing: the format the file has now.
    FileReader file;
    format = file.Open(path) == ReadStatus::kOk && file.FirstByte() == ':' ? ImageFormat::kIntelHex
                                                                            : ImageFormat::kBinary;
  }
  if (!WriteImage(r, image, path, *format)) return false;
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
  const ReadOutcome outcome = ReadImage(r, image, path, file);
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
    image.Assign(std::move(bytes), path);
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
