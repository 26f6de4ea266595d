// The main window's small dialogs and what the window does with their answers: the language
// choice, and the board firmware update with the built-in image or a file.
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
#include "core/link/ProgrammerInfo.h"
#include "gui/FirmwareDialog.h"
#include "gui/LanguageDialog.h"
#include "gui/ProgressDialog.h"
#include "gui/Translation.h"
#include "sim/Simulator.h"

using vantor::CTamkoDlg;
using vantor::Language;
using vantor::test::DesktopFixture;
using vantor::test::WhenModal;
namespace ui = vantor::ui;

Q_DECLARE_METATYPE(vantor::Language)

class WindowDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { fixture_ = std::make_unique<DesktopFixture>(); }
  void cleanup() { fixture_.reset(); }

  void languageDialog_data();
  void languageDialog();
  void firmwareUpdateThroughTheWindow();
  void firmwareFileOfTheWrongSizeNeverReachesTheBoard_data();
  void firmwareFileOfTheWrongSizeNeverReachesTheBoard();
  void firmwareFromAFile();

 private:
  CTamkoDlg& window() { return fixture_->window; }
  vantor::Board& board() { return fixture_->board; }
  // Starts a board that waits in its boot loader, on the window's port.
  std::unique_ptr<tamko::sim::PtyBoard> BootLoaderBoard() {
    tamko::sim::BoardConfig config;
    config.device = "ATmega8/8A";
    config.bootLoader = true;
    auto simulated = std::make_unique<tamko::sim::PtyBoard>(config);
    if (!simulated->Start()) return nullptr;
    board().connection.portPath = simulated->SlavePath();
    // The update ends by waiting for the board to fall silent; the simulated board is quick.
    board().link.setTimeout(std::chrono::milliseconds(300));
    return simulated;
  }
  bool TriggerAndWait(int commandId, int timeoutMs = 30000) {
    QSignalSpy finished(&window(), &CTamkoDlg::commandFinished);
    window().action(commandId)->trigger();
    return finished.count() > 0 || finished.wait(timeoutMs);
  }
  std::unique_ptr<DesktopFixture> fixture_;
};

void WindowDialogsTest::languageDialog_data() {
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
  const auto answer = WhenModal<vantor::CLanguageDlg>([&](vantor::CLanguageDlg* dialog) {
    opened = true;
    QCOMPARE(dialog->russianButton()->isChecked(), start == Language::Russian);
    QCOMPARE(dialog->englishButton()->isChecked(), start == Language::English);
    const auto* group = vantor::FindControl(dialog, vantor::CLanguageDlg::kGroupId);
    QVERIFY(group != nullptr);
    QCOMPARE(group->property("title").toString(),
             start == Language::Russian ? QStringLiteral("Язык") : QStringLiteral("Language"));
    (chooseRussian ? dialog->russianButton() : dialog->englishButton())->click();
    ok ? dialog->accept() : dialog->reject();
  });
  window().action(ui::kLanguage)->trigger();

  QVERIFY(opened);
  QCOMPARE(window().language(), after);
  const bool russian = after == Language::Russian;
  QCOMPARE(window().button(ui::kProgramFlash)->text(),
           russian ? QStringLiteral("Программир. Flash") : QStringLiteral("Program Flash"));
  QCOMPARE(vantor::VisibleText(window().menuBar()->actions().at(0)->text()),
           russian ? QStringLiteral("Проект") : QStringLiteral("Project"));
  QCOMPARE(vantor::VisibleText(window().action(ui::kUpdateFirmwareFromFile)->text()),
           russian ? QStringLiteral("Обновить версию из файла...") : QStringLiteral("Update firmware from file..."));
  QVERIFY(window().windowTitle().endsWith(QStringLiteral(" - Vantor Program 11.70")) ||
          window().windowTitle().endsWith(QStringLiteral(" - Программа Vantor 11.70")));
}

// The whole command as a bench user sees it: the power-cycle notice, the versions, a progress
// dialog that cannot be cancelled, and the new identification in the status line.
void WindowDialogsTest::firmwareUpdateThroughTheWindow() {
  auto simulated = BootLoaderBoard();
  QVERIFY(simulated != nullptr);

  QString notice;
  const auto powerCycle = WhenModal<QMessageBox>([&](QMessageBox* box) {
    notice = box->text();
    box->button(QMessageBox::Ok)->click();
  });
  QString current, next;
  const auto confirm = WhenModal<vantor::CSelfProgramSettings>([&](vantor::CSelfProgramSettings* dialog) {
    current = dialog->currentVersionLabel()->text();
    next = dialog->newVersionLabel()->text();
    dialog->updateButton()->click();
  });
  bool progressShown = false, cancelVisible = true;
  const auto progress = WhenModal<vantor::CProgressDlg>([&](vantor::CProgressDlg* dialog) {
    progressShown = true;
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
  QCOMPARE(received.size(), image.size());
  QVERIFY(std::equal(image.begin(), image.end(), received.begin()));
  QVERIFY2(window().statusLine()->text().startsWith(QStringLiteral("Tamko ISP programmer")),
           qPrintable(window().statusLine()->text()));
}

void WindowDialogsTest::firmwareFileOfTheWrongSizeNeverReachesTheBoard_data() {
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
  QSignalSpy started(&window(), &CTamkoDlg::commandFinished);
  window().action(ui::kUpdateFirmwareFromFile)->trigger();

  QVERIFY2(error.contains(QStringLiteral("12288")) && error.contains(QStringLiteral("board.bin")) &&
               error.contains(QStringLiteral("(it holds ") + holds + QStringLiteral(")")),
           qPrintable(error));
  QCOMPARE(started.count(), 0);  // no command ran
  QVERIFY(simulated->HostBytes().empty());
  QVERIFY(simulated->FirmwareReceived().empty());
}

// A firmware file of the right size goes to the board as it is, shown by its name.
void WindowDialogsTest::firmwareFromAFile() {
  auto simulated = BootLoaderBoard();
  QVERIFY(simulated != nullptr);
  vantor::test::TempDir dir;
  const std::string path = dir.File("tamko-10.20.bin");
  // The simulated boot loader starts only a firmware it knows, so the file holds that one.
  const auto firmware = vantor::BuiltInFirmwareImage();
  const std::string bytes(firmware.begin(), firmware.end());
  std::ofstream(path, std::ios::binary) << bytes;

  const auto choose = WhenModal<QFileDialog>([&](QFileDialog* dialog) {
    dialog->selectFile(QString::fromStdString(path));
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
  });
  const auto powerCycle = WhenModal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
  QString next;
  const auto confirm = WhenModal<vantor::CSelfProgramSettings>([&](vantor::CSelfProgramSettings* dialog) {
    next = dialog->newVersionLabel()->text();
    dialog->updateButton()->click();
  });
  QVERIFY(TriggerAndWait(ui::kUpdateFirmwareFromFile));

  QCOMPARE(next, QStringLiteral("tamko-10.20.bin"));
  QVERIFY2(window().statusLine()->text().startsWith(QStringLiteral("Tamko ISP programmer")),
           qPrintable(window().statusLine()->text()));
  const auto received = simulated->FirmwareReceived();
  QCOMPARE(received.size(), bytes.size());
  QVERIFY(std::equal(received.begin(), received.end(), reinterpret_cast<const std::uint8_t*>(bytes.data())));
}

QTEST_MAIN(WindowDialogsTest)
#include "WindowDialogsTest.moc"
