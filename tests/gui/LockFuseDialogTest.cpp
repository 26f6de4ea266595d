// The lock and fuse bits dialog: what it shows for each kind of chip, the hexadecimal byte fields
// both ways, Enter and the safety warning in both variants, the saved state, the layout in both
// languages, and Program / Read / Verify / Chip Erase run through a real main window against the
// simulated board.
#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "GuiTestSupport.h"
#include "core/devices/DeviceCatalogue.h"
#include "core/devices/FuseLockTable.h"
#include "core/devices/FuseSafety.h"
#include "core/operations/LockFuse.h"
#include "gui/LockFuseDialog.h"
#include "gui/Translation.h"
#include "sim/Simulator.h"

using vantor::LockFuseDialog;
using vantor::MainWindow;
using vantor::LockFuseState;
using vantor::test::DesktopFixture;

namespace {

// Looks up the catalogue row by the device's display name; the tests pass that row on to
// vantor::Device and to the dialog.
int Row(const QString& device) { return vantor::FindDeviceByName(device.toStdString()); }

// A state with the named fuse bits of `device`'s own description programmed.
LockFuseState Programmed(int descriptionIndex, const QStringList& names, bool valid = true) {
  // The loop runs only over the description's fuseCount places, so a listed name the description
  // lacks is ignored and places past fuseCount stay 0. A 1 in state.fuse means programmed, which
  // the byte fields show as a cleared bit.
  const vantor::FuseLockInfo& info = vantor::FuseLockDescription(descriptionIndex);
  LockFuseState state;
  state.valid = valid;
  for (int i = 0; i < info.fuseCount; ++i) {
    if (names.contains(QString::fromUtf8(info.fuseNames[static_cast<std::size_t>(i)]))) {
      state.fuse[static_cast<std::size_t>(i)] = 1;
    }
  }
  return state;
}

// The captions of the pressed fuse buttons in fuse order.
QStringList Pressed(const LockFuseDialog& dialog, int from = 0, int to = 24) {
  // Walks the buttons from `from` up to but not including `to`, so the default range covers the
  // low, high and extended bytes. Captions come out in button order, whatever order they were
  // pressed in, which is why every expected list in the data follows fuse order.
  QStringList names;
  for (int i = from; i < to; ++i) {
    if (dialog.fuseButton(i)->isChecked()) names << dialog.fuseButton(i)->text();
  }
  return names;
}

void Press(LockFuseDialog& dialog, const QStringList& names) {
  for (int i = 0; i < 24; ++i) {
    QPushButton* button = dialog.fuseButton(i);
    // Only unpressed buttons are clicked, so a name already programmed by the state is not toggled
    // back off. Every button whose caption is listed gets pressed, including all buttons that
    // share a repeated caption.
    if (names.contains(button->text()) && !button->isChecked()) button->click();
  }
}

QStringList ByteTexts(const LockFuseDialog& dialog) {
  // Fields 0, 1 and 2 are the low, high and extended bytes; a byte the chip lacks reads as an
  // empty string here.
  return {dialog.fuseByteField(0)->text(), dialog.fuseByteField(1)->text(), dialog.fuseByteField(2)->text()};
}

// Answers every message box that comes up, in order, with what `answer` picks for its text,
// and keeps the texts.
class Boxes {
 public:
  using Answer = std::function<QMessageBox::StandardButton(const QString& text)>;
  // The default answer is OK, which suits the plain result boxes; tests that must refuse or accept
  // the safety warning pass their own function.
  explicit Boxes(Answer answer = [](const QString&) { return QMessageBox::Ok; }) : answer_(std::move(answer)) {
    // Polling is needed because a message box runs its own nested event loop while the code that
    // opened it stays blocked; the 5 ms timer keeps firing inside that loop, so the box is
    // answered and the blocked call can return.
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // Ticks with no box up, or with the dialog itself as the active modal widget, do nothing.
      if (box == nullptr || !box->isVisible()) return;
      texts << box->text();
      titles << box->windowTitle();
      // Records the button the box would take on Enter, so a test can check that the safety
      // warning defaults to No.
      defaults << (box->defaultButton() != nullptr ? box->standardButton(box->defaultButton())
                                                    : QMessageBox::NoButton);
      QAbstractButton* button = box->button(answer_(box->text()));
      // An answer the box does not offer falls back to its first button, so no box stays open and
      // stalls the test.
      if (button == nullptr) button = box->buttons().constFirst();
      button->click();
    });
    timer_.start(5);
  }
  // texts, titles and defaults stay parallel: one entry each per answered box, in the order the
  // boxes came up.
  QStringList texts;
  QStringList titles;
  QList<QMessageBox::StandardButton> defaults;

 private:
  Answer answer_;
  QTimer timer_;
};

// exec(), ended with -1 after `ms` so that a dialog that does not close fails the test instead of
// hanging it.
int Exec(QDialog& dialog, int ms = 20000) {
  // The guard lives only for this call, so it cannot end a later dialog. A result of -1 is neither
  // Accepted, Rejected nor kResultSaveSettings, so a dialog that never closes shows up as a failed
  // comparison.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &dialog, [&dialog] { dialog.done(-1); });
  guard.start(ms);
  return dialog.exec();
}

// Yes to the safety warning, OK to anything else.
QMessageBox::StandardButton YesToWarnings(const QString& text) {
  // Only the safety warning starts with "Warning:"; result boxes get OK, or their first button
  // when they have no OK.
  return text.startsWith(QStringLiteral("Warning:")) ? QMessageBox::Yes : QMessageBox::Ok;
}

}  // namespace

class LockFuseDialogTest : public QObject {
  Q_OBJECT

 private slots:
  // Each test function and each data row gets a new fixture, so no window state, board connection
  // or setting carries over from one test to the next.
  void init() { fixture_ = std::make_unique<DesktopFixture>(); }
  void cleanup() { fixture_.reset(); }

  void showsTheChipsBits_data();
  void showsTheChipsBits();
  void variantsEnableTheirButtons_data();
  void variantsEnableTheirButtons();
  void everyControlIsThereAndNamed();
  void layoutInBothLanguages_data();
  void layoutInBothLanguages();
  void byteFieldsShowTheButtons_data();
  void byteFieldsShowTheButtons();
  void typedByteSetsTheColumn_data();
  void typedByteSetsTheColumn();
  void enterInTheChipVariantChecksThenCloses();
  void enterInTheAutoProgramVariantDoesNothing();
  void enterOnAFocusedCommandButtonPressesIt();
  void enterInAByteFieldOnlyAppliesIt();
  void saveSettingsHandsBackTheButtons();
  void autoProgramVariantNamesTheChangesFromTheFactory();
  void programWritesTheChip();
  void readShowsTheChip();
  void verifyLeavesTheButtons_data();
  void verifyLeavesTheButtons();
  void chipEraseThenRead();
  void anotherCommandRunningStartsNothing();
  void u2ChipKeepsItsFusesFromTheDialog();

 private:
  MainWindow& window() { return fixture_->window; }
  std::unique_ptr<LockFuseDialog> Open(const QString& device, const LockFuseState& state, bool autoProgram,
                                     vantor::Language language = vantor::Language::English,
                                     int descriptionIndex = -1) {
    // A negative descriptionIndex means the device's own fuse table. Passing another index opens
    // the dialog with a layout the chip does not report, as the U2 test does.
    const int row = Row(device);
    if (descriptionIndex < 0) descriptionIndex = vantor::Device(row).fuseTableIndex;
    return std::make_unique<LockFuseDialog>(window(), row, descriptionIndex, state, autoProgram, language);
  }
  // The simulated board with `device` in its socket, chosen in the window.
  std::unique_ptr<tamko::sim::PtyBoard> Board(const QString& device) {
    tamko::sim::BoardConfig config;
    config.device = device.toStdString();
    auto board = std::make_unique<tamko::sim::PtyBoard>(config);
    // If the simulated board cannot start, the helper returns null and the caller's QVERIFY(board)
    // fails before anything talks to a port.
    if (!board->Start()) return nullptr;
    // The port path is set before the device is chosen in the window, so commands started
    // afterwards go to this board's pseudo-terminal.
    fixture_->board.connection.portPath = board->SlavePath();
    window().selection().ShowDevice(Row(device));
    window().selection().ApplyDeviceSelection();
    return board;
  }
  // Shows the dialog as exec() would (application modal, so boxes open over it).
  static void ShowModal(LockFuseDialog& dialog) {
    // show() returns at once, unlike exec(), so the test keeps driving the dialog itself.
    // Application modality still lets the boxes the dialog opens become the active modal widget
    // that Boxes looks for.
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
  }
  // Clicks one of the dialog's command buttons and waits until the command it started has ended.
  bool ClickAndWait(QPushButton* button, int timeoutMs = 15000) {
    // The spy must exist before the click, or a finish signal emitted during the click would be
    // missed.
    QSignalSpy finished(&window(), &MainWindow::commandFinished);
    button->click();
    // count() > 0 covers a command that ended within the click itself; otherwise wait() returns
    // false after timeoutMs, and the callers turn that into a failure.
    return finished.count() > 0 || finished.wait(timeoutMs);
  }
  std::unique_ptr<DesktopFixture> fixture_;
};

// ---- what is shown ------------------------------------------------------------------------

void LockFuseDialogTest::showsTheChipsBits_data() {
  QTest::addColumn<QString>("device");
  QTest::addColumn<QStringList>("captions");   // fuse buttons 0..23
  QTest::addColumn<QString>("disabledFuses");  // indices, space-separated
  QTest::addColumn<QStringList>("bootLocks");  // boxes 0..3
  QTest::addColumn<QStringList>("lockModes");
  QTest::addColumn<bool>("mode3Enabled");

  // "Unused" is the caption of a place beyond the description, which is disabled and never
  // pressed. "_EMPTY_" is a place the description has but does not name: it is disabled too, yet
  // shows the state.
  const QString u = QStringLiteral("Unused");
  const QStringList noBootLocks = {u, u, u, u};
  const QStringList bootLocks = {"BLB01", "BLB02", "BLB11", "BLB12"};
  // AVR and AT89 descriptions caption the four lock modes differently; only the AT89 rows enable
  // the fourth mode (mode3Enabled).
  const QStringList avrModes = {"No", "LB1: Write protect", "LB1+LB2: R&W protect", "LB1+LB2+LB3 (89S only)"};
  const QStringList at89Modes = {"No locking", "LB1", "LB1+LB2", "LB1+LB2+LB3"};
  QStringList allUnused;
  for (int i = 0; i < 24; ++i) allUnused << u;
  const QString allDisabled = QStringLiteral("0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23");

  // The ATtiny13 names places 0..12, so places 13..23 are Unused and disabled.
  QTest::newRow("ATtiny13: 13 bits, eleven unused")
      << "ATtiny13/13A"
      << QStringList{"CKSEL0", "CKSEL1", "SUT0", "SUT1", "CKDIV8", "WDTON", "EESAVE", "SPIEN",
                     "RSTDISBL", "BODLEVEL0", "BODLEVEL1", "DWEN", "SPMEN", u, u, u, u, u, u, u, u, u, u, u}
      << "13 14 15 16 17 18 19 20 21 22 23" << noBootLocks << avrModes << false;
  QTest::newRow("ATtiny441: no bit 5 in the low byte")
      << "ATtiny441"
      << QStringList{"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT", "_EMPTY_", "CKOUT", "CKDIV8",
                     "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "EESAVE", "WDTON", "SPIEN", "DWEN", "RSTDISBL",
                     "SELFPRGEN", "BODACT0", "BODACT1", "BODPD0", "BODPD1", "ULPOSCSEL0", "ULPOSCSEL1", "ULPOSCSEL2"}
      << "5" << bootLocks << avrModes << false;
  // Places 2, 3 and 19 are _EMPTY_: they are disabled but still checked, because the state
  // programs every place.
  QTest::newRow("ATtiny828: three empty places")
      << "ATtiny828"
      << QStringList{"CKSEL0", "CKSEL1", "_EMPTY_", "_EMPTY_", "SUT0", "SUT1", "CKOUT", "CKDIV8",
                     "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "EESAVE", "WDTON", "SPIEN", "DWEN", "RSTDISBL",
                     "BOOTRST", "BOOTSZ0", "BOOTSZ1", "_EMPTY_", "BODACT0", "BODACT1", "BODPD0", "BODPD1"}
      << "2 3 19" << bootLocks << avrModes << false;
  QTest::newRow("ATmega328P: 19 bits")
      << "ATmega328P"
      << QStringList{"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "CKOUT", "CKDIV8",
                     "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "WDTON", "SPIEN", "DWEN", "RSTDISBL",
                     "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", u, u, u, u, u}
      << "19 20 21 22 23" << bootLocks << avrModes << false;
  // The AT89S51 has no fuse places and no boot locks: all 24 buttons are disabled, and only the
  // lock-mode radios are live.
  QTest::newRow("AT89S51: lock modes only") << "AT89S51" << allUnused << allDisabled << noBootLocks << at89Modes
                                            << true;
  QTest::newRow("AT89S8253: four user fuses")
      << "AT89S8253"
      << QStringList{"SerialPrgEn", "x2 Clock En", "UsrRowPrgEn", "Extern Clock En", u, u, u, u,
                     u, u, u, u, u, u, u, u, u, u, u, u, u, u, u, u}
      << "4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23" << noBootLocks << at89Modes << true;
}

void LockFuseDialogTest::showsTheChipsBits() {
  QFETCH(QString, device);
  QFETCH(QStringList, captions);
  QFETCH(QString, disabledFuses);
  QFETCH(QStringList, bootLocks);
  QFETCH(QStringList, lockModes);
  QFETCH(bool, mode3Enabled);

  // Every bit the chip has is programmed in the state, and so are the places it lacks.
  LockFuseState state;
  state.valid = true;
  // lockMode 1 must make the second radio the only checked one.
  state.lockMode = 1;
  state.fuse.fill(1);
  state.bootLock.fill(1);
  const auto dialog = Open(device, state, false);
  const QStringList disabled = disabledFuses.split(QLatin1Char(' '), Qt::SkipEmptyParts);

  for (int i = 0; i < 24; ++i) {
    QPushButton* button = dialog->fuseButton(i);
    QCOMPARE(button->text(), captions[i]);
    // The disabled indices are parsed from the space-separated string; for the ATtiny441 only the
    // _EMPTY_ place 5 is disabled.
    const bool enabled = !disabled.contains(QString::number(i));
    QCOMPARE(button->isEnabled(), enabled);
    QVERIFY(button->isCheckable());
    // A place the description has (named or "_EMPTY_") shows the state; an unused one is never pressed.
    QCOMPARE(button->isChecked(), captions[i] != QStringLiteral("Unused"));
  }
  for (int i = 0; i < 4; ++i) {
    QCOMPARE(dialog->bootLockBox(i)->text(), bootLocks[i]);
    const bool present = bootLocks[i] != QStringLiteral("Unused");
    // Boot-lock boxes exist only where named; the others are disabled and unchecked even though
    // state.bootLock is all 1.
    QCOMPARE(dialog->bootLockBox(i)->isEnabled(), present);
    QCOMPARE(dialog->bootLockBox(i)->isChecked(), present);
  }
  for (int mode = 0; mode < 4; ++mode) {
    QCOMPARE(vantor::VisibleText(dialog->lockModeRadio(mode)->text()), lockModes[mode]);
    QCOMPARE(dialog->lockModeRadio(mode)->isEnabled(), mode < 3 || mode3Enabled);
    QCOMPARE(dialog->lockModeRadio(mode)->isChecked(), mode == 1);
  }
}

void LockFuseDialogTest::variantsEnableTheirButtons_data() {
  QTest::addColumn<QString>("device");
  QTest::addColumn<bool>("autoProgram");
  QTest::addColumn<bool>("valid");
  QTest::addColumn<QString>("title");
  QTest::addColumn<QString>("enabled");  // command button ids

  // In the chip variant with a valid state, ids 1132, 3, 4, 5 and 2 are on and 1160 is off.
  QTest::newRow("chip, read from the chip") << "ATmega8" << false << true << "Lock/Fuse Bits" << "1132 3 4 5 2";
  // With valid false, ids 3 and 4 go off in both variants. 5 is on only in the chip variant and
  // 1160 only in the auto-program variant.
  QTest::newRow("AT86RF401 chip: nothing to read")
      << "AT86RF401" << false << false << "Lock/Fuse Bits" << "1132 5 2";
  QTest::newRow("auto-program") << "ATmega8" << true << true << "Lock/Fuse Bits Settings for Auto-Program"
                                << "1132 3 4 1160 2";
  QTest::newRow("auto-program, no lock read")
      << "AT86RF401" << true << false << "Lock/Fuse Bits Settings for Auto-Program" << "1132 1160 2";
}

void LockFuseDialogTest::variantsEnableTheirButtons() {
  QFETCH(QString, device);
  QFETCH(bool, autoProgram);
  QFETCH(bool, valid);
  QFETCH(QString, title);
  QFETCH(QString, enabled);
  LockFuseState state;  // all zero
  state.valid = valid;
  const auto dialog = Open(device, state, autoProgram);
  QCOMPARE(dialog->windowTitle(), title);
  const QStringList on = enabled.split(QLatin1Char(' '));
  for (const int id : {1132, 3, 4, 5, 1160, 2}) {
    // Each of the six ids is checked on its own; the failure message names the id.
    QVERIFY2(dialog->button(id)->isEnabled() == on.contains(QString::number(id)), qPrintable(QString::number(id)));
  }
  // The zero state's lockMode 0 checks the first radio.
  QVERIFY(dialog->lockModeRadio(0)->isChecked());
}

// Every control the dialog's resource names is there by its id, the translation lands on all of
// its rows, and every control that takes input has a name for assistive technology.
void LockFuseDialogTest::everyControlIsThereAndNamed() {
  const auto dialog = Open(QStringLiteral("ATmega328P"), LockFuseState{}, true);
  // These are the fixed controls; the loops below add the ids of every lock-mode radio, boot-lock
  // box, header, row label and fuse button.
  QList<int> ids = {1114, 1134, 1115, 1138, 1132, 3, 4, 5, 1160, 2};
  for (int id : LockFuseDialog::kLockModeIds) ids << id;
  for (int id : LockFuseDialog::kBootLockIds) ids << id;
  for (int id : LockFuseDialog::kColumnHeaderIds) ids << id;
  for (int id : LockFuseDialog::kRowLabelIds) ids << id;
  for (int id : LockFuseDialog::kFuseButtonIds) ids << id;
  for (int id : ids) QVERIFY2(vantor::FindControl(dialog.get(), id) != nullptr, qPrintable(QString::number(id)));
  // Spot checks tie ids to the accessors: 1091 is the first fuse button, 1116 the last, 1089 the
  // fourth lock-mode radio and 1103 the second boot-lock box.
  QCOMPARE(vantor::FindControl(dialog.get(), 1091), static_cast<QWidget*>(dialog->fuseButton(0)));
  QCOMPARE(vantor::FindControl(dialog.get(), 1116), static_cast<QWidget*>(dialog->fuseButton(23)));
  QCOMPARE(vantor::FindControl(dialog.get(), 1089), static_cast<QWidget*>(dialog->lockModeRadio(3)));
  QCOMPARE(vantor::FindControl(dialog.get(), 1103), static_cast<QWidget*>(dialog->bootLockBox(1)));
  // An empty list means every control in the dialog's translation table under kLockAndFuseBits
  // received its text.
  QCOMPARE(vantor::UntranslatedControls(dialog.get(), vantor::dialog_id::kLockAndFuseBits), QList<int>());
  for (QWidget* w : dialog->findChildren<QWidget*>()) {
    // Only buttons and line edits must carry an accessible name; labels are skipped.
    if (qobject_cast<QAbstractButton*>(w) == nullptr && qobject_cast<QLineEdit*>(w) == nullptr) continue;
    QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->metaObject()->className()));
  }
  // Accessible names follow the captions: on the ATmega328P, fuse button 13 is SPIEN, and radio 2
  // keeps its ampersand.
  QCOMPARE(dialog->fuseButton(13)->accessibleName(), QStringLiteral("SPIEN"));
  QCOMPARE(dialog->lockModeRadio(2)->accessibleName(), QStringLiteral("LB1+LB2: R&W protect"));
}

void LockFuseDialogTest::layoutInBothLanguages_data() {
  QTest::addColumn<QString>("device");
  QTest::addColumn<bool>("autoProgram");
  QTest::addColumn<bool>("russian");
  QTest::addColumn<QString>("programText");
  // Two languages × three devices × two variants make 12 rows. The devices cover a full AVR table,
  // an AT89 with lock modes only, and an ATtiny441 with an _EMPTY_ place.
  for (const bool russian : {false, true}) {
    for (const char* device : {"ATmega328P", "AT89S51", "ATtiny441"}) {
      for (const bool autoProgram : {false, true}) {
        QTest::addRow("%s %s %s", device, autoProgram ? "auto" : "chip", russian ? "ru" : "en")
            << device << autoProgram << russian
            << (russian ? QString::fromUtf8("Программировать") : QStringLiteral("Program"));
      }
    }
  }
}

// Shown at its natural size, every text fits its control, the fuse buttons form a grid (one
// row per bit, 7 at the top, one column per byte) and nothing overlaps.
void LockFuseDialogTest::layoutInBothLanguages() {
  QFETCH(QString, device);
  QFETCH(bool, autoProgram);
  QFETCH(bool, russian);
  QFETCH(QString, programText);
  const auto dialog = Open(device, LockFuseState{}, autoProgram,
                           russian ? vantor::Language::Russian : vantor::Language::English);
  dialog->show();
  // Sizes and positions are final only once the window is exposed; earlier checks could compare
  // default geometry.
  QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
  QCOMPARE(dialog->button(1132)->text(), programText);

  for (QWidget* w : dialog->findChildren<QWidget*>()) {
    if (!w->isVisible()) continue;
    const QSize need = w->minimumSizeHint();
    auto* label = qobject_cast<QLabel*>(w);
    const bool wraps = label != nullptr && label->wordWrap();
    // Word-wrapping labels are skipped because their height depends on the width they are given.
    // Buttons and other labels need at least their preferred width and their minimum height.
    if (qobject_cast<QAbstractButton*>(w) != nullptr || (label != nullptr && !wraps)) {
      QVERIFY2(w->width() >= w->sizeHint().width() && w->height() >= need.height(),
               qPrintable(QStringLiteral("%1 is cut off").arg(label ? label->text() : static_cast<QAbstractButton*>(w)->text())));
    }
  }

  // Maps each widget into dialog coordinates, so widgets inside different containers can be
  // compared.
  const auto at = [&](QWidget* w) { return QRect(w->mapTo(dialog.get(), QPoint(0, 0)), w->size()); };
  for (int byte = 0; byte < 3; ++byte) {
    for (int bit = 0; bit < 8; ++bit) {
      // The index is byte * 8 + bit; for example, byte 1, bit 5 is index 13, which is SPIEN on the
      // ATmega328P.
      const QRect r = at(dialog->fuseButton(byte * 8 + bit));
      // Same column as the byte's bit 0, same row as the low byte's button of that bit.
      QCOMPARE(r.left(), at(dialog->fuseButton(byte * 8)).left());
      QCOMPARE(r.width(), at(dialog->fuseButton(byte * 8)).width());
      QCOMPARE(r.top(), at(dialog->fuseButton(bit)).top());
      // Each bit sits wholly above bit - 1, so bit 7 is the top row and bit 0 the bottom one.
      if (bit > 0) QVERIFY(r.bottom() < at(dialog->fuseButton(byte * 8 + bit - 1)).top());  // above bit - 1
      // Columns run left to right: low, high, extended.
      if (byte > 0) QVERIFY(r.left() > at(dialog->fuseButton((byte - 1) * 8 + bit)).right());
      auto* rowLabel = qobject_cast<QLabel*>(vantor::FindControl(dialog.get(), LockFuseDialog::kRowLabelIds[bit]));
      QCOMPARE(rowLabel->text(), QString::number(bit));
      // Each row label is centred on its row within one pixel and lies left of the low byte's
      // button.
      QVERIFY(qAbs(at(rowLabel).center().y() - r.center().y()) <= 1);
      QVERIFY(at(rowLabel).right() < at(dialog->fuseButton(bit)).left());
    }
    // The byte's field below its column, the header above.
    const QRect field = at(dialog->fuseByteField(byte));
    const QRect column = at(dialog->fuseButton(byte * 8)).united(at(dialog->fuseButton(byte * 8 + 7)));
    QVERIFY(field.top() > column.bottom());
    // Each field is centred under its column within one pixel.
    QVERIFY(qAbs(field.center().x() - column.center().x()) <= 1);
    QVERIFY(at(vantor::FindControl(dialog.get(), LockFuseDialog::kColumnHeaderIds[byte])).bottom() < column.top());
  }
  // No two of the dialog's controls overlap.
  QList<QWidget*> controls;
  for (QWidget* w : dialog->findChildren<QWidget*>()) {
    // Only buttons, labels and line edits count, since containers such as group boxes would always
    // overlap their own children.
    if (w->isVisible() && (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w) || qobject_cast<QLineEdit*>(w))) {
      controls << w;
    }
  }
  for (int i = 0; i < controls.size(); ++i) {
    for (int j = i + 1; j < controls.size(); ++j) {
      // Pairs are checked once each; the message uses accessible names, which may be empty for
      // labels.
      QVERIFY2(!at(controls[i]).intersects(at(controls[j])),
               qPrintable(QStringLiteral("%1 / %2").arg(controls[i]->accessibleName(), controls[j]->accessibleName())));
    }
  }
}

// ---- the hexadecimal fields ---------------------------------------------------------------

void LockFuseDialogTest::byteFieldsShowTheButtons_data() {
  QTest::addColumn<QString>("device");
  QTest::addColumn<QStringList>("pressed");
  QTest::addColumn<QStringList>("bytes");  // low, high, extended as shown
  // A programmed bit reads 0, so an untouched byte is FF. The ATtiny13 has only two fuse bytes, so
  // the extended field is empty.
  QTest::newRow("ATtiny13 nothing programmed") << "ATtiny13/13A" << QStringList{} << QStringList{"FF", "FF", ""};
  // CKSEL0 is low bit 0 and SPIEN low bit 7: 0xFF with bits 0 and 7 cleared is 0x7E.
  QTest::newRow("ATtiny13 CKSEL0 and SPIEN")
      << "ATtiny13/13A" << QStringList{"CKSEL0", "SPIEN"} << QStringList{"7E", "FF", ""};
  // RSTDISBL is high bit 0 and SPMEN high bit 4, so 0xFF - 0x01 - 0x10 = 0xEE; bits 5..7 have no
  // place and stay 1.
  QTest::newRow("ATtiny13 RSTDISBL keeps bits 5..7")
      << "ATtiny13/13A" << QStringList{"RSTDISBL", "SPMEN"} << QStringList{"FF", "EE", ""};
  // Low clears bits 0, 2, 3, 4 and 7: 0xFF - 0x9D = 0x62. High clears bits 1, 2 and 5: 0xD9.
  // Extended clears bit 1: 0xFD.
  QTest::newRow("ATmega328P a usual setting")
      << "ATmega328P"
      << QStringList{"CKSEL0", "CKSEL2", "CKSEL3", "SUT0", "CKDIV8", "BOOTSZ0", "BOOTSZ1", "SPIEN", "BODLEVEL1"}
      << QStringList{"62", "D9", "FD"};
  // BODLEVEL0..2 are extended bits 0..2: 0xF8. The five upper bits have no place and stay 1.
  QTest::newRow("ATmega328P extended byte keeps its unused bits")
      << "ATmega328P" << QStringList{"BODLEVEL0", "BODLEVEL1", "BODLEVEL2"} << QStringList{"FF", "FF", "F8"};
  // CKOPT is high bit 4, so the high byte is 0xEF.
  QTest::newRow("ATmega8 has no extended byte") << "ATmega8" << QStringList{"CKOPT"} << QStringList{"FF", "EF", ""};
  // SUT is bit 4 and CKOUT bit 6: 0xFF - 0x50 = 0xAF. The _EMPTY_ bit 5 stays 1.
  QTest::newRow("ATtiny441 empty place reads 1") << "ATtiny441" << QStringList{"SUT", "CKOUT"}
                                                 << QStringList{"AF", "FF", "FF"};
  // AT89 fuses are not packed into bytes, so all three fields are empty and disabled.
  QTest::newRow("AT89S51 has no fuse bytes") << "AT89S51" << QStringList{} << QStringList{"", "", ""};
  QTest::newRow("AT89S8253 fuses are not a fuse byte")
      << "AT89S8253" << QStringList{"SerialPrgEn"} << QStringList{"", "", ""};
}

// The fields follow the buttons as they are pressed; a byte the chip does not have shows nothing
// and cannot be typed into.
void LockFuseDialogTest::byteFieldsShowTheButtons() {
  QFETCH(QString, device);
  QFETCH(QStringList, pressed);
  QFETCH(QStringList, bytes);
  const auto dialog = Open(device, LockFuseState{}, true);
  Press(*dialog, pressed);
  // Checks that Press really pressed the listed buttons before the fields are read.
  QCOMPARE(Pressed(*dialog), pressed);
  QCOMPARE(ByteTexts(*dialog), bytes);
  // A field is enabled exactly when it shows a value.
  for (int byte = 0; byte < 3; ++byte) QCOMPARE(dialog->fuseByteField(byte)->isEnabled(), !bytes[byte].isEmpty());

  // And back: releasing every button gives the unprogrammed bytes again, live.
  for (int i = 0; i < 24; ++i) {
    // Each click releases one button and must update the fields right away, with no Enter.
    if (dialog->fuseButton(i)->isChecked()) dialog->fuseButton(i)->click();
  }
  for (int byte = 0; byte < 3; ++byte) {
    if (bytes[byte].isEmpty()) continue;
    QCOMPARE(dialog->fuseByteField(byte)->text(), QStringLiteral("FF"));
  }
}

void LockFuseDialogTest::typedByteSetsTheColumn_data() {
  QTest::addColumn<QString>("device");
  QTest::addColumn<int>("byte");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QStringList>("pressed");  // the column's pressed buttons afterwards
  QTest::addColumn<QString>("shown");
  // Typing 0x62 presses the bits that are 0 in it: bits 0, 2, 3, 4 and 7.
  QTest::newRow("ATmega328P low 62") << "ATmega328P" << 0 << "62"
                                     << QStringList{"CKSEL0", "CKSEL2", "CKSEL3", "SUT0", "CKDIV8"} << "62";
  // Lower-case input is taken and then shown in upper case.
  QTest::newRow("ATmega328P high d9, lower case") << "ATmega328P" << 1 << "d9"
                                                  << QStringList{"BOOTSZ0", "BOOTSZ1", "SPIEN"} << "D9";
  // 05 has bit 1 clear, so only BODLEVEL1 is pressed. Bits 3..7 are 0 in the input but have no
  // place, so the field shows them as 1: 0xFD.
  QTest::newRow("ATmega328P ext 05: unused bits stay 1") << "ATmega328P" << 2 << "05" << QStringList{"BODLEVEL1"}
                                                         << "FD";
  // 00 programs every named place, but typing cannot press the _EMPTY_ bit 5, so the field shows
  // 0x20.
  QTest::newRow("ATtiny441 low 00: the empty place stays") << "ATtiny441" << 0 << "00"
                                                           << QStringList{"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3",
                                                                          "SUT", "CKOUT", "CKDIV8"}
                                                           << "20";
  // The high byte has places 8..12 only, so 00 presses those five and the field shows 0xE0.
  QTest::newRow("ATtiny13 high 00: five bits") << "ATtiny13/13A" << 1 << "00"
                                               << QStringList{"RSTDISBL", "BODLEVEL0", "BODLEVEL1", "DWEN", "SPMEN"}
                                               << "E0";
  QTest::newRow("ATtiny13 high FE") << "ATtiny13/13A" << 1 << "FE" << QStringList{"RSTDISBL"} << "FE";
  // "7" is read as 0x07: bits 0..2 stay unprogrammed, SUT1 through SPIEN (bits 3..7) are
  // programmed, and the field shows two digits.
  QTest::newRow("ATtiny13 low, one digit") << "ATtiny13/13A" << 0 << "7"
                                           << QStringList{"SUT1", "CKDIV8", "WDTON", "EESAVE", "SPIEN"} << "07";
  QTest::newRow("ATmega8 low FF releases all") << "ATmega8" << 0 << "FF" << QStringList{} << "FF";
}

// Typing a byte sets the column's buttons (and only them) and the field then shows what the
// buttons make. Applied by Enter and, on another run, by leaving the field.
void LockFuseDialogTest::typedByteSetsTheColumn() {
  QFETCH(QString, device);
  QFETCH(int, byte);
  QFETCH(QString, typed);
  QFETCH(QStringList, pressed);
  QFETCH(QString, shown);

  // Two passes, each on a new dialog: the first applies with Return, the second by moving focus
  // away.
  for (const bool byEnter : {true, false}) {
    const int row = Row(device);
    const int desc = vantor::Device(row).fuseTableIndex;
    // The other columns start with something programmed, which must stay.
    LockFuseState state;
    // Bit 0 of every byte starts programmed; this column's bit 0 is then cleared and its bit 1
    // set, so the typed value must both set and clear bits in its own column.
    state.fuse[0] = state.fuse[8] = state.fuse[16] = 1;
    state.fuse[static_cast<std::size_t>(byte * 8)] = 0;
    state.fuse[static_cast<std::size_t>(byte * 8 + 1)] = 1;  // this column's bit 1, to be overwritten
    const auto dialog = Open(device, state, true, vantor::Language::English, desc);
    dialog->show();
    dialog->activateWindow();
    // Focus and focus-out events need an active window; without one, the focus-leaving pass might
    // never apply the byte.
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    QStringList others;
    for (int b = 0; b < 3; ++b) {
      if (b != byte) others << Pressed(*dialog, b * 8, b * 8 + 8);
    }

    QLineEdit* field = dialog->fuseByteField(byte);
    field->setFocus();
    // Selecting all makes the typed text replace the field's contents instead of being added to
    // them.
    field->selectAll();
    QTest::keyClicks(field, typed);
    if (byEnter) {
      QTest::keyClick(field, Qt::Key_Return);
    } else {
      // Focus-out on the field applies the byte without any Enter.
      dialog->fuseButton(0)->setFocus();  // focus leaves the field
    }
    // Return in a byte field must not close the dialog.
    QVERIFY(dialog->isVisible());
    QCOMPARE(Pressed(*dialog, byte * 8, byte * 8 + 8), pressed);
    QCOMPARE(field->text(), shown);
    QStringList othersAfter;
    for (int b = 0; b < 3; ++b) {
      if (b != byte) othersAfter << Pressed(*dialog, b * 8, b * 8 + 8);
    }
    QCOMPARE(othersAfter, others);
  }
}

// ---- Enter, the safety warning and the results --------------------------------------------

void LockFuseDialogTest::enterInTheChipVariantChecksThenCloses() {
  const int desc = vantor::Device(Row("ATtiny13/13A")).fuseTableIndex;
  // A programmed RSTDISBL is what raises the serial-programming warning on the ATtiny13.
  const LockFuseState initial = Programmed(desc, {"SPIEN", "RSTDISBL"});
  const auto dialog = Open(QStringLiteral("ATtiny13/13A"), initial, false);
  int answers = 0;
  // The first box gets No and every later one Yes; answers counts the boxes seen.
  Boxes boxes([&](const QString&) { return ++answers == 1 ? QMessageBox::No : QMessageBox::Yes; });
  bool stayedOpenAfterNo = false;
  QStringList pressedAfterNo;
  const auto act = vantor::test::WhenModal<LockFuseDialog>([&](LockFuseDialog* d) {
    // In the chip variant, Return on a focused fuse button runs the safety check. No leaves the
    // dialog open with its buttons as they were.
    QTest::keyClick(d->fuseButton(0), Qt::Key_Return);  // No to the warning
    stayedOpenAfterNo = d->isVisible();
    pressedAfterNo = Pressed(*d);
    QTest::keyClick(d->fuseButton(0), Qt::Key_Return);  // Yes this time
  });
  const int result = Exec(*dialog);

  // Yes to the second warning lets the chip variant close as Accepted.
  QCOMPARE(result, static_cast<int>(QDialog::Accepted));
  QVERIFY(stayedOpenAfterNo);
  QCOMPARE(pressedAfterNo, QStringList({"SPIEN", "RSTDISBL"}));
  QCOMPARE(boxes.texts.size(), 2);
  QCOMPARE(boxes.texts[0],
           QStringLiteral("Warning: some of fuse bits you are going to program can make this device not programmable "
                          "by serial programmer:\n  -  RSTDISBL should be unprogrammed\nContinue?"));
  QCOMPARE(boxes.titles[0], QStringLiteral("Warning"));
  // The warning defaults to No, so a bare Enter on the box does not go ahead.
  QCOMPARE(boxes.defaults[0], QMessageBox::No);
  // Nothing is handed back: the chip variant has no 1160 result, and the shown state is as it came.
  QCOMPARE(dialog->shownState(), initial);
}

void LockFuseDialogTest::enterInTheAutoProgramVariantDoesNothing() {
  const int desc = vantor::Device(Row("ATtiny13/13A")).fuseTableIndex;
  const auto dialog = Open(QStringLiteral("ATtiny13/13A"), Programmed(desc, {"SPIEN", "RSTDISBL"}), true);
  Boxes boxes;
  bool stillOpen = false;
  const auto act = vantor::test::WhenModal<LockFuseDialog>([&](LockFuseDialog* d) {
    d->fuseButton(3)->click();  // an edit that Enter must not drop
    // Return and Enter go to a fuse button, a lock-mode radio, a boot-lock box and the dialog
    // itself.
    for (QWidget* target : std::initializer_list<QWidget*>{d->fuseButton(0), d->lockModeRadio(0), d->bootLockBox(0), d}) {
      target->setFocus();
      QTest::keyClick(target, Qt::Key_Return);
      QTest::keyClick(target, Qt::Key_Enter);
    }
    stillOpen = d->isVisible();
    // Close gives Rejected, which the result below checks.
    d->button(LockFuseDialog::kCloseId)->click();
  });
  QCOMPARE(Exec(*dialog), static_cast<int>(QDialog::Rejected));
  QVERIFY(stillOpen);
  QVERIFY(boxes.texts.isEmpty());  // not even the warning: nothing was taken
}

// Enter on a focused command button presses that button, in either variant; Escape closes
// without handing anything back.
void LockFuseDialogTest::enterOnAFocusedCommandButtonPressesIt() {
  // With only SPIEN programmed, no warning box comes up, which the empty texts at the end check.
  const LockFuseState safe = Programmed(vantor::Device(Row("ATmega8")).fuseTableIndex, {"SPIEN"});
  Boxes boxes;
  {
    const auto dialog = Open(QStringLiteral("ATmega8"), safe, true);
    const auto act = vantor::test::WhenModal<LockFuseDialog>([](LockFuseDialog* d) {
      QPushButton* save = d->button(LockFuseDialog::kSaveSettingsId);
      save->setFocus();
      // Return on the focused Save button must press it, and exec returns kResultSaveSettings.
      QTest::keyClick(save, Qt::Key_Return);
    });
    QCOMPARE(Exec(*dialog), LockFuseDialog::kResultSaveSettings);
  }
  {
    const auto dialog = Open(QStringLiteral("ATmega8"), safe, false);
    const auto act = vantor::test::WhenModal<LockFuseDialog>([](LockFuseDialog* d) {
      QPushButton* close = d->button(LockFuseDialog::kCloseId);
      close->setFocus();
      // Enter on the focused Close button in the chip variant rejects; the chip variant's own
      // Enter handling would have accepted.
      QTest::keyClick(close, Qt::Key_Enter);
    });
    QCOMPARE(Exec(*dialog), static_cast<int>(QDialog::Rejected));
  }
  {
    const auto dialog = Open(QStringLiteral("ATmega8"), safe, true);
    const auto act = vantor::test::WhenModal<LockFuseDialog>(
        [](LockFuseDialog* d) { QTest::keyClick(d->fuseButton(2), Qt::Key_Escape); });
    QCOMPARE(Exec(*dialog), static_cast<int>(QDialog::Rejected));
  }
  // One Boxes spans all three dialogs, and none of them raised a box.
  QVERIFY(boxes.texts.isEmpty());
}

void LockFuseDialogTest::enterInAByteFieldOnlyAppliesIt() {
  const auto dialog = Open(QStringLiteral("ATmega8"), LockFuseState{}, false);
  Boxes boxes;
  bool stillOpen = false;
  QStringList pressed;
  const auto act = vantor::test::WhenModal<LockFuseDialog>([&](LockFuseDialog* d) {
    QLineEdit* field = d->fuseByteField(1);
    field->setFocus();
    field->selectAll();
    // 0xC9 has bits 1, 2, 4 and 5 clear, which on the ATmega8 high byte are the four listed fuses.
    QTest::keyClicks(field, QStringLiteral("C9"));  // BOOTSZ0, BOOTSZ1, CKOPT, SPIEN
    QTest::keyClick(field, Qt::Key_Return);
    stillOpen = d->isVisible();
    pressed = Pressed(*d);
    // reject() ends the Exec below, since Return left the dialog open.
    d->reject();
  });
  Exec(*dialog);
  QVERIFY(stillOpen);
  QCOMPARE(pressed, QStringList({"BOOTSZ0", "BOOTSZ1", "CKOPT", "SPIEN"}));
  // No box means Return in the field never reached the safety check.
  QVERIFY(boxes.texts.isEmpty());
}

// "Close and save settings" takes the buttons after the safety check: No keeps the dialog open
// with the buttons as set, Yes (or nothing to warn about) closes with 1160 and the working state.
void LockFuseDialogTest::saveSettingsHandsBackTheButtons() {
  const int desc = vantor::Device(Row("ATmega328P")).fuseTableIndex;
  LockFuseState initial = Programmed(desc, {"SPIEN", "BOOTSZ0", "BOOTSZ1"});
  const auto dialog = Open(QStringLiteral("ATmega328P"), initial, true);
  // Every box gets No, so the first Save must leave the dialog open.
  Boxes boxes([](const QString&) { return QMessageBox::No; });
  QStringList afterNo;
  const auto act = vantor::test::WhenModal<LockFuseDialog>([&](LockFuseDialog* d) {
    Press(*d, {"RSTDISBL", "CKDIV8"});
    // Boot-lock box 2 is BLB11 on this chip.
    d->bootLockBox(2)->click();  // BLB11
    d->lockModeRadio(2)->click();
    d->button(LockFuseDialog::kSaveSettingsId)->click();  // warning: RSTDISBL; No
    afterNo = Pressed(*d);
    d->fuseButton(15)->click();  // release RSTDISBL
    // With RSTDISBL released there is nothing to warn about, so Save closes; the single recorded
    // text confirms no second box.
    d->button(LockFuseDialog::kSaveSettingsId)->click();
  });
  QCOMPARE(Exec(*dialog), LockFuseDialog::kResultSaveSettings);
  QCOMPARE(boxes.texts.size(), 1);
  QVERIFY(boxes.texts[0].contains(QStringLiteral("RSTDISBL should be unprogrammed")));
  // The list follows fuse order: CKDIV8 is 7, BOOTSZ0/1 are 9 and 10, SPIEN 13 and RSTDISBL 15.
  QCOMPARE(afterNo, QStringList({"CKDIV8", "BOOTSZ0", "BOOTSZ1", "SPIEN", "RSTDISBL"}));

  LockFuseState expected = Programmed(desc, {"SPIEN", "BOOTSZ0", "BOOTSZ1", "CKDIV8"});
  expected.lockMode = 2;
  expected.bootLock[2] = 1;
  // workingState carries the buttons, the lock mode and the boot locks as they were when Save
  // closed the dialog.
  QCOMPARE(dialog->workingState(), expected);
  QCOMPARE(dialog->shownState(), initial);  // the shown state changes only by the chip
}

void LockFuseDialogTest::autoProgramVariantNamesTheChangesFromTheFactory() {
  const int row = Row(QStringLiteral("ATmega8"));
  const int desc = vantor::Device(row).fuseTableIndex;
  // FactoryLockFuseState returns an optional; it must hold a value for the ATmega8.
  const auto factory = vantor::FactoryLockFuseState(row, desc);
  QVERIFY(factory.has_value());
  // The chip variant has no factory-changes label at all.
  QCOMPARE(Open(QStringLiteral("ATmega8"), *factory, false)->factoryChangesLabel(), nullptr);

  const auto dialog = Open(QStringLiteral("ATmega8"), *factory, true);
  QLabel* label = dialog->factoryChangesLabel();
  QVERIFY(label != nullptr);
  QCOMPARE(label->text(),
           QStringLiteral("As the chip leaves the factory (low E1, high D9): auto-program leaves the fuses as they are."));
  Press(*dialog, {"CKSEL0"});
  QCOMPARE(dialog->fuseButton(4)->text(), QStringLiteral("SUT0"));
  // 0xE1 has bits 1..4 clear, so SUT0 (low bit 4) is programmed at the factory and this click
  // releases it.
  dialog->fuseButton(4)->click();  // programmed at the factory: released
  QCOMPARE(label->text(),
           QStringLiteral("Changed from the factory fuses (low E1, high D9): CKSEL0 programmed, SUT0 unprogrammed."));
  // Bold marks a button that differs from the factory state.
  QCOMPARE(dialog->fuseButton(0)->font().bold(), true);   // CKSEL0
  QCOMPARE(dialog->fuseButton(1)->font().bold(), false);  // CKSEL1, as at the factory
  dialog->fuseByteField(0)->setText(QStringLiteral("E1"));
  // setText does not emit editingFinished, so the signal is emitted directly to apply E1, which
  // restores the factory low byte and clears the bold.
  dialog->fuseByteField(0)->editingFinished();
  QVERIFY(label->text().startsWith(QStringLiteral("As the chip leaves the factory")));
  QCOMPARE(dialog->fuseButton(0)->font().bold(), false);

  // debugWIRE on an ATmega328P is asked about before the settings are saved.
  const int row328 = Row(QStringLiteral("ATmega328P"));
  const auto factory328 = vantor::FactoryLockFuseState(row328, vantor::Device(row328).fuseTableIndex);
  QVERIFY(factory328.has_value());
  const auto dwen = Open(QStringLiteral("ATmega328P"), *factory328, true);
  // No to the DWEN warning keeps the dialog open, so the action must reject it.
  Boxes boxes([](const QString&) { return QMessageBox::No; });
  const auto act = vantor::test::WhenModal<LockFuseDialog>([&](LockFuseDialog* d) {
    Press(*d, {"DWEN"});
    d->button(LockFuseDialog::kSaveSettingsId)->click();  // warning: No, the dialog stays
    d->reject();
  });
  QCOMPARE(Exec(*dwen), static_cast<int>(QDialog::Rejected));
  QCOMPARE(boxes.texts.size(), 1);
  QVERIFY(boxes.texts[0].contains(QStringLiteral("DWEN should be unprogrammed")));
  // The warning names both the rule and the reason for DWEN.
  QVERIFY(boxes.texts[0].contains(QStringLiteral("DWEN: debugWIRE would take over the RESET pin")));
}

// ---- the commands against the simulated board ---------------------------------------------

void LockFuseDialogTest::programWritesTheChip() {
  const auto board = Board(QStringLiteral("ATmega328P"));
  QVERIFY(board);
  const int desc = vantor::Device(Row("ATmega328P")).fuseTableIndex;
  LockFuseState initial = Programmed(desc, {"SPIEN", "BOOTSZ0", "BOOTSZ1", "CKSEL0", "CKSEL2", "CKSEL3",
                                            "SUT0", "SUT1", "CKDIV8"});
  initial.valid = false;  // as opened for a project, not read yet
  const auto dialog = Open(QStringLiteral("ATmega328P"), initial, false);
  ShowModal(*dialog);
  // An invalid state keeps Read disabled.
  QVERIFY(!dialog->button(LockFuseDialog::kReadId)->isEnabled());
  Boxes boxes;

  // The bytes typed in hexadecimal, a lock mode, and a boot-lock bit.
  for (const auto& [byte, text] : {std::pair{0, "FF"}, std::pair{1, "DE"}, std::pair{2, "FD"}}) {
    QLineEdit* field = dialog->fuseByteField(byte);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QString::fromLatin1(text));
    QTest::keyClick(field, Qt::Key_Return);
  }
  // Lock mode 1 is LB1, seen below as lock bit 0.
  dialog->lockModeRadio(1)->click();
  dialog->bootLockBox(3)->click();  // BLB12

  // The spy exists before the click, since busy state and finish must both be observed.
  QSignalSpy finished(&window(), &MainWindow::commandFinished);
  dialog->button(LockFuseDialog::kProgramId)->click();
  // While the command runs the dialog takes nothing: every command button and bit is disabled and
  // the dialog does not close.
  QVERIFY(dialog->busy());
  for (const int id : {1132, 3, 4, 5, 1160, 2}) QVERIFY(!dialog->button(id)->isEnabled());
  QVERIFY(!dialog->fuseButton(0)->isEnabled());
  QVERIFY(!dialog->lockModeRadio(0)->isEnabled());
  QVERIFY(!dialog->fuseByteField(0)->isEnabled());
  // reject() while busy must not close the dialog.
  dialog->reject();
  QVERIFY(dialog->isVisible());
  QVERIFY(finished.wait(15000));

  // The default answer OK dismisses the single result box.
  QCOMPARE(boxes.texts, QStringList({"Lock/fuse bits programmed"}));
  const auto chip = board->Chip();
  QCOMPARE(chip.fuseLow, std::uint8_t{0xFF});
  QCOMPARE(chip.fuseHigh, std::uint8_t{0xDE});
  QCOMPARE(chip.fuseExt, std::uint8_t{0xFD});
  QCOMPARE(chip.lockByte, std::uint8_t{0xDE});  // LB1 (bit 0) and BLB12 (bit 5) programmed
  // What was programmed is what the dialog now shows, read and verify included.
  QVERIFY(!dialog->busy());
  QVERIFY(dialog->shownState().valid);
  // After programming, the dialog shows what the chip now holds, which equals the buttons.
  QCOMPARE(dialog->shownState(), dialog->ButtonsState());
  QCOMPARE(ByteTexts(*dialog), QStringList({"FF", "DE", "FD"}));
  for (const int id : {1132, 3, 4, 2}) QVERIFY(dialog->button(id)->isEnabled());
  QVERIFY(dialog->fuseButton(0)->isEnabled());
  // Place 19 is Unused on the ATmega328P and must not be enabled again when the command ends.
  QVERIFY(!dialog->fuseButton(19)->isEnabled());  // unused stays disabled after the command
  QVERIFY(!dialog->lockModeRadio(3)->isEnabled());
}

void LockFuseDialogTest::readShowsTheChip() {
  const auto board = Board(QStringLiteral("ATmega328P"));
  QVERIFY(board);
  // The same bytes as the data's "usual setting" row, so the expected buttons match that row.
  board->SetFuses(0x62, 0xD9, 0xFD);
  // 0xEF clears only bit 4.
  board->SetLockByte(0xEF);  // BLB11 programmed, not locked
  const auto dialog = Open(QStringLiteral("ATmega328P"), LockFuseState{.valid = true}, false);
  ShowModal(*dialog);
  Boxes boxes;
  QVERIFY(ClickAndWait(dialog->button(LockFuseDialog::kReadId)));
  // A successful read raises no box.
  QVERIFY(boxes.texts.isEmpty());
  QCOMPARE(ByteTexts(*dialog), QStringList({"62", "D9", "FD"}));
  QCOMPARE(Pressed(*dialog), QStringList({"CKSEL0", "CKSEL2", "CKSEL3", "SUT0", "CKDIV8", "BOOTSZ0", "BOOTSZ1",
                                          "SPIEN", "BODLEVEL1"}));
  QVERIFY(dialog->lockModeRadio(0)->isChecked());
  // Bit 4 of the lock byte shows as boot-lock box 2 (BLB11).
  QCOMPARE(dialog->bootLockBox(2)->isChecked(), true);
  QCOMPARE(dialog->bootLockBox(0)->isChecked(), false);
  QCOMPARE(dialog->workingState(), dialog->shownState());
  QVERIFY(dialog->button(LockFuseDialog::kVerifyId)->isEnabled());

  // A chip that cannot be reached: the dialog keeps what it showed.
  board->Stop();
  const LockFuseState before = dialog->shownState();
  QVERIFY(ClickAndWait(dialog->button(LockFuseDialog::kReadId)));
  QCOMPARE(dialog->shownState(), before);
  QCOMPARE(ByteTexts(*dialog), QStringList({"62", "D9", "FD"}));
  // Read stays enabled after the failed attempt.
  QVERIFY(dialog->button(LockFuseDialog::kReadId)->isEnabled());
}

void LockFuseDialogTest::verifyLeavesTheButtons_data() {
  QTest::addColumn<QStringList>("pressed");
  QTest::addColumn<QString>("box");
  QTest::newRow("matching") << QStringList{"SPIEN", "BOOTSZ0", "BOOTSZ1", "CKSEL0", "CKSEL2", "CKSEL3", "SUT0",
                                           "CKDIV8"}
                            << "Lock&Fuse bits verify: OK";
  QTest::newRow("EESAVE pressed, unprogrammed on the chip")
      << QStringList{"SPIEN", "BOOTSZ0", "BOOTSZ1", "CKSEL0", "CKSEL2", "CKSEL3", "SUT0", "CKDIV8", "EESAVE"}
      << "Lock&Fuse bits verify: Failed\n - EESAVE should be programmed, is unprogrammed\n";
}

void LockFuseDialogTest::verifyLeavesTheButtons() {
  QFETCH(QStringList, pressed);
  QFETCH(QString, box);
  const auto board = Board(QStringLiteral("ATmega328P"));
  QVERIFY(board);
  // An extended byte of FF means no BODLEVEL bit is programmed.
  board->SetFuses(0x62, 0xD9, 0xFF);
  const auto dialog = Open(QStringLiteral("ATmega328P"), LockFuseState{.valid = true}, false);
  ShowModal(*dialog);
  // The "matching" row presses exactly 0x62/0xD9. The other row also presses EESAVE, high bit 3,
  // which is 1 in 0xD9 and so unprogrammed on the chip.
  Press(*dialog, pressed);
  const LockFuseState buttons = dialog->ButtonsState();
  const LockFuseState shown = dialog->shownState();
  Boxes boxes;
  QVERIFY(ClickAndWait(dialog->button(LockFuseDialog::kVerifyId)));
  QCOMPARE(boxes.texts, QStringList({box}));
  // Verify changes neither the buttons nor the shown state, and the working state follows the
  // buttons.
  QCOMPARE(dialog->ButtonsState(), buttons);
  QCOMPARE(dialog->shownState(), shown);
  QCOMPARE(dialog->workingState(), buttons);
}

void LockFuseDialogTest::chipEraseThenRead() {
  const auto board = Board(QStringLiteral("ATmega328P"));
  QVERIFY(board);
  board->SetFuses(0x62, 0xD9, 0xFD);
  board->SetLockByte(0xCC);  // LB1, LB2, BLB11 and BLB12 programmed: locked
  const int desc = vantor::Device(Row("ATmega328P")).fuseTableIndex;
  LockFuseState locked;
  locked.valid = true;
  // Lock mode 2 matches LB1 and LB2 programmed in 0xCC.
  locked.lockMode = 2;
  const auto dialog = Open(QStringLiteral("ATmega328P"), locked, false, vantor::Language::English, desc);
  ShowModal(*dialog);
  Boxes boxes;
  QVERIFY(ClickAndWait(dialog->button(LockFuseDialog::kChipEraseId)));
  // On failure the message lists every box text, joined by '|'.
  QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(QLatin1Char('|'))));
  // The erase leaves the lock byte at 0xFF.
  QCOMPARE(board->Chip().lockByte, std::uint8_t{0xFF});
  QVERIFY(dialog->lockModeRadio(0)->isChecked());
  for (int i = 0; i < 4; ++i) QVERIFY(!dialog->bootLockBox(i)->isChecked());
  // The dialog opened with no fuse programmed, so these values prove it read the chip after
  // erasing it.
  QCOMPARE(ByteTexts(*dialog), QStringList({"62", "D9", "FD"}));  // an erase leaves the fuses
  QVERIFY(dialog->shownState().valid);
}

// While the window runs a command of its own, the dialog's commands start nothing.
void LockFuseDialogTest::anotherCommandRunningStartsNothing() {
  const auto board = Board(QStringLiteral("ATmega328P"));
  QVERIFY(board);
  const auto dialog = Open(QStringLiteral("ATmega328P"), LockFuseState{.valid = true}, false);
  ShowModal(*dialog);
  std::atomic<bool> release{false};
  // StartCommand returns while the command spins until release is set, so the window stays
  // occupied during the click below.
  QVERIFY(window().StartCommand(
      [&](vantor::CommandContext&) {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return vantor::Outcome::Done();
      },
      {}));
  // Counts what the host has sent so far; an unchanged count afterwards shows the refused Read
  // sent nothing.
  const auto hostBytes = board->HostBytes().size();
  dialog->button(LockFuseDialog::kReadId)->click();
  // The refused Read leaves the dialog idle with Read still enabled.
  QVERIFY(!dialog->busy());
  QVERIFY(dialog->button(LockFuseDialog::kReadId)->isEnabled());
  QSignalSpy finished(&window(), &MainWindow::commandFinished);
  release.store(true);
  QVERIFY(finished.wait(5000));
  // The extra wait gives a queued command time to run and emit a second finish, if one had been
  // queued.
  QTest::qWait(50);
  QCOMPARE(finished.count(), 1);  // the dialog's Read never ran
  QCOMPARE(board->HostBytes().size(), hostBytes);
}

// ATmega16U2: the dialog, opened with the layout its row shares with the U4, lays the bits out
// as the U2's once it has read the chip; programming RSTDISBL from it, even after Yes to the
// warning, leaves the fuse bytes alone.
void LockFuseDialogTest::u2ChipKeepsItsFusesFromTheDialog() {
  const auto board = Board(QStringLiteral("ATmega16U2/16U4"));  // the row's first signature: the U2
  QVERIFY(board);
  board->SetFuses(0x5E, 0xD9, 0xF4);
  const auto before = board->Chip();
  // The U4 layout puts JTAGEN on button 14; the board holds the U2.
  const LockFuseState initial = Programmed(vantor::kUsbU4FuseDescription, {"SPIEN", "JTAGEN"});
  const auto dialog = Open(QStringLiteral("ATmega16U2/16U4"), initial, false, vantor::Language::English,
                           vantor::kUsbU4FuseDescription);
  ShowModal(*dialog);
  QCOMPARE(dialog->fuseButton(14)->text(), QStringLiteral("JTAGEN"));
  Boxes boxes(YesToWarnings);
  QVERIFY(ClickAndWait(dialog->button(LockFuseDialog::kReadId)));
  QVERIFY(boxes.texts.isEmpty());
  // Reading the chip switches the dialog to the U2 description.
  QCOMPARE(dialog->descriptionIndex(), vantor::kUsbU2FuseDescription);
  QCOMPARE(dialog->fuseButton(14)->text(), QStringLiteral("RSTDISBL"));
  // 0xD9 has bit 6 set, so high place 14 (now RSTDISBL) reads unprogrammed.
  QVERIFY(!dialog->fuseButton(14)->isChecked());
  QCOMPARE(ByteTexts(*dialog), QStringList({"5E", "D9", "F4"}));

  dialog->fuseButton(14)->click();
  QVERIFY(ClickAndWait(dialog->button(LockFuseDialog::kProgramId)));
  // The warning is answered Yes, and an error box about RSTDISBL follows.
  QCOMPARE(boxes.texts.size(), 2);
  QVERIFY(boxes.texts[0].contains(QStringLiteral("RSTDISBL should be unprogrammed")));
  QVERIFY(boxes.texts[1].startsWith(QStringLiteral("Error programming lock/fuse bits")));
  QVERIFY(boxes.texts[1].contains(QStringLiteral("RSTDISBL")));
  const auto after = board->Chip();
  // All four chip bytes match the values saved before programming.
  QCOMPARE(after.fuseLow, before.fuseLow);
  QCOMPARE(after.fuseHigh, before.fuseHigh);
  QCOMPARE(after.fuseExt, before.fuseExt);
  QCOMPARE(after.lockByte, before.lockByte);
  QVERIFY(dialog->isVisible());
  QVERIFY(dialog->fuseButton(14)->isChecked());  // the user's choice stays to be corrected
}

QTEST_MAIN(LockFuseDialogTest)
#include "LockFuseDialogTest.moc"
