// The lock and fuse bits editor (dialog 140): one LockFuseState of a chip shown as the lock mode
// radios, up to four boot-lock boxes and up to 24 fuse bits, laid out as the chip's low, high and
// extended fuse bytes (bit 7 at the top), with each byte's value beside it in hexadecimal as the
// chip holds it (a 0 bit is programmed).
//
// Two variants:
// - the chip variant works on the chip the main window is set to: Program, Read, Verify and Chip
//   Erase run as the window's commands, off this thread; closing never hands anything back;
// - the auto-program variant edits the project's auto-program state: "Close and save settings"
//   (result kResultSaveSettings) hands the edited state back through workingState(), and Chip
//   Erase is not offered.
//
// A pressed fuse button or a ticked boot-lock box means programmed (1 in the state). Before the
// user's choice is taken over for programming or storing, the fuse safety check runs; answering
// No to its warning leaves the dialog open with the buttons as the user set them.
//
// Keys: Escape closes without handing anything back. Enter on a focused action button presses it.
// Elsewhere Enter, in the chip variant, runs the safety check and closes with QDialog::Accepted,
// handing nothing back; in the auto-program variant it does nothing, so that the user's edits are
// never dropped by a stray Enter (there is no default button). Enter in a hexadecimal field only
// applies the field.
//
// Every control carries its resource id in the dynamic property "controlId"; the dialog is
// translated through the dialog translation table, and labels the texts the table does not list
// (the column headers, the hexadecimal row) in the given language itself.
#pragma once

#include <QDialog>
#include <QPointer>

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/devices/FuseLockTable.h"
#include "core/localisation/Messages.h"
#include "core/operations/Commands.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QKeyEvent;
class QShowEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace vantor {

class MainWindow;

class LockFuseDialog final : public QDialog {
  Q_OBJECT

 public:
  // exec() result of "Close and save settings".
  static constexpr int kResultSaveSettings = 1160;

  // Control ids.
  static constexpr int kLockGroupId = 1114;
  static constexpr std::array<int, 4> kLockModeIds = {1086, 1087, 1088, 1089};  // modes 0..3
  static constexpr int kBootLockLabelId = 1134;
  static constexpr std::array<int, 4> kBootLockIds = {1092, 1103, 1093, 1094};  // boot-lock bits 0..3
  static constexpr int kFuseGroupId = 1115;
  static constexpr std::array<int, 3> kColumnHeaderIds = {1155, 1154, 1159};  // low, high, extended
  // Row labels by bit number 0..7 ("0" at the bottom is 1161, "7" at the top 1162).
  static constexpr std::array<int, 8> kRowLabelIds = {1161, 1168, 1167, 1166, 1165, 1164, 1163, 1162};
  // Fuse buttons by fuse bit 0..23 (low byte, high byte, extended byte; bit 0 of each at the bottom).
  static constexpr std::array<int, 24> kFuseButtonIds = {1091, 1095, 1096, 1097, 1098, 1099, 1100, 1101,
                                                         1110, 1111, 1112, 1113, 1117, 1118, 1119, 1120,
                                                         1102, 1121, 1104, 1122, 1107, 1108, 1109, 1116};
  static constexpr int kNoteId = 1138;
  static constexpr int kProgramId = 1132;
  static constexpr int kReadId = 3;
  static constexpr int kVerifyId = 4;
  static constexpr int kChipEraseId = 5;
  static constexpr int kSaveSettingsId = 1160;
  static constexpr int kCloseId = 2;

  // `deviceIndex` is the catalogue row of the chip, `descriptionIndex` the fuse description the
  // bits are laid out by (what ReadLockFuse reported; for the U2 chips it is not the row's own),
  // `initial` the state shown at first. Without a `parent` the dialog belongs to the main window.
  LockFuseDialog(MainWindow& mainWindow, int deviceIndex, int descriptionIndex, const LockFuseState& initial,
               bool autoProgram, Language language, QWidget* parent = nullptr);
  ~LockFuseDialog() override;
  LockFuseDialog(const LockFuseDialog&) = delete;
  LockFuseDialog& operator=(const LockFuseDialog&) = delete;

  // The state the buttons were last set from (by opening, Program, Read or Chip Erase).
  const LockFuseState& shownState() const { return shown_; }
  // The state taken from the buttons (Program, Verify, "Close and save settings") or read from
  // the chip. After a kResultSaveSettings result it is the user's choice.
  const LockFuseState& workingState() const { return working_; }
  int deviceIndex() const { return deviceIndex_; }
  int descriptionIndex() const { return descriptionIndex_; }
  bool autoProgram() const { return autoProgram_; }
  // A command started from the dialog has not ended yet.
  bool busy() const { return busy_; }

  // The state the controls show now, as TakeButtons would take it.
  LockFuseState ButtonsState() const;

  QRadioButton* lockModeRadio(int mode) const;  // nullptr outside 0..3
  QCheckBox* bootLockBox(int index) const;      // nullptr outside 0..3
  QPushButton* fuseButton(int index) const;     // nullptr outside 0..23
  QLineEdit* fuseByteField(int byteIndex) const;  // 0 low, 1 high, 2 extended; nullptr otherwise
  // The auto-program variant of a chip whose factory fuses are known: the line that says which
  // bits the run will change on a chip fresh from the factory. nullptr otherwise.
  QLabel* factoryChangesLabel() const { return factoryChanges_; }
  // Program, Read, Verify, Chip Erase, "Close and save settings", "Close without saving" by id.
  QPushButton* button(int controlId) const;

 public slots:
  void OnProgram();
  void OnRead();
  void OnVerify();
  void OnChipErase();
  void OnSaveSettings();
  // Enter in the chip variant: the safety check, then close with QDialog::Accepted.
  void CloseChecked();
  // Closes with QDialog::Rejected, unless a command is still running.
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  const FuseLockInfo& Info() const;
  bool IsAvr() const;
  void UpdateCommandButtons();
  // Puts the shown state and the description's texts into the controls.
  void ShowLockFuseState();
  // Copies the buttons into the working state, after the safety check when asked for. False when
  // the user declined the warning (nothing is copied then).
  bool TakeButtons(bool safetyCheck);
  bool ConfirmSafety(const LockFuseState& candidate);
  // Runs `commands` one after the other as one command of the main window, with the dialog's
  // controls disabled; `finished` gets the last outcome on this thread once they have ended.
  void Run(std::vector<std::pair<CommandId, CommandRequest>> commands, std::function<void(const Outcome&)> finished);
  void SetBusy(bool busy);
  void ShowReadState(const LockFuseState& state, int descriptionIndex);
  void UpdateByteFields();
  void UpdateFactoryChanges(const LockFuseState& state);
  // Makes the dialog tall enough for every line of the factory text at its present width (the
  // text wraps, and a change of bits or the font of another scale can add a line).
  void KeepFactoryTextWhole();
  void ApplyByteField(int byteIndex);
  void SizeFuseColumns();
  QString Text(const char* english, const char* russian) const;

  MainWindow& mainWindow_;
  int deviceIndex_;
  int descriptionIndex_;
  bool autoProgram_;
  Language language_;
  LockFuseState shown_;
  LockFuseState working_;
  bool busy_ = false;

  QGroupBox* lockGroup_ = nullptr;
  QGroupBox* fuseGroup_ = nullptr;
  QButtonGroup* lockModes_ = nullptr;
  std::array<QRadioButton*, 4> lockRadios_{};
  std::array<QCheckBox*, 4> bootLockBoxes_{};
  std::array<QPushButton*, 24> fuseButtons_{};
  std::array<QLineEdit*, 3> byteFields_{};
  std::optional<LockFuseState> factory_;  // the auto-program variant only
  QLabel* factoryChanges_ = nullptr;
  QPushButton* program_ = nullptr;
  QPushButton* read_ = nullptr;
  QPushButton* verify_ = nullptr;
  QPushButton* chipErase_ = nullptr;
  QPushButton* saveSettings_ = nullptr;
  QPushButton* close_ = nullptr;
  QPointer<QWidget> focusBeforeCommand_;
};

}  // namespace vantor
