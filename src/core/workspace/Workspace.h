// One open project: its settings, the Flash and EEPROM images, the project log and the serial
// numbers its boards draw. The front end owns one; every board that runs the project works on
// it. The workspace holds no Host: whoever changes it passes the Reporter that shows messages,
// and a window learns of changes as an observer.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/Reporter.h"
#include "core/images/ImageFiles.h"
#include "core/images/MemoryImage.h"
#include "core/project/ProjectSettings.h"
#include "core/workspace/SerialNumbers.h"

namespace vantor {

class Workspace;
class SerialFileLock;
class SerialStore;

// One chip's serial number for one memory, from the moment it is drawn until the chip is good
// (Commit) or not (the number goes back when the reservation ends without a commit).
class SerialReservation {
 public:
  SerialReservation() = default;
  SerialReservation(SerialReservation&& other) noexcept { *this = std::move(other); }
  SerialReservation& operator=(SerialReservation&& other) noexcept;
  SerialReservation(const SerialReservation&) = delete;
  SerialReservation& operator=(const SerialReservation&) = delete;
  ~SerialReservation() { GiveBack(); }

  explicit operator bool() const { return workspace_ != nullptr; }
  const SerialTicket& ticket() const { return ticket_; }
  // The chip holds the number: the image counts on (the changed bytes marked) and, when it has a
  // file, the file is written again so that it holds the next number. False (after "Cannot save
  // file") when the file could not be written: it still holds the old number.
  bool Commit(const Reporter& reporter);
  // The chip failed: the number is given to the next chip.
  void GiveBack();

 private:
  friend class Workspace;
  Workspace* workspace_ = nullptr;
  MemoryImage* image_ = nullptr;
  SerialTicket ticket_;
  std::shared_ptr<SerialFileLock> lock_;
  bool fromStore_ = false;  // the number came from the workspace's serial store
};

class WorkspaceObserver {
 public:
  virtual ~WorkspaceObserver() = default;
  // The project changed: its file, its settings or its modified mark (the title and the commands'
  // states follow). Called on the thread that made the change.
  virtual void WorkspaceChanged() = 0;
};

class Workspace final : public LogSink {
 public:
  friend class SerialReservation;

  Workspace();
  ~Workspace() override = default;
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // The settings are read by the commands that run and changed only between runs, by the front
  // end that owns the workspace.
  ProjectSettings project;
  MemoryImage flash{false};
  MemoryImage eeprom{true};
  SerialNumberAllocator serials;

  MemoryImage& Image(bool isEeprom) { return isEeprom ? eeprom : flash; }

  // ---- the modified mark of the project ("*" in the title) ----------------------------------
  // True exactly while something would be lost without a save: the settings changed since the
  // project was loaded or saved, or an image holds bytes its file does not (edited, merged, read
  // from the chip).
  bool modified() const;
  // An image with bytes no save has put in its file (edited, merged, read from the chip).
  static bool Unsaved(const MemoryImage& image);
  // The settings' part of it (what Project > New drops; the images stay).
  bool settingsModified() const { return settingsModified_.load(std::memory_order_acquire); }
  // Marks the settings changed, or not.
  void SetModified(bool modified);
  // An image was loaded, saved or written back: the mark follows the images (observers are told).
  void ClearModifiedIfClean();
  // An image was changed by hand or by the serial number: it, and so the project, is modified.
  void MarkImageModified(MemoryImage& image);

  // ---- the project file ---------------------------------------------------------------------
  // New project settings (the images stay).
  void ResetProject();
  // Loads the project file and then its image files (their own messages appear; their results do
  // not change the outcome). False after "Error reading project file" when the file could not be
  // read; the workspace is then unchanged. "[Unspecified]" resets the project.
  bool LoadProject(const Reporter& reporter, const std::string& path);
  bool ReloadProject(const Reporter& reporter);
  // Saves each image that has bytes and a file, then writes the project file. False after
  // "Cannot save file" when the project file was not written (the modified mark stays).
  bool SaveProject(const Reporter& reporter, const std::string& path);

  // ---- image files (the project's modified mark follows) ------------------------------------
  // `format` and `read` as LoadImageFile's, SaveImageFile's `format`.
  bool LoadFile(const Reporter& reporter, MemoryImage& image, const std::string& path,
                std::optional<ImageFormat> format = std::nullopt, ImageFormat* read = nullptr);
  bool ReloadFile(const Reporter& reporter, MemoryImage& image);
  // The production sequence's reload before a chip: the file is read whole and then replaces the
  // image in one step (the other boards never see it empty or half loaded), one board at a time
  // and never while a board writes the file back; the serial numbers given so far stay given.
  // False after the load's message when the file could not be read or holds no bytes: the image
  // is then unchanged. An image without a file is kept as it is.
  bool ReloadForChip(const Reporter& reporter, MemoryImage& image);
  bool SaveFile(const Reporter& reporter, MemoryImage& image, const std::string& path,
                std::optional<ImageFormat> format = std::nullopt);
  bool LoadFileAt(const Reporter& reporter, MemoryImage& image, const std::string& path);
  void CloseImage(MemoryImage& image);
  void CreateBlank(MemoryImage& image, int size);

  // ---- serial numbers ------------------------------------------------------------------------
  // Draws the number of the next chip from `image`'s field at `address`. When the image has a
  // file, other programs are kept from the file first (SerialFileLock) and a number the file
  // holds that is ahead of the image's is taken. An empty reservation with `error` set when the
  // file cannot hold the number (an ELF file) or could not be locked or read; an empty one with
  // no error for an empty image.
  SerialReservation ReserveSerial(const Reporter& reporter, MemoryImage& image, int address, std::string& error);
  // A line of programs draws its numbers from `store` (a database), where the project is known as
  // `projectKey`: each draw is the store's, and the image's file is only written back after a
  // good chip (when the image is then ahead of it), so that a program without the store goes on
  // from there. nullptr: numbers come from the image and its file alone. Set before runs start.
  void SetSerialStore(SerialStore* store, std::string projectKey);
  // Why the serial numbers of `image` could not be counted on in its file (the lock beside it
  // cannot be made, the folder cannot take the new contents); empty when they can, or when a
  // store hands the numbers out. Asked before a chip is touched.
  std::string SerialFileProblem(const MemoryImage& image) const;
  // Why the project's log (Files/Log) cannot be written, as "cannot write 'PATH': REASON"; empty
  // when it can or the project keeps none. Checked before a production run touches the chip.
  std::string LogProblem() const;

  // ---- the project log (Files/Log) ----------------------------------------------------------
  void AppendLog(std::string_view line) override;

  void AddObserver(WorkspaceObserver* observer);
  void RemoveObserver(WorkspaceObserver* observer);
  void NotifyChanged();

 private:
  // Why the image's file must not take a serial number now: somebody changed it since it was
  // loaded, reloaded or written here, in more than the serial field `field` (which another program
  // of the line counts on). Empty when the file is as known, or changed only there (its stamp is
  // then taken as known).
  std::string FileChangedElsewhere(const Reporter& reporter, MemoryImage& image, const SerialField& field);
  std::shared_ptr<SerialFileLock> LockSerialFile(const Reporter& reporter, MemoryImage& image, int address,
                                                 std::string& error);

  // The store's side of a reservation.
  SerialReservation ReserveFromStore(const Reporter& reporter, MemoryImage& image, int address, std::string& error);
  bool CommitToStore(const Reporter& reporter, MemoryImage& image, const SerialTicket& ticket);
  void GiveBackToStore(const SerialTicket& ticket);

  SerialStore* serialStore_ = nullptr;
  std::mutex storeWriteBack_;  // this program's boards write the image's file one at a time
  // A board's reload and another board's write-back of an image file never overlap.
  std::mutex imageFiles_;
  std::string serialProjectKey_;
  std::atomic<bool> settingsModified_{false};
  std::mutex serialLocksMutex_;
  std::map<std::string, std::weak_ptr<SerialFileLock>> serialLocks_;
  std::mutex logMutex_;
  std::recursive_mutex observersMutex_;
  std::vector<WorkspaceObserver*> observers_;
};

}  // namespace vantor
