// The production station in the window: several boards run the project's auto-program sequence
// at the same time (the core's Station), one tile per board. Start all, Stop (every board ends
// after the step it runs), an automatic mode that starts a board as soon as its chip was replaced,
// counts per board and for the station, and the production record chosen here (a record file,
// sqlite:FILE or postgresql://...). Boards come from the serial ports found and the simulated
// board, and go again by their tile's Remove while the station does not run. Simulated boards of one
// chip are numbered ("sim:ATmega8/8A#1", "#2", ...) as soon as there are two of them; a board keeps
// its number, and a new one takes the first number free.
//
// The station runs on a thread of its own; what it tells reaches the window as queued calls on
// the user-interface thread, which never waits for a board; a board's progress reaches it no faster
// than the tile shows it, and the boards' threads run at a lower priority than the window's (Linux),
// so that a processor busy with eight boards still answers the user at once. Every control and tile has an
// accessible name and a description of its state, and the window works from the keyboard alone
// (Tab goes through the controls, then the tiles).
#pragma once

#include <QWidget>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/link/Board.h"
#include "core/localisation/Messages.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace tamko::sim {
class PtyBoard;
}

namespace vantor {

class Clock;
class MainWindow;
class RecordsView;
class StationTile;
class Workspace;

class StationWindow final : public QWidget {
  Q_OBJECT

 public:
  // `connection`: the baud code and delays every board uses (the user's settings).
  StationWindow(Workspace& workspace, const ConnectionParameters& connection, Language language,
                QWidget* parent = nullptr);
  ~StationWindow() override;
  StationWindow(const StationWindow&) = delete;
  StationWindow& operator=(const StationWindow&) = delete;

  // Adds a board on `port` (a serial device, or sim:DEVICE for a simulated board started here).
  // Returns an error text (shown in the window as well), or empty. Not while the station runs.
  std::string AddBoard(const std::string& port);
  // Takes board `board` (its index) off the station, as its tile's Remove does: its tile goes, and
  // a simulated board stops. The station's counts keep its chips. An error text, or empty. Not
  // while the station runs.
  std::string RemoveBoard(int board);

  // Start all: every board runs (in the automatic mode, as its chips are replaced) until Stop.
  // False when nothing started (no board, already running, the fuse bits refused).
  bool StartAll();
  // Every board ends after the step it runs; boards waiting for a chip stop waiting.
  void Stop();
  bool running() const { return running_; }

  void SetLanguage(Language language);
  Language language() const { return language_; }
  // The record target ("" for none); the automatic mode.
  void SetRecordTarget(const QString& target);
  void SetAutomatic(bool on);

  // The records view over the record target (when it is a database).
  RecordsView* OpenRecords();

  // Seams for tests: the clock of boards added later, how often a waiting board looks at its
  // socket.
  void SetClock(Clock& clock) { clock_ = &clock; }
  void SetChipPoll(std::chrono::milliseconds poll) { chipPoll_ = poll; }

  int boardCount() const { return static_cast<int>(slots_.size()); }
  StationTile* tile(int board) const;
  // The simulated board a sim: port started; null for a real port.
  tamko::sim::PtyBoard* simulatedBoard(int board) const;
  // The station's counts: every board's, those removed included.
  int good() const;
  int failed() const;
  int total() const { return good() + failed(); }

  QPushButton* startButton() const { return start_; }
  QPushButton* stopButton() const { return stop_; }
  QPushButton* addButton() const { return add_; }
  QPushButton* recordsButton() const { return records_; }
  QComboBox* portList() const { return ports_; }
  QLineEdit* recordEdit() const { return record_; }
  QCheckBox* automaticBox() const { return automatic_; }
  QLabel* countsLabel() const { return counts_; }
  QLabel* messageLabel() const { return message_; }

 signals:
  // A chip of `board` ended and its tile shows it.
  void chipFinished(int board);
  // The station ended (after Stop, or when every board was done).
  void stationFinished();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Slot;
  struct Control;
  class BoardHost;
  class Bridge;

  QString T(const char* english, const char* russian) const;
  void Retranslate();
  void FillPortList();
  // As many tiles in a row as the view's width takes (`again`: after a tile went).
  void ArrangeTiles(bool again = false);
  int IndexOf(const StationTile* tile) const;
  void AddChosenPort();
  void ChooseRecordFile();
  void UpdateControls();
  void UpdateCounts();
  void ShowMessage(const QString& text);
  void Finished();
  // Cancels what every board runs now (the window is going away).
  void CancelAll();

  Workspace& workspace_;
  ConnectionParameters connection_;
  Language language_;
  Clock* clock_;
  std::chrono::milliseconds chipPoll_{500};

  std::vector<std::unique_ptr<Slot>> slots_;
  std::shared_ptr<Control> control_;
  std::thread worker_;
  bool running_ = false;
  bool stopping_ = false;
  bool closeWhenDone_ = false;
  // The chips of the boards removed.
  int removedGood_ = 0;
  int removedFailed_ = 0;

  QLabel* project_;
  QLabel* portsLabel_;
  QComboBox* ports_;
  QPushButton* add_;
  QLabel* recordLabel_;
  QLineEdit* record_;
  QPushButton* recordFile_;
  QCheckBox* automatic_;
  QPushButton* start_;
  QPushButton* stop_;
  QPushButton* records_;
  QLabel* counts_;
  QLabel* message_;
  QScrollArea* scroll_;
  QWidget* tiles_;
  int columns_ = 0;
  QGridLayout* grid_;
};

// The main window's menu item for the station, in `language`.
QString StationMenuText(Language language);
// Opens the station window for the main window's project, language and connection settings. The
// main window waits meanwhile (the station works on its project).
StationWindow* OpenStationWindow(MainWindow& main);
// The main window's menu item for the records view, in `language`.
QString RecordsMenuText(Language language);
// Opens the records view from the main window, in its language; the database is chosen in the view.
RecordsView* OpenRecordsView(MainWindow& main);

}  // namespace vantor
