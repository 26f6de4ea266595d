// The Flash or the EEPROM image: the bytes to program, compare or read back, the file they came
// from, a modified mark, a busy mark and one origin mark per byte for the hex view.
//
// The state is private. It is read through copies or, for a view that draws it, through Read(),
// which holds the image's lock while the caller looks; it is changed only through the calls
// below, each of which takes the lock for the whole change and then tells the observers which
// range changed. So an observer on any thread sees either the state before a change or the state
// after it, never half of one. Observers are called on the thread that made the change, with no
// lock held; a window posts the news to its own thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

namespace vantor {

inline constexpr const char* kUnspecified = "[Unspecified]";

// Origin marks per byte.
enum ByteMark : std::uint8_t {
  kMarkFromFile = 0,
  kMarkSaved = 1,
  kMarkProgrammed = 2,
  kMarkVerified = 3,
  kMarkRead = 4,
  kMarkPending = 5,    // pending, or different in the last verification
  kMarkChanged = 6,    // changed by the serial-number increment or by editing
};

inline constexpr std::size_t kMaxFileBytes = 8u * 1024u * 1024u;  // files are read through 8 MiB
// Intel HEX text is read whole up to this size: 8 MiB of data in records of a single byte.
inline constexpr std::size_t kMaxHexTextBytes = 128u * 1024u * 1024u;

class MemoryImage;

// Which file, and which state of it, the image was last read from or written to: a file renamed
// over it (as every save here does), written in place or cut shows as another stamp.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;  // the last change of the contents, in nanoseconds

  bool operator==(const FileStamp&) const = default;
};

// What changed: the kinds, and for bytes and marks the range [first, first + count).
struct ImageChange {
  enum Kind : unsigned {
    kBytes = 1u << 0,     // values in the range
    kMarks = 1u << 1,     // marks in the range
    kLength = 1u << 2,    // the image has new contents (length, maybe no data at all)
    kFile = 1u << 3,      // the file name
    kModified = 1u << 4,  // the modified mark
    kBusy = 1u << 5,      // the busy mark
  };
  unsigned kinds = 0;
  std::size_t first = 0;
  std::size_t count = 0;

  bool Has(Kind k) const { return (kinds & k) != 0; }
};

class ImageObserver {
 public:
  virtual ~ImageObserver() = default;
  virtual void ImageChanged(const MemoryImage& image, const ImageChange& change) = 0;
};

class MemoryImage {
 public:
  explicit MemoryImage(bool isEeprom) : isEeprom_(isEeprom) {}
  MemoryImage(const MemoryImage&) = delete;
  MemoryImage& operator=(const MemoryImage&) = delete;

  bool isEeprom() const { return isEeprom_; }

  // ---- reading ------------------------------------------------------------------------------
  bool hasData() const;    // distinguishes "no array" from an array of 0 bytes
  int length() const;
  bool modified() const;   // the bytes differ from the file
  bool busy() const;       // a device operation runs on this image
  std::string fileName() const;  // "[Unspecified]" or empty = no file
  bool HasFile() const;
  // The file's state when the image was loaded from it or saved to it; none when the image has no
  // file or was named without either (Save As before the save).
  std::optional<FileStamp> fileStamp() const;
  std::uint16_t Checksum() const;  // sum of the bytes modulo 65536
  // The text beside the image's area: the file name, "*" when modified and not empty.
  std::string LabelText() const;
  // Copies (const, so that assigning to one is not mistaken for changing the image).
  const std::vector<std::uint8_t> Bytes() const;
  const std::vector<std::uint8_t> Marks() const;
  // Calls f(bytes, marks) with the image locked against changes; f must not change the image.
  template <typename F>
  decltype(auto) Read(F&& f) const {
    for (;;) {
      std::shared_lock lock(mutex_);
      if (!oneMark_ || data_.empty()) {
        return f(std::span<const std::uint8_t>(data_), std::span<const std::uint8_t>(marks_));
      }
      lock.unlock();
      SpreadMarks();  // then read again: the image may have changed in between
    }
  }
  // Calls f(bytes) the same way, for a reader that has no use for the marks.
  template <typename F>
  decltype(auto) ReadBytes(F&& f) const {
    std::shared_lock lock(mutex_);
    return f(std::span<const std::uint8_t>(data_));
  }

  // ---- changing -----------------------------------------------------------------------------
  // No data, no file, not busy. The modified mark is kept.
  void Close();
  // `size` bytes of 0xFF marked pending, marked modified.
  void CreateBlank(int size);
  // New contents from the file `path`: a Flash image of odd length gets one 0xFF, every byte is
  // marked as from the file, the image is not modified. `stamp`: the file's state as read.
  void Assign(std::vector<std::uint8_t> bytes, const std::string& path, std::optional<FileStamp> stamp = std::nullopt);
  // New contents from the chip (a read): the length stays, bytes marked `mark`.
  void Replace(std::vector<std::uint8_t> bytes, std::vector<std::uint8_t> marks);
  // New contents that no file holds (a merge of files, a whole read of the chip): a Flash image
  // of odd length gets one 0xFF, every byte is marked `mark`, the image has no file and is
  // modified until it is saved.
  void AssignUnsaved(std::vector<std::uint8_t> bytes, std::uint8_t mark);
  // Bytes within the image, each marked `mark` (editing, the serial number).
  void WriteBytes(std::size_t first, std::span<const std::uint8_t> bytes, std::uint8_t mark);
  // Marks within the image, from `first` (a run's marks committed).
  void SetMarks(std::size_t first, std::span<const std::uint8_t> marks);
  void MarkAll(std::uint8_t mark);
  // Another name forgets the stamp.
  void SetFileName(const std::string& name);
  // The file was written from the image (or found to hold what the image expects of it).
  void SetFileStamp(std::optional<FileStamp> stamp);
  void SetModified(bool modified);
  void SetBusy(bool busy);

  // ---- observers ----------------------------------------------------------------------------
  void AddObserver(ImageObserver* observer);
  void RemoveObserver(ImageObserver* observer);

 private:
  void Notify(const ImageChange& change) const;
  // Gives every byte its own mark (the one they all have) where they share one; takes the lock.
  void SpreadMarks() const;
  // The same, for a caller that holds the lock.
  void SpreadMarksLocked() const;
  // Every byte gets `mark`; the lock is held.
  void MarkAllLocked(std::uint8_t mark);

  const bool isEeprom_;
  mutable std::shared_mutex mutex_;
  std::vector<std::uint8_t> data_;
  // One mark per byte; or, while every byte has the same mark (after a load, a save, a blank
  // image), none, and `oneMark_` holds it: a large image then needs no second array of its size
  // until a byte's mark differs or a view asks for the marks.
  mutable std::vector<std::uint8_t> marks_;
  mutable std::optional<std::uint8_t> oneMark_ = kMarkPending;
  bool hasData_ = false;
  bool modified_ = false;
  bool busy_ = false;
  std::string fileName_ = kUnspecified;
  std::optional<FileStamp> fileStamp_;

  mutable std::recursive_mutex observersMutex_;  // held while observers are called
  std::vector<ImageObserver*> observers_;
};

// A Flash image's odd length gets one 0xFF: Flash is programmed in 16-bit words.
void PadFlashImage(std::vector<std::uint8_t>& bytes);

}  // namespace vantor
