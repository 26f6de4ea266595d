#include "core/images/MemoryImage.h"

#include <algorithm>
#include <cstring>

#include "core/images/FileIO.h"

namespace vantor {

void PadFlashImage(std::vector<std::uint8_t>& bytes) {
  if ((bytes.size() % 2) != 0) bytes.push_back(0xFF);
}

bool MemoryImage::hasData() const {
  std::shared_lock lock(mutex_);
  return hasData_;
}

int MemoryImage::length() const {
  std::shared_lock lock(mutex_);
  return static_cast<int>(data_.size());
}

bool MemoryImage::modified() const {
  std::shared_lock lock(mutex_);
  return modified_;
}

bool MemoryImage::busy() const {
  std::shared_lock lock(mutex_);
  return busy_;
}

std::string MemoryImage::fileName() const {
  std::shared_lock lock(mutex_);
  return fileName_;
}

std::optional<FileStamp> MemoryImage::fileStamp() const {
  std::shared_lock lock(mutex_);
  return fileStamp_;
}

bool MemoryImage::HasFile() const {
  std::shared_lock lock(mutex_);
  return !fileName_.empty() && fileName_ != kUnspecified;
}

std::uint16_t MemoryImage::Checksum() const {
  std::shared_lock lock(mutex_);
  if (!hasData_) return 0;
  // Eight bytes at a time into four 16-bit lanes (each lane takes at most 510 per word, so 128
  // words fit), folded into a wide total: the same value as adding byte by byte modulo 65536.
  constexpr std::uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
  const std::uint8_t* p = data_.data();
  std::size_t left = data_.size();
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

std::string MemoryImage::LabelText() const {
  std::shared_lock lock(mutex_);
  std::string text = fileName_.empty() ? std::string(kUnspecified) : fileName_;
  if (modified_ && !data_.empty()) text += "*";
  return text;
}

const std::vector<std::uint8_t> MemoryImage::Bytes() const {
  std::shared_lock lock(mutex_);
  return data_;
}

const std::vector<std::uint8_t> MemoryImage::Marks() const {
  std::shared_lock lock(mutex_);
  if (oneMark_) return std::vector<std::uint8_t>(data_.size(), *oneMark_);
  return marks_;
}

void MemoryImage::SpreadMarks() const {
  std::unique_lock lock(mutex_);
  SpreadMarksLocked();
}

void MemoryImage::SpreadMarksLocked() const {
  if (!oneMark_) return;
  std::vector<std::uint8_t> marks;
  ReserveLarge(marks, data_.size());
  marks.resize(data_.size(), *oneMark_);
  marks_ = std::move(marks);
  oneMark_.reset();
}

void MemoryImage::MarkAllLocked(std::uint8_t mark) {
  std::vector<std::uint8_t>().swap(marks_);
  oneMark_ = mark;
}

void MemoryImage::Close() {
  {
    std::unique_lock lock(mutex_);
    busy_ = false;
    std::vector<std::uint8_t>().swap(data_);
    MarkAllLocked(kMarkPending);
    hasData_ = false;
    fileName_ = kUnspecified;
    fileStamp_.reset();
  }
  Notify({ImageChange::kLength | ImageChange::kFile | ImageChange::kBusy, 0, 0});
}

void MemoryImage::CreateBlank(int size) {
  const auto n = static_cast<std::size_t>(std::max(size, 0));
  {
    std::unique_lock lock(mutex_);
    busy_ = false;
    data_.assign(n, 0xFF);
    MarkAllLocked(kMarkPending);
    hasData_ = true;
    modified_ = true;
  }
  Notify({ImageChange::kLength | ImageChange::kBytes | ImageChange::kMarks | ImageChange::kModified |
              ImageChange::kBusy,
          0, n});
}

void MemoryImage::Assign(std::vector<std::uint8_t> bytes, const std::string& path, std::optional<FileStamp> stamp) {
  if (!isEeprom_) PadFlashImage(bytes);
  std::size_t n;
  {
    std::unique_lock lock(mutex_);
    busy_ = false;
    data_ = std::move(bytes);
    MarkAllLocked(kMarkFromFile);
    hasData_ = true;
    modified_ = false;
    fileName_ = path;
    fileStamp_ = stamp;
    n = data_.size();
  }
  Notify({ImageChange::kLength | ImageChange::kBytes | ImageChange::kMarks | ImageChange::kFile |
              ImageChange::kModified | ImageChange::kBusy,
          0, n});
}

void MemoryImage::AssignUnsaved(std::vector<std::uint8_t> bytes, std::uint8_t mark) {
  if (!isEeprom_) PadFlashImage(bytes);
  std::size_t n;
  {
    std::unique_lock lock(mutex_);
    busy_ = false;
    data_ = std::move(bytes);
    MarkAllLocked(mark);
    hasData_ = true;
    modified_ = true;
    fileName_ = kUnspecified;
    fileStamp_.reset();
    n = data_.size();
  }
  Notify({ImageChange::kLength | ImageChange::kBytes | ImageChange::kMarks | ImageChange::kFile |
              ImageChange::kModified | ImageChange::kBusy,
          0, n});
}

void MemoryImage::Replace(std::vector<std::uint8_t> bytes, std::vector<std::uint8_t> marks) {
  marks.resize(bytes.size(), kMarkRead);
  std::size_t n;
  {
    std::unique_lock lock(mutex_);
    data_ = std::move(bytes);
    marks_ = std::move(marks);
    oneMark_.reset();
    hasData_ = true;
    n = data_.size();
  }
  Notify({ImageChange::kLength | ImageChange::kBytes | ImageChange::kMarks, 0, n});
}

void MemoryImage::WriteBytes(std::size_t first, std::span<const std::uint8_t> bytes, std::uint8_t mark) {
  std::size_t n;
  {
    std::unique_lock lock(mutex_);
    if (first >= data_.size()) return;
    n = std::min(bytes.size(), data_.size() - first);
    std::copy_n(bytes.begin(), n, data_.begin() + static_cast<std::ptrdiff_t>(first));
    if (oneMark_ != mark) {
      SpreadMarksLocked();
      std::fill_n(marks_.begin() + static_cast<std::ptrdiff_t>(first), n, mark);
    }
  }
  Notify({ImageChange::kBytes | ImageChange::kMarks, first, n});
}

void MemoryImage::SetMarks(std::size_t first, std::span<const std::uint8_t> marks) {
  std::size_t n;
  {
    std::unique_lock lock(mutex_);
    if (first >= data_.size()) return;
    n = std::min(marks.size(), data_.size() - first);
    SpreadMarksLocked();
    std::copy_n(marks.begin(), n, marks_.begin() + static_cast<std::ptrdiff_t>(first));
  }
  Notify({ImageChange::kMarks, first, n});
}

void MemoryImage::MarkAll(std::uint8_t mark) {
  std::size_t n;
  {
    std::unique_lock lock(mutex_);
    MarkAllLocked(mark);
    n = data_.size();
  }
  Notify({ImageChange::kMarks, 0, n});
}

void MemoryImage::SetFileName(const std::string& name) {
  {
    std::unique_lock lock(mutex_);
    if (name != fileName_) fileStamp_.reset();
    fileName_ = name;
  }
  Notify({ImageChange::kFile, 0, 0});
}

void MemoryImage::SetFileStamp(std::optional<FileStamp> stamp) {
  std::unique_lock lock(mutex_);
  fileStamp_ = stamp;
}

void MemoryImage::SetModified(bool modified) {
  {
    std::unique_lock lock(mutex_);
    if (modified_ == modified) return;
    modified_ = modified;
  }
  Notify({ImageChange::kModified, 0, 0});
}

void MemoryImage::SetBusy(bool busy) {
  {
    std::unique_lock lock(mutex_);
    if (busy_ == busy) return;
    busy_ = busy;
  }
  Notify({ImageChange::kBusy, 0, 0});
}

void MemoryImage::AddObserver(ImageObserver* observer) {
  std::lock_guard lock(observersMutex_);
  observers_.push_back(observer);
}

void MemoryImage::RemoveObserver(ImageObserver* observer) {
  std::lock_guard lock(observersMutex_);
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void MemoryImage::Notify(const ImageChange& change) const {
  std::lock_guard lock(observersMutex_);
  const std::vector<ImageObserver*> observers = observers_;
  for (ImageObserver* o : observers) o->ImageChanged(*this, change);
}

}  // namespace vantor
