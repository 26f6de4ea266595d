// What the core needs from whoever shows things: the status line, message boxes, the wait
// cursor, file choosers, the small dialogs a command opens mid-way, and running an Operation
// with progress and cancel. QtHost (desktop), ConsoleHost (command line) and the tests'
// scripted host implement it. Commands call it from the thread they run on, which is not the
// front end's: every call must be safe from any thread. (Changes to the project and the images
// reach a window through the workspace's and the images' observers, not through the Host.)
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

class Operation;
struct LockFuseState;

enum class MessageIcon { None, Information, Question, Error, Warning };
enum class MessageButtons { Ok, OkCancel, YesNo };
enum class MessageAnswer { Ok, Cancel, Yes, No };

struct MessageBoxRequest {
  std::string text;
  std::string caption;
  MessageIcon icon = MessageIcon::Information;
  MessageButtons buttons = MessageButtons::Ok;
  MessageAnswer defaultAnswer = MessageAnswer::Ok;
};

// One filter line of a file dialog: caption and patterns ("HEX Files", {"*.hex"}).
struct FileFilter {
  std::string caption;
  std::vector<std::string> patterns;
};

struct FileDialogRequest {
  bool save = false;               // save dialogs ask before overwriting
  std::string defaultExtension;    // "HEX", "EEP", "VN3"
  std::string initialName = "Untitled";
  std::vector<FileFilter> filters;
};

// What the load-address dialog hands back: the edit text (at most 6 characters) and the radio
// choice. The core converts it.
struct LoadAddressInput {
  std::string text;
  bool decimal = false;
};

class Host {
 public:
  virtual ~Host() = default;

  // The one-line status of the main window. Does not log.
  virtual void SetStatusText(std::string_view text) = 0;

  // A modal message box; blocks the calling thread until answered. May be called from an
  // operation's worker thread while the operation runs.
  virtual MessageAnswer ShowMessage(const MessageBoxRequest& box) = 0;

  virtual void BeginWaitCursor() {}
  virtual void EndWaitCursor() {}

  // Runs op.Run() on a worker thread with a progress display and Cancel, and returns its
  // result (kResultNotStarted if the worker could not be started).
  virtual int RunOperation(Operation& op) = 0;

  // Open or save file chooser; nullopt when cancelled.
  virtual std::optional<std::string> ChooseFile(const FileDialogRequest& request) = 0;

  // The "Load Address" dialog, opened with `initialText`; nullopt on Cancel.
  virtual std::optional<LoadAddressInput> AskLoadAddress(const std::string& initialText) = 0;

  // The lock and fuse bits editor on the bits just read from the chip `deviceIndex` (laid out by
  // the fuse description `descriptionIndex`). The editor works on the chip by itself and hands
  // nothing back, so a host may show it after the reading command has ended.
  virtual void OpenLockFuseEditor(int deviceIndex, int descriptionIndex, const LockFuseState& state) {
    (void)deviceIndex; (void)descriptionIndex; (void)state;
  }

  // The firmware update confirmation showing both versions; true for "Update".
  virtual bool ConfirmFirmwareUpdate(const std::string& currentVersion, const std::string& newVersion) {
    (void)currentVersion; (void)newVersion;
    return false;
  }

  virtual void Beep() {}
};

}  // namespace vantor
