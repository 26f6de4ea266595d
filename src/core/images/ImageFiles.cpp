#include "core/images/ImageFiles.h"

#include <algorithm>
#include <cctype>
#include <new>

#include "core/images/FileIO.h"
#include "core/images/IntelHex.h"
#include "core/images/LoadAddress.h"

namespace vantor {

namespace {

// The HEX decoder's messages, as file messages of the program.
class ReporterHexListener final : public HexDecodeListener {
 public:
  explicit ReporterHexListener(const Reporter& reporter) : r_(reporter) {}
  void HexFileError() override { r_.ShowMessage(r_.Text(MessageId::kErrorInHexFile), MessageIcon::Error); }
  bool LoadDespiteBadChecksum() override { return r_.AskYesNo(r_.Text(MessageId::kAskLoadHexDespiteBadChecksum)); }
  void OutOfMemory() override { r_.ShowMessage(r_.Text(MessageId::kNotEnoughMemory), MessageIcon::Error); }

 private:
  const Reporter& r_;
};

void ShowFileError(const Reporter& r, MessageId id) { r.ShowMessage(r.Text(id), MessageIcon::Error); }

enum class ReadOutcome {
  kLoaded,      // the decoded image
  kReported,    // the file could not be read, or memory ran out; its message was shown
  kNotDecoded,  // the HEX decoder refused it after its message
};

// Reads and decodes the file the way every load does. A binary file is read through 8 MiB: a
// longer one is cut without notice. Intel HEX text is decoded piece by piece as it is read, and
// read whole (up to kMaxHexTextBytes): its data must fit 8 MiB, but its text is almost three
// times as long.
ReadOutcome ReadImage(const Reporter& r, const std::string& path, std::vector<std::uint8_t>& out) {
  const auto cannotRead = [&] {
    r.ShowMessage(r.Format(MessageId::kCannotReadImageFile, path), MessageIcon::Error);
    return ReadOutcome::kReported;
  };
  const auto reportStatus = [&](ReadStatus status) {
    if (status != ReadStatus::kOutOfMemory) return cannotRead();
    ShowFileError(r, MessageId::kNotEnoughMemory);
    return ReadOutcome::kReported;
  };
  FileReader file;
  if (file.Open(path) != ReadStatus::kOk) return cannotRead();
  if (!HasExtension(path, ".bin") && file.FirstByte() == ':') {
    ReporterHexListener listener(r);
    HexStreamDecoder decoder(listener, file.SizeHint());
    const ReadStatus status =
        file.ReadPieces(kMaxHexTextBytes, [&decoder](std::span<const std::uint8_t> text, bool end, std::size_t& used) {
          return decoder.Decode(text, end, used) == HexStreamDecoder::State::kNeedMore;
        });
    if (status != ReadStatus::kOk) return reportStatus(status);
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
        break;  // the same file as a binary image
    }
  }
  const ReadStatus status = file.ReadAll(kMaxFileBytes, out);
  if (status != ReadStatus::kOk) return reportStatus(status);
  return ReadOutcome::kLoaded;
}

}  // namespace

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
  switch (ReadImage(r, path, bytes)) {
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

bool SaveImageFile(const Reporter& r, MemoryImage& image, const std::string& path) {
  AtomicFile file;
  if (!file.Open(path)) {
    ShowFileError(r, MessageId::kCannotSaveFile);
    return false;
  }
  bool hex;
  if (HasExtension(path, ".bin")) {
    hex = false;
  } else if (HasExtension(path, ".hex") || HasExtension(path, ".eep")) {
    hex = true;
  } else {
    hex = r.AskYesNo(r.Format(MessageId::kAskSaveAsIntelHex, path));
  }
  const bool written = image.Read([&](std::span<const std::uint8_t> data, std::span<const std::uint8_t>) {
    if (hex) return EncodeIntelHex(data, [&file](std::string_view piece) { return file.Write(piece); });
    return file.Write(data.data(), data.size());
  });
  if (!written || !file.Commit()) {
    // Nothing replaced the old file; the marks stay as they were.
    ShowFileError(r, MessageId::kCannotSaveFile);
    return false;
  }
  image.SetModified(false);
  image.MarkAll(kMarkSaved);
  return true;
}

bool LoadImageFileAt(const Reporter& r, MemoryImage& image, const std::string& path) {
  if (!image.hasData() || image.length() == 0) return false;
  if (path == kUnspecified) {
    image.Close();
    return true;
  }
  std::vector<std::uint8_t> file;
  const ReadOutcome outcome = ReadImage(r, path, file);
  if (outcome == ReadOutcome::kReported) return false;
  const auto merged = [&]() -> bool {
    if (outcome == ReadOutcome::kNotDecoded) return false;
    std::vector<std::uint8_t> bytes = image.Bytes();
    const auto answer = r.host().AskLoadAddress(FormatLoadAddress(static_cast<int>(bytes.size())));
    if (!answer) return false;
    const auto address = ParseLoadAddress(answer->text, answer->decimal);
    if (!address) return false;  // a negative address is refused like Cancel
    const auto a = static_cast<std::size_t>(*address);
    if (a < bytes.size() && !r.AskYesNo(r.Text(MessageId::kAskOverlapExistingData))) return false;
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

}  // namespace vantor
