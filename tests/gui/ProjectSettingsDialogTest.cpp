// The Project Settings dialog: what it opens with (the reset strobe raised to its step at once,
// kept after Cancel), the enabled states, the slider's feedback, the lock and fuse configuration
// (the notice for another chip, the forced safe bits, the editor's answer), the checks of OK, what
// OK stores and that Cancel stores nothing, its translation and its ids and names.
//
// The dialog never talks to the board: the lock and fuse editor it opens is the function it is
// given, which these tests record.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>

#include "GuiTestSupport.h"
#include "core/devices/DeviceCatalogue.h"
#include "core/devices/FuseLockTable.h"
#include "core/localisation/Messages.h"
#include "core/operations/LockFuse.h"
#include "core/project/ProjectSettings.h"
#include "frontend/ResetStrobe.h"
#include "gui/DialogTranslation.h"
#include "gui/ProjectSettingsDialog.h"
#include "gui/Translation.h"

using vantor::ProjectSettingsDialog;
using vantor::Language;
using vantor::LockFuseState;
using vantor::ProjectSettings;
using vantor::test::WhenModal;

// The declaration lets translates_data use Language as a column type.
Q_DECLARE_METATYPE(vantor::Language)

namespace {

using D = ProjectSettingsDialog;
// Control id and the text it shows.
using Texts = QList<QPair<int, QString>>;

// kAtmega8 is the catalogue row of that device, looked up by name when the test starts.
const int kAtmega8 = vantor::FindDeviceByName("ATmega8");

// What the lock and fuse editor was asked, and how it answers.
struct Editor {
  // calls counts the editor's runs. deviceIndex and received keep what the last run was handed.
  int calls = 0;
  int deviceIndex = -1;
  LockFuseState received;
  // Changes the state as the user would and says whether "Close and save settings" ended it.
  std::function<bool(LockFuseState&)> answer = [](LockFuseState&) { return true; };

  // The returned function captures this. The Editor must outlive the dialog, which holds for every
  // test here because each one declares it before the dialog.
  D::ConfigureLockFuse Function() {
    return [this](int device, LockFuseState& state) {
      ++calls;
      deviceIndex = device;
      // The state is copied before answer changes it, so received is what the dialog handed over,
      // not the edited result.
      received = state;
      return answer(state);
    };
  }
};

// A project in which the fields the dialog binds hold values other than a new project's.
ProjectSettings SomeProject() {
  ProjectSettings p;
  p.deviceIndex = kAtmega8;
  p.spiPeriod = 2;
  // 200 ms lies exactly on a slider step (position 3), so the constructor's rounding leaves it
  // unchanged.
  p.resetStrobeLength = 200;
  p.polling = true;
  p.checkSignature = false;
  p.noSynchronization = true;
  p.autoErase = true;
  p.autoEmptyCheck = false;
  p.autoFlashReload = true;
  p.autoFlashProgram = false;
  p.autoFlashVerify = true;
  p.autoEepromReload = false;
  p.autoEepromProgram = true;
  p.autoEepromVerify = false;
  p.autoIncrementFlash = true;
  p.autoIncrementEeprom = false;
  p.programFuse = true;
  p.programFuseBeforeAll = true;
  p.lockFuseValid = true;
  p.lockMode = 2;
  p.fuseBits[0] = p.fuseBits[5] = p.fuseBits[9] = true;
  p.bootLockBits[1] = true;
  // The dialog shows these addresses as hex without a prefix: "ABC" and "10".
  p.autoIncAddressFlash = 0xABC;
  p.autoIncAddressEeprom = 0x10;
  p.delayByteOverride = true;
  p.delayPageOverride = false;
  p.delayByteValue = 7;
  p.delayPageValue = 20;
  p.delayByteOverride2 = false;
  p.delayPageOverride2 = true;
  p.delayByteValue2 = 12;
  p.delayPageValue2 = 60;
  return p;
}

// Bits writes one character per element, in order; for example {1, 0, 1} becomes "101". A failing
// comparison then prints readable bit strings instead of arrays.
QString Bits(const auto& bits) {
  QString text;
  for (const auto bit : bits) text += bit ? QLatin1Char('1') : QLatin1Char('0');
  return text;
}

// Every field the dialog reads or writes, by name, so a failure says which one differs.
QList<QPair<QString, QString>> Fields(const ProjectSettings& p) {
  QList<QPair<QString, QString>> f;
  // Every value goes through long long to decimal text, so bools read as 0 or 1.
  const auto add = [&f](const char* name, long long value) { f.append({QString::fromLatin1(name), QString::number(value)}); };
  add("deviceIndex", p.deviceIndex);
  add("spiPeriod", p.spiPeriod);
  add("resetStrobeLength", p.resetStrobeLength);
  add("polling", p.polling);
  add("checkSignature", p.checkSignature);
  add("noSynchronization", p.noSynchronization);
  add("autoErase", p.autoErase);
  add("autoEmptyCheck", p.autoEmptyCheck);
  add("autoFlashReload", p.autoFlashReload);
  add("autoFlashProgram", p.autoFlashProgram);
  add("autoFlashVerify", p.autoFlashVerify);
  add("autoEepromReload", p.autoEepromReload);
  add("autoEepromProgram", p.autoEepromProgram);
  add("autoEepromVerify", p.autoEepromVerify);
  add("autoIncrementFlash", p.autoIncrementFlash);
  add("autoIncrementEeprom", p.autoIncrementEeprom);
  add("programFuse", p.programFuse);
  add("programFuseBeforeAll", p.programFuseBeforeAll);
  add("lockFuseValid", p.lockFuseValid);
  add("lockMode", p.lockMode);
  f.append({QStringLiteral("fuseBits"), Bits(p.fuseBits)});
  f.append({QStringLiteral("bootLockBits"), Bits(p.bootLockBits)});
  add("autoIncAddressFlash", p.autoIncAddressFlash);
  add("autoIncAddressEeprom", p.autoIncAddressEeprom);
  add("delayByteOverride", p.delayByteOverride);
  add("delayPageOverride", p.delayPageOverride);
  add("delayByteValue", p.delayByteValue);
  add("delayPageValue", p.delayPageValue);
  add("delayByteOverride2", p.delayByteOverride2);
  add("delayPageOverride2", p.delayPageOverride2);
  add("delayByteValue2", p.delayByteValue2);
  add("delayPageValue2", p.delayPageValue2);
  return f;
}

// "name: actual, expected" for each field that differs; empty when all agree.
QString Differences(const ProjectSettings& actual, const ProjectSettings& expected) {
  // Both lists come from Fields in the same order, so entries with the same index name the same
  // field.
  const auto a = Fields(actual);
  const auto e = Fields(expected);
  QStringList out;
  for (qsizetype i = 0; i < a.size(); ++i) {
    if (a[i].second != e[i].second) out << QStringLiteral("%1: %2, expected %3").arg(a[i].first, a[i].second, e[i].second);
  }
  return out.join(QStringLiteral("; "));
}

// The do/while(false) wrapper makes the macro a single statement. QVERIFY2 returns from the
// function it expands in, so the macro must be used in the test slot itself.
#define COMPARE_PROJECTS(actual, expected)                          \
  do {                                                              \
    const QString differences = Differences((actual), (expected));  \
    QVERIFY2(differences.isEmpty(), qPrintable(differences));       \
  } while (false)

// The check boxes bound one to one to a project field.
struct BoundBox {
  int id;
  // This is a pointer to member, read and written as project.*field.
  bool ProjectSettings::* field;
};
// okStoresEveryField expects every box listed here to flip. A box added here must therefore also
// change in ChangeEverything.
const BoundBox kBoundBoxes[] = {
    {D::kPollingId, &ProjectSettings::polling},
    {D::kCheckSignatureId, &ProjectSettings::checkSignature},
    {D::kNoSynchronizationId, &ProjectSettings::noSynchronization},
    {D::kEraseId, &ProjectSettings::autoErase},
    {D::kBlankCheckId, &ProjectSettings::autoEmptyCheck},
    {D::kFlashReloadId, &ProjectSettings::autoFlashReload},
    {D::kFlashProgramId, &ProjectSettings::autoFlashProgram},
    {D::kFlashVerifyId, &ProjectSettings::autoFlashVerify},
    {D::kEepromReloadId, &ProjectSettings::autoEepromReload},
    {D::kEepromProgramId, &ProjectSettings::autoEepromProgram},
    {D::kEepromVerifyId, &ProjectSettings::autoEepromVerify},
    {D::kIncrementFlashId, &ProjectSettings::autoIncrementFlash},
    {D::kIncrementEepromId, &ProjectSettings::autoIncrementEeprom},
    {D::kFlashByteDelayId, &ProjectSettings::delayByteOverride},
    {D::kFlashPageDelayId, &ProjectSettings::delayPageOverride},
    {D::kEepromByteDelayId, &ProjectSettings::delayByteOverride2},
    {D::kEepromPageDelayId, &ProjectSettings::delayPageOverride2},
    {D::kProgramFuseId, &ProjectSettings::programFuse},
    {D::kFusesFirstId, &ProjectSettings::programFuseBeforeAll},
};

// The delay edits, the check box that enables each, and its project field.
struct DelayEdit {
  int boxId;
  int editId;
  int ProjectSettings::* value;
};
// The order matters. delayValues_data's field column indexes this array (0 Flash BYTE, 1 Flash
// PAGE, 2 Eeprom BYTE, 3 Eeprom PAGE), and ChangeEverything's values array follows it.
const DelayEdit kDelayEdits[] = {
    {D::kFlashByteDelayId, D::kFlashByteDelayValueId, &ProjectSettings::delayByteValue},
    {D::kFlashPageDelayId, D::kFlashPageDelayValueId, &ProjectSettings::delayPageValue},
    {D::kEepromByteDelayId, D::kEepromByteDelayValueId, &ProjectSettings::delayByteValue2},
    {D::kEepromPageDelayId, D::kEepromPageDelayValueId, &ProjectSettings::delayPageValue2},
};

// The function is nodiscard because a window that never becomes active must fail the test through
// the caller's QVERIFY.
[[nodiscard]] bool Shown(QDialog& dialog) {
  dialog.show();
  return QTest::qWaitForWindowActive(&dialog);
}

// The user presses the space bar on a check box (which toggles it and counts as a click).
void Toggle(QCheckBox* box) {
  // Focus comes first so the space bar acts as the user's would and the box's click handling runs.
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Space);
}

void SetChecked(QCheckBox* box, bool checked) {
  // The box is toggled only when its state differs, so an already matching box sends no key at
  // all.
  if (box->isChecked() != checked) Toggle(box);
}

// Select all and Backspace clear the edit. Typing key by key then lets the edit's own limits act,
// as the eight-characters row relies on.
void ReplaceText(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
}

// Presses OK; the text of the box that came up meanwhile (answered with its OK), if any.
std::optional<QString> PressOk(ProjectSettingsDialog& dialog) {
  std::optional<QString> seen;
  // The watch is armed before the click because any message box opens modally inside the click and
  // blocks until answered.
  auto watch = WhenModal<QMessageBox>(
      [&](QMessageBox* box) {
        seen = box->text();
        box->accept();
      },
      &dialog, 2000);
  QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
  // nullopt means no box came up, which the callers treat as OK having gone through.
  return seen;
}

// The first catalogue row whose lock and fuse description satisfies `wanted`.
int FirstDevice(const std::function<bool(const vantor::FuseLockInfo&)>& wanted) {
  for (int row = 0; row < vantor::kDeviceCount; ++row) {
    if (wanted(vantor::FuseLockDescription(vantor::FuseDescriptionIndex(row, nullptr)))) return row;
  }
  return -1;
}

bool HasSafetyRule(const vantor::FuseLockInfo& info) {
  // Rules are read only below both fuseCount and the 32 bits a state holds. Any nonzero rule
  // counts.
  for (int i = 0; i < info.fuseCount && i < 32; ++i) {
    if (info.fuseSafety[static_cast<std::size_t>(i)] != 0) return true;
  }
  return false;
}

const vantor::FuseLockInfo& DescriptionOf(int device) {
  return vantor::FuseLockDescription(vantor::FuseDescriptionIndex(device, nullptr));
}

// The state the configuration must hand the editor: `state` with every ruled fuse bit at its safe
// value and `valid` from the description, written out from the description's rules.
LockFuseState Forced(LockFuseState state, const vantor::FuseLockInfo& info) {
  for (int i = 0; i < info.fuseCount && i < 32; ++i) {
    const int rule = info.fuseSafety[static_cast<std::size_t>(i)];
    // Rule 1 forces the bit to 1 and rule -1 forces it to 0. Rule 0 leaves the project's bit as it
    // was.
    if (rule == 1) state.fuse[static_cast<std::size_t>(i)] = 1;
    if (rule == -1) state.fuse[static_cast<std::size_t>(i)] = 0;
  }
  // valid comes from whether the description has lock read, whatever the incoming state said.
  state.valid = info.lockReadPresent;
  return state;
}

}  // namespace

class OptionsDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void resetStrobeSteps_data();
  void resetStrobeSteps();
  void opensWithTheStrobeRaisedToItsStepEvenAfterCancel_data();
  void opensWithTheStrobeRaisedToItsStepEvenAfterCancel();
  void sliderShowsAndStoresItsStep_data();
  void sliderShowsAndStoresItsStep();
  void opensOnTheProject();
  void listsHoldTheCatalogueAndTheSckCaptions();
  void checkBoxesEnableTheirControls_data();
  void checkBoxesEnableTheirControls();
  void captionsToggleTheirCheckBoxes_data();
  void captionsToggleTheirCheckBoxes();

  void okWithoutChangesKeepsEveryField();
  void okStoresEveryField();
  void cancelStoresNothing();
  void untickingAutoprogramClearsTheLockAndFuseSettings();
  void autoprogramWithAnotherDeviceShowsTheNotice();
  void configureWithAnotherDeviceLeavesAutoprogramTicked();
  void autoprogramConfiguresWithTheSafeBits_data();
  void autoprogramConfiguresWithTheSafeBits();
  void aProjectWithoutBitsStartsFromTheFactoryFuses();
  void refusedConfigurationClearsAutoprogram();
  void refusedConfigureKeepsTheCopy();
  void addressFields_data();
  void addressFields();
  void delayValues_data();
  void delayValues();
  void aDelayNotInUseDoesNotHoldOk();

  void translates_data();
  void translates();
  void carriesTheIdsAndNames();
  void theKeyboardReachesEveryControl();
};

// ---- the reset strobe ------------------------------------------------------------------------

void OptionsDialogTest::resetStrobeSteps_data() {
  QTest::addColumn<int>("ms");
  QTest::addColumn<int>("step");
  QTest::addColumn<int>("rounded");
  // The rows show a length rounded up to the next step's length: 21 goes to step 1 (50 ms), 101 to
  // step 3 (200 ms). Zero and negative lengths fall to step 0, and anything from 2000 up stays at
  // step 7.
  QTest::newRow("negative") << -10 << 0 << 20;
  QTest::newRow("0") << 0 << 0 << 20;
  QTest::newRow("20") << 20 << 0 << 20;
  QTest::newRow("21") << 21 << 1 << 50;
  QTest::newRow("100") << 100 << 2 << 100;
  QTest::newRow("101") << 101 << 3 << 200;
  QTest::newRow("400") << 400 << 4 << 500;
  QTest::newRow("1001") << 1001 << 6 << 1500;
  QTest::newRow("1999") << 1999 << 7 << 2000;
  QTest::newRow("2000") << 2000 << 7 << 2000;
  QTest::newRow("2001") << 2001 << 7 << 2000;
  QTest::newRow("60000") << 60000 << 7 << 2000;
}

void OptionsDialogTest::resetStrobeSteps() {
  QFETCH(int, ms);
  QFETCH(int, step);
  QFETCH(int, rounded);
  QCOMPARE(vantor::ResetStrobeStep(ms), step);
  QCOMPARE(vantor::ResetStrobeLengthMs(step), rounded);
  QCOMPARE(vantor::RoundResetStrobeLength(ms), rounded);
  // Positions outside the slider.
  QCOMPARE(vantor::ResetStrobeLengthMs(-1), 20);
  QCOMPARE(vantor::ResetStrobeLengthMs(8), 2000);
}

void OptionsDialogTest::opensWithTheStrobeRaisedToItsStepEvenAfterCancel_data() {
  QTest::addColumn<int>("stored");
  QTest::addColumn<int>("position");
  QTest::addColumn<int>("shown");
  QTest::newRow("400 -> 500") << 400 << 4 << 500;
  QTest::newRow("2001 -> 2000") << 2001 << 7 << 2000;
  QTest::newRow("5000 -> 2000") << 5000 << 7 << 2000;
  QTest::newRow("21 -> 50") << 21 << 1 << 50;
  QTest::newRow("0 -> 20") << 0 << 0 << 20;
  QTest::newRow("1500 stays") << 1500 << 6 << 1500;
}

void OptionsDialogTest::opensWithTheStrobeRaisedToItsStepEvenAfterCancel() {
  QFETCH(int, stored);
  QFETCH(int, position);
  QFETCH(int, shown);
  ProjectSettings project = SomeProject();
  project.resetStrobeLength = stored;
  Editor editor;
  // The dialog writes into project, so project must outlive it.
  ProjectSettingsDialog dialog(project, Language::English, editor.Function());
  QCOMPARE(project.resetStrobeLength, shown);  // at once, before anything is pressed
  QCOMPARE(dialog.resetStrobeSlider()->value(), position);
  QCOMPARE(dialog.resetStrobeValue()->text(), QStringLiteral("%1 ms").arg(shown));
  QVERIFY(Shown(dialog));
  QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
  QCOMPARE(dialog.result(), int(QDialog::Rejected));
  // Cancel does not undo the rounding the constructor already wrote.
  QCOMPARE(project.resetStrobeLength, shown);
}

void OptionsDialogTest::sliderShowsAndStoresItsStep_data() {
  QTest::addColumn<int>("stored");
  QTest::addColumn<QList<int>>("keys");
  QTest::addColumn<int>("ms");
  QTest::newRow("right from 20") << 20 << QList<int>{Qt::Key_Right} << 50;
  // Step 0 plus a page of 3 is step 3, which is 200 ms. Page Down from 1000 (step 5) likewise
  // lands on step 2, 100 ms.
  QTest::newRow("page up from 20 (page of 3)") << 20 << QList<int>{Qt::Key_PageUp} << 200;
  QTest::newRow("page down from 1000") << 1000 << QList<int>{Qt::Key_PageDown} << 100;
  QTest::newRow("left from 500") << 500 << QList<int>{Qt::Key_Left} << 200;
  QTest::newRow("end") << 50 << QList<int>{Qt::Key_End} << 2000;
  QTest::newRow("home") << 2000 << QList<int>{Qt::Key_Home} << 20;
  // 1500 is step 6. Page Up stops at step 7, and Right cannot go further, so the result is 2000.
  QTest::newRow("past the last step") << 1500 << QList<int>{Qt::Key_PageUp, Qt::Key_Right} << 2000;
}

void OptionsDialogTest::sliderShowsAndStoresItsStep() {
  QFETCH(int, stored);
  QFETCH(QList<int>, keys);
  QFETCH(int, ms);
  ProjectSettings project = SomeProject();
  project.resetStrobeLength = stored;
  Editor editor;
  ProjectSettingsDialog dialog(project, Language::English, editor.Function());
  QVERIFY(Shown(dialog));
  QSlider* slider = dialog.resetStrobeSlider();
  slider->setFocus();
  for (const int key : keys) QTest::keyClick(slider, static_cast<Qt::Key>(key));
  QCOMPARE(dialog.resetStrobeValue()->text(), QStringLiteral("%1 ms").arg(ms));
  QCOMPARE(project.resetStrobeLength, stored);  // not before OK
  QCOMPARE(PressOk(dialog), std::nullopt);
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  QCOMPARE(project.resetStrobeLength, ms);
}

// ---- what the dialog shows -------------------------------------------------------------------

void OptionsDialogTest::opensOnTheProject() {
  ProjectSettings project = SomeProject();
  Editor editor;
  ProjectSettingsDialog dialog(project, Language::English, editor.Function());
  for (const BoundBox& bound : kBoundBoxes) {
    // On failure the message names the box's id.
    QVERIFY2(dialog.checkBox(bound.id)->isChecked() == project.*bound.field, qPrintable(QString::number(bound.id)));
  }
  for (const DelayEdit& delay : kDelayEdits) {
    QCOMPARE(dialog.edit(delay.editId)->text(), QString::number(project.*delay.value));
  }
  QCOMPARE(dialog.edit(D::kIncrementFlashAddressId)->text(), QStringLiteral("ABC"));
  QCOMPARE(dialog.edit(D::kIncrementEepromAddressId)->text(), QStringLiteral("10"));
  QCOMPARE(dialog.deviceList()->currentIndex(), project.deviceIndex);
  QCOMPARE(dialog.selectedDevice(), project.deviceIndex);
  QCOMPARE(dialog.spiPeriodList()->currentIndex(), 2);
  // 200 ms is step 3.
  QCOMPARE(dialog.resetStrobeSlider()->value(), 3);
  QCOMPARE(dialog.resetStrobeValue()->text(), QStringLiteral("200 ms"));
  // The dialog's working copy of the lock and fuse state starts equal to the project's.
  QCOMPARE(dialog.lockFuseCopy(), project.AutoProgramLockFuse());
  QCOMPARE(dialog.lockFuseCopy().valid, true);
  QCOMPARE(editor.calls, 0);  // opening on a ticked "Autoprogram" configures nothing
}

void OptionsDialogTest::listsHoldTheCatalogueAndTheSckCaptions() {
  ProjectSettings project;
  // The last device and the last SCK entry check both list lengths and that their last index can
  // be selected.
  project.deviceIndex = vantor::kDeviceCount - 1;
  project.spiPeriod = vantor::kSpiPeriodCount - 1;
  Editor editor;
  ProjectSettingsDialog dialog(project, Language::English, editor.Function());
  QComboBox* devices = dialog.deviceList();
  QCOMPARE(devices->count(), vantor::kDeviceCount);
  for (int row = 0; row < vantor::kDeviceCount; ++row) {
    QCOMPARE(devices->itemText(row), QString::fromUtf8(std::string(vantor::Device(row).name)));
  }
  QCOMPARE(devices->currentIndex(), vantor::kDeviceCount - 1);
  QComboBox* sck = dialog.spiPeriodList();
  QCOMPARE(sck->count(), vantor::kSpiPeriodCount);
  for (int i = 0; i < vantor::kSpiPeriodCount; ++i) {
    QCOMPARE(sck->itemText(i), QString::fromUtf8(std::string(vantor::SpiPeriodCaption(i))));
  }
  QCOMPARE(sck->currentIndex(), vantor::kSpiPeriodCount - 1);
}

void OptionsDialogTest::checkBoxesEnableTheirControls_data() {
  QTest::addColumn<int>("boxId");
  QTest::addColumn<int>("controlId");
  QTest::newRow("Flash BYTE") << int(D::kFlashByteDelayId) << int(D::kFlashByteDelayValueId);
  QTest::newRow("Flash PAGE") << int(D::kFlashPageDelayId) << int(D::kFlashPageDelayValueId);
  QTest::newRow("Eeprom BYTE") << int(D::kEepromByteDelayId) << int(D::kEepromByteDelayValueId);
  QTest::newRow("Eeprom PAGE") << int(D::kEepromPageDelayId) << int(D::kEepromPageDelayValueId);
  QTest::newRow("Flash increment") << int(D::kIncrementFlashId) << int(D::kIncrementFlashAddressId);
  QTest::newRow("Eeprom increment") << int(D::kIncrementEepromId) << int(D::kIncrementEepromAddressId);
  QTest::newRow("Autoprogram") << int(D::kProgramFuseId) << int(D::kConfigureId);
}

void OptionsDialogTest::checkBoxesEnableTheirControls() {
  QFETCH(int, boxId);
  QFETCH(int, controlId);
  // Both starting states are tried, so the enabling is checked once from construction and twice
  // from toggling.
  for (const bool initially : {false, true}) {
    ProjectSettings project;
    // All enabling boxes are set together, so each row's control starts in the state being tested.
    project.delayByteOverride = project.delayPageOverride = project.delayByteOverride2 =
        project.delayPageOverride2 = project.autoIncrementFlash = project.autoIncrementEeprom = project.programFuse =
            initially;
    Editor editor;
    ProjectSettingsDialog dialog(project, Language::English, editor.Function());
    QVERIFY(Shown(dialog));
    QWidget* control = vantor::FindControl(&dialog, controlId);
    QVERIFY(control != nullptr);
    QCOMPARE(control->isEnabled(), initially);
    Toggle(dialog.checkBox(boxId));
    QCOMPARE(control->isEnabled(), !initially);
    Toggle(dialog.checkBox(boxId));
    QCOMPARE(control->isEnabled(), initially);
  }
}

void OptionsDialogTest::captionsToggleTheirCheckBoxes_data() {
  QTest::addColumn<int>("captionId");
  QTest::addColumn<int>("boxId");
  QTest::newRow("polling") << int(D::kPollingLabelId) << int(D::kPollingId);
  QTest::newRow("signature") << int(D::kCheckSignatureLabelId) << int(D::kCheckSignatureId);
  QTest::newRow("FFs") << int(D::kNoSynchronizationLabelId) << int(D::kNoSynchronizationId);
}

void OptionsDialogTest::captionsToggleTheirCheckBoxes() {
  QFETCH(int, captionId);
  QFETCH(int, boxId);
  ProjectSettings project;
  Editor editor;
  ProjectSettingsDialog dialog(project, Language::English, editor.Function());
  QVERIFY(Shown(dialog));
  auto* caption = qobject_cast<QLabel*>(vantor::FindControl(&dialog, captionId));
  QVERIFY(caption != nullptr);
  // The caption is the box's buddy, and the test expects a click on it to toggle the box.
  QCOMPARE(caption->buddy(), static_cast<QWidget*>(dialog.checkBox(boxId)));
  const bool before = dialog.checkBox(boxId)->isChecked();
  QTest::mouseClick(caption, Qt::LeftButton);
  QCOMPARE(dialog.checkBox(boxId)->isChecked(), !before);
  QTest::mouseClick(caption, Qt::LeftButton);
  QCOMPARE(dialog.checkBox(boxId)->isChecked(), before);
}

// ---- OK and Cancel ---------------------------------------------------------------------------

void OptionsDialogTest::okWithoutChangesKeepsEveryField() {
  const ProjectSettings original = SomeProject();
  ProjectSettings project = original;
  Editor editor;
  ProjectSettingsDialog dialog(project, Language::English, editor.Function());
  QVERIFY(Shown(dialog));
  QCOMPARE(PressOk(dialog), std::nullopt);
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  COMPARE_PROJECTS(project, original);
  QCOMPARE(dialog.selectedDevice(), original.deviceIndex);
  // OK with the box already ticked never runs the editor.
  QCOMPARE(editor.calls, 0);
}

namespace {

// The values okStoresEveryField and cancelStoresNothing put into the controls: each differs from
// SomeProject()'s.
constexpr int kOtherDevice = 30;
constexpr int kOtherSpiPeriod = 6;

// Lock mode, fuses and boot lock are replaced outright, with one bit set in each. Only the other
// fields, such as valid, survive from the input.
LockFuseState EditedLockFuse(LockFuseState state) {
  state.lockMode = 1;
  state.fuse = {};
  state.fuse[3] = 1;
  state.bootLock = {};
  state.bootLock[2] = 1;
  return state;
}

// Changes every control of a dialog opened on SomeProject() with "Autoprogram" clear, through
// the keyboard; the editor answers with EditedLockFuse.
void ChangeEverything(ProjectSettingsDialog& dialog, Editor& editor) {
  // Delay values: typed while their box is ticked, then the boxes take their new state.
  const QString values[] = {QStringLiteral("30"), QStringLiteral("45"), QStringLiteral("0"), QStringLiteral("100")};
  // Each box is ticked so its edit takes input, then set to the opposite of how it started. The
  // four values are in range for their fields, so OK accepts them whichever way the box ends.
  for (std::size_t i = 0; i < std::size(kDelayEdits); ++i) {
    QCheckBox* box = dialog.checkBox(kDelayEdits[i].boxId);
    const bool wanted = !box->isChecked();
    SetChecked(box, true);
    ReplaceText(dialog.edit(kDelayEdits[i].editId), values[i]);
    SetChecked(box, wanted);
  }
  // Addresses, likewise.
  for (const auto& [boxId, editId, text] : {std::tuple{D::kIncrementFlashId, D::kIncrementFlashAddressId, "1F0"},
                                            std::tuple{D::kIncrementEepromId, D::kIncrementEepromAddressId, "beef"}}) {
    QCheckBox* box = dialog.checkBox(boxId);
    const bool wanted = !box->isChecked();
    SetChecked(box, true);
    ReplaceText(dialog.edit(editId), QString::fromLatin1(text));
    SetChecked(box, wanted);
  }
  // The answer is set before the boxes are toggled. Ticking Autoprogram, which is clear in both
  // callers, runs the editor at once.
  editor.answer = [](LockFuseState& state) {
    state = EditedLockFuse(state);
    return true;
  };
  for (const BoundBox& bound : kBoundBoxes) {
    // The increment and delay boxes were already flipped above and are skipped here.
    if (bound.id == D::kIncrementFlashId || bound.id == D::kIncrementEepromId) continue;
    bool isDelayBox = false;
    for (const DelayEdit& delay : kDelayEdits) isDelayBox |= delay.boxId == bound.id;
    if (!isDelayBox) Toggle(dialog.checkBox(bound.id));
  }
  // The device only now: the lock and fuse bits are configured for the project's device.
  dialog.deviceList()->setCurrentIndex(kOtherDevice);
  dialog.spiPeriodList()->setCurrentIndex(kOtherSpiPeriod);
  dialog.resetStrobeSlider()->setFocus();
  for (int i = 0; i < 3; ++i) QTest::keyClick(dialog.resetStrobeSlider(), Qt::Key_Right);  // 200 -> 1500
}

}  // namespace

void OptionsDialogTest::okStoresEveryField() {
  ProjectSettings original = SomeProject();
  // Autoprogram starts clear, so ChangeEverything ticks it and the editor runs exactly once.
  original.programFuse = false;
  ProjectSettings project = original;
  Editor editor;
  ProjectSettingsDialog dialog(project, Language::English, editor.Function());
  QVERIFY(Shown(dialog));
  ChangeEverything(dialog, editor);
  QCOMPARE(editor.calls, 1);
  QCOMPARE(PressOk(dialog), std::nullopt);
  QCOMPARE(dialog.result(), int(QDialog::Accepted));

  ProjectSettings expected = original;
  // Every bound box flips, Autoprogram included, which goes from false to true.
  for (const BoundBox& bound : kBoundBoxes) expected.*bound.field = !(original.*bound.field);
  expected.spiPeriod = kOtherSpiPeriod;
  expected.resetStrobeLength = 1500;
  expected.delayByteValue = 30;
  expected.delayPageValue = 45;
  expected.delayByteValue2 = 0;
  expected.delayPageValue2 = 100;
  expected.autoIncAddressFlash = 0x1F0;
  expected.autoIncAddressEeprom = 0xBEEF;
  // EditedLockFuse overwrites the fuse bits wholesale, so the safe values forced for the original
  // device vanish. Of Forced's work, only valid remains.
  expected.SetAutoProgramLockFuse(
      EditedLockFuse(Forced(original.AutoProgramLockFuse(), DescriptionOf(original.deviceIndex))));
  // The device is the caller's to apply: the project keeps its own until then.
  expected.deviceIndex = original.deviceIndex;
  COMPARE_PROJECTS(project, expected);
  // selectedDevice reports the new device even though the project keeps the old one.
  QCOMPARE(dialog.selectedDevice(), kOtherDevice);
}

void OptionsDialogTest::cancelStoresNothing() {
  ProjectSettings original = SomeProject();
  original.programFuse = false;
  // Configuring the lock and fuse bits sets the project's (unsaved) valid flag from the chip's
  // description at once; start from that value so that the comparison covers everything else.
  original.lockFuseValid = DescriptionOf(original.deviceIndex).lockReadPresent;
  ProjectSettings project = original;
  Editor editor;
  ProjectSettingsDialog dialog(project, Language::English, editor.Function());
  QVERIFY(Shown(dialog));
  ChangeEverything(dialog, editor);
  QCOMPARE(editor.calls, 1);
  QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
  QCOMPARE(dialog.result(), int(QDialog::Rejected));
  // The strobe also compares equal because 200 ms was already on a step, so nothing was rounded at
  // opening.
  COMPARE_PROJECTS(project, original);
}

void OptionsDialogTest::untickingAutoprogramClearsTheLockAndFuseSettings() {
  const ProjectSettings original = SomeProject();
  ProjectSettings project = original;
  Editor editor;
  ProjectSettingsDialog dialog(project, Language::English, editor.Function());
  QVERIFY(Shown(dialog));
  // Unticking the box on a project that had it ticked disables Configure and does not run the
  // editor.
  Toggle(dialog.checkBox(D::kProgramFuseId));
  QVERIFY(!dialog.configureButton()->isEnabled());
  QCOMPARE(PressOk(dialog), std::nullopt);
  QCOMPARE(project.programFuse, false);
  QCOMPARE(project.lockMode, 0);
  QCOMPARE(project.lockFuseValid, false);
  // OK with the box clear stores all fuse and boot lock bits as zero, along with lock mode 0 and
  // valid false.
  QCOMPARE(Bits(project.fuseBits), Bits(std::array<bool, 32>{}));
  QCOMPARE(Bits(project.bootLockBits), Bits(std::array<bool, 16>{}));
  QCOMPARE(project.programFuseBeforeAll, true);  // its own box, still ticked
  QCOMPARE(editor.calls, 0);
}

void OptionsDialogTest::autoprogramWithAnotherDeviceShowsTheNotice() {
  ProjectSettings project = SomeProject();
  project.programFuse = false;
  const ProjectSettings original = project;
  Editor editor;
  // The dialog is opened in Russian to check that the notice follows the dialog's language.
  ProjectSettingsDialog dialog(project, Language::Russian, editor.Function());
  QVERIFY(Shown(dialog));
  // With another device selected, ticking the box shows the notice instead of running the editor.
  dialog.deviceList()->setCurrentIndex(kOtherDevice);
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  auto watch = WhenModal<QMessageBox>(
      [&](QMessageBox* box) {
        text = box->text();
        icon = box->icon();
        box->accept();
      },
      &dialog);
  Toggle(dialog.checkBox(D::kProgramFuseId));
  QCOMPARE(text, QString::fromUtf8(std::string(
                     vantor::GetMessageText(vantor::MessageId::kSelectChipBeforeFuses, Language::Russian))));
  QCOMPARE(icon, QMessageBox::Information);
  // The tick is taken back, Configure stays disabled, and nothing reaches the project.
  QCOMPARE(dialog.checkBox(D::kProgramFuseId)->isChecked(), false);
  QCOMPARE(dialog.configureButton()->isEnabled(), false);
  QCOMPARE(editor.calls, 0);
  COMPARE_PROJECTS(project, original);
}

void OptionsDialogTest::configureWithAnotherDeviceLeavesAutoprogramTicked() {
  ProjectSettings project = SomeProject();  // "Autoprogram" ticked
  Editor editor;
  ProjectSettingsDialog dialog(project, Language::English, editor.Function());
  QVERIFY(Shown(dialog));
  dialog.deviceList()->setCurrentIndex(kOtherDevice);
  QString text;
  auto watch = WhenModal<QMessageBox>(
      [&](QMessageBox* box) {
        text = box->text();
        box->accept();
      },
      &dialog);
  // The Configure button shows the same notice but leaves the box and the button as they were.
  QTest::mouseClick(dialog.configureButton(), Qt::LeftButton);
  QCOMPARE(text, QString::fromUtf8(std::string(
                     vantor::GetMessageText(vantor::MessageId::kSelectChipBeforeFuses, Language::English))));
  QCOMPARE(editor.calls, 0);
  QCOMPARE(dialog.checkBox(D::kProgramFuseId)->isChecked(), true);
  QCOMPARE(dialog.configureButton()->isEnabled(), true);
}

void OptionsDialogTest::autoprogramConfiguresWithTheSafeBits_data() {
  QTest::addColumn<int>("device");
  // These are the first catalogue devices with and without lock read, the first also having a
  // safety rule. The QVERIFYs fail the data function if the catalogue lacks either kind.
  const int ruledWithLockRead =
      FirstDevice([](const vantor::FuseLockInfo& info) { return HasSafetyRule(info) && info.lockReadPresent; });
  const int withoutLockRead = FirstDevice([](const vantor::FuseLockInfo& info) { return !info.lockReadPresent; });
  QVERIFY(ruledWithLockRead >= 0);
  QVERIFY(withoutLockRead >= 0);
  QTest::newRow("ATmega8") << kAtmega8;
  QTest::newRow(qPrintable(QStringLiteral("%1 (rules, lock read)").arg(QString::fromUtf8(std::string(vantor::Device(ruledWithLockRead).name)))))
      << ruledWithLockRead;
  QTest::newRow(qPrintable(QStringLiteral("%1 (no lock read)").arg(QString::fromUtf8(std::string(vantor::Device(withoutLockRead).name)))))
      << withoutLockRead;
}

void OptionsDialogTest::autoprogramConfiguresWithTheSafeBits() {
  QFETCH(int, device);
  const vantor::FuseLockInfo& info = DescriptionOf(device);
  ProjectSettings project = SomeProject();
  project.deviceIndex = device;
  project.programFuse = false;
  // The flag starts opposite to the description's, so taking it from the description is visible.
  project.lockFuseValid = !info.lockReadPresent;  // so that taking the description's flag shows
  // Every ruled bit starts at its unsafe value, the others in a pattern.
  for (int i = 0; i < 32; ++i) {
    const int rule = i < info.fuseCount ? info.fuseSafety[static_cast<std::size_t>(i)] : 0;
    // Unruled bits follow i % 3 == 0 (bits 0, 3, 6, …). A rule of 1 starts the bit at 0 and a rule
    // of -1 starts it at 1. For example, bit 3 unruled is 1, and a bit ruled 1 starts at 0.
    project.fuseBits[static_cast<std::size_t>(i)] = rule == 0 ? i % 3 == 0 : rule == -1;
  }
  // expected holds the project's state after the same forcing the dialog must apply.
  const LockFuseState expected = Forced(project.AutoProgramLockFuse(), info);
  Editor editor;
  // The answer changes lock mode and boot lock bit 0 but leaves the fuses. The stored fuses must
  // therefore equal the forced ones.
  editor.answer = [](LockFuseState& state) {
    state.lockMode = 3;
    state.bootLock[0] = 1;
    return true;
  };
  ProjectSettingsDialog dialog(project, Language::English, editor.Function());
  QVERIFY(Shown(dialog));
  Toggle(dialog.checkBox(D::kProgramFuseId));

  QCOMPARE(editor.calls, 1);
  QCOMPARE(editor.deviceIndex, device);
  QCOMPARE(Bits(editor.received.fuse), Bits(expected.fuse));
  QCOMPARE(editor.received.lockMode, expected.lockMode);
  QCOMPARE(editor.received.valid, info.lockReadPresent);
  // The project's valid flag is set as soon as the editor runs, before OK.
  QCOMPARE(project.lockFuseValid, info.lockReadPresent);
  QCOMPARE(dialog.checkBox(D::kProgramFuseId)->isChecked(), true);
  QCOMPARE(dialog.configureButton()->isEnabled(), true);

  QCOMPARE(PressOk(dialog), std::nullopt);
  QCOMPARE(project.programFuse, true);
  QCOMPARE(project.lockMode, 3);
  QCOMPARE(project.bootLockBits[0], true);
  QCOMPARE(Bits(project.fuseBits), Bits(expected.fuse));
  QCOMPARE(project.lockFuseValid, info.lockReadPresent);
}

void OptionsDialogTest::aProjectWithoutBitsStartsFromTheFactoryFuses() {
  ProjectSettings project = SomeProject();
  project.deviceIndex = kAtmega8;
  project.programFuse = false;
  // The project's lock and fuse state is cleared, so the editor's first run must start from
  // ATmega8's factory state.
  project.SetAutoProgramLockFuse(LockFuseState{});
  // The factory state comes from the device and its fuse table index, and it must exist for the
  // comparison below.
  const auto factory = vantor::FactoryLockFuseState(kAtmega8, vantor::Device(kAtmega8).fuseTableIndex);
  QVERIFY(factory.has_value());
  Editor editor;
  editor.answer = [](LockFuseState& state) {
    state.fuse[0] = 1;  // CKSEL0 programmed
    return true;
  };
  ProjectSettingsDialog dialog(project, Language::English, editor.Function());
  QVERIFY(Shown(dialog));
  Toggle(dialog.checkBox(D::kProgramFuseId));
  QCOMPARE(editor.calls, 1);
  QCOMPARE(Bits(editor.received.fuse), Bits(factory->fuse));
  // Opened again, the editor starts from what was saved, not from the factory.
  Toggle(dialog.checkBox(D::kProgramFuseId));
  Toggle(dialog.checkBox(D::kProgramFuseId));
  QCOMPARE(editor.calls, 2);
  QCOMPARE(editor.received.fuse[0], std::uint8_t{1});
}

void OptionsDialogTest::refusedConfigurationClearsAutoprogram() {
  ProjectSettings project = SomeProject();
  project.programFuse = false;
  Editor editor;
  editor.answer = [](LockFuseState& state) {
    state.lockMode = 3;  // edited, then closed without saving
    // Returning false means the edits are thrown away and the tick is taken back.
    return false;
  };
  ProjectSettingsDialog dialog(project, Language::English, editor.Function());
  QVERIFY(Shown(dialog));
  Toggle(dialog.checkBox(D::kProgramFuseId));
  QCOMPARE(editor.calls, 1);
  QCOMPARE(dialog.checkBox(D::kProgramFuseId)->isChecked(), false);
  QCOMPARE(dialog.configureButton()->isEnabled(), false);
  QCOMPARE(PressOk(dialog), std::nullopt);
  QCOMPARE(project.programFuse, false);
  // With the box clear at OK, the project's lock mode and fuses are cleared, not kept from
  // SomeProject.
  QCOMPARE(project.lockMode, 0);
  QCOMPARE(Bits(project.fuseBits), Bits(std::array<bool, 32>{}));
}

void OptionsDialogTest::refusedConfigureKeepsTheCopy() {
  ProjectSettings project = SomeProject();  // "Autoprogram" ticked, lock mode 2
  const LockFuseState before = Forced(project.AutoProgramLockFuse(), DescriptionOf(project.deviceIndex));
  Editor editor;
  editor.answer = [](LockFuseState& state) {
    state.lockMode = 3;
    state.fuse.fill(1);
    return false;
  };
  ProjectSettingsDialog dialog(project, Language::English, editor.Function());
  QVERIFY(Shown(dialog));
  // Configure with the box already ticked runs the editor, whose refusal leaves the copy and the
  // box unchanged.
  QTest::mouseClick(dialog.configureButton(), Qt::LeftButton);
  QCOMPARE(editor.calls, 1);
  QCOMPARE(dialog.checkBox(D::kProgramFuseId)->isChecked(), true);  // only the box's own run clears it
  QCOMPARE(PressOk(dialog), std::nullopt);
  QCOMPARE(project.programFuse, true);
  QCOMPARE(project.lockMode, 2);
  // The stored fuses carry the forced safe values although the editor refused.
  QCOMPARE(Bits(project.fuseBits), Bits(before.fuse));
}

void OptionsDialogTest::addressFields_data() {
  QTest::addColumn<int>("boxId");
  QTest::addColumn<int>("editId");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("field");
  QTest::addColumn<int>("stored");
  constexpr int kFlash = D::kIncrementFlashAddressId;
  constexpr int kEeprom = D::kIncrementEepromAddressId;
  constexpr int kFlashBox = D::kIncrementFlashId;
  constexpr int kEepromBox = D::kIncrementEepromId;
  // SomeProject's addresses: 0xABC (Flash), 0x10 (Eeprom).
  QTest::newRow("1F0") << kFlashBox << kFlash << "1F0" << "1F0" << 0x1F0;
  // Lower case and a 0x prefix are both read as hex.
  QTest::newRow("lower case") << kFlashBox << kFlash << "1f0" << "1f0" << 0x1F0;
  QTest::newRow("0x prefix") << kFlashBox << kFlash << "0x2A" << "0x2A" << 0x2A;
  // Text that is not wholly hex raises no prompt. The previous address is kept instead.
  QTest::newRow("xyz keeps") << kFlashBox << kFlash << "xyz" << "xyz" << 0xABC;
  QTest::newRow("partly hex keeps") << kFlashBox << kFlash << "12G" << "12G" << 0xABC;
  QTest::newRow("empty keeps") << kFlashBox << kFlash << "" << "" << 0xABC;
  // The edit cuts input at eight characters, so the ninth is dropped.
  QTest::newRow("eight characters at most") << kFlashBox << kFlash << "123456789" << "12345678" << 0x12345678;
  // 0xFFFFFFFF sets all 32 bits, which the int column states as -1.
  QTest::newRow("all ones") << kFlashBox << kFlash << "FFFFFFFF" << "FFFFFFFF" << -1;
  QTest::newRow("Eeprom 1F0") << kEepromBox << kEeprom << "1F0" << "1F0" << 0x1F0;
  QTest::newRow("Eeprom xyz keeps") << kEepromBox << kEeprom << "xyz" << "xyz" << 0x10;
}

void OptionsDialogTest::addressFields() {
  QFETCH(int, boxId);
  QFETCH(int, editId);
  QFETCH(QString, typed);
  QFETCH(QString, field);
  QFETCH(int, stored);
  ProjectSettings project = SomeProject();
  Editor editor;
  ProjectSettingsDialog dialog(project, Language::English, editor.Function());
  QVERIFY(Shown(dialog));
  // The box is ticked first, because the edit only takes input while it is enabled.
  SetChecked(dialog.checkBox(boxId), true);
  ReplaceText(dialog.edit(editId), typed);
  QCOMPARE(dialog.edit(editId)->text(), field);
  QCOMPARE(PressOk(dialog), std::nullopt);
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  QCOMPARE(editId == D::kIncrementFlashAddressId ? project.autoIncAddressFlash : project.autoIncAddressEeprom, stored);
}

void OptionsDialogTest::delayValues_data() {
  QTest::addColumn<int>("field");  // index into kDelayEdits
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("prompt");  // empty: accepted
  // Flash PAGE accepts 3 to 50, and both BYTE fields accept 0 to 36. Eeprom PAGE takes any int,
  // negatives included.
  const QString flashPage = QStringLiteral("Enter an integer between 3 and 50.");
  const QString byte = QStringLiteral("Enter an integer between 0 and 36.");
  const QString integer = QStringLiteral("Enter an integer.");
  QTest::newRow("Flash PAGE 2") << 1 << "2" << flashPage;
  QTest::newRow("Flash PAGE 3") << 1 << "3" << "";
  QTest::newRow("Flash PAGE 50") << 1 << "50" << "";
  QTest::newRow("Flash PAGE 51") << 1 << "51" << flashPage;
  // Non-numbers, decimals, empty text and values past int all get the plain integer prompt.
  QTest::newRow("Flash PAGE 1.5") << 1 << "1.5" << integer;
  QTest::newRow("Flash BYTE 0") << 0 << "0" << "";
  QTest::newRow("Flash BYTE 36") << 0 << "36" << "";
  QTest::newRow("Flash BYTE 37") << 0 << "37" << byte;
  QTest::newRow("Flash BYTE -1") << 0 << "-1" << byte;
  QTest::newRow("Flash BYTE empty") << 0 << "" << integer;
  QTest::newRow("Eeprom BYTE 36") << 2 << "36" << "";
  QTest::newRow("Eeprom BYTE 40") << 2 << "40" << byte;
  QTest::newRow("Eeprom PAGE 60") << 3 << "60" << "";
  QTest::newRow("Eeprom PAGE 100000") << 3 << "100000" << "";
  QTest::newRow("Eeprom PAGE -3") << 3 << "-3" << "";
  QTest::newRow("Eeprom PAGE abc") << 3 << "abc" << integer;
  QTest::newRow("Eeprom PAGE past int") << 3 << "99999999999" << integer;
}

void OptionsDialogTest::delayValues() {
  QFETCH(int, field);
  QFETCH(QString, typed);
  QFETCH(QString, prompt);
  const DelayEdit& delay = kDelayEdits[field];
  ProjectSettings project = SomeProject();
  Editor editor;
  ProjectSettingsDialog dialog(project, Language::English, editor.Function());
  QVERIFY(Shown(dialog));
  SetChecked(dialog.checkBox(delay.boxId), true);
  QLineEdit* edit = dialog.edit(delay.editId);
  ReplaceText(edit, typed);
  // The snapshot is taken after typing, since the edit alone must not change the project.
  ProjectSettings before = project;
  const std::optional<QString> seen = PressOk(dialog);
  if (prompt.isEmpty()) {
    QCOMPARE(seen, std::nullopt);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // An accepted value is stored as typed.toInt().
    QCOMPARE(project.*delay.value, typed.toInt());
    return;
  }
  QCOMPARE(seen, std::optional<QString>(prompt));
  QVERIFY(dialog.isVisible());
  // The prompt keeps the dialog open without accepting it, so its result is still Rejected.
  QCOMPARE(dialog.result(), int(QDialog::Rejected));
  // The field is the dialog's focus (the keyboard's once the dialog is active again) and selected.
  QCOMPARE(dialog.focusWidget(), static_cast<QWidget*>(edit));
  QCOMPARE(edit->selectedText(), typed);
  COMPARE_PROJECTS(project, before);
  // Put right, the same dialog takes it.
  ReplaceText(edit, QStringLiteral("10"));
  QCOMPARE(PressOk(dialog), std::nullopt);
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  QCOMPARE(project.*delay.value, 10);
}

void OptionsDialogTest::aDelayNotInUseDoesNotHoldOk() {
  // A project file without the delay values reads 0 for them; 0 is no Flash PAGE value, but with
  // its override off it does not matter and cannot be edited: OK goes through and keeps it.
  ProjectSettings project = SomeProject();
  project.delayPageOverride = false;
  project.delayPageValue = 0;
  Editor editor;
  ProjectSettingsDialog dialog(project, Language::English, editor.Function());
  QVERIFY(Shown(dialog));
  QVERIFY(!dialog.edit(D::kFlashPageDelayValueId)->isEnabled());
  QCOMPARE(PressOk(dialog), std::nullopt);
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  QCOMPARE(project.delayPageValue, 0);

  // A value typed in range and then switched off is stored with the box clear.
  ProjectSettings second = SomeProject();
  // The second dialog reuses editor, which is never run, so its calls stay at 0.
  ProjectSettingsDialog again(second, Language::English, editor.Function());
  QVERIFY(Shown(again));
  SetChecked(again.checkBox(D::kFlashPageDelayId), true);
  ReplaceText(again.edit(D::kFlashPageDelayValueId), QStringLiteral("33"));
  SetChecked(again.checkBox(D::kFlashPageDelayId), false);
  QCOMPARE(PressOk(again), std::nullopt);
  QCOMPARE(second.delayPageOverride, false);
  QCOMPARE(second.delayPageValue, 33);
}

// ---- language, ids, names, keyboard ----------------------------------------------------------

void OptionsDialogTest::translates_data() {
  QTest::addColumn<Language>("language");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<Texts>("texts");
  QTest::addColumn<QString>("strobe");
  // Positions 2 and 3 of each Texts list must be the polling caption and the device label, because
  // the last two checks of translates read them by position.
  QTest::newRow("English") << Language::English << "Project Settings"
                           << Texts{{1144, "Autoprogram"},
                                                         {1125, "Delays overriding"},
                                                         {3001, "Enable data polling"},
                                                         {1126, "Device:"},
                                                         {2, "&Cancel"},
                                                         {1, "OK"}}
                           << "500 ms";
  QTest::newRow("Russian") << Language::Russian << QString::fromUtf8("Настройки проекта")
                           << Texts{{1144, QString::fromUtf8("Автопрограммировать")},
                                                         {3, QString::fromUtf8("Настроить...")},
                                                         {3001, QString::fromUtf8("Включить polling")},
                                                         {1126, QString::fromUtf8("Микросхема:")},
                                                         {1118, QString::fromUtf8("Длина импульса сброса")},
                                                         {1060, QString::fromUtf8("Перезагр,")},
                                                         {2, QString::fromUtf8("Отмена")}}
                           << QString::fromUtf8("500 мс");
}

void OptionsDialogTest::translates() {
  QFETCH(Language, language);
  QFETCH(QString, caption);
  QFETCH(Texts, texts);
  QFETCH(QString, strobe);
  ProjectSettings project = SomeProject();
  // 500 ms makes the strobe text show the unit in each language.
  project.resetStrobeLength = 500;
  Editor editor;
  ProjectSettingsDialog dialog(project, language, editor.Function());
  QCOMPARE(dialog.windowTitle(), caption);
  // Every control the project settings dialog has must carry a translation.
  QCOMPARE(vantor::UntranslatedControls(&dialog, vantor::dialog_id::kProjectSettings), QList<int>());
  for (const auto& [id, text] : texts) {
    QWidget* control = vantor::FindControl(&dialog, id);
    QVERIFY2(control != nullptr, qPrintable(QString::number(id)));
    QString shown;
    // A control is a label, a button or a group box, and the text is read from whichever it is.
    if (auto* label = qobject_cast<QLabel*>(control)) shown = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) shown = button->text();
    if (auto* group = qobject_cast<QGroupBox*>(control)) shown = group->title();
    QCOMPARE(shown, text);
    // Each control's accessible name is its shown text as passed through VisibleText.
    QCOMPARE(control->accessibleName(), vantor::VisibleText(text));
  }
  QCOMPARE(dialog.resetStrobeValue()->text(), strobe);
  // The check box whose text is a separate label is named by that label.
  QCOMPARE(dialog.checkBox(D::kPollingId)->accessibleName(), texts.at(2).second);
  // The device list is named after its label, with the colon removed.
  QCOMPARE(dialog.deviceList()->accessibleName(), vantor::VisibleText(texts.at(3).second).remove(QLatin1Char(':')));
}

void OptionsDialogTest::carriesTheIdsAndNames() {
  ProjectSettings project;
  Editor editor;
  ProjectSettingsDialog dialog(project, Language::English, editor.Function());
  // Each id must sit on exactly one widget, and that widget must inherit the listed class.
  const QList<QPair<int, const char*>> kinds = {
      {1005, "QComboBox"}, {1126, "QLabel"},    {1030, "QCheckBox"}, {3001, "QLabel"},    {1036, "QCheckBox"},
      {3002, "QLabel"},    {1096, "QCheckBox"}, {3003, "QLabel"},    {1145, "QComboBox"}, {1146, "QLabel"},
      {1084, "QSlider"},   {1085, "QLabel"},    {1063, "QCheckBox"}, {1069, "QCheckBox"}, {1060, "QCheckBox"},
      {1061, "QCheckBox"}, {1062, "QCheckBox"}, {1064, "QCheckBox"}, {1065, "QCheckBox"}, {1066, "QCheckBox"},
      {1144, "QCheckBox"}, {1151, "QCheckBox"}, {3, "QPushButton"},  {1067, "QCheckBox"}, {1068, "QLineEdit"},
      {1070, "QCheckBox"}, {1071, "QLineEdit"}, {1140, "QCheckBox"}, {1143, "QLineEdit"}, {1141, "QCheckBox"},
      {1142, "QLineEdit"}, {1147, "QCheckBox"}, {1148, "QLineEdit"}, {1149, "QCheckBox"}, {1150, "QLineEdit"},
      {1116, "QGroupBox"}, {1117, "QGroupBox"}, {1118, "QGroupBox"}, {1119, "QGroupBox"}, {1120, "QGroupBox"},
      {1121, "QGroupBox"}, {1122, "QGroupBox"}, {1123, "QGroupBox"}, {1124, "QGroupBox"}, {1125, "QGroupBox"},
      {1, "QPushButton"},  {2, "QPushButton"}};
  for (const auto& [id, kind] : kinds) {
    int found = 0;
    for (QWidget* child : dialog.findChildren<QWidget*>()) {
      if (child->property("controlId").isValid() && child->property("controlId").toInt() == id) {
        ++found;
        // On failure the message gives the id and the class actually found.
        QVERIFY2(child->inherits(kind), qPrintable(QStringLiteral("%1 is a %2").arg(id).arg(child->metaObject()->className())));
      }
    }
    QVERIFY2(found == 1, qPrintable(QStringLiteral("%1 found %2 times").arg(id).arg(found)));
  }
  // Whatever the user can operate has a name.
  for (QWidget* child : dialog.findChildren<QWidget*>()) {
    // Widgets that take no focus, windows and parentless widgets are not required to have a name.
    if (child->focusPolicy() == Qt::NoFocus || child->isWindow() || child->parentWidget() == nullptr) continue;
    if (!child->property("controlId").isValid()) continue;
    QVERIFY2(!child->accessibleName().isEmpty(), qPrintable(child->property("controlId").toString()));
  }
  QCOMPARE(dialog.edit(D::kFlashPageDelayValueId)->accessibleName(), QStringLiteral("Flash PAGE"));
  QCOMPARE(dialog.resetStrobeSlider()->accessibleName(), QStringLiteral("Reset strobe length"));
  QCOMPARE(dialog.spiPeriodList()->accessibleName(), QStringLiteral("Clock SPI"));
}

void OptionsDialogTest::theKeyboardReachesEveryControl() {
  ProjectSettings project = SomeProject();
  // All overrides and increments are on, so every edit is enabled. SomeProject already enables
  // Configure.
  project.delayByteOverride = project.delayPageOverride = project.delayByteOverride2 = project.delayPageOverride2 =
      project.autoIncrementFlash = project.autoIncrementEeprom = true;  // every control enabled
  Editor editor;
  ProjectSettingsDialog dialog(project, Language::English, editor.Function());
  QVERIFY(Shown(dialog));
  // QTRY is used because focus lands on the device list only after the dialog activates.
  QTRY_VERIFY(dialog.deviceList()->hasFocus());
  QSet<QWidget*> reached;
  // Tab is pressed until a widget comes round again, at most 100 times, collecting the whole tab
  // cycle.
  for (int i = 0; i < 100 && !reached.contains(QApplication::focusWidget()); ++i) {
    reached.insert(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  for (QWidget* child : dialog.findChildren<QWidget*>()) {
    if (!child->property("controlId").isValid() || child->focusPolicy() == Qt::NoFocus) continue;
    // Only widgets that accept Tab focus must be in the cycle.
    if (!(child->focusPolicy() & Qt::TabFocus)) continue;
    QVERIFY2(reached.contains(child), qPrintable(child->property("controlId").toString()));
  }
  QVERIFY(reached.contains(dialog.okButton()));
  QVERIFY(reached.contains(dialog.configureButton()));
  QVERIFY(reached.contains(dialog.edit(D::kEepromPageDelayValueId)));
  // Tabbing past Configure never presses it.
  QCOMPARE(editor.calls, 0);
}

QTEST_MAIN(OptionsDialogTest)
#include "ProjectSettingsDialogTest.moc"
