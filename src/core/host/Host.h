// The asking seam: what a command needs from whoever is in front of it. It shows a status line and
// notices, asks questions, asks for a file or a load address, and runs an Operation with progress
// and cancel. It carries meaning only (how serious a notice is, what a question is about); how that
// looks (icons, buttons, dialogs, file filters, cursors) is the front end's business. QtHost
// (desktop), ConsoleHost (command line) and the tests' scripted host implement it. Commands call
// it from the thread they run on, which is not the front end's: every call must be safe from any
// thread. (Changes to the project and the images reach a window through the workspace's and the
// images' observers, not through the Host.)
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/localisation/Messages.h"

namespace vantor {

class Operation;

// How serious a notice is.
enum class Severity {
  kPlain,        // a report in a box (the board's information, the calibration bytes)
  kInformation,  // a notice about the board or the chip
  kWarning,
  kError,
};

// What a notice is about when a front end may want to add its own advice; kNone for most.
enum class NoticeTopic {
  kNone,
  kNoPort,            // no port chosen
  kPortMissing,       // the port named does not exist
  kPortUnavailable,   // the port exists but cannot be opened (busy, permission, not a serial device)
  kFirmware,          // the board runs no firmware or another version than the program needs
};

// A one-line form of a box: "caption: text", or the text alone when it begins with the caption
// already ("Warning: some of fuse bits ..." under the caption "Warning").
inline std::string CaptionedLine(const std::string& caption, const std::string& text) {
  if (!caption.empty() && text.size() > caption.size() && text.compare(0, caption.size(), caption) == 0 &&
      text[caption.size()] == ':') {
    return text;
  }
  return caption + ": " + text;
}

struct Notice {
  std::string text;
  std::string caption;
  Severity severity = Severity::kInformation;
  std::optional<MessageId> id;  // the catalogue text the notice is (or begins with), when it is one
  NoticeTopic topic = NoticeTopic::kNone;
  std::string port;             // the port a port notice is about
};

// What a question is about. The caller's policy (below) may answer it before anyone is asked.
enum class Topic {
  kWrongChip,          // another chip answered: write it all the same?
  kEraseLockedChip,    // the chip is locked: erase it before programming?
  kOversizeImage,      // the image is larger than the chip: write only what fits?
  kChecksumError,      // a HEX record's checksum is wrong: load the file all the same?
  kFuseWarning,        // the fuse bits would end serial programming: write them all the same?
  kSignatureMismatch,  // lock and fuse bits of another chip than the one chosen: go on?
  kOverlap,            // Load At would overwrite bytes of the image: go on?
  kSaveAsIntelHex,     // a name without a known extension: save as Intel HEX (else binary)?
  kFirmwareUpdate,     // replace the board's firmware (values: the current and the new version)?
};

struct Question {
  Topic topic = Topic::kWrongChip;
  std::string text;                 // the whole question; empty where the front end words it itself
  std::string caption;
  bool defaultYes = true;           // the answer Enter gives
  std::vector<std::string> values;  // what a front end that words the question itself needs
};

// What a question gets when it comes up.
enum class Policy {
  kAsk,     // whoever is in front of the program answers
  kRefuse,  // the answer is No, without asking
  kGoOn,    // the answer is Yes, without asking
};

// The caller's answers to the questions that decide what happens to a chip or an image, set
// before the run. Topics without a policy here are always asked.
struct Policies {
  Policy wrongChip = Policy::kAsk;
  Policy lockedChip = Policy::kAsk;
  Policy oversizeImage = Policy::kAsk;
  Policy checksumError = Policy::kAsk;
  Policy fuseWarning = Policy::kAsk;

  Policy For(Topic topic) const {
    switch (topic) {
      case Topic::kWrongChip: return wrongChip;
      case Topic::kEraseLockedChip: return lockedChip;
      case Topic::kOversizeImage: return oversizeImage;
      case Topic::kChecksumError: return checksumError;
      case Topic::kFuseWarning: return fuseWarning;
      default: return Policy::kAsk;
    }
  }
  // Every policy the same: --yes (kGoOn), --no (kRefuse), or nobody there to ask (kRefuse).
  static Policies All(Policy policy) { return Policies{policy, policy, policy, policy, policy}; }
};

// Which file a command asks for; the front end decides how (a dialog with its filters, a word on
// the command line).
enum class FileRole { kLoadImage, kSaveImage, kOpenProject, kSaveProject };

struct FileRequest {
  FileRole role = FileRole::kLoadImage;
  bool eeprom = false;  // the image's memory (images only)
};

// What the load-address question hands back: the text typed (at most 6 characters) and whether it
// is decimal. The core converts it.
struct LoadAddressInput {
  std::string text;
  bool decimal = false;
};

class Host {
 public:
  virtual ~Host() = default;

  // The one-line status of the front end; `id` when the text is that catalogue text. Does not log.
  virtual void SetStatusText(std::string_view text, std::optional<MessageId> id) = 0;

  // A notice; blocks the calling thread until it has been seen. May be called from an operation's
  // worker thread while the operation runs.
  virtual void Notify(const Notice& notice) = 0;

  // A question the policy left to the user: true for Yes (or OK).
  virtual bool Ask(const Question& question) = 0;
  // A question the caller's policy answered: shown for the record where the front end wishes.
  virtual void Decided(const Question& question, bool answer) { (void)question; (void)answer; }

  // Runs op.Run() on a worker thread with a progress display and Cancel, and returns its result
  // (kResultNotStarted if the worker could not be started).
  virtual int RunOperation(Operation& op) = 0;

  // A file to open or to save to; nullopt when cancelled (or when nobody can choose one).
  virtual std::optional<std::string> ChooseFile(const FileRequest& request) = 0;

  // Where a file goes into an image (Load At), starting from `initialText`; nullopt on Cancel.
  virtual std::optional<LoadAddressInput> AskLoadAddress(const std::string& initialText) = 0;
};

}  // namespace vantor
