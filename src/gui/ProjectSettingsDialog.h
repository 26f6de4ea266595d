// "Project Settings" (dialog 138): the device, the SCK period, the reset strobe length, the
// programming options, the auto-program steps with their lock and fuse settings, the serial-number
// increments and the delay overrides of the current project.
//
// The dialog writes into the project only when it is closed with OK, with one exception: the
// reset strobe length is raised to the slider's next step as soon as the dialog opens, and stays
// raised after Cancel. (The project's lockFuseValid also follows the chip's description when the
// lock and fuse bits are configured.) The device chosen in the list is not written into the
// project: the caller reads selectedDevice() and shows that device in its own lists.
//
// Typical use by the main window:
//
//   ProjectSettingsDialog dialog(workspace.project, language, openLockFuseEditor, this);
//   if (dialog.exec() == QDialog::Accepted) { /* mark modified, ShowDevice(dialog.selectedDevice()) ... */ }
#pragma once

#include <QDialog>

#include <functional>
#include <map>

#include "core/devices/FuseLockTable.h"
#include "core/localisation/Messages.h"
#include "core/project/ProjectSettings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSlider;

namespace vantor {

class ProjectSettingsDialog final : public QDialog {
  Q_OBJECT

 public:
  // Opens the lock and fuse editor in its auto-program form on `state` for catalogue row
  // `deviceIndex`; true when the user closed it with "Close and save settings", and then `state`
  // holds what was edited.
  using ConfigureLockFuse = std::function<bool(int deviceIndex, LockFuseState& state)>;

  static constexpr int kDialogId = 138;

  // Control ids ("controlId" property).
  static constexpr int kOkId = 1;
  static constexpr int kCancelId = 2;
  static constexpr int kConfigureId = 3;             // "Configure..."
  static constexpr int kDeviceListId = 1005;
  static constexpr int kDeviceLabelId = 1126;        // "Device:"
  static constexpr int kPollingId = 1030;            // text in label 3001
  static constexpr int kCheckSignatureId = 1036;     // text in label 3002
  static constexpr int kNoSynchronizationId = 1096;  // text in label 3003
  static constexpr int kPollingLabelId = 3001;
  static constexpr int kCheckSignatureLabelId = 3002;
  static constexpr int kNoSynchronizationLabelId = 3003;
  static constexpr int kSpiPeriodListId = 1145;
  static constexpr int kSpiPeriodLabelId = 1146;     // "Clock SPI"
  static constexpr int kResetStrobeSliderId = 1084;
  static constexpr int kResetStrobeValueId = 1085;   // "%d ms"
  static constexpr int kEraseId = 1063;
  static constexpr int kBlankCheckId = 1069;
  static constexpr int kFlashReloadId = 1060;
  static constexpr int kFlashProgramId = 1061;
  static constexpr int kFlashVerifyId = 1062;
  static constexpr int kEepromReloadId = 1064;
  static constexpr int kEepromProgramId = 1065;
  static constexpr int kEepromVerifyId = 1066;
  static constexpr int kProgramFuseId = 1144;        // "Autoprogram"
  static constexpr int kFusesFirstId = 1151;         // "Fuses first operation"
  static constexpr int kIncrementFlashId = 1067;
  static constexpr int kIncrementFlashAddressId = 1068;
  static constexpr int kIncrementEepromId = 1070;
  static constexpr int kIncrementEepromAddressId = 1071;
  static constexpr int kFlashByteDelayId = 1140;
  static constexpr int kFlashByteDelayValueId = 1143;
  static constexpr int kFlashPageDelayId = 1141;
  static constexpr int kFlashPageDelayValueId = 1142;
  static constexpr int kEepromByteDelayId = 1147;
  static constexpr int kEepromByteDelayValueId = 1148;
  static constexpr int kEepromPageDelayId = 1149;
  static constexpr int kEepromPageDelayValueId = 1150;
  // Group boxes.
  static constexpr int kProgrammingGroupId = 1116;
  static constexpr int kSckGroupId = 1117;
  static constexpr int kResetStrobeGroupId = 1118;
  static constexpr int kAutoprogramGroupId = 1119;
  static constexpr int kGeneralGroupId = 1120;
  static constexpr int kFlashGroupId = 1121;
  static constexpr int kEepromGroupId = 1122;
  static constexpr int kLockFuseGroupId = 1123;
  static constexpr int kAutoincrementGroupId = 1124;
  static constexpr int kDelaysGroupId = 1125;

  static constexpr int kMaxAddressCharacters = 8;
  static constexpr int kMaxByteDelay = 36;     // Flash BYTE and Eeprom BYTE: 0..36
  static constexpr int kMinPageDelayMs = 3;    // Flash PAGE: 3..50 ms
  static constexpr int kMaxPageDelayMs = 50;

  // Shows `project` and takes a copy of its lock and fuse state. `configureLockFuse` is called by
  // "Configure..." and by ticking "Autoprogram".
  ProjectSettingsDialog(ProjectSettings& project, Language language, ConfigureLockFuse configureLockFuse,
              QWidget* parent = nullptr);

  // The device list's selection when OK was pressed; the project's device until then.
  int selectedDevice() const { return selectedDevice_; }
  // The lock and fuse state OK writes into the project when "Autoprogram" is ticked.
  const LockFuseState& lockFuseCopy() const { return lockFuseCopy_; }

  QComboBox* deviceList() const { return deviceList_; }
  QComboBox* spiPeriodList() const { return spiPeriodList_; }
  QSlider* resetStrobeSlider() const { return resetStrobeSlider_; }
  QLabel* resetStrobeValue() const { return resetStrobeValue_; }
  QPushButton* configureButton() const { return configureButton_; }
  QPushButton* okButton() const { return okButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  // A check box or an edit by its control id; nullptr for any other id.
  QCheckBox* checkBox(int controlId) const;
  QLineEdit* edit(int controlId) const;

 public slots:
  // Checks the four delay values whose override is ticked (the first that is not an acceptable
  // integer is refused with a prompt, gets the focus and selected, and the dialog stays open),
  // then stores every field into the project and closes.
  void accept() override;
  // The lock and fuse configuration ("Configure..."): refused with a notice unless the list shows
  // the project's device; otherwise the safe fuse values are forced into the copy and the lock and
  // fuse editor opens on it. True when the editor's result was taken.
  bool configureLockFuse();

 private:
  void BuildControls();
  void FitToScreen();
  void ShowProject();
  void NameControls();
  void UpdateEnabledStates();
  void ShowResetStrobe(int position);
  void ProgramFuseClicked(bool checked);
  QString Text(const char* english, const char* russian) const;
  QCheckBox* AddCheckBox(int controlId, const QString& text, QWidget* parent);
  QLineEdit* AddEdit(int controlId, int characters, QWidget* parent);

  ProjectSettings& project_;
  Language language_;
  ConfigureLockFuse configure_;
  int selectedDevice_ = 0;
  LockFuseState lockFuseCopy_;
  // The project stores no lock and fuse bits and the editor has not saved any yet: it opens on
  // the chip's factory fuses.
  bool lockFuseFromFactory_ = false;

  std::map<int, QCheckBox*> checkBoxes_;
  std::map<int, QLineEdit*> edits_;
  QWidget* body_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QComboBox* deviceList_ = nullptr;
  QComboBox* spiPeriodList_ = nullptr;
  QSlider* resetStrobeSlider_ = nullptr;
  QLabel* resetStrobeValue_ = nullptr;
  QPushButton* configureButton_ = nullptr;
  QPushButton* okButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
};

}  // namespace vantor
