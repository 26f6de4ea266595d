/*
 * Holds the project, the Flash and EEPROM images and the state that links them, and carries out
 * loads and saves so that observers hear of changes through NotifyChanged. Serial numbers take one
 * of two paths. With a SerialStore set, ReserveFromStore and CommitToStore let the store hand out
 * numbers, and the image file is written only when the image is ahead of it. Without a store,
 * ReserveSerial locks the image file through a SerialFileLock shared by this workspace's boards
 * and draws from the in-memory allocator, and SerialReservation::Commit writes the next number
 * back into the file. FileChangedElsewhere checks for edits by other programs before the file is
 * used.
 */
#include "core/workspace/Workspace.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "common/Fd.h"
#include "core/images/FileIO.h"
#include "core/images/ImageFiles.h"
#include "core/project/ProjectFile.h"
#include "core/workspace/SerialFileLock.h"
#include "core/workspace/SerialStore.h"

namespace vantor {

Workspace::Workspace() = default;

// A closed image keeps its mark, but holds nothing to lose.
bool Workspace::Unsaved(const MemoryImage& image) { return image.modified() && image.length() != 0; }

bool Workspace::modified() const { return settingsModified() || Unsaved(flash) || Unsaved(eeprom); }

void Workspace::SetModified(bool modified) {
  // exchange returns the previous flag, so observers are told only when the value actually flips.
  if (settingsModified_.exchange(modified, std::memory_order_acq_rel) == modified) return;
  NotifyChanged();
}

void Workspace::ClearModifiedIfClean() { NotifyChanged(); }

void Workspace::MarkImageModified(MemoryImage& image) {
  const bool was = image.modified();
  image.SetModified(true);
  // Observers hear only the step from clean to modified, not each further change.
  if (!was) NotifyChanged();
}

void Workspace::ResetProject() {
  project.Reset();
  NotifyChanged();
}

bool Workspace::LoadProject(const Reporter& r, const std::string& path) {
  // kUnspecified stands for no project: the project is reset and the images are left as they are.
  if (path == kUnspecified) {
    ResetProject();
    return true;
  }
  if (!LoadProjectFile(path, project)) {
    r.ShowError(WithReadProblem(r.Format(MessageId::kErrorReadingProjectFile, path), path));
    return false;
  }
  // A project the user loads says where serial numbers go on from, so the given-back and committed
  // numbers are forgotten. Both images are closed first, so neither keeps bytes from the previous
  // project.
  serials.Forget();
  flash.Close();
  eeprom.Close();
  // The project counts as loaded whatever these two image loads return.
  LoadImageFile(r, flash, project.flashFileInProject);
  LoadImageFile(r, eeprom, project.eepromFileInProject);
  // The flag is stored directly, so NotifyChanged runs exactly once below.
  settingsModified_.store(false, std::memory_order_release);
  NotifyChanged();
  return true;
}

bool Workspace::ReloadProject(const Reporter& r) {
  if (project.projectPath.empty()) return false;
  // The path is copied because Reset clears the project and LoadProject takes the path by
  // reference.
  const std::string path = project.projectPath;
  project.Reset();
  project.projectPath = path;
  return LoadProject(r, path);
}

bool Workspace::SaveProject(const Reporter& r, const std::string& path) {
  for (MemoryImage* image : {&flash, &eeprom}) {
    // Only images that already have a file are written here, and the project file is written
    // whatever these saves return.
    if (image->hasData() && image->length() != 0 && image->HasFile()) SaveFile(r, *image, image->fileName());
  }
  if (!SaveProjectFile(path, project, flash.fileName(), eeprom.fileName())) {
    r.ShowError(r.Text(MessageId::kCannotSaveFile));
    return false;
  }
  settingsModified_.store(false, std::memory_order_release);
  NotifyChanged();
  return true;
}

bool Workspace::LoadFile(const Reporter& r, MemoryImage& image, const std::string& path,
                         std::optional<ImageFormat> format, ImageFormat* read) {
  if (!LoadImageFile(r, image, path, format, read)) return false;
  // Loading with kUnspecified keeps the serial pools and sends no notification; any named file
  // resets the pools, because that file now says where numbers go on.
  if (path != kUnspecified) {
    serials.Forget();
    ClearModifiedIfClean();
  }
  return true;
}

bool Workspace::ReloadFile(const Reporter& r, MemoryImage& image) {
  const bool hadFile = image.HasFile();
  if (!ReloadImageFile(r, image)) return false;
  // Only an image that had a file before the reload forgets the serial pools.
  if (hadFile) {
    serials.Forget();
    ClearModifiedIfClean();
  }
  return true;
}

// The sequence's reload before a chip. The file is read into a separate image and assigned only
// when it holds bytes, so a failed or empty read leaves the current image as it was. The serial
// pools are kept, so the allocator's committed number still outruns a file that missed a
// write-back. imageFiles_ keeps this read apart from serial commits writing the file.
bool Workspace::ReloadForChip(const Reporter& r, MemoryImage& image) {
  std::lock_guard oneAtATime(imageFiles_);
  if (!image.HasFile()) return true;
  MemoryImage fresh(image.isEeprom());
  if (!LoadImageFile(r, fresh, image.fileName())) return false;
  if (fresh.length() == 0) {
    r.ShowError(std::string(r.Text(MessageId::kCannotLoadFile)) + "\n\n" + image.fileName() + ": the file holds no bytes");
    return false;
  }
  image.Assign(fresh.Bytes(), fresh.fileName(), fresh.fileStamp());
  ClearModifiedIfClean();
  return true;
}

bool Workspace::SaveFile(const Reporter& r, MemoryImage& image, const std::string& path,
                         std::optional<ImageFormat> format) {
  if (!SaveImageFile(r, image, path, format)) return false;
  ClearModifiedIfClean();
  return true;
}

bool Workspace::LoadFileAt(const Reporter& r, MemoryImage& image, const std::string& path) {
  if (!LoadImageFileAt(r, image, path)) return false;
  serials.Forget();
  ClearModifiedIfClean();
  return true;
}

void Workspace::CloseImage(MemoryImage& image) {
  image.Close();
  NotifyChanged();
}

void Workspace::CreateBlank(MemoryImage& image, int size) {
  image.CreateBlank(size);
  NotifyChanged();
}

// ---- serial numbers ----------------------------------------------------------------------------

SerialReservation& SerialReservation::operator=(SerialReservation&& other) noexcept {
  // A number this reservation still holds is given back first. The source is left with a null
  // workspace, so its own GiveBack or Commit does nothing.
  if (this != &other) {
    GiveBack();
    workspace_ = std::exchange(other.workspace_, nullptr);
    image_ = std::exchange(other.image_, nullptr);
    ticket_ = other.ticket_;
    lock_ = std::move(other.lock_);
    fromStore_ = other.fromStore_;
  }
  return *this;
}

bool SerialReservation::Commit(const Reporter& reporter) {
  // An empty or already used reservation commits as success. workspace_ is cleared first, so a
  // later GiveBack or a second Commit does nothing.
  if (workspace_ == nullptr) return true;
  Workspace& w = *std::exchange(workspace_, nullptr);
  if (fromStore_) return w.CommitToStore(reporter, *image_, ticket_);
  std::unique_lock<std::mutex> oneAtATime;
  // The shared file lock's writeBack mutex makes boards that share the file commit one at a time,
  // so the file ends with the highest number; imageFiles_ then keeps reloads and other file writes
  // out.
  if (lock_) oneAtATime = std::unique_lock(lock_->writeBack());
  std::lock_guard files(w.imageFiles_);
  w.serials.Commit(*image_, ticket_);
  w.MarkImageModified(*image_);
  bool written = true;
  // Only the no-store path with a file-backed image holds lock_, so only that path writes the file
  // back; an image without a file keeps the new number in memory.
  if (lock_ && image_->HasFile()) {
    // A file somebody edited meanwhile is left as it is: the chip keeps its number, the run says
    // the file was not counted on.
    if (const std::string problem = w.FileChangedElsewhere(reporter, *image_, ticket_.field); !problem.empty()) {
      reporter.ShowNotice(problem);
      written = false;
    } else {
      written = WriteImageBack(reporter, *image_);
    }
    if (written) w.ClearModifiedIfClean();
  }
  // The write-back mutex is unlocked before lock_ is dropped, because dropping the last reference
  // destroys the SerialFileLock that owns that mutex.
  if (oneAtATime.owns_lock()) oneAtATime.unlock();
  lock_.reset();
  return written;
}

void SerialReservation::GiveBack() {
  if (workspace_ == nullptr) return;
  Workspace& w = *std::exchange(workspace_, nullptr);
  if (fromStore_) {
    w.GiveBackToStore(ticket_);
    return;
  }
  // Without a store the number joins the pool's returned set and is handed out before any new one;
  // dropping lock_ lets the file lock go once no board holds it.
  w.serials.Release(ticket_);
  lock_.reset();
}

std::shared_ptr<SerialFileLock> Workspace::LockSerialFile(const Reporter& r, MemoryImage& image, int address,
                                                          std::string& error) {
  const std::string path = image.fileName();
  // serialLocks_ holds weak pointers, so a file lock lives only while some reservation holds it. A
  // second board of this workspace reuses the held lock rather than waiting on a second flock of
  // the same file.
  const std::string key = SerialFileLock::LockPathFor(path);  // one per file, whichever link leads to it
  std::lock_guard guard(serialLocksMutex_);
  if (auto held = serialLocks_[key].lock()) return held;  // a board of this workspace holds it
  auto lock = std::make_shared<SerialFileLock>();
  // Waits up to 120 s for another program to finish with the file.
  if (!lock->Acquire(path, std::chrono::seconds(120), error)) return nullptr;
  // Another program may have counted on since the image was loaded: the file says where to go on.
  MemoryImage onDisk(image.isEeprom());
  if (!LoadImageFile(r, onDisk, path)) {
    error = path + ": the file with the serial number cannot be read";
    return nullptr;
  }
  const auto field = SerialFieldAt(address, image.length());
  if (field && field->lastByte < onDisk.length()) {
    const std::uint64_t held = image.ReadBytes([&](std::span<const std::uint8_t> b) { return ReadSerial(b, *field); });
    const std::uint64_t filed = onDisk.ReadBytes([&](std::span<const std::uint8_t> b) { return ReadSerial(b, *field); });
    // Example with a 2-byte field: if the image holds 0x0010 and the file holds 0x0012, the file
    // is ahead, so 0x00 0x12 goes into the image before the draw; if the file holds 0x000F, the
    // image keeps its number.
    if (SerialAhead(filed, held, *field)) {
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(field->width));
      // The number is encoded into a buffer of exactly `width` bytes, least significant byte last,
      // and then copied to the field's first byte.
      WriteSerial(bytes, SerialField{field->width - 1, field->width}, filed);
      image.WriteBytes(static_cast<std::size_t>(field->lastByte - field->width + 1), bytes, kMarkChanged);
    }
  }
  // The entry is filled only after a successful acquire and read; a failure leaves it expired.
  serialLocks_[key] = lock;
  return lock;
}

void Workspace::SetSerialStore(SerialStore* store, std::string projectKey) {
  serialStore_ = store;
  serialProjectKey_ = std::move(projectKey);
}

namespace {

// The number `image`'s file holds in `field`, read under the file's lock; nullopt when the file
// cannot be locked or read (`error` says why) or is too short for the field.
std::optional<std::uint64_t> FiledSerial(const Reporter& r, const MemoryImage& image, const SerialField& field,
                                         SerialFileLock& lock, std::string& error) {
  if (!lock.Acquire(image.fileName(), std::chrono::seconds(120), error)) return std::nullopt;
  MemoryImage onDisk(image.isEeprom());
  if (!LoadImageFile(r, onDisk, image.fileName())) {
    error = image.fileName() + ": the file with the serial number cannot be read";
    return std::nullopt;
  }
  // A file too short for the field gives nullopt with `error` left empty, which callers treat as
  // nothing to compare.
  if (field.lastByte >= onDisk.length()) return std::nullopt;
  return onDisk.ReadBytes([&](std::span<const std::uint8_t> b) { return ReadSerial(b, field); });
}

}  // namespace

SerialReservation Workspace::ReserveFromStore(const Reporter& r, MemoryImage& image, int address, std::string& error) {
  SerialReservation reservation;
  const std::optional<SerialField> field = SerialFieldAt(address, image.length());
  if (!field) return reservation;
  // The image's own number is the starting point offered to the store.
  std::uint64_t number = image.ReadBytes([&](std::span<const std::uint8_t> b) { return ReadSerial(b, *field); });
  // A program that ran without the store may have counted on in the file: the store then goes on
  // from there. The file is locked only for the moment of the reading.
  if (image.HasFile()) {
    SerialFileLock lock;
    const std::optional<std::uint64_t> filed = FiledSerial(r, image, *field, lock, error);
    // Any lock or read error ends the draw, but a short file does not. The lock is released when
    // `lock` leaves this block, right after the read.
    if (!error.empty()) return reservation;
    // A file that differs only in its serial field passes, and its new stamp is taken.
    if (error = FileChangedElsewhere(r, image, *field); !error.empty()) return reservation;
    if (filed && SerialAhead(*filed, number, *field)) number = *filed;
  }
  const std::optional<std::uint64_t> drawn =
      serialStore_->Draw(serialProjectKey_, image.isEeprom(), number, field->Modulus(), error);
  if (!drawn) {
    if (error.empty()) error = "the serial-number store gave no number";
    return reservation;
  }
  reservation.workspace_ = this;
  reservation.image_ = &image;
  // The modulo keeps the store's answer inside the field; for example, 0x10005 in a 2-byte field
  // becomes 0x0005.
  reservation.ticket_ = SerialTicket{image.isEeprom(), *field, *drawn % field->Modulus()};
  reservation.fromStore_ = true;
  return reservation;
}

bool Workspace::CommitToStore(const Reporter& r, MemoryImage& image, const SerialTicket& ticket) {
  std::string error;
  // The store commits first. If it refuses, the image and its file are left alone, and the
  // reservation is used up all the same.
  if (!serialStore_->Commit(serialProjectKey_, ticket.eeprom, ticket.number, error)) {
    r.ShowNotice(error);
    return false;
  }
  serials.Commit(image, ticket);
  MarkImageModified(image);
  if (!image.HasFile()) return true;
  // The file follows the image when the image is ahead of it: several programs write it, and an
  // older number must never land last.
  SerialFileLock lock;
  // storeWriteBack_ lets this workspace's boards write one at a time, the file lock keeps other
  // programs out, and imageFiles_ keeps ReloadForChip away while the file is read and written.
  std::lock_guard oneAtATime(storeWriteBack_);
  std::lock_guard files(imageFiles_);
  const std::optional<std::uint64_t> filed = FiledSerial(r, image, ticket.field, lock, error);
  if (!error.empty()) {
    r.ShowNotice(error);
    return false;
  }
  const std::uint64_t held = image.ReadBytes([&](std::span<const std::uint8_t> b) { return ReadSerial(b, ticket.field); });
  // The file is written only when the image's number is ahead of it. With the image at 0x0041 and
  // the file at 0x0042, another program has moved on, so nothing is written.
  if (filed && !SerialAhead(held, *filed, ticket.field)) return true;
  if (const std::string problem = FileChangedElsewhere(r, image, ticket.field); !problem.empty()) {
    r.ShowNotice(problem);
    return false;
  }
  if (!WriteImageBack(r, image)) return false;
  ClearModifiedIfClean();
  return true;
}

void Workspace::GiveBackToStore(const SerialTicket& ticket) {
  std::string error;
  // A number the store did not take back stays drawn there: it is never given again (a gap in the
  // numbers, never a number on two chips).
  serialStore_->GiveBack(serialProjectKey_, ticket.eeprom, ticket.number, error);
}

std::string Workspace::SerialFileProblem(const MemoryImage& image) const {
  // There is nothing to check with a store, without a file, or for an empty image. Otherwise the
  // lock file must open (it is created if missing) and the folder must be writable.
  if (serialStore_ != nullptr || !image.HasFile() || !image.hasData() || image.length() == 0) return {};
  const std::string lockPath = SerialFileLock::LockPathFor(image.fileName());
  common::Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (!lock) return lockPath + ": " + std::strerror(errno);
  std::string folder = std::filesystem::path(image.fileName()).parent_path().string();
  // A bare file name has an empty parent, so the current folder is checked instead.
  if (folder.empty()) folder = ".";
  if (::access(folder.c_str(), W_OK) != 0) {
    return folder + ": " + std::strerror(errno) + " (the image with the next serial number is written there)";
  }
  return {};
}

SerialReservation Workspace::ReserveSerial(const Reporter& r, MemoryImage& image, int address, std::string& error) {
  error.clear();
  SerialReservation reservation;
  if (!image.hasData() || image.length() == 0) return reservation;
  std::shared_ptr<SerialFileLock> lock;
  // ELF images are refused before any lock or draw takes place.
  if (image.HasFile() && FormatOfFile(image.fileName()) == ImageFormat::kElf) {
    error = image.fileName() +
            ": an ELF file cannot keep the next serial number; convert it (vantor-cli image convert FILE.elf "
            "FILE.hex) and name the HEX file in the project";
    return reservation;
  }
  // With a store, no file lock is held across the chip; ReserveFromStore locks the file only for
  // the read.
  if (serialStore_ != nullptr) return ReserveFromStore(r, image, address, error);
  if (image.HasFile()) {
    lock = LockSerialFile(r, image, address, error);
    if (!lock) return reservation;
    // Whether somebody edited the file since it was loaded: asked before the chip is touched.
    if (const auto field = SerialFieldAt(address, image.length())) {
      std::lock_guard files(imageFiles_);
      // This check runs under imageFiles_ because FileChangedElsewhere may update the image's file
      // stamp.
      if (error = FileChangedElsewhere(r, image, *field); !error.empty()) return reservation;
    }
  }
  const auto ticket = serials.Draw(image, address);
  // No ticket means the image is empty; the shared file lock is then dropped together with `lock`.
  if (!ticket) return reservation;
  reservation.workspace_ = this;
  reservation.image_ = &image;
  reservation.ticket_ = *ticket;
  reservation.lock_ = std::move(lock);
  return reservation;
}

std::string Workspace::FileChangedElsewhere(const Reporter& r, MemoryImage& image, const SerialField& field) {
  const std::optional<FileStamp> known = image.fileStamp();
  // Without a file or a known stamp there is nothing to compare against, so no problem is
  // reported.
  if (!image.HasFile() || !known) return {};
  const std::string path = image.fileName();
  const std::optional<FileStamp> now = StampOfFile(path);
  if (now == known) return {};
  const std::string changed = r.Format(MessageId::kImageFileChangedElsewhere, path);
  MemoryImage onDisk(image.isEeprom());
  // A file that vanished or cannot be read counts as changed.
  if (!now || !LoadImageFile(r, onDisk, path)) return changed;
  // Another program of the line counting on changes the serial field and nothing else.
  const bool onlyTheNumber = image.ReadBytes([&](std::span<const std::uint8_t> held) {
    return onDisk.ReadBytes([&](std::span<const std::uint8_t> filed) {
      if (held.size() != filed.size()) return false;
      // Only bytes outside the field count. For example, a 4-byte field ending at 0x103 covers
      // 0x100 to 0x103, and a difference there is accepted as another program counting on.
      const std::size_t first = static_cast<std::size_t>(field.lastByte - field.width + 1);
      const std::size_t last = static_cast<std::size_t>(field.lastByte);
      for (std::size_t i = 0; i < held.size(); ++i) {
        if ((i < first || i > last) && held[i] != filed[i]) return false;
      }
      return true;
    });
  });
  if (!onlyTheNumber) return changed;
  // The new stamp is taken, so the next check compares against this state of the file.
  image.SetFileStamp(onDisk.fileStamp());
  return {};
}

std::string Workspace::LogProblem() const {
  if (project.logFileName.empty()) return {};
  return CheckWritable(project.logFileName);
}

void Workspace::AppendLog(std::string_view line) {
  std::lock_guard lock(logMutex_);
  if (project.logFileName.empty()) return;
  // Only the first line written after overwriteLog is set truncates the file; later lines append.
  const char* mode = project.overwriteLog ? "w" : "a";
  project.overwriteLog = false;
  std::FILE* f = std::fopen(project.logFileName.c_str(), mode);
  // A log that cannot be opened drops the line without a report.
  if (f == nullptr) return;
  std::fprintf(f, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fclose(f);
}

void Workspace::AddObserver(WorkspaceObserver* observer) {
  std::lock_guard lock(observersMutex_);
  observers_.push_back(observer);
}

void Workspace::RemoveObserver(WorkspaceObserver* observer) {
  std::lock_guard lock(observersMutex_);
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void Workspace::NotifyChanged() {
  std::lock_guard lock(observersMutex_);
  // The calls go through a copy of the list, and observersMutex_ stays held while they run.
  const std::vector<WorkspaceObserver*> observers = observers_;
  for (WorkspaceObserver* o : observers) o->WorkspaceChanged();
}

}  // namespace vantor
