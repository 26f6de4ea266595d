// The main window: device lists that follow the catalogue's selection logic, the title's modified
// mark, the SPI period list, the status line, the command buttons and the resizing.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <QElapsedTimer>
#include <QTimer>

#include <QCheckBox>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSet>

#include <algorithm>
#include <functional>
#include <fstream>
#include <memory>
#include <thread>

#include "GuiTestSupport.h"
#include "core/images/MemoryImage.h"
#include "gui/BoardSettingsDialog.h"
#include "gui/HelpFile.h"
#include "gui/HexView.h"
#include "gui/Translation.h"
#include "support/TempDir.h"
#include "core/devices/DeviceCatalogue.h"
#include "sim/Simulator.h"

using vantor::MainWindow;
using vantor::test::DesktopFixture;

namespace {

QStringList Items(const QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

const QString kCleanTitle = QStringLiteral("[Unspecified] - Vantor Program 11.70");
const QString kModifiedTitle = QStringLiteral("[Unspecified]* - Vantor Program 11.70");

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { fixture_ = std::make_unique<DesktopFixture>(); }
  void cleanup() { fixture_.reset(); }

  void startsWithPleaseWaitThenTheProgramTitle();
  void showsTheNewProjectsDeviceAfterStart();
  void choosingAGroupSelectsItsFirstDevice_data();
  void choosingAGroupSelectsItsFirstDevice();
  void choosingADeviceMarksTheProjectOnce();
  void listsFollowASelectionMadeByTheCore_data();
  void listsFollowASelectionMadeByTheCore();
  void spiPeriodListShowsAndStoresTheProjectsPeriod();
  void statusLineShowsReports_data();
  void statusLineShowsReports();
  void commandButtonsReachTheCore_data();
  void commandButtonsReachTheCore();
  void readSignatureThroughTheSimulatedBoard_data();
  void readSignatureThroughTheSimulatedBoard();
  void widerWindowMovesTheDeviceColumnAndWidensTheStatusLine();
  void controlsFollowTheAnchorTable_data();
  void controlsFollowTheAnchorTable();
  void buttonStates_data();
  void buttonStates();
  void invertMarksTheProjectOnce();
  void recentProjectsMenu();
  void droppedFiles_data();
  void droppedFiles();
  void elfWithFuseBytesSaysSo();
  void programVerifyReadFromTheWindow();
  void translationToRussianAndBack();
  void characterTableFollowsTheLanguageUntilChosen();
  void characterTableSurvivesARestart_data();
  void characterTableSurvivesARestart();
  void simulatedBoardChosenInTheBoardSettings();
  void silentBoardNeverStopsTheWindow();
  void guideWithoutABrowserSaysWhereItIs();

 private:
  MainWindow& window() { return fixture_->window; }
  vantor::Workspace& workspace() { return fixture_->workspace; }
  vantor::Board& board() { return fixture_->board; }
  // Clicks a command button and waits until the command, which runs on a thread of its own, ended.
  bool ClickAndWait(QPushButton* button, int timeoutMs = 15000) {
    QSignalSpy finished(&window(), &MainWindow::commandFinished);
    QTest::mouseClick(button, Qt::LeftButton);
    return finished.count() > 0 || finished.wait(timeoutMs);
  }
  std::unique_ptr<DesktopFixture> fixture_;
};

void MainWindowTest::startsWithPleaseWaitThenTheProgramTitle() {
  DesktopFixture unstarted(false);
  QCOMPARE(unstarted.window.statusLine()->text(), QStringLiteral("Please wait..."));
  unstarted.window.Start();
  QCOMPARE(unstarted.window.statusLine()->text(), QStringLiteral("Vantor Program 11.70"));
}

void MainWindowTest::showsTheNewProjectsDeviceAfterStart() {
  QCOMPARE(Items(window().groupList()),
           QStringList({"AT86...", "AT89S...", "AT90...", "ATtiny...", "ATmega_sub1...", "ATmega_sub2...", "ATA..."}));
  QCOMPARE(window().groupList()->currentText(), QStringLiteral("ATmega_sub1..."));
  QCOMPARE(window().deviceList()->currentText(), QStringLiteral("ATmega8/8A"));
  QCOMPARE(window().deviceList()->count(), 17);  // the rows of group 4
  QCOMPARE(workspace().project.deviceIndex, 24);
  QCOMPARE(window().windowTitle(), kCleanTitle);
  QVERIFY(window().readSignatureButton()->isEnabled());
  QVERIFY(window().chipEraseButton()->isEnabled());
}

void MainWindowTest::choosingAGroupSelectsItsFirstDevice_data() {
  QTest::addColumn<QString>("group");
  QTest::addColumn<int>("entries");
  QTest::addColumn<QString>("selected");
  QTest::addColumn<int>("row");
  QTest::newRow("AT86 has one device") << "AT86..." << 1 << "AT86RF401" << 72;
  QTest::newRow("AT89S starts with the 2051") << "AT89S..." << 5 << "AT89S2051" << 67;
  QTest::newRow("ATtiny") << "ATtiny..." << 22 << "ATtiny13/13A" << 0;
  QTest::newRow("ATmega_sub2") << "ATmega_sub2..." << 28 << "ATmega32/32A" << 39;
  QTest::newRow("ATA") << "ATA..." << 2 << "ATA6602/6612" << 84;
}

void MainWindowTest::choosingAGroupSelectsItsFirstDevice() {
  QFETCH(QString, group);
  QFETCH(int, entries);
  QFETCH(QString, selected);
  QFETCH(int, row);
  QSignalSpy deviceChanges(window().deviceList(), &QComboBox::currentIndexChanged);

  window().groupList()->setCurrentIndex(window().groupList()->findText(group));

  QCOMPARE(window().deviceList()->count(), entries);
  QCOMPARE(window().deviceList()->currentText(), selected);
  QCOMPARE(workspace().project.deviceIndex, row);
  // A group change alone is no change of the project.
  QVERIFY(!workspace().modified());
  QCOMPARE(window().windowTitle(), kCleanTitle);
  // Refilling the device list must not be taken for a choice of the user's.
  QCOMPARE(deviceChanges.count(), 0);
}

void MainWindowTest::choosingADeviceMarksTheProjectOnce() {
  QComboBox* devices = window().deviceList();
  devices->setCurrentIndex(devices->findText("ATmega16/16A"));
  QCOMPARE(workspace().project.deviceIndex, 30);
  QVERIFY(workspace().modified());
  QCOMPARE(window().windowTitle(), kModifiedTitle);

  devices->setCurrentIndex(devices->findText("ATmega162"));
  QCOMPARE(workspace().project.deviceIndex, 33);
  QCOMPARE(window().windowTitle(), kModifiedTitle);  // still one mark
  QCOMPARE(window().groupList()->currentText(), QStringLiteral("ATmega_sub1..."));
  QCOMPARE(devices->currentText(), QStringLiteral("ATmega162"));
}

void MainWindowTest::listsFollowASelectionMadeByTheCore_data() {
  QTest::addColumn<int>("row");
  QTest::addColumn<QString>("group");
  QTest::addColumn<int>("position");
  QTest::newRow("ATtiny1634") << 20 << "ATtiny..." << 20;
  QTest::newRow("ATmega32/32A") << 39 << "ATmega_sub2..." << 0;
  QTest::newRow("ATA6603/6613") << 85 << "ATA..." << 1;
}

void MainWindowTest::listsFollowASelectionMadeByTheCore() {
  QFETCH(int, row);
  QFETCH(QString, group);
  QFETCH(int, position);
  QSignalSpy groupChanges(window().groupList(), &QComboBox::currentIndexChanged);
  QSignalSpy deviceChanges(window().deviceList(), &QComboBox::currentIndexChanged);

  // What a signature match does: show the found row, then apply it.
  window().selection().ShowDevice(row);
  window().selection().ApplyDeviceSelection();

  QCOMPARE(window().groupList()->currentText(), group);
  QCOMPARE(window().deviceList()->currentIndex(), position);
  QCOMPARE(window().deviceList()->currentText(), QString::fromUtf8(vantor::Device(row).name));
  QCOMPARE(workspace().project.deviceIndex, row);
  QCOMPARE(window().windowTitle(), kModifiedTitle);
  QCOMPARE(groupChanges.count(), 0);
  QCOMPARE(deviceChanges.count(), 0);
}

void MainWindowTest::spiPeriodListShowsAndStoresTheProjectsPeriod() {
  DesktopFixture fixture(false);
  fixture.workspace.project.spiPeriod = 7;
  fixture.window.Start();
  QComboBox* spi = fixture.window.spiPeriodList();
  QCOMPARE(spi->count(), 8);
  QCOMPARE(spi->itemText(1), QStringLiteral("0.5 uS  (2 MHz)"));  // inner spacing kept
  QCOMPARE(spi->currentIndex(), 7);
  QCOMPARE(spi->currentText(), QStringLiteral("150 uS  (7 kHz)"));

  spi->setCurrentIndex(2);
  QCOMPARE(fixture.workspace.project.spiPeriod, 2);
  QVERIFY(!fixture.workspace.modified());  // the period alone does not mark the project

  // A later device choice keeps showing the stored period.
  fixture.window.deviceList()->setCurrentIndex(3);
  QCOMPARE(spi->currentIndex(), 2);
}

void MainWindowTest::statusLineShowsReports_data() {
  QTest::addColumn<bool>("fromWorker");
  QTest::addColumn<QString>("text");
  QTest::newRow("user-interface thread") << false << "Reading signature";
  QTest::newRow("worker thread") << true << "Flash program: Done (8192 bytes programmed)";
  QTest::newRow("markup stays text") << false << "<b>C:\\file.hex</b>";
  QTest::newRow("Russian") << true << QString::fromUtf8("Чтение сигнатуры");
}

void MainWindowTest::statusLineShowsReports() {
  QFETCH(bool, fromWorker);
  QFETCH(QString, text);
  const std::string line = text.toStdString();
  if (fromWorker) {
    std::jthread worker([&] { window().reporter().Report(line); });
    worker.join();
    QTRY_COMPARE(window().statusLine()->text(), text);
  } else {
    window().reporter().Report(line);
    QCOMPARE(window().statusLine()->text(), text);  // at once, without waiting for the loop
  }
  QCOMPARE(window().statusLine()->textFormat(), Qt::PlainText);
}

void MainWindowTest::commandButtonsReachTheCore_data() {
  QTest::addColumn<QString>("button");
  QTest::newRow("Read signature") << "Read signature";
  QTest::newRow("Chip erase") << "Chip erase";
}

// With no port chosen every command reports "Select COM port ..." and shows "No board specified".
void MainWindowTest::commandButtonsReachTheCore() {
  QFETCH(QString, button);
  QPushButton* pressed =
      button == "Read signature" ? window().readSignatureButton() : window().chipEraseButton();
  QCOMPARE(pressed->text(), button);
  QVERIFY(!board().connection.PortChosen());

  QString boxText, boxCaption, statusWhileShown;
  bool onUiThread = false;
  const auto watch = vantor::test::WhenModal<QMessageBox>([&](QMessageBox* box) {
    boxText = box->text();
    boxCaption = box->windowTitle();
    statusWhileShown = window().statusLine()->text();
    onUiThread = box->thread() == qApp->thread();  // the thread that made the box
    box->button(QMessageBox::Ok)->click();
  });
  QVERIFY(ClickAndWait(pressed));

  QCOMPARE(boxText,
           QString::fromUtf8(vantor::GetMessageText(vantor::MessageId::kNoBoardSpecified, vantor::Language::English)));
  QCOMPARE(boxCaption, QStringLiteral("Programmer Tamkoxx series"));
  QVERIFY(onUiThread);
  QCOMPARE(statusWhileShown,
           QString::fromUtf8(vantor::GetMessageText(vantor::MessageId::kSelectComPort, vantor::Language::English)));
  QVERIFY(QApplication::overrideCursor() == nullptr);  // the command's wait cursor is gone again
}

void MainWindowTest::readSignatureThroughTheSimulatedBoard_data() {
  QTest::addColumn<QString>("chip");
  QTest::addColumn<int>("row");
  QTest::addColumn<QString>("group");
  QTest::addColumn<int>("position");
  QTest::addColumn<bool>("modified");
  QTest::newRow("the selected chip") << "ATmega8/8A" << 24 << "ATmega_sub1..." << 2 << false;
  QTest::newRow("another group") << "ATtiny1634" << 20 << "ATtiny..." << 20 << true;
  QTest::newRow("a chip a row covers") << "ATmega328P" << 47 << "ATmega_sub2..." << 8 << true;
}

// The button runs the real command over a pseudo-terminal; the identified chip becomes the
// selection and the lists and title follow.
void MainWindowTest::readSignatureThroughTheSimulatedBoard() {
  QFETCH(QString, chip);
  QFETCH(int, row);
  QFETCH(QString, group);
  QFETCH(int, position);
  QFETCH(bool, modified);

  tamko::sim::BoardConfig config;
  config.device = chip.toStdString();
  tamko::sim::PtyBoard simulated(config);
  QVERIFY2(simulated.Start(), simulated.LastError().c_str());
  board().connection.portPath = simulated.SlavePath();

  bool boxShown = false;
  const auto watch = vantor::test::WhenModal<QMessageBox>([&](QMessageBox* box) {
    boxShown = true;
    qWarning("unexpected box: %s", qPrintable(box->text()));
    box->button(QMessageBox::Ok)->click();
  });
  QVERIFY(ClickAndWait(window().readSignatureButton()));

  QVERIFY(!boxShown);
  const auto sig = simulated.Chip().signature;  // a chip may answer with its row's second signature
  const std::string name(vantor::Device(row).name);
  QCOMPARE(window().statusLine()->text(),
           QString::asprintf("Signature: %02X %02X %02X - %s", sig[0], sig[1], sig[2], name.c_str()));
  QCOMPARE(workspace().project.deviceIndex, row);
  QCOMPARE(window().groupList()->currentText(), group);
  QCOMPARE(window().deviceList()->currentIndex(), position);
  QCOMPARE(window().deviceList()->currentText(), QString::fromUtf8(vantor::Device(row).name));
  QCOMPARE(window().windowTitle(), modified ? kModifiedTitle : kCleanTitle);
  QVERIFY(QApplication::overrideCursor() == nullptr);
}

void MainWindowTest::widerWindowMovesTheDeviceColumnAndWidensTheStatusLine() {
  window().show();
  QVERIFY(QTest::qWaitForWindowExposed(&window()));
  const QSize start = window().size();
  QCOMPARE(window().minimumSize(), start);  // it cannot be made smaller than it opened

  const QPoint deviceAt = window().deviceList()->mapTo(&window(), QPoint(0, 0));
  const QPoint spiAt = window().spiPeriodList()->mapTo(&window(), QPoint(0, 0));
  const int statusWidth = window().statusLine()->width();
  const int deviceWidth = window().deviceList()->width();

  window().resize(start + QSize(100, 100));
  QTRY_COMPARE(window().size(), start + QSize(100, 100));

  QCOMPARE(window().deviceList()->mapTo(&window(), QPoint(0, 0)), deviceAt + QPoint(100, 0));
  QCOMPARE(window().deviceList()->width(), deviceWidth);
  QCOMPARE(window().spiPeriodList()->mapTo(&window(), QPoint(0, 0)), spiAt + QPoint(100, 100));
  QCOMPARE(window().statusLine()->width(), statusWidth + 100);
}

// The window's anchor table: 1 moves right by the width change, 2 moves down by the height change,
// 4 widens by the width change, 8 grows by the height change.
void MainWindowTest::controlsFollowTheAnchorTable_data() {
  QTest::addColumn<int>("control");
  QTest::addColumn<int>("flags");
  const std::pair<int, int> rows[] = {
      {1111, 4}, {1003, 4}, {1059, 1}, {1006, 1}, {32790, 1}, {1002, 4}, {1112, 12}, {1004, 4},
      {1060, 1}, {1007, 1}, {32791, 1}, {1001, 12}, {1057, 6}, {1148, 3}, {1079, 1}, {1005, 1},
      {1016, 1}, {1103, 1}, {1015, 1}, {32779, 1}, {1009, 1}, {1013, 1}, {1010, 1}, {1011, 1},
      {1014, 1}, {1012, 1}, {1008, 1}};
  for (const auto& [control, flags] : rows) QTest::newRow(qPrintable(QString::number(control))) << control << flags;
}

void MainWindowTest::controlsFollowTheAnchorTable() {
  QFETCH(int, control);
  QFETCH(int, flags);
  window().show();
  QVERIFY(QTest::qWaitForWindowExposed(&window()));
  QWidget* widget = window().control(control);
  QVERIFY2(widget != nullptr, qPrintable(QString::number(control)));
  const QSize start = window().size();
  const QRect before(widget->mapTo(&window(), QPoint(0, 0)), widget->size());
  constexpr int kWider = 120, kTaller = 90;
  window().resize(start + QSize(kWider, kTaller));
  QTRY_COMPARE(window().size(), start + QSize(kWider, kTaller));
  const QRect after(widget->mapTo(&window(), QPoint(0, 0)), widget->size());
  const int dx = (flags & 4) == 0 && (flags & 1) != 0 ? kWider : 0;
  const int dy = (flags & 8) == 0 && (flags & 2) != 0 ? kTaller : 0;
  QCOMPARE(after.topLeft(), before.topLeft() + QPoint(dx, dy));
  QCOMPARE(after.width(), before.width() + ((flags & 4) != 0 ? kWider : 0));
  QCOMPARE(after.height(), before.height() + ((flags & 8) != 0 ? kTaller : 0));
}

// The window's button states: data in the images and the chip's memories decide.
void MainWindowTest::buttonStates_data() {
  QTest::addColumn<QString>("device");
  QTest::addColumn<int>("flashBytes");
  QTest::addColumn<int>("eepromBytes");
  QTest::addColumn<QString>("enabled");  // ids of the buttons enabled, of the six that change
  QTest::newRow("new project") << "ATmega8/8A" << 0 << 0 << "1013 1014";
  QTest::newRow("a Flash image") << "ATmega8/8A" << 64 << 0 << "1009 1010 1013 1014";
  QTest::newRow("both images") << "ATmega8/8A" << 64 << 16 << "1009 1010 1013 1011 1014 1012";
  QTest::newRow("a chip without EEPROM") << "AT89S51" << 64 << 16 << "1009 1010 1013";
}

void MainWindowTest::buttonStates() {
  QFETCH(QString, device);
  QFETCH(int, flashBytes);
  QFETCH(int, eepromBytes);
  QFETCH(QString, enabled);
  if (flashBytes > 0) workspace().flash.Assign(std::vector<std::uint8_t>(static_cast<std::size_t>(flashBytes), 1), "f.bin");
  if (eepromBytes > 0) workspace().eeprom.Assign(std::vector<std::uint8_t>(static_cast<std::size_t>(eepromBytes), 1), "e.bin");
  window().selection().ShowDevice(vantor::FindDeviceByName(device.toStdString()));
  window().selection().ApplyDeviceSelection();
  const QStringList on = enabled.split(QLatin1Char(' '));
  for (const int id : {1009, 1010, 1013, 1011, 1014, 1012}) {
    QCOMPARE(window().button(id)->isEnabled(), on.contains(QString::number(id)));
  }
  for (const int id : {1008, 1015, 32779, 1103}) QVERIFY(window().button(id)->isEnabled());
}

void MainWindowTest::invertMarksTheProjectOnce() {
  QCOMPARE(window().windowTitle(), kCleanTitle);
  auto* invert = qobject_cast<QCheckBox*>(window().control(1059));
  QVERIFY(invert != nullptr);
  invert->click();
  QVERIFY(workspace().project.flashInvert);
  QCOMPARE(window().windowTitle(), kModifiedTitle);
  invert->click();
  QVERIFY(!workspace().project.flashInvert);
  QCOMPARE(window().windowTitle(), kModifiedTitle);  // still one mark
  auto* increment = qobject_cast<QCheckBox*>(window().control(1060));
  increment->click();
  QVERIFY(workspace().project.autoIncrementEeprom);
}

void MainWindowTest::recentProjectsMenu() {
  QAction* recent = window().action(32800);
  QVERIFY(recent != nullptr && recent->menu() != nullptr);
  QVERIFY(!recent->isEnabled() || recent->menu()->actions().isEmpty());  // nothing yet: the greyed item
  vantor::test::TempDir dir;
  std::ofstream(dir.File("a.vn2")) << "[Files]\nFlash=[Unspecified]\n[Device]\nDeviceNo=1\n";
  window().recentProjects().AddToTop(dir.File("b.vn2"));
  window().recentProjects().AddToTop(dir.File("a.vn2"));
  const QList<QAction*> items = recent->menu()->actions();
  QCOMPARE(items.size(), 2);
  QVERIFY(items[0]->text().endsWith(QString::fromStdString(dir.File("a.vn2"))));
  QCOMPARE(items[0]->property("commandId").toInt(), 32801);
  items[0]->trigger();
  QCOMPARE(QString::fromStdString(workspace().project.projectPath), QString::fromStdString(dir.File("a.vn2")));
  QCOMPARE(window().groupList()->currentIndex(), vantor::Device(workspace().project.deviceIndex).group);
}

void MainWindowTest::droppedFiles_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("where");  // flash, eeprom or outside
  QTest::addColumn<bool>("opened");
  QTest::addColumn<QString>("loadedInto");
  QTest::newRow("HEX on the Flash view") << "prog.hex" << "flash" << true << "flash";
  QTest::newRow("upper-case HEX on the EEPROM view") << "DATA.HEX" << "eeprom" << true << "eeprom";
  QTest::newRow("HEX outside the views") << "prog.hex" << "outside" << false << "";
  QTest::newRow("a project anywhere") << "job.vn2" << "outside" << true << "project";
  QTest::newRow("a name that is only an extension") << ".hex" << "flash" << false << "";
}

void MainWindowTest::droppedFiles() {
  QFETCH(QString, name);
  QFETCH(QString, where);
  QFETCH(bool, opened);
  QFETCH(QString, loadedInto);
  window().show();
  QVERIFY(QTest::qWaitForWindowExposed(&window()));
  vantor::test::TempDir dir;
  const std::string path = dir.File(name.toStdString());
  if (name.endsWith(QLatin1String(".vn2"))) {
    std::ofstream(path) << "[Files]\nFlash=[Unspecified]\n";
  } else {
    std::ofstream(path) << ":040000000C94340028\n:00000001FF\n";
  }
  QPoint at(2, 2);
  if (where == QLatin1String("flash")) at = window().flashView()->mapTo(&window(), window().flashView()->rect().center());
  if (where == QLatin1String("eeprom")) at = window().eepromView()->mapTo(&window(), window().eepromView()->rect().center());
  QCOMPARE(window().OpenDroppedFile(QString::fromStdString(path), at), opened);
  QCOMPARE(workspace().flash.length(), loadedInto == QLatin1String("flash") ? 4 : 0);
  QCOMPARE(workspace().eeprom.length(), loadedInto == QLatin1String("eeprom") ? 4 : 0);
  if (loadedInto == QLatin1String("eeprom")) QCOMPARE(workspace().eeprom.fileName(), path);  // the name as it is
  if (loadedInto == QLatin1String("project")) QCOMPARE(workspace().project.projectPath, path);
}

// An ELF program that carries fuse and lock bytes: the window says they are not written, as the
// command line does; a HEX file says nothing of the kind.
void MainWindowTest::elfWithFuseBytesSaysSo() {
  window().show();
  QVERIFY(QTest::qWaitForWindowExposed(&window()));
  const QPoint at = window().flashView()->mapTo(&window(), window().flashView()->rect().center());
  for (const char* name : {"fuses328.elf", "mega8.hex"}) {
    const std::string path = std::string(VANTOR_SOURCE_DIR) + "/tests/fixtures/" + name;
    QStringList texts;
    QTimer boxes;  // every box: noted, then OK
    QObject::connect(&boxes, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      texts << box->text();
      box->button(QMessageBox::Ok)->click();
    });
    boxes.start(5);
    QVERIFY(window().OpenDroppedFile(QString::fromStdString(path), at));
    const QString expected = QString::fromStdString(path + ": fuse bytes E2 D9 FD are not written");
    const bool said = std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.startsWith(expected); });
    QVERIFY2(said == std::string(name).ends_with(".elf"), qPrintable(texts.join(QLatin1Char('|'))));
  }
}

// The buttons run the real commands against the simulated board: the chip gets the image, the
// image's marks say programmed, verified and read.
void MainWindowTest::programVerifyReadFromTheWindow() {
  tamko::sim::BoardConfig config;
  config.device = "ATmega8/8A";
  tamko::sim::PtyBoard simulated(config);
  QVERIFY2(simulated.Start(), simulated.LastError().c_str());
  board().connection.portPath = simulated.SlavePath();
  std::vector<std::uint8_t> bytes(1000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  workspace().flash.Assign(bytes, "prog.bin");
  window().RefreshMainWindow();
  const auto allMarks = [&](std::uint8_t mark) {
    const auto marks = workspace().flash.Marks();
    return std::all_of(marks.begin(), marks.end(), [&](std::uint8_t m) { return m == mark; });
  };

  // The keyboard is with the button that started the command once its progress dialog has gone.
  window().show();
  window().activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window()));
  window().button(1009)->setFocus(Qt::TabFocusReason);
  bool spiListHadFocus = false;
  QTimer watchFocus;
  QObject::connect(&watchFocus, &QTimer::timeout,
                   [&] { spiListHadFocus = spiListHadFocus || window().focusWidget() == window().spiPeriodList(); });
  watchFocus.start(5);
  QVERIFY(ClickAndWait(window().button(1009)));
  // The window's keyboard focus (what gets the keys while the window is active).
  QTRY_COMPARE(window().focusWidget(), window().button(1009));
  QVERIFY(!spiListHadFocus);
  watchFocus.stop();
  QCOMPARE(window().statusLine()->text(), QStringLiteral("Flash program: Done (1000 bytes programmed)"));
  QVERIFY(std::equal(bytes.begin(), bytes.end(), simulated.Chip().flash.begin()));
  QVERIFY(allMarks(vantor::kMarkProgrammed));

  QVERIFY(ClickAndWait(window().button(1010)));
  QCOMPARE(window().statusLine()->text(), QStringLiteral("Flash verify: OK (1000 bytes verified)"));
  QVERIFY(allMarks(vantor::kMarkVerified));

  QVERIFY(ClickAndWait(window().button(1013)));
  QCOMPARE(workspace().flash.length(), 8192);
  QVERIFY(std::equal(bytes.begin(), bytes.end(), workspace().flash.Bytes().begin()));
  QVERIFY(allMarks(vantor::kMarkRead));
  QVERIFY(window().button(1009)->isEnabled());
}

// Every control and menu item the tables name exists, and switching the language relabels what
// is shown, and back again.
void MainWindowTest::translationToRussianAndBack() {
  QCOMPARE(vantor::UntranslatedControls(&window(), 102), QList<int>());
  QCOMPARE(vantor::UnmatchedMenuKeys(window().menuBar()), QList<int>());
  const QString english = window().button(1009)->text();
  window().SetLanguage(vantor::Language::Russian);
  QCOMPARE(window().button(1009)->text(), QString::fromUtf8("Программир. Flash"));
  QCOMPARE(window().button(1013)->text(), QString::fromUtf8("Чтение Flash"));
  QCOMPARE(window().menuBar()->actions()[1]->text(), QStringLiteral("&Flash"));
  QCOMPARE(window().windowTitle(), QString::fromUtf8("[Unspecified] - Программа Vantor 11.70"));
  QVERIFY(window().action(32795)->isEnabled());
  // Every Russian menu and item has a mnemonic of its own within its menu.
  const std::function<void(const QWidget*)> mnemonics = [&](const QWidget* menu) {
    QSet<QChar> seen;
    for (const QAction* a : menu->actions()) {
      if (a->isSeparator()) continue;
      const QChar mark = vantor::MnemonicOf(a->text());
      QVERIFY2(!mark.isNull(), qPrintable(a->text()));
      QVERIFY2(!seen.contains(mark.toLower()), qPrintable(a->text()));
      seen.insert(mark.toLower());
      if (a->menu() != nullptr) mnemonics(a->menu());
    }
  };
  mnemonics(window().menuBar());
  QCOMPARE(window().menuBar()->actions()[0]->text(), QString::fromUtf8("&Проект"));
  // A Russian report with values, then back to English: no Russian line is left on the status line.
  window().reporter().Report(vantor::FormatMessage(vantor::MessageId::kSerialNumberNow, vantor::Language::Russian,
                                                   std::string("5"), std::string("0x0005")));
  QTRY_VERIFY(window().statusLine()->text().startsWith(QString::fromUtf8("Серийный")));
  window().SetLanguage(vantor::Language::English);
  QCOMPARE(window().statusLine()->text(), QStringLiteral("Vantor Program 11.70"));
  // A plain catalogue message is said again in the new language.
  window().reporter().Report(vantor::MessageId::kConnectionError);
  QTRY_COMPARE(window().statusLine()->text(), QStringLiteral("Connection error"));
  window().SetLanguage(vantor::Language::Russian);
  QCOMPARE(window().statusLine()->text(), QString::fromUtf8("Ошибка связи"));
  window().SetLanguage(vantor::Language::English);
  QCOMPARE(window().button(1009)->text(), english);
  QCOMPARE(window().menuBar()->actions()[0]->text(), QStringLiteral("&Project"));
  QCOMPARE(window().windowTitle(), kCleanTitle);
}

namespace {

// The character table each of the window's hex views shows, Flash first.
QList<vantor::hexview::CharacterTable> CharacterTables(const MainWindow& window) {
  QList<vantor::hexview::CharacterTable> tables;
  for (QWidget* view : {window.flashView(), window.eepromView()}) {
    const auto* hex = qobject_cast<const vantor::HexView*>(view);
    if (hex != nullptr) tables << hex->characterTable();
  }
  return tables;
}

// Counts the paints a widget receives into `paints`.
class PaintCounter final : public QObject {
 public:
  PaintCounter(QWidget* watched, int& paints) : paints_(paints) { watched->installEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints_;
    return false;
  }

 private:
  int& paints_;
};

}  // namespace

// Until the user chooses, the character column follows the language; the menu item switches both
// views at once and the choice is written to the settings file, where a language switch leaves it.
void MainWindowTest::characterTableFollowsTheLanguageUntilChosen() {
  using vantor::hexview::CharacterTable;
  const QList<CharacterTable> ascii = {CharacterTable::kAscii, CharacterTable::kAscii};
  const QList<CharacterTable> cyrillic = {CharacterTable::kCyrillic, CharacterTable::kCyrillic};
  QAction* item = window().action(vantor::ui::kCyrillicCharacters);
  QVERIFY(item != nullptr && item->isCheckable());
  QCOMPARE(CharacterTables(window()), ascii);
  QVERIFY(!item->isChecked());
  window().SetLanguage(vantor::Language::Russian);
  QCOMPARE(CharacterTables(window()), cyrillic);
  QVERIFY(item->isChecked());
  QCOMPARE(item->text(), QString::fromUtf8("&Кириллица в шестнадцатеричном виде"));
  QCOMPARE(vantor::SettingsStore(fixture_->settings.path()).LoadCyrillicCharacters(), std::nullopt);

  // Chosen from the menu: both views repaint with the other table.
  window().show();
  QVERIFY(QTest::qWaitForWindowExposed(&window()));
  int flashPaints = 0;
  int eepromPaints = 0;
  const PaintCounter flashCounter(window().flashView(), flashPaints);
  const PaintCounter eepromCounter(window().eepromView(), eepromPaints);
  window().flashView()->update();
  window().eepromView()->update();
  QTRY_VERIFY(flashPaints > 0 && eepromPaints > 0);  // the window's first paints are over
  QCoreApplication::processEvents();
  flashPaints = eepromPaints = 0;
  item->trigger();
  QCOMPARE(CharacterTables(window()), ascii);
  QVERIFY(!item->isChecked());
  QTRY_VERIFY(flashPaints > 0 && eepromPaints > 0);
  QCOMPARE(vantor::SettingsStore(fixture_->settings.path()).LoadCyrillicCharacters(), std::optional<bool>(false));
  window().SetLanguage(vantor::Language::English);
  QCOMPARE(item->text(), QStringLiteral("&Cyrillic Characters in Hex View"));
  QCOMPARE(CharacterTables(window()), ascii);
  item->trigger();
  QCOMPARE(CharacterTables(window()), cyrillic);
  window().SetLanguage(vantor::Language::Russian);
  window().SetLanguage(vantor::Language::English);
  QCOMPARE(CharacterTables(window()), cyrillic);
  QVERIFY(item->isChecked());
  QCOMPARE(vantor::SettingsStore(fixture_->settings.path()).LoadCyrillicCharacters(), std::optional<bool>(true));
}

void MainWindowTest::characterTableSurvivesARestart_data() {
  QTest::addColumn<bool>("russian");
  QTest::addColumn<int>("table");  // chosen: the other one than the language's
  QTest::newRow("English, Cyrillic chosen") << false << static_cast<int>(vantor::hexview::CharacterTable::kCyrillic);
  QTest::newRow("Russian, ASCII chosen") << true << static_cast<int>(vantor::hexview::CharacterTable::kAscii);
}

void MainWindowTest::characterTableSurvivesARestart() {
  QFETCH(bool, russian);
  QFETCH(int, table);
  const auto chosen = static_cast<vantor::hexview::CharacterTable>(table);
  const vantor::Language language = russian ? vantor::Language::Russian : vantor::Language::English;
  window().SetLanguage(language);
  window().action(vantor::ui::kCyrillicCharacters)->trigger();
  QCOMPARE(CharacterTables(window()), QList<vantor::hexview::CharacterTable>({chosen, chosen}));
  const std::string path = fixture_->settings.path();

  // The file holds the choice under its documented key.
  std::ifstream file(path);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  QVERIFY2(text.find("[HexView]") != std::string::npos, text.c_str());
  const std::string line = std::string("CyrillicCharacters=") + (russian ? "0" : "1");
  QVERIFY2(text.find(line) != std::string::npos, text.c_str());

  // The next run, as main() starts it: the settings read afresh, then the window in their language.
  vantor::QtHost host;
  vantor::ScaledClock clock{0.0};
  vantor::Workspace workspace;
  vantor::Board board{clock};
  vantor::SettingsStore settings{path};
  MainWindow again{workspace, board, host, settings};
  host.SetMainWindow(&again);
  again.SetLanguage(language);
  again.Start();
  QCOMPARE(CharacterTables(again), QList<vantor::hexview::CharacterTable>({chosen, chosen}));
  QCOMPARE(again.action(vantor::ui::kCyrillicCharacters)->isChecked(),
           chosen == vantor::hexview::CharacterTable::kCyrillic);
}

// A newcomer without hardware: the board settings offer the simulated board, and the commands then
// reach it.
void MainWindowTest::simulatedBoardChosenInTheBoardSettings() {
  const auto watch = vantor::test::WhenModal<vantor::BoardSettingsDialog>([](vantor::BoardSettingsDialog* dialog) {
    QListWidget* list = dialog->portList();
    for (int i = 0; i < list->count(); ++i) {
      if (list->item(i)->text().startsWith(QStringLiteral("Simulated board"))) list->setCurrentRow(i);
    }
    dialog->okButton()->click();
  });
  window().OnBoardSettings();
  const std::string terminal = board().connection.portPath;
  QVERIFY(QString::fromStdString(terminal).startsWith(QStringLiteral("/dev/pts/")));
  QVERIFY(ClickAndWait(window().readSignatureButton()));
  QCOMPARE(window().statusLine()->text(), QStringLiteral("Signature: 1E 93 07 - ATmega8/8A"));

  // Opened again, the dialog shows the simulated board in use (by its name, not its terminal) and
  // OK keeps that board with its chip. With another chip selected, the board in use is listed
  // apart from the offer of a new one.
  const int row = vantor::FindDeviceByName("ATmega328P");
  window().selection().ShowDevice(row);
  window().selection().ApplyDeviceSelection();
  QString shown, selected;
  QStringList items;
  const auto again = vantor::test::WhenModal<vantor::BoardSettingsDialog>([&](vantor::BoardSettingsDialog* dialog) {
    shown = dialog->portEdit()->text();
    const auto chosen = dialog->portList()->selectedItems();
    if (chosen.size() == 1) selected = chosen.front()->text();
    for (int i = 0; i < dialog->portList()->count(); ++i) items << dialog->portList()->item(i)->text();
    dialog->okButton()->click();
  });
  window().OnBoardSettings();
  QCOMPARE(shown, QStringLiteral("sim:ATmega8/8A"));
  QCOMPARE(selected, QStringLiteral("Simulated board (ATmega8/8A), in use"));
  QVERIFY2(items.contains(QStringLiteral("Simulated board (ATmega328/328P)")), qPrintable(items.join(", ")));
  QCOMPARE(board().connection.portPath, terminal);  // the same board, not a fresh one
}

// A board that never answers: the command waits out the link's real 2.8 s time-out on its own
// thread while the window's event loop keeps turning; the buttons wait until it has ended. Closing
// the window meanwhile is refused with the reason; the end is an error box that names the port, the
// time allowed and what to check.
void MainWindowTest::silentBoardNeverStopsTheWindow() {
  tamko::sim::BoardConfig config;
  config.device = "ATmega8/8A";
  config.silentAfterByte = 0;
  tamko::sim::PtyBoard simulated(config);
  QVERIFY2(simulated.Start(), simulated.LastError().c_str());
  board().connection.portPath = simulated.SlavePath();
  QCOMPARE(board().link.timeout(), vantor::SerialLink::kDefaultTimeout);
  window().show();

  int ticks = 0;
  bool buttonsWaited = true;
  bool waitCursorShown = false;
  bool closeTried = false;
  bool openAfterClose = false;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    ++ticks;
    if (window().commandRunning()) buttonsWaited = buttonsWaited && !window().chipEraseButton()->isEnabled();
    const QCursor* cursor = QApplication::overrideCursor();
    if (window().commandRunning() && cursor != nullptr && cursor->shape() == Qt::WaitCursor) waitCursorShown = true;
    if (window().commandRunning() && !closeTried && ticks >= 5) {
      closeTried = true;
      window().close();  // the refusal's box is answered by the watch below
      openAfterClose = window().isVisible();
    }
  });
  ticker.start(20);
  QElapsedTimer clock;
  clock.start();
  qint64 boxAfterMs = -1;
  int ticksBeforeBox = -1;
  QStringList texts;
  QList<QMessageBox::Icon> icons;
  QTimer boxes;  // every box: noted, then OK
  QObject::connect(&boxes, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    texts << box->text();
    icons << box->icon();
    if (boxAfterMs < 0 && !texts.last().contains(QStringLiteral("cannot close"))) {
      boxAfterMs = clock.elapsed();
      ticksBeforeBox = ticks;
    }
    box->button(QMessageBox::Ok)->click();
  });
  boxes.start(5);
  QSignalSpy finished(&window(), &MainWindow::commandFinished);
  QTest::mouseClick(window().readSignatureButton(), Qt::LeftButton);
  const qint64 clickReturnedMs = clock.elapsed();
  QVERIFY(finished.wait(20000));

  QVERIFY2(clickReturnedMs < 1000, qPrintable(QString::number(clickReturnedMs)));  // the click did not wait
  QVERIFY2(boxAfterMs >= 2800, qPrintable(QString::number(boxAfterMs)));           // the real time-out ran
  // 20 ms ticks through 2.8 s: well over a hundred on a quiet machine; a loaded one still turns.
  QVERIFY2(ticksBeforeBox >= 20, qPrintable(QString::number(ticksBeforeBox)));
  QVERIFY(buttonsWaited);
  QVERIFY(waitCursorShown);                            // the window's wait cursor while the command ran
  QVERIFY(QApplication::overrideCursor() == nullptr);  // and none once it ended
  QVERIFY(!window().commandRunning());
  QVERIFY(window().chipEraseButton()->isEnabled());
  QCOMPARE(window().statusLine()->text(), QStringLiteral("Connection error"));

  // The close was refused, and said why; the window stayed.
  QVERIFY(closeTried);
  QVERIFY(openAfterClose);
  QVERIFY(window().isVisible());
  QCOMPARE(texts.size(), 2);
  QCOMPARE(texts[0], QString::fromUtf8(vantor::GetMessageText(vantor::MessageId::kCloseWhileCommandRuns,
                                                               vantor::Language::English)));
  // The board's silence: an error box with the port, the time allowed and the checklist.
  const QString port = QString::fromStdString(simulated.SlavePath());
  QVERIFY2(texts[1].startsWith(QStringLiteral("Connection error\n\nThe board on %1 did not answer within 2.8 seconds.")
                                   .arg(port)),
           qPrintable(texts[1]));
  for (const char* check : {"power", "cable", "Search board", "firmware"}) {
    QVERIFY2(texts[1].contains(QLatin1String(check)), check);
  }
  QCOMPARE(icons[1], QMessageBox::Critical);
}

// Help > Guide where no browser can be started: a notice names the guide's file; with a browser,
// nothing is said.
void MainWindowTest::guideWithoutABrowserSaysWhereItIs() {
  const std::optional<std::string> page = vantor::FindHelpFile();
  QVERIFY(page.has_value());
  for (const bool browser : {false, true}) {
    QUrl asked;
    window().SetUrlOpener([&](const QUrl& url) {
      asked = url;
      return browser;
    });
    QString text;
    const auto watch = vantor::test::WhenModal<QMessageBox>(
        [&](QMessageBox* box) {
          text = box->text();
          box->button(QMessageBox::Ok)->click();
        },
        nullptr, browser ? 300 : 10000);
    window().OnHelp();
    QCOMPARE(asked, QUrl::fromLocalFile(QString::fromStdString(*page)));
    if (browser) {
      QVERIFY2(text.isEmpty(), qPrintable(text));
    } else {
      QCOMPARE(text, QString::fromStdString(vantor::FormatMessage(vantor::MessageId::kGuideNotOpened,
                                                                  vantor::Language::English, *page)));
    }
  }
}

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
