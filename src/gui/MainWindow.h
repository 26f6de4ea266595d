// The main window: the Flash and EEPROM areas with their hex views, the device choice, the command
// buttons, the one-line status, the SPI period and the whole menu bar. The window draws and
// forwards: the commands, the project and the images live in the core, the device lists' logic in
// the front end's DeviceSelection. A command that talks to the board runs on a thread of its own,
// connect and disconnect included, so a board that does not answer never stops the window; the
// window's commands wait meanwhile.
//
// Every control carries the dynamic property "controlId" and every menu action "commandId" (the
// ids the translation tables and the tests name them by).
#pragma once

#include <QDesktopServices>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "core/localisation/Messages.h"
#include "core/operations/CommandContext.h"
#include "core/operations/Commands.h"
#include "core/operations/ProductionRun.h"
#include "core/project/RecentProjects.h"
#include "core/workspace/ImageCommands.h"
#include "core/workspace/Workspace.h"
#include "frontend/DeviceSelection.h"
#include "frontend/SimulatedPort.h"
#include "gui/QtHost.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;

namespace vantor {

class Board;
class SettingsStore;

// The main window's command and control ids.
namespace ui {
inline constexpr int kDialogId = 102;
inline constexpr int kFlashBox = 1111, kFlashLabel = 1003, kFlashInvert = 1059, kFlashLoadButton = 1006,
                     kFlashReloadButton = 32790, kFlashView = 1002;
inline constexpr int kEepromBox = 1112, kEepromLabel = 1004, kEepromIncrement = 1060, kEepromLoadButton = 1007,
                     kEepromReloadButton = 32791, kEepromView = 1001;
inline constexpr int kStatusLine = 1057, kSpiPeriodList = 1148, kDeviceBox = 1079, kGroupList = 1005,
                     kDeviceList = 1016;
inline constexpr int kReadSignature = 1103, kAutoProgram = 1015, kBlankCheck = 32779, kProgramFlash = 1009,
                     kReadFlash = 1013, kVerifyFlash = 1010, kProgramEeprom = 1011, kReadEeprom = 1014,
                     kVerifyEeprom = 1012, kChipErase = 1008;
// Menu commands without a button of the same id.
inline constexpr int kProjectNew = 32784, kProjectOpen = 32780, kProjectReload = 32783, kProjectSave = 32781,
                     kProjectSaveAs = 32782, kProjectClose = 32792, kRecentPlaceholder = 32800, kExit = 1056;
// The recent projects: 32801..32808 in the list's order.
inline constexpr int kFirstRecentProject = 32801;
inline constexpr int kFlashLoadAt = 32908, kFlashSave = 32776, kFlashSaveAs = 32774, kFlashClose = 32771;
inline constexpr int kEepromLoadAt = 32909, kEepromSave = 32772, kEepromSaveAs = 32775, kEepromClose = 32773;
inline constexpr int kProjectSettings = 32795, kLockFuseBits = 1016, kBoardSettings = 32785, kLanguage = 32907;
inline constexpr int kEmptyCheck = 32779, kReadSignatureMenu = 32777, kReadCalibration = 32904,
                     kProgrammerInfo = 32901, kUpdateFirmware = 32910, kHelp = 32789, kAbout = 16;
// Beyond the translated menu: the firmware update from a file the user chooses.
inline constexpr int kUpdateFirmwareFromFile = 32911;
// Beyond the translated menu: the production station's window.
inline constexpr int kStation = 32912;
// Beyond the translated menu: the hex views' character column by the Cyrillic code page (checked)
// or as ASCII.
inline constexpr int kCyrillicCharacters = 32913;
// Beyond the translated menu: the production records view.
inline constexpr int kRecords = 32915;
}  // namespace ui

class MainWindow final : public QMainWindow, private WorkspaceObserver {
  Q_OBJECT

 public:
  MainWindow(Workspace& workspace, Board& board, QtHost& host, SettingsStore& settings, QWidget* parent = nullptr);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // The start-up steps that are the window's: report the program title, the recent-projects
  // menu, the device and SPI period lists, the translation, the project's device and the refresh.
  void Start();

  // Title ("<project>[*] - Vantor Program 11.70"), the enabled state of the commands, the
  // calibration menu item, and the check boxes and labels that show the project.
  void RefreshMainWindow();
  // What opens the guide's page (tests put their own in the desktop's place).
  void SetUrlOpener(std::function<bool(const QUrl&)> open) { openUrl_ = std::move(open); }
  // Gives the hex views as many rows as fit `room` (the window's size without the desktop's
  // frame), down to two each: the controls stay whole and reachable on any screen.
  void FitViewsTo(const QSize& room);
  // The screen's available size less the frame and title bar the desktop adds.
  QSize RoomOnScreen() const;

  // `id`: the catalogue message the text is, when it is one (a language switch says it again).
  void SetStatusText(const QString& text, std::optional<MessageId> id = std::nullopt);
  // After a project was opened, reloaded or reset: the lists, the check boxes and the views follow.
  void ShowProject();

  Workspace& workspace() const { return workspace_; }
  Board& board() const { return board_; }
  DeviceSelection& selection() { return selection_; }
  RecentProjects& recentProjects() { return recent_; }
  Language language() const { return language_; }
  // LanguageFlag: relabels the window and its menu at once.
  void SetLanguage(Language language);
  // A Reporter for the window's own reports (on the user-interface thread).
  Reporter reporter() const { return Reporter(host_, language_, &workspace_); }

  // Runs the table's `command` for the chip the lists show, on a thread of its own, with the wait
  // cursor. False (and nothing runs) while another command runs. When it ends, the window shows
  // the chip that answered, if the command found another one, calls `done` (when given) with the
  // command's outcome on the user-interface thread and emits commandFinished.
  bool RunCommand(CommandId command, CommandRequest request = {}, std::function<void(const Outcome&)> done = {});
  // One chip through the production run (the start with -autoprogram / -quietautoprogram) on a
  // thread of its own, as RunCommand; `done` gets its result on the user-interface thread.
  bool RunProduction(bool quiet, UnattendedLog* log, std::function<void(const ProductionResult&)> done);
  // The runner under both: `work` runs on the command's thread with a context for the chip the
  // lists show; the rest as RunCommand.
  bool StartCommand(std::function<Outcome(CommandContext&)> work, std::function<void(const Outcome&)> done);
  bool commandRunning() const { return commandRunning_; }

  // The port the board is on changed: a "sim:DEVICE" port starts the simulated board here.
  // Returns an error text, or empty.
  std::string UsePort(const std::string& port);

  // Controls and actions by their ids (for the translation and the tests).
  QWidget* control(int controlId) const;
  QAction* action(int commandId) const;
  QComboBox* groupList() const { return groupList_; }
  QComboBox* deviceList() const { return deviceList_; }
  QComboBox* spiPeriodList() const { return spiPeriodList_; }
  QLabel* statusLine() const { return statusLine_; }
  QPushButton* readSignatureButton() const { return button(ui::kReadSignature); }
  QPushButton* chipEraseButton() const { return button(ui::kChipErase); }
  QPushButton* button(int controlId) const;
  QWidget* flashView() const { return flashView_; }
  QWidget* eepromView() const { return eepromView_; }

  // Opens a file dropped on the window at `position` (window coordinates): on a view its image,
  // a project file anywhere; anything else beeps. True when something was opened.
  bool OpenDroppedFile(const QString& path, const QPoint& position);

 signals:
  void commandFinished();

 public slots:
  // Command buttons and menu items; each forwards to the core command of the same name.
  void OnReadSignature();
  void OnChipErase();
  void OnBlankCheck();
  void OnProgramFlash();
  void OnVerifyFlash();
  void OnReadFlash();
  void OnProgramEeprom();
  void OnVerifyEeprom();
  void OnReadEeprom();
  void OnAutoProgram();
  void OnReadCalibration();
  void OnProgrammerInfo();
  void OnBoardSettings();
  void OnAdvancedBoardSettings();
  void OnLanguage();
  // The project settings dialog; on OK the window shows the device and the SPI period chosen
  // there and the project counts as modified.
  void OnProjectSettings();
  // Marks a command as running for the chip the lists show and returns that chip's row; nothing
  // while another command runs.
  std::optional<int> BeginCommand();
  // Runs the command of a button or a menu item.
  void RunTableCommand(CommandId command);
  // Reads the chip's lock and fuse bits and opens the editor on them.
  void OnLockFuseBits();
  // The board firmware update with the built-in image, or with a file the user chooses (a file
  // that is not a firmware image is refused before the board is touched).
  void OnUpdateFirmware();
  void OnUpdateFirmwareFromFile();
  // Help > Guide: the user guide in the desktop's browser; when none can be started, a notice
  // with the guide's place.
  void OnHelp();
  void OnAbout();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private slots:
  void OnGroupChanged(int group);
  void OnDeviceChanged(int item);
  void OnSpiPeriodChanged(int index);
  void OnInvertToggled(bool on);
  void OnIncrementToggled(bool on);

 private:
  void WorkspaceChanged() override;
  void CommandEnded(const Outcome& outcome, const std::function<void(const Outcome&)>& done);
  // The lock and fuse bits editor on bits just read (the chip variant).
  void OpenLockFuseEditor(const Outcome& read);
  void RunImageCommand(bool eeprom, ImageCommand command);
  // Before unsaved changes would go: Save / Discard / Cancel. True when the caller may go on (the
  // changes were saved, or discarded, or there were none). `imagesToo`: the images go as well as
  // the settings (open, reload, close, exit); Project > New keeps the images.
  bool MayDropProject(bool imagesToo);
  // The same before the image is replaced or closed (load, reload, close, a read, a dropped file).
  bool MayReplaceImage(bool eeprom);
  // The Save / Discard / Cancel box with `text`; the button chosen (Cancel when it was closed).
  int AskSaveChanges(const std::string& text);
  // A notice when the image just loaded holds more than the chip the lists show.
  void SayWhenLargerThanChip(const MemoryImage& image);
  // A loaded ELF program's fuse and lock bytes, which a load does not write to the chip.
  void SayWhatElfLeavesOut(const MemoryImage& image);
  void RunProjectCommand(int command);
  void OpenRecentProject(int menuId);
  void BuildMenus();
  void BuildRecentMenu();
  QWidget* BuildMemoryArea(bool eeprom);
  QWidget* BuildDeviceColumn();
  QWidget* BuildStatusRow();
  QAction* AddAction(QMenu* menu, int commandId, const QString& text, std::function<void()> slot);
  QPushButton* AddButton(QWidget* parent, int controlId, const QString& text, std::function<void()> slot);
  void Register(QWidget* widget, int controlId);
  // Make the widgets show what the selection holds, without answering their own change signals.
  void SyncDeviceLists();
  void Translate();
  // The hex views' character table: the one the user chose, else the language's (Cyrillic for
  // Russian); the menu item's check follows.
  void ShowCharacterTable();

  Workspace& workspace_;
  Board& board_;
  QtHost& host_;
  SettingsStore& settings_;
  RecentProjects recent_;
  QPointer<QWidget> focusBeforeCommand_;
  std::optional<MessageId> statusId_;           // the message the status line shows, when it is one
  Language statusLanguage_ = Language::English;  // the language the status line was written in  // the control with the keyboard when the running command started
  Language language_ = Language::English;
  DeviceSelection selection_;
  SimulatedPort simulated_;
  // Opens the guide's page in the desktop's browser; false when none could be started.
  std::function<bool(const QUrl&)> openUrl_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  std::string simulatedPort_;  // "sim:DEVICE" of the simulated board in use; empty when none
  std::optional<bool> cyrillicChosen_;  // the character table chosen in this run, once chosen
  std::thread commandThread_;
  bool commandRunning_ = false;

  std::map<int, QWidget*> controls_;
  std::map<int, QAction*> actions_;
  QMenu* projectMenu_ = nullptr;
  QMenu* recentMenu_ = nullptr;
  QLabel* flashLabel_ = nullptr;
  QLabel* eepromLabel_ = nullptr;
  QCheckBox* invert_ = nullptr;
  QCheckBox* increment_ = nullptr;
  QWidget* flashView_ = nullptr;
  QWidget* eepromView_ = nullptr;
  QComboBox* groupList_ = nullptr;
  QComboBox* deviceList_ = nullptr;
  QComboBox* spiPeriodList_ = nullptr;
  QLabel* statusLine_ = nullptr;
};

}  // namespace vantor
