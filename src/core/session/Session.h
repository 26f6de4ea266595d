// One Session owns what the desktop window and the command line share and is not drawing: the
// project, both images, the connection parameters, the device selection, the serial link and the
// outcome values the commands leave behind. No global mutable state: two sessions in one
// process can drive two boards.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "core/devices/DeviceSelection.h"
#include "core/host/Clock.h"
#include "core/host/Host.h"
#include "core/images/MemoryImage.h"
#include "core/link/SerialLink.h"
#include "core/localisation/Messages.h"
#include "core/project/ProjectSettings.h"

namespace vantor {

// Per-user board delays, in milliseconds (0..1000).
struct BoardDelays {
  int preReadDelay = 0;   // stored and edited only
  int pageReadDelay = 0;  // wait after every block read (read, verify, blank check)
  int pageWriteDelay = 0; // wait after every block or page written
  int postSendDelay = 0;  // stored and edited only
};

// Which port the board is on and how fast to talk to it.
struct ConnectionParameters {
  int comPort = 0;        // settings Connect/COM; 1-based; 0 = none chosen
  std::string portPath;   // settings Connect/Port; when empty, COM n means /dev/ttyS<n-1>
  int baudCode = 0;       // settings Connect/HighSpeed; 0..4
  BoardDelays delays;     // settings Connect/Special1..4

  bool PortChosen() const { return comPort != 0 || !portPath.empty(); }
  std::string DevicePath() const;
};

class Session {
 public:
  Session(Host& host, Clock& clock = DefaultClock());
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Host& host() { return host_; }
  Clock& clock() { return clock_; }

  // ---- language and reporting ---------------------------------------------------------
  Language language = Language::English;  // LanguageFlag
  std::string_view Text(int id) const { return GetMessageText(id, language); }
  template <typename... Args>
  std::string Format(int id, Args... args) const { return FormatText(Text(id), args...); }

  // A line in the project log (Files/Log); nothing when the project names no log.
  void AppendLog(std::string_view line);
  void SetStatusText(std::string_view text) { host_.SetStatusText(text); }
  // Log and status line with the same text.
  void Report(std::string_view text);
  void Report(int id) { Report(Text(id)); }
  // Log, then a notice box with the caption "Programmer Tamkoxx series" and the information icon.
  MessageAnswer ShowNotice(std::string_view text);
  MessageAnswer ShowNotice(int id) { return ShowNotice(Text(id)); }
  // The same without an icon.
  MessageAnswer ShowPlainNotice(std::string_view text);
  // A box that is not logged: file messages and questions, caption "Vantor Program 11.70" unless
  // another catalogue caption is given.
  MessageAnswer ShowMessage(std::string_view text, MessageIcon icon,
                            MessageButtons buttons = MessageButtons::Ok,
                            MessageAnswer defaultAnswer = MessageAnswer::Ok,
                            int captionId = msg::kProgramTitle);
  // A Yes/No question with the question icon.
  bool AskYesNo(std::string_view text, bool defaultNo = false, int captionId = msg::kProgramTitle);

  // The unattended log ("log.txt" in quiet mode); nullptr when not open.
  std::FILE* unattendedLog = nullptr;
  void WriteUnattendedLog(std::string_view text);

  // ---- project, images, selection ---------------------------------------------------------
  ProjectSettings project;
  MemoryImage flash{false};
  MemoryImage eeprom{true};
  DeviceSelection selection;
  // The device every operation works on: the project's device index.
  int deviceIndex() const { return project.deviceIndex; }
  const DeviceInfo& device() const { return Device(project.deviceIndex); }
  // Make the row the lists show the current device (the first step of every target command).
  void TakeSelectedDevice();

  // ---- the board -----------------------------------------------------------------------------
  ConnectionParameters connection;
  SerialLink link;
  bool bootLoaderDetected = false;
  bool firmwareVersionConflict = false;
  std::string programmerIdText;  // last identification text, or "Unknown version"

  // ---- what commands leave behind -------------------------------------------------------
  std::array<std::uint32_t, 3> lastSignature{0xFF, 0xFF, 0xFF};
  int lastOperationStatus = -1;  // LastOperationStatus
  bool flashVerifyPassed = false;
  bool eepromVerifyPassed = false;
  int firstMismatchAddress = -1;
  bool autoProgramSucceeded = false;

 private:
  Host& host_;
  Clock& clock_;
};

// Shows the wait cursor for a scope.
class WaitCursor {
 public:
  explicit WaitCursor(Session& session) : host_(session.host()) { host_.BeginWaitCursor(); }
  ~WaitCursor() { if (active_) host_.EndWaitCursor(); }
  void End() { if (active_) { host_.EndWaitCursor(); active_ = false; } }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  Host& host_;
  bool active_ = true;
};

}  // namespace vantor
