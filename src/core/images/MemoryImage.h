// The Flash or the EEPROM image: the bytes to program, compare or read back, the file they came
// from, a modified mark, a busy mark and one origin mark per byte for the hex view.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantor {

class Session;

// Origin marks per byte (byteState).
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

class MemoryImage {
 public:
  explicit MemoryImage(bool isEeprom) : isEeprom_(isEeprom) {}

  void Attach(Session& owner) { owner_ = &owner; }

  // Fields.
  bool busy = false;           // a device operation runs on this image
  bool modified = false;       // the bytes differ from the file
  std::string fileName;        // "[Unspecified]" or empty = no file
  std::vector<std::uint8_t> data;       // `length` bytes when hasData
  std::vector<std::uint8_t> byteState;  // one mark per byte (may be empty right after a decode)
  bool hasData = false;        // distinguishes "no array" from an array of 0 bytes

  bool isEeprom() const { return isEeprom_; }
  int length() const { return static_cast<int>(data.size()); }
  bool HasFile() const;
  Session* owner() const { return owner_; }

  std::uint16_t Checksum() const;
  void UpdateLabel();
  void MarkModified();
  bool Close();
  bool CreateBlank(int size);
  bool LoadFile(const std::string& path);
  bool LoadBytes(const std::string& path, const std::uint8_t* bytes, std::size_t size);
  bool Reload();
  bool SaveFile(const std::string& path);
  bool SaveAs();
  bool BrowseAndLoad();
  bool BrowseAndLoadAt();
  bool LoadFileAt(const std::string& path);
  std::string ImageStatusText() const;  // text 1041 / 1074

  // Set every byte's mark.
  void MarkAll(std::uint8_t mark) { byteState.assign(data.size(), mark); }
  void RefreshView();

 private:
  // After a load or a merge: pad an odd Flash length, take the file's name, clear the marks.
  void FinishLoad(const std::string& path);
  // Load At: ask for the start address and copy the decoded file in. False when nothing changed
  // (Cancel, a negative address, No to the overlap question).
  bool MergeAt(const std::vector<std::uint8_t>& file);

  bool isEeprom_;
  Session* owner_ = nullptr;
};

}  // namespace vantor
