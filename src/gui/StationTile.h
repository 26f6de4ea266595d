// One board of the station window: its port, the board's serial number, the chip that answered,
// the step running with its progress, the serial number the chip was given, the result in colour
// (good, failed with the failing step, waiting for a chip) and the board's counts. The tile takes
// the keyboard focus (Tab reaches it) and says all of that to a screen reader: its accessible name
// names the board, its accessible description is the state, kept up to date. Its Remove button
// (or the Delete key on the tile) asks the window to take the board away.
//
// The progress moves often on every board at once: the tile shows a new percentage or step at
// most every kRefreshGap (the last one always), the rest of what it shows at once.
#pragma once

#include <QFrame>
#include <QString>

#include <chrono>

#include "core/localisation/Messages.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace vantor {

class StationTile final : public QFrame {
  Q_OBJECT

 public:
  enum class State {
    kIdle,     // nothing ran yet
    kWaiting,  // waiting for a chip in the socket
    kRunning,  // a chip is being programmed
    kGood,     // the last chip ended good
    kFailed,   // the last chip failed (failedStep says where)
  };

  // The longest a new percentage or step waits before the tile shows it.
  static constexpr std::chrono::milliseconds kRefreshGap{40};

  StationTile(const QString& name, Language language, QWidget* parent = nullptr);

  void SetLanguage(Language language);
  // The board's name changed (a simulated board numbered when another of its chip came).
  void SetName(const QString& name);
  // Whether the board may be removed now (not while the station runs).
  void SetRemovable(bool removable);

  // What the station tells, on the user-interface thread.
  void SetBoardSerial(const QString& serial);
  void ChipStarting(int chip);
  // The step that runs now (a report line or an operation's caption); percent < 0: no bar.
  void SetStep(const QString& text, int percent);
  void SetProgress(int percent);
  // kChipChange: the board waits for a new chip; the last result stays in view until one starts.
  void SetWaiting();
  // A chip ended: the chip that answered ("ATmega8/8A, 1E 93 07"), the serial number it was
  // given, and the failing step when it failed.
  void ChipFinished(bool good, const QString& chip, const QString& serialGiven, const QString& failedStep);
  // A notice the board's run gave (shown under the result until the next chip).
  void SetNote(const QString& text);

  const QString& name() const { return name_; }
  State state() const { return state_; }
  bool waiting() const { return waiting_; }
  int good() const { return good_; }
  int failed() const { return failed_; }
  int total() const { return good_ + failed_; }
  QString resultText() const;
  QString stepText() const { return step_; }
  QString serialGiven() const { return serialGiven_; }
  QString chipText() const { return chip_; }
  QString boardSerial() const { return boardSerial_; }
  // The colour of the result line (its background).
  QColor resultColour() const;
  QPushButton* removeButton() const { return remove_; }

 signals:
  // Remove was chosen (its button, or Delete on the tile) while the board may be removed.
  void removeRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString T(const char* english, const char* russian) const;
  // Shows everything now; ScheduleRefresh shows it within kRefreshGap.
  void Refresh();
  void ScheduleRefresh();

  QString name_;
  Language language_;
  State state_ = State::kIdle;
  bool waiting_ = false;
  int chipNumber_ = 0;
  int good_ = 0;
  int failed_ = 0;
  int percent_ = -1;
  QString boardSerial_, chip_, step_, serialGiven_, failedStep_, note_;

  QLabel* title_;
  QLabel* boardLine_;
  QLabel* chipLine_;
  QLabel* stepLine_;
  QProgressBar* progress_;
  QLabel* serialLine_;
  QLabel* result_;
  QLabel* noteLine_;
  QLabel* counts_;
  QPushButton* remove_;
  QTimer* refreshTimer_;
};

}  // namespace vantor
