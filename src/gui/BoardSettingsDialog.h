// The board settings, kept per user in the settings store's section "Connect":
//
// - BoardSettingsDialog (dialog 130, "Interface Settings"): which serial port the programmer board is on and
//   how fast the link may run. The ports found on this machine are listed (/dev/serial/by-id names
//   first), any other path can be typed, "Search board" asks every listed port for a board, and
//   "Simulated board" names the in-process simulated board ("sim:<device>").
// - AdvancedBoardSettingsDialog (dialog 139, "Advanced Board Settings"): the four board delays, 0..1000 ms each.
//
// Both edit a ConnectionParameters. OK stores the values there and writes them to the settings
// store; Cancel changes nothing. The controls carry their resource ids in the dynamic property
// "controlId" and each dialog its resource id in "dialogId". BoardSettingsDialog translates itself through
// the dialog translation table in the language it is given, and labels what the table does not
// list (the port list, "Search board") in that language itself; AdvancedBoardSettingsDialog has no record in the
// table and stays in English.
#pragma once

#include <QDialog>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/link/Board.h"
#include "core/localisation/Messages.h"
#include "frontend/Ports.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;

namespace vantor {

class SettingsStore;
struct BoardSearchJob;

class BoardSettingsDialog final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kDialogId = 130;
  static constexpr int kPortGroupId = 1113;        // "Communication port"
  static constexpr int kBaudGroupId = 1114;        // "Baud rate"
  static constexpr int kFirstBaudButtonId = 10001; // + baud code
  static constexpr int kBaudButtonCount = 4;       // codes 0..3; code 4 (921600) has no button
  static constexpr int kOkId = 1;
  static constexpr int kCancelId = 2;
  // Where an item of the port list keeps the port it stands for.
  static constexpr int kPortRole = Qt::UserRole;

  // Opens on `connection`: its port (the path, else COM n as /dev/ttyS<n-1>, else the first port
  // found) and its baud code (no button checked for code 4). `simulatedDevice` is the chip the
  // "Simulated board" entry offers ("ATmega8/8A"); empty leaves the entry out. The ports are
  // those found on this machine, or `detectedPorts` when given.
  BoardSettingsDialog(ConnectionParameters& connection, SettingsStore& settings, const std::string& simulatedDevice,
            Language language, QWidget* parent = nullptr);
  BoardSettingsDialog(ConnectionParameters& connection, SettingsStore& settings, const std::string& simulatedDevice,
            Language language, std::vector<FoundPort> detectedPorts, QWidget* parent = nullptr);
  ~BoardSettingsDialog() override;

  // The board settings command: reads COM, Port and HighSpeed from the store into `connection`
  // (dropping what it held), shows the dialog modally on `portInUse` when one is given (the port
  // this run uses, "sim:DEVICE" for its simulated board) and, on OK, keeps the choice in
  // `connection` and in the store. True on OK.
  static bool Edit(QWidget* parent, ConnectionParameters& connection, SettingsStore& settings,
                   const std::string& simulatedDevice, Language language, const std::string& portInUse = {});

  // Lists the simulated board this run already uses (with `device` in its socket) as an entry of
  // its own, unless the "Simulated board" entry is that board; selects it when it is the port shown.
  void AddSimulatedBoardInUse(const std::string& device);

  // The port OK would store, as typed or chosen ("" for none).
  QString port() const;
  // The baud code of the checked button; 0 when none is checked.
  int baudCode() const;

  // How "Search board" probes: the protocol's fixed waits scaled by `clockScale` (1 = real time)
  // and the time-out of every read. The defaults are the board's own.
  void setSearchTiming(double clockScale, std::chrono::milliseconds timeout);
  bool searching() const;

  QListWidget* portList() const { return portList_; }
  QLineEdit* portEdit() const { return portEdit_; }
  QPushButton* searchButton() const { return searchButton_; }
  QPushButton* stopSearchButton() const { return stopButton_; }
  QProgressBar* searchProgress() const { return searchProgress_; }
  QLabel* searchStatus() const { return status_; }
  QRadioButton* baudButton(int code) const;  // nullptr outside 0..3
  QPushButton* okButton() const { return okButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }

 public slots:
  // Stores the port and the baud code in the connection and the store, then closes.
  void accept() override;
  // Closes without storing anything (a running search is stopped).
  void reject() override;
  // Probes the listed ports, in order, off this thread; the first port whose board answers
  // becomes the choice. The dialog stays usable meanwhile.
  void startSearch();
  // Abandons the search at once; a port still being probed is left to finish on its own.
  void stopSearch();
  // How many stopped searches are still waiting for the port they were asking (in any dialog).
  static std::size_t StoppedSearchesStillProbing();

 signals:
  // A search ended by itself (not stopped): with the port found, or an empty string.
  void searchFinished(const QString& foundPort);

 private:
  void BuildControls();
  void ShowConnection();
  void PortItemChosen(QListWidgetItem* item);
  void PortTextEdited(const QString& text);
  void SelectItemFor(const QString& port);
  void PollSearch();
  void EndSearchView();
  QString Text(const char* english, const char* russian) const;

  ConnectionParameters& connection_;
  SettingsStore& settings_;
  std::string simulatedDevice_;
  Language language_;
  std::vector<FoundPort> detected_;

  QListWidget* portList_ = nullptr;
  QLineEdit* portEdit_ = nullptr;
  QPushButton* searchButton_ = nullptr;
  QPushButton* stopButton_ = nullptr;
  QProgressBar* searchProgress_ = nullptr;
  QLabel* status_ = nullptr;
  QButtonGroup* baudGroup_ = nullptr;
  std::array<QRadioButton*, kBaudButtonCount> baudButtons_{};
  QPushButton* okButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;

  double searchClockScale_ = 1.0;
  std::chrono::milliseconds searchTimeout_;
  std::unique_ptr<BoardSearchJob> search_;
  QTimer* searchPoll_ = nullptr;
};

class AdvancedBoardSettingsDialog final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kDialogId = 139;
  static constexpr int kFirstDelayEditId = 1076;  // 1076..1079 in the order of BoardDelays
  static constexpr int kDelayCount = 4;
  static constexpr int kMinDelayMs = 0;
  static constexpr int kMaxDelayMs = 1000;
  static constexpr int kOkId = 1;
  static constexpr int kCancelId = 2;

  // Opens with the four delays of `connection`.
  AdvancedBoardSettingsDialog(ConnectionParameters& connection, SettingsStore& settings, QWidget* parent = nullptr);

  // The advanced board settings command: reads Special1..4 from the store into `connection`
  // (dropping what it held; they stay there even on Cancel), shows the dialog modally and, on OK,
  // keeps the four delays in `connection` and in the store. True on OK.
  static bool Edit(QWidget* parent, ConnectionParameters& connection, SettingsStore& settings);

  // The edit of delay `index` (0 pre-read, 1 page read, 2 page write, 3 post-send).
  QLineEdit* delayEdit(int index) const;
  QPushButton* okButton() const { return okButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }

 public slots:
  // Takes the edits in turn; the first that is not an integer in 0..1000 is refused with a prompt
  // ("Enter an integer." / "Enter an integer between 0 and 1000."), gets the focus and the dialog
  // stays open. When all four hold, they are stored in the connection and the store.
  void accept() override;

 private:
  ConnectionParameters& connection_;
  SettingsStore& settings_;
  std::array<QLineEdit*, kDelayCount> edits_{};
  QPushButton* okButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
};

}  // namespace vantor
