// The main window: the device choice (group and device lists), the SPI period, the command
// buttons and the one-line status. The window draws and forwards: the selection logic is the
// front end's DeviceSelection, the commands and the project live in the core. A command runs on
// a thread of its own, connect and disconnect included, so a board that does not answer never
// stops the window; the command buttons wait meanwhile.
//
// Still to come here: the Flash and EEPROM areas with their hex views (the left-hand column is
// kept for them), the menus, and the remaining command buttons.
#pragma once

#include <QMainWindow>
#include <QString>

#include <functional>
#include <thread>

#include "core/localisation/Messages.h"
#include "core/operations/CommandContext.h"
#include "core/workspace/Workspace.h"
#include "frontend/DeviceSelection.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vantor {

class Board;
class Host;

class CTamkoDlg final : public QMainWindow, private WorkspaceObserver {
  Q_OBJECT

 public:
  CTamkoDlg(Workspace& workspace, Board& board, Host& host, QWidget* parent = nullptr);
  ~CTamkoDlg() override;
  CTamkoDlg(const CTamkoDlg&) = delete;
  CTamkoDlg& operator=(const CTamkoDlg&) = delete;

  // The start-up steps the window has so far: report the program title, fill the device and SPI
  // period lists, show the project's device and apply it.
  void OnInitDialog();

  // Title ("<project>[*] - Vantor Program 11.70") and the enabled state of the commands.
  void RefreshMainWindow();
  void SetStatusText(const QString& text);

  Workspace& workspace() const { return workspace_; }
  Board& board() const { return board_; }
  DeviceSelection& selection() { return selection_; }
  Language language() const { return language_; }
  void SetLanguage(Language language) { language_ = language; }
  // A Reporter for the window's own reports (on the user-interface thread).
  Reporter reporter() const { return Reporter(host_, language_, &workspace_); }

  // Runs `command` for the chip the lists show, on a thread of its own. False (and nothing runs)
  // while another command runs. When it ends, the window shows the chip that answered, if the
  // command found another one, and emits commandFinished.
  bool RunCommand(std::function<CommandResult(CommandContext&)> command);
  bool commandRunning() const { return commandRunning_; }
  const CommandResult& lastResult() const { return lastResult_; }

  QComboBox* groupList() const { return groupList_; }
  QComboBox* deviceList() const { return deviceList_; }
  QComboBox* spiPeriodList() const { return spiPeriodList_; }
  QLabel* statusLine() const { return statusLine_; }
  QPushButton* readSignatureButton() const { return readSignature_; }
  QPushButton* chipEraseButton() const { return chipErase_; }

 signals:
  void commandFinished();

 public slots:
  // Command buttons; each forwards to the core command of the same name.
  void OnReadSignature();
  void OnChipErase();

 private slots:
  void OnGroupChanged(int group);
  void OnDeviceChanged(int item);
  void OnSpiPeriodChanged(int index);

 private:
  void WorkspaceChanged() override;
  void CommandEnded(const CommandResult& result);
  QWidget* BuildDeviceColumn();
  QWidget* BuildStatusRow();
  // Make the widgets show what the selection holds, without answering their own change signals.
  void SyncDeviceLists();

  Workspace& workspace_;
  Board& board_;
  Host& host_;
  Language language_ = Language::English;
  DeviceSelection selection_;
  std::thread commandThread_;
  bool commandRunning_ = false;
  CommandResult lastResult_;

  QWidget* memoryArea_ = nullptr;  // the Flash and EEPROM areas go here
  QGroupBox* deviceBox_ = nullptr;
  QComboBox* groupList_ = nullptr;
  QComboBox* deviceList_ = nullptr;
  QComboBox* spiPeriodList_ = nullptr;
  QLabel* statusLine_ = nullptr;
  QPushButton* readSignature_ = nullptr;
  QPushButton* chipErase_ = nullptr;
};

}  // namespace vantor
