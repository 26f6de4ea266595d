// The main window's dialogs and what the window does with their answers: the project settings,
// the lock and fuse bits editor in both its variants, the language choice, and the board firmware
// update with the built-in image or a file.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>

#include "GuiTestSupport.h"
#include "core/operations/BoardInformation.h"
#include "gui/FirmwareUpdateDialog.h"
#include "gui/LanguageDialog.h"
#include "gui/LockFuseDialog.h"
#include "gui/ProjectSettingsDialog.h"
#include "gui/ProgressDialog.h"
#include "gui/Translation.h"
#include "sim/Simulator.h"

using vantor::MainWindow;
using vantor::Language;
using vantor::test::DesktopFixture;
using vantor::test::WhenModal;
namespace ui = vantor::ui;

// Registering Language with Qt's meta-type system lets QTest::addColumn<Language> and QFETCH in
// languageDialog carry it as a data column.
Q_DECLARE_METATYPE(vantor::Language)

class WindowDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  // Each test function gets its own fixture, with its own window, workspace and board, so a
  // language, device or modified mark set by one test does not reach the next. The window is not
  // shown here; statusLineOpensTheProjectSettings shows it itself.
  void init() { fixture_ = std::make_unique<DesktopFixture>(); }
  void cleanup() { fixture_.reset(); }

  void projectSettingsOkMarksTheProjectAndShowsItsChoices();
  void projectSettingsCancelChangesNothing();
  void statusLineOpensTheProjectSettings();
  void lockFuseBitsOpensOnTheChipsBits();
  void configureEditsTheAutoProgramBits();
  void languageDialog_data();
  void languageDialog();
  void firmwareUpdateThroughTheWindow();
  void firmwareFileOfTheWrongSizeNeverReachesTheBoard_data();
  void firmwareFileOfTheWrongSizeNeverReachesTheBoard();
  void firmwareFromAFile();

 private:
  MainWindow& window() { return fixture_->window; }
  vantor::Board& board() { return fixture_->board; }
  // Starts a board that waits in its boot loader, on the window's port.
  std::unique_ptr<tamko::sim::PtyBoard> BootLoaderBoard() {
    tamko::sim::BoardConfig config;
    config.device = "ATmega8/8A";
    config.bootLoader = true;
    auto simulated = std::make_unique<tamko::sim::PtyBoard>(config);
    // Returns null when the simulation cannot start, so every caller checks the result with
    // QVERIFY before using it; the port is redirected only after a successful start.
    if (!simulated->Start()) return nullptr;
    // Pointing the connection at the pseudo-terminal's slave path sends the window's board traffic
    // to the simulation.
    board().connection.portPath = simulated->SlavePath();
    // The update ends by waiting for the board to fall silent; the simulated board is quick.
    board().link.setTimeout(std::chrono::milliseconds(300));
    return simulated;
  }
  // The simulated board with `device` in its socket, chosen in the window.
  std::unique_ptr<tamko::sim::PtyBoard> ChipBoard(const char* device) {
    tamko::sim::BoardConfig config;
    config.device = device;
    auto simulated = std::make_unique<tamko::sim::PtyBoard>(config);
    if (!simulated->Start()) return nullptr;
    board().connection.portPath = simulated->SlavePath();
    // The device is chosen through the window's own selection and applied; the modified flag is
    // then cleared and the window refreshed, so a test starts with the device set and no mark in
    // the title.
    window().selection().ShowDevice(vantor::FindDeviceByName(device));
    window().selection().ApplyDeviceSelection();
    fixture_->workspace.SetModified(false);
    window().RefreshMainWindow();
    return simulated;
  }
  QCheckBox* incrementBox() {
    // Finds the main window's EEPROM increment box by its label "Inc" as VisibleText gives it;
    // returns null when no check box has that label.
    for (QCheckBox* box : window().findChildren<QCheckBox*>()) {
      if (vantor::VisibleText(box->text()) == QStringLiteral("Inc")) return box;
    }
    return nullptr;
  }
  bool TriggerAndWait(int commandId, int timeoutMs = 30000) {
    // The spy is made before the trigger, so a commandFinished emitted while trigger() is still
    // running is already counted; only otherwise does it wait, up to timeoutMs (30 s by default).
    // Returns false on timeout.
    QSignalSpy finished(&window(), &MainWindow::commandFinished);
    window().action(commandId)->trigger();
    return finished.count() > 0 || finished.wait(timeoutMs);
  }
  std::unique_ptr<DesktopFixture> fixture_;
};

// OK stores every field, so the project counts as changed even when nothing was; the window then
// shows the device, the SPI clock and the EEPROM increment the dialog ended with.
void WindowDialogsTest::projectSettingsOkMarksTheProjectAndShowsItsChoices() {
  const int start = vantor::FindDeviceByName("ATmega8/8A");
  const int chosen = vantor::FindDeviceByName("ATtiny85");
  // A negative index from FindDeviceByName means the name is not in the catalogue; both devices
  // must exist for the rest to mean anything.
  QVERIFY(start >= 0 && chosen >= 0);
  window().selection().ShowDevice(start);
  window().selection().ApplyDeviceSelection();
  fixture_->workspace.SetModified(false);
  window().RefreshMainWindow();
  QVERIFY(!window().windowTitle().contains('*'));
  const int spiBefore = window().spiPeriodList()->currentIndex();
  // spiAfter always differs from spiBefore: index 0 becomes 1, and any other index becomes 0.
  const int spiAfter = spiBefore == 0 ? 1 : 0;
  QCheckBox* increment = incrementBox();
  QVERIFY(increment != nullptr);
  const bool incrementBefore = increment->isChecked();

  // -1 stays only if the dialog never opened, which the check after the trigger catches.
  int shownDevice = -1;
  // The handler is set up before the trigger because the dialog blocks the trigger call until it
  // is answered; the returned object must stay alive until then.
  const auto answer = WhenModal<vantor::ProjectSettingsDialog>([&](vantor::ProjectSettingsDialog* dialog) {
    shownDevice = dialog->deviceList()->currentIndex();
    dialog->deviceList()->setCurrentIndex(dialog->deviceList()->findText(QString::fromUtf8(vantor::Device(chosen).name)));
    dialog->spiPeriodList()->setCurrentIndex(spiAfter);
    // Clicking toggles the box, so the project and the window must end with the opposite of
    // incrementBefore.
    dialog->checkBox(vantor::ProjectSettingsDialog::kIncrementEepromId)->click();
    dialog->okButton()->click();
  });
  window().action(ui::kProjectSettings)->trigger();

  QVERIFY(shownDevice >= 0);
  QCOMPARE(fixture_->workspace.project.deviceIndex, chosen);
  QCOMPARE(window().deviceList()->currentText(), QString::fromUtf8(vantor::Device(chosen).name));
  QCOMPARE(fixture_->workspace.project.spiPeriod, spiAfter);
  QCOMPARE(window().spiPeriodList()->currentIndex(), spiAfter);
  QCOMPARE(fixture_->workspace.project.autoIncrementEeprom, !incrementBefore);
  QCOMPARE(increment->isChecked(), !incrementBefore);
  // "* - " matches the modified mark directly before the title's " - Vantor Program 11.70" tail.
  QVERIFY(window().windowTitle().contains(QStringLiteral("* - ")));

  // Again, changing nothing: still marked.
  fixture_->workspace.SetModified(false);
  window().RefreshMainWindow();
  const auto again = WhenModal<vantor::ProjectSettingsDialog>([](vantor::ProjectSettingsDialog* dialog) { dialog->okButton()->click(); });
  window().action(ui::kProjectSettings)->trigger();
  QVERIFY(window().windowTitle().contains(QStringLiteral("* - ")));
  QCOMPARE(fixture_->workspace.project.deviceIndex, chosen);
}

void WindowDialogsTest::projectSettingsCancelChangesNothing() {
  fixture_->workspace.SetModified(false);
  window().RefreshMainWindow();
  const int device = fixture_->workspace.project.deviceIndex;
  const int spi = fixture_->workspace.project.spiPeriod;
  const auto answer = WhenModal<vantor::ProjectSettingsDialog>([&](vantor::ProjectSettingsDialog* dialog) {
    // Moves the device list between rows 0 and 1, so the dialog always holds a device other than
    // the one it opened with before Cancel.
    dialog->deviceList()->setCurrentIndex(dialog->deviceList()->currentIndex() == 0 ? 1 : 0);
    dialog->spiPeriodList()->setCurrentIndex(spi == 0 ? 1 : 0);
    dialog->cancelButton()->click();
  });
  window().action(ui::kProjectSettings)->trigger();
  QCOMPARE(fixture_->workspace.project.deviceIndex, device);
  QCOMPARE(fixture_->workspace.project.spiPeriod, spi);
  QCOMPARE(window().spiPeriodList()->currentIndex(), spi);
  QVERIFY(!window().windowTitle().contains('*'));
}

void WindowDialogsTest::statusLineOpensTheProjectSettings() {
  // Only this test shows the window, because a mouse click on the status line needs it exposed.
  window().show();
  QVERIFY(QTest::qWaitForWindowExposed(&window()));
  bool opened = false;
  const auto answer = WhenModal<vantor::ProjectSettingsDialog>([&](vantor::ProjectSettingsDialog* dialog) {
    opened = true;
    dialog->cancelButton()->click();
  });
  QTest::mouseClick(window().statusLine(), Qt::LeftButton);
  // Polls until the handler has run, which allows the dialog to open after mouseClick has
  // returned.
  QTRY_VERIFY(opened);
}

// Lock & Fuse Bits reads the chip, and once that command has ended the editor opens on what it
// read, with the commands of the chip variant.
void WindowDialogsTest::lockFuseBitsOpensOnTheChipsBits() {
  auto simulated = ChipBoard("ATmega328P");
  QVERIFY(simulated != nullptr);
  // The three values must come back in fields 0, 1 and 2 in this order, as the comparison below
  // spells them out.
  simulated->SetFuses(0x62, 0xD9, 0xFD);
  QStringList bytes;
  // Each flag starts at the opposite of its expected value, so the checks fail if the editor never
  // opened.
  bool chipEraseEnabled = false, readEnabled = false, otherCommand = true;
  const auto editor = WhenModal<vantor::LockFuseDialog>([&](vantor::LockFuseDialog* dialog) {
    QVERIFY(!dialog->autoProgram());
    for (int i = 0; i < 3; ++i) bytes << dialog->fuseByteField(i)->text();
    chipEraseEnabled = dialog->button(vantor::LockFuseDialog::kChipEraseId)->isEnabled();
    readEnabled = dialog->button(vantor::LockFuseDialog::kReadId)->isEnabled();
    // Read while the editor is open: the read command must already have ended, so the window
    // reports no running command.
    otherCommand = window().commandRunning();
    dialog->button(vantor::LockFuseDialog::kCloseId)->click();
  });
  // Returns once the read command has finished; QTRY_COMPARE then waits until the editor's handler
  // has recorded the fields.
  QVERIFY(TriggerAndWait(ui::kLockFuseBits));
  QTRY_COMPARE(bytes, QStringList({"62", "D9", "FD"}));
  QVERIFY(chipEraseEnabled);
  QVERIFY(readEnabled);
  QVERIFY(!otherCommand);
}

// Configure... edits the bits auto-program writes: the auto-program variant (no Chip Erase), and
// what it saves reaches the project when the settings end with OK.
void WindowDialogsTest::configureEditsTheAutoProgramBits() {
  const int row = vantor::FindDeviceByName("ATmega328P");
  window().selection().ShowDevice(row);
  window().selection().ApplyDeviceSelection();
  // The project's auto-program bits before any edit; the check below shows that the edit changed
  // them.
  const vantor::LockFuseState before = fixture_->workspace.project.AutoProgramLockFuse();

  bool autoVariant = false, chipEraseEnabled = true;
  vantor::LockFuseState saved;
  const auto answer = WhenModal<vantor::ProjectSettingsDialog>([&](vantor::ProjectSettingsDialog* options) {
    // The editor opens from inside the settings dialog, so its handler is set up inside the
    // settings handler, before the button that opens it is clicked.
    const auto editor = WhenModal<vantor::LockFuseDialog>(
        [&](vantor::LockFuseDialog* dialog) {
          autoVariant = dialog->autoProgram();
          chipEraseEnabled = dialog->button(vantor::LockFuseDialog::kChipEraseId)->isEnabled();
          dialog->fuseByteField(0)->setText(QStringLiteral("E2"));
          // QLineEdit::setText does not emit editingFinished, so the signal is emitted by hand so
          // that the dialog takes in "E2" before ButtonsState is read.
          emit dialog->fuseByteField(0)->editingFinished();
          saved = dialog->ButtonsState();
          dialog->button(vantor::LockFuseDialog::kSaveSettingsId)->click();
        },
        options);
    // "Autoprogram" opens the editor when it is ticked; Configure... when it already is.
    QCheckBox* program = options->checkBox(vantor::ProjectSettingsDialog::kProgramFuseId);
    program->isChecked() ? options->configureButton()->click() : program->click();
    options->okButton()->click();
  });
  window().action(ui::kProjectSettings)->trigger();

  QVERIFY(autoVariant);
  QVERIFY(!chipEraseEnabled);
  // Written with == only, so the check needs no != operator on LockFuseState.
  QVERIFY(!(saved == before));
  QVERIFY(fixture_->workspace.project.AutoProgramLockFuse() == saved);
  // Opening the editor from the settings leaves Autoprogram ticked, whichever branch was taken
  // above.
  QVERIFY(fixture_->workspace.project.programFuse);
}

void WindowDialogsTest::languageDialog_data() {
  // Each row gives the start language, the radio to click, whether the dialog ends with OK, and
  // the language expected afterwards. The last row clicks Russian while the window is already in
  // Russian and ends with OK.
  QTest::addColumn<Language>("start");
  QTest::addColumn<bool>("chooseRussian");
  QTest::addColumn<bool>("ok");
  QTest::addColumn<Language>("after");
  QTest::newRow("English to Russian") << Language::English << true << true << Language::Russian;
  QTest::newRow("Russian to English") << Language::Russian << false << true << Language::English;
  QTest::newRow("Cancel keeps English") << Language::English << true << false << Language::English;
  QTest::newRow("Cancel keeps Russian") << Language::Russian << false << false << Language::Russian;
  QTest::newRow("the same language again") << Language::Russian << true << true << Language::Russian;
}

// The dialog opens in the window's language with its radio chosen; OK relabels the window and
// its menu at once, Cancel changes nothing.
void WindowDialogsTest::languageDialog() {
  QFETCH(Language, start);
  QFETCH(bool, chooseRussian);
  QFETCH(bool, ok);
  QFETCH(Language, after);
  window().SetLanguage(start);

  bool opened = false;
  const auto answer = WhenModal<vantor::LanguageDialog>([&](vantor::LanguageDialog* dialog) {
    opened = true;
    // A failed QCOMPARE here returns only from the handler, not from the test function.
    QCOMPARE(dialog->russianButton()->isChecked(), start == Language::Russian);
    QCOMPARE(dialog->englishButton()->isChecked(), start == Language::English);
    const auto* group = vantor::FindControl(dialog, vantor::LanguageDialog::kGroupId);
    QVERIFY(group != nullptr);
    QCOMPARE(group->property("title").toString(),
             start == Language::Russian ? QStringLiteral("Язык") : QStringLiteral("Language"));
    (chooseRussian ? dialog->russianButton() : dialog->englishButton())->click();
    // Ends the dialog directly rather than through its buttons.
    ok ? dialog->accept() : dialog->reject();
  });
  window().action(ui::kLanguage)->trigger();

  QVERIFY(opened);
  QCOMPARE(window().language(), after);
  const bool russian = after == Language::Russian;
  // Three kinds of label are checked for the result language: a main-window button, the first menu
  // title and a menu action's text.
  QCOMPARE(window().button(ui::kProgramFlash)->text(),
           russian ? QStringLiteral("Программир. Flash") : QStringLiteral("Program Flash"));
  QCOMPARE(vantor::VisibleText(window().menuBar()->actions().at(0)->text()),
           russian ? QStringLiteral("Проект") : QStringLiteral("Project"));
  QCOMPARE(vantor::VisibleText(window().action(ui::kUpdateFirmwareFromFile)->text()),
           russian ? QStringLiteral("Обновить версию из файла...") : QStringLiteral("Update firmware from file..."));
  // Either language's tail is accepted, so this check does not depend on the title being
  // translated.
  QVERIFY(window().windowTitle().endsWith(QStringLiteral(" - Vantor Program 11.70")) ||
          window().windowTitle().endsWith(QStringLiteral(" - Программа Vantor 11.70")));
}

// The whole command as a bench user sees it: the power-cycle notice, the versions, a progress
// dialog that cannot be cancelled, and the new identification in the status line.
void WindowDialogsTest::firmwareUpdateThroughTheWindow() {
  auto simulated = BootLoaderBoard();
  QVERIFY(simulated != nullptr);

  QString notice;
  // The three handlers follow the order the command shows them in: the power-cycle notice, the
  // version confirmation, then the progress dialog. All of them are set up before the trigger,
  // because each dialog blocks.
  const auto powerCycle = WhenModal<QMessageBox>([&](QMessageBox* box) {
    notice = box->text();
    box->button(QMessageBox::Ok)->click();
  });
  QString current, next;
  const auto confirm = WhenModal<vantor::FirmwareUpdateDialog>([&](vantor::FirmwareUpdateDialog* dialog) {
    current = dialog->currentVersionLabel()->text();
    next = dialog->newVersionLabel()->text();
    dialog->updateButton()->click();
  });
  bool progressShown = false, cancelVisible = true;
  const auto progress = WhenModal<vantor::ProgressDialog>([&](vantor::ProgressDialog* dialog) {
    progressShown = true;
    // Waits until the Cancel button is hidden before recording its visibility, so a button hidden
    // only after the dialog appears still passes.
    QTRY_VERIFY(!dialog->cancelButton()->isVisible());
    cancelVisible = dialog->cancelButton()->isVisible();
  });
  QVERIFY(TriggerAndWait(ui::kUpdateFirmware));

  QVERIFY2(notice.startsWith(QStringLiteral("Please detach and then attach power")), qPrintable(notice));
  QCOMPARE(current, QStringLiteral("Bootloader"));
  QCOMPARE(next, QStringLiteral("10.16"));
  QVERIFY(progressShown);
  QVERIFY(!cancelVisible);
  const auto image = vantor::BuiltInFirmwareImage();
  const auto received = simulated->FirmwareReceived();
  // Sizes are compared first, so that std::equal below never reads past the end of received.
  QCOMPARE(received.size(), image.size());
  QVERIFY(std::equal(image.begin(), image.end(), received.begin()));
  QVERIFY2(window().statusLine()->text().startsWith(QStringLiteral("Tamko ISP programmer")),
           qPrintable(window().statusLine()->text()));
}

void WindowDialogsTest::firmwareFileOfTheWrongSizeNeverReachesTheBoard_data() {
  // Sizes just around 12288, plus an empty file; "holds" is the text the error must contain in
  // "(it holds ...)": the file's size, or "more" for the larger file.
  QTest::addColumn<int>("size");
  QTest::addColumn<QString>("holds");
  QTest::newRow("one byte short") << 12287 << "12287";
  QTest::newRow("one byte more") << 12289 << "more";
  QTest::newRow("empty") << 0 << "0";
}

void WindowDialogsTest::firmwareFileOfTheWrongSizeNeverReachesTheBoard() {
  QFETCH(int, size);
  QFETCH(QString, holds);
  auto simulated = BootLoaderBoard();
  QVERIFY(simulated != nullptr);
  vantor::test::TempDir dir;
  const std::string path = dir.File("board.bin");
  // Writes `size` bytes of 0x5A; size 0 leaves an empty file.
  std::ofstream(path, std::ios::binary) << std::string(static_cast<std::size_t>(size), '\x5A');

  const auto choose = WhenModal<QFileDialog>([&](QFileDialog* dialog) {
    dialog->selectFile(QString::fromStdString(path));
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
  });
  QString error;
  const auto refused = WhenModal<QMessageBox>([&](QMessageBox* box) {
    error = box->text();
    box->button(QMessageBox::Ok)->click();
  });
  // Despite its name, the spy counts commandFinished; a count of zero shows that the refused file
  // started no command.
  QSignalSpy started(&window(), &MainWindow::commandFinished);
  window().action(ui::kUpdateFirmwareFromFile)->trigger();

  QVERIFY2(error.contains(QStringLiteral("12288")) && error.contains(QStringLiteral("board.bin")) &&
               error.contains(QStringLiteral("(it holds ") + holds + QStringLiteral(")")),
           qPrintable(error));
  QCOMPARE(started.count(), 0);  // no command ran
  // The board received no bytes at all, so the size check came before any contact with it.
  QVERIFY(simulated->HostBytes().empty());
  QVERIFY(simulated->FirmwareReceived().empty());
}

// A firmware file of the right size goes to the board as it is, shown by its name.
void WindowDialogsTest::firmwareFromAFile() {
  auto simulated = BootLoaderBoard();
  QVERIFY(simulated != nullptr);
  vantor::test::TempDir dir;
  // The file's name, not any version inside it, is what the confirmation must show as the new
  // version.
  const std::string path = dir.File("tamko-10.20.bin");
  // The simulated boot loader starts only a firmware it knows, so the file holds that one.
  const auto firmware = vantor::BuiltInFirmwareImage();
  // The same bytes are written to the file and later compared with what the board received.
  const std::string bytes(firmware.begin(), firmware.end());
  std::ofstream(path, std::ios::binary) << bytes;

  const auto choose = WhenModal<QFileDialog>([&](QFileDialog* dialog) {
    dialog->selectFile(QString::fromStdString(path));
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
  });
  const auto powerCycle = WhenModal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
  QString next;
  const auto confirm = WhenModal<vantor::FirmwareUpdateDialog>([&](vantor::FirmwareUpdateDialog* dialog) {
    next = dialog->newVersionLabel()->text();
    dialog->updateButton()->click();
  });
  QVERIFY(TriggerAndWait(ui::kUpdateFirmwareFromFile));

  QCOMPARE(next, QStringLiteral("tamko-10.20.bin"));
  QVERIFY2(window().statusLine()->text().startsWith(QStringLiteral("Tamko ISP programmer")),
           qPrintable(window().statusLine()->text()));
  const auto received = simulated->FirmwareReceived();
  QCOMPARE(received.size(), bytes.size());
  // The chars are reinterpreted as uint8_t so that they compare equal to the received bytes.
  QVERIFY(std::equal(received.begin(), received.end(), reinterpret_cast<const std::uint8_t*>(bytes.data())));
}

// QTEST_MAIN supplies main() and runs every private slot. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(WindowDialogsTest)
#include "WindowDialogsTest.moc"
