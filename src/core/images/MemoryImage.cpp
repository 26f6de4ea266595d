#include "core/images/MemoryImage.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <cstring>

#include "core/images/BinaryCodec.h"
#include "core/images/FileDialogs.h"
#include "core/images/FileIO.h"
#include "core/images/ImageFiles.h"
#include "core/images/IntelHex.h"
#include "core/images/LoadAddress.h"
#include "core/session/Session.h"

namespace vantor {

namespace {

constexpr int kMsgCannotSave = 1015;
constexpr int kMsgSaveAsHex = 1017;
constexpr int kMsgNotEnoughMemory = 1019;
constexpr int kMsgHexError = 1020;
constexpr int kMsgBadChecksum = 1021;
constexpr int kMsgCannotLoad = 1023;
constexpr int kMsgFlashStatus = 1041;
constexpr int kMsgEepromStatus = 1074;
constexpr int kMsgCannotRead = 1144;
constexpr int kMsgOverlap = 1155;

// The HEX decoder's messages, as file messages of the program.
class SessionHexListener final : public HexDecodeListener {
 public:
  explicit SessionHexListener(Session& session) : session_(session) {}
  void HexFileError() override { session_.ShowMessage(session_.Text(kMsgHexError), MessageIcon::Error); }
  bool LoadDespiteBadChecksum() override { return session_.AskYesNo(session_.Text(kMsgBadChecksum)); }
  void OutOfMemory() override { session_.ShowMessage(session_.Text(kMsgNotEnoughMemory), MessageIcon::Error); }

 private:
  Session& session_;
};

void ShowFileError(Session& session, int id) { session.ShowMessage(session.Text(id), MessageIcon::Error); }

void ShowFileError(Session& session, int id, const std::string& path) {
  session.ShowMessage(session.Format(id, path.c_str()), MessageIcon::Error);
}

}  // namespace

bool HasExtension(std::string_view path, std::string_view dotExtension) {
  if (path.size() < dotExtension.size()) return false;
  const std::string_view tail = path.substr(path.size() - dotExtension.size());
  return std::equal(tail.begin(), tail.end(), dotExtension.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

std::optional<std::vector<std::uint8_t>> DecodeImageFile(Session& session, std::string_view path,
                                                         std::span<const std::uint8_t> bytes) {
  if (!HasExtension(path, ".bin")) {
    SessionHexListener listener(session);
    HexDecodeResult hex = DecodeIntelHex(bytes, listener);
    switch (hex.status) {
      case HexDecodeStatus::kOk:
        return std::move(hex.bytes);
      case HexDecodeStatus::kBroken:
      case HexDecodeStatus::kOutOfMemory:
        return std::nullopt;
      case HexDecodeStatus::kNotHex:
      case HexDecodeStatus::kRefused:
        break;  // the same bytes as a binary image
    }
  }
  auto binary = DecodeBinary(bytes);
  if (!binary) ShowFileError(session, kMsgNotEnoughMemory);
  return binary;
}

bool MemoryImage::HasFile() const { return !fileName.empty() && fileName != kUnspecified; }

std::uint16_t MemoryImage::Checksum() const {
  if (!hasData) return 0;
  // Eight bytes at a time into four 16-bit lanes (each lane takes at most 510 per word, so 128
  // words fit), folded into a wide total: the same value as adding byte by byte modulo 65536.
  constexpr std::uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
  const std::uint8_t* p = data.data();
  std::size_t left = data.size();
  std::uint64_t total = 0;
  while (left >= 8) {
    const std::size_t words = std::min<std::size_t>(left / 8, 128);
    std::uint64_t lanes = 0;
    for (std::size_t w = 0; w < words; ++w, p += 8) {
      std::uint64_t x;
      std::memcpy(&x, p, 8);
      lanes += (x & kLowBytes) + ((x >> 8) & kLowBytes);
    }
    total += (lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48);
    left -= words * 8;
  }
  for (; left > 0; --left) total += *p++;
  return static_cast<std::uint16_t>(total & 0xFFFF);
}

void MemoryImage::RefreshView() {
  if (owner_ != nullptr) owner_->host().RefreshImageView(*this);
}

void MemoryImage::UpdateLabel() {
  std::string text = fileName.empty() ? std::string(kUnspecified) : fileName;
  if (modified && length() != 0) text += "*";
  if (owner_ != nullptr) owner_->host().SetImageLabel(*this, text);
}

void MemoryImage::MarkModified() {
  if (!modified) {
    modified = true;
    UpdateLabel();
  }
  if (owner_ != nullptr && !owner_->project.modified) {
    owner_->project.modified = true;
    owner_->host().RefreshMainWindow();
  }
}

bool MemoryImage::Close() {
  busy = false;
  std::vector<std::uint8_t>().swap(data);
  std::vector<std::uint8_t>().swap(byteState);
  hasData = false;
  fileName = kUnspecified;
  RefreshView();
  UpdateLabel();
  return true;
}

bool MemoryImage::CreateBlank(int size) {
  busy = false;
  if (size < 0) size = 0;
  data.assign(static_cast<std::size_t>(size), 0xFF);
  byteState.assign(static_cast<std::size_t>(size), kMarkPending);
  hasData = true;
  MarkModified();
  RefreshView();
  UpdateLabel();
  if (owner_ != nullptr) owner_->host().RefreshMainWindow();
  return true;
}

bool MemoryImage::LoadBytes(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
  auto decoded = DecodeImageFile(*owner_, path, std::span<const std::uint8_t>(bytes, size));
  if (!decoded) return false;  // the image is unchanged
  Close();
  data = std::move(*decoded);
  hasData = true;
  return true;
}

namespace {

enum class ReadOutcome {
  kLoaded,      // the decoded image
  kReported,    // the file could not be read, or memory ran out; its message was shown
  kNotDecoded,  // the HEX decoder refused it after its message
};

// Reads and decodes the file the way every load does. A binary file is read through 8 MiB: a
// longer one is cut without notice. Intel HEX text is decoded piece by piece as it is read, and
// read whole (up to kMaxHexTextBytes): its data must fit 8 MiB, but its text is almost three
// times as long.
ReadOutcome ReadImage(Session& session, const std::string& path, std::vector<std::uint8_t>& out) {
  const auto report = [&](int id) {
    session.host().RefreshMainWindow();
    if (id == kMsgCannotRead) ShowFileError(session, id, path);
    else ShowFileError(session, id);
    return ReadOutcome::kReported;
  };
  const auto reportStatus = [&](ReadStatus status) {
    return report(status == ReadStatus::kOutOfMemory ? kMsgNotEnoughMemory : kMsgCannotRead);
  };
  FileReader file;
  if (file.Open(path) != ReadStatus::kOk) return report(kMsgCannotRead);
  if (!HasExtension(path, ".bin") && file.FirstByte() == ':') {
    SessionHexListener listener(session);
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

void MemoryImage::FinishLoad(const std::string& path) {
  // Flash is programmed in 16-bit words.
  if (!isEeprom_ && (data.size() % 2) != 0) data.push_back(0xFF);
  fileName = path;
  modified = false;
  if (owner_ != nullptr) owner_->project.ClearModifiedIfClean();
  RefreshView();
  UpdateLabel();
  std::vector<std::uint8_t>().swap(byteState);
  ReserveLarge(byteState, data.size());
  MarkAll(kMarkFromFile);
}

bool MemoryImage::LoadFile(const std::string& path) {
  if (path == kUnspecified) return Close();
  std::vector<std::uint8_t> bytes;
  switch (ReadImage(*owner_, path, bytes)) {
    case ReadOutcome::kReported:
      return false;  // the image is unchanged
    case ReadOutcome::kNotDecoded:
      owner_->host().RefreshMainWindow();
      ShowFileError(*owner_, kMsgCannotLoad);
      return false;
    case ReadOutcome::kLoaded:
      break;
  }
  Close();
  data = std::move(bytes);
  hasData = true;
  FinishLoad(path);
  owner_->host().RefreshMainWindow();
  return true;
}

bool MemoryImage::Reload() {
  if (!HasFile()) return Close();
  const std::string path = fileName;
  Close();
  fileName = path;
  return LoadFile(path);
}

bool MemoryImage::SaveFile(const std::string& path) {
  AtomicFile file;
  if (!file.Open(path)) {
    ShowFileError(*owner_, kMsgCannotSave);
    return false;
  }
  bool hex;
  if (HasExtension(path, ".bin")) {
    hex = false;
  } else if (HasExtension(path, ".hex") || HasExtension(path, ".eep")) {
    hex = true;
  } else {
    hex = owner_->AskYesNo(owner_->Format(kMsgSaveAsHex, path.c_str()));
  }
  bool written;
  if (hex) {
    written = EncodeIntelHex(data, [&file](std::string_view piece) { return file.Write(piece); });
  } else {
    written = file.Write(data.data(), data.size());
  }
  if (!written || !file.Commit()) {
    // Nothing replaced the old file; the marks stay as they were.
    ShowFileError(*owner_, kMsgCannotSave);
    return false;
  }
  modified = false;
  owner_->project.ClearModifiedIfClean();
  RefreshView();
  MarkAll(kMarkSaved);
  UpdateLabel();
  return true;
}

bool MemoryImage::SaveAs() {
  if (!hasData || data.empty()) return false;
  const auto chosen = owner_->host().ChooseFile(ImageSaveDialog(isEeprom_));
  if (!chosen) return false;
  fileName = *chosen;
  SaveFile(*chosen);
  return true;
}

bool MemoryImage::BrowseAndLoad() {
  const auto chosen = owner_->host().ChooseFile(ImageOpenDialog(isEeprom_));
  if (!chosen) return false;
  return LoadFile(*chosen);
}

bool MemoryImage::BrowseAndLoadAt() {
  const auto chosen = owner_->host().ChooseFile(ImageOpenDialog(isEeprom_));
  if (!chosen) return false;
  return LoadFileAt(*chosen);
}

bool MemoryImage::MergeAt(const std::vector<std::uint8_t>& file) {
  const auto answer = owner_->host().AskLoadAddress(FormatLoadAddress(length()));
  if (!answer) return false;
  const auto address = ParseLoadAddress(answer->text, answer->decimal);
  if (!address) return false;  // a negative address is refused like Cancel
  const std::size_t a = static_cast<std::size_t>(*address);
  if (a < data.size() && !owner_->AskYesNo(owner_->Text(kMsgOverlap))) return false;
  const std::size_t n = file.size();
  try {
    if (a + n > data.size()) data.resize(a + n, 0xFF);
  } catch (const std::bad_alloc&) {
    ShowFileError(*owner_, kMsgNotEnoughMemory);
    return false;
  }
  std::copy(file.begin(), file.end(), data.begin() + static_cast<std::ptrdiff_t>(a));
  modified = true;
  RefreshView();
  UpdateLabel();
  return true;
}

bool MemoryImage::LoadFileAt(const std::string& path) {
  if (!hasData || data.empty()) return false;
  if (path == kUnspecified) return Close();
  std::vector<std::uint8_t> bytes;
  const ReadOutcome outcome = ReadImage(*owner_, path, bytes);
  if (outcome == ReadOutcome::kReported) return false;
  if (outcome == ReadOutcome::kNotDecoded || !MergeAt(bytes)) {
    ShowFileError(*owner_, kMsgCannotLoad);
    return false;
  }
  FinishLoad(path);
  return true;
}

std::string MemoryImage::ImageStatusText() const {
  const int n = length();
  if (owner_ == nullptr) return {};
  return owner_->Format(isEeprom_ ? kMsgEepromStatus : kMsgFlashStatus, n, n, static_cast<unsigned>(Checksum()));
}

}  // namespace vantor
