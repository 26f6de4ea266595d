// The production station's window with three simulated boards, one of them with a Flash cell that
// never programs: the tiles' states and counts, the record it keeps, a replaced chip starting its
// board again in the automatic mode, Stop, and the window from the keyboard and a screen reader.
#include <QAccessible>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "core/link/Clock.h"
#include "core/workspace/Workspace.h"
#include "gui/RecordsView.h"
#include "gui/StationTile.h"
#include "gui/Translation.h"
#include "gui/StationWindow.h"
#include "production/RecordStore.h"
#include "sim/Simulator.h"
#include "support/SerialProject.h"
#include "support/TempDir.h"

using vantor::Language;
using vantor::StationTile;
using vantor::StationWindow;
using State = vantor::StationTile::State;

namespace {

constexpr int kWait = 60000;  // ms: a shared two-core machine may be slow

// Three simulated boards on pseudo-terminals, the third with a Flash cell that never programs,
// and the station window over the serial-number project, its boards on a clock that does not wait.
struct Station {
  explicit Station(int pageWriteMs = 0) {
    project = vantor::test::MakeSerialProject(dir, workspace);
    workspace.project.checkSignature = true;  // the tiles show the chip that answered
    for (int i = 0; i < 3; ++i) {
      tamko::sim::BoardConfig config;
      config.device = "ATmega8/8A";
      config.pageWriteMs = pageWriteMs;
      if (i == 2) config.stuckFlashByte = 0x10;
      std::atomic<int>* count = &looks[i];
      config.onIdentify = [count] { count->fetch_add(1); };
      sims.push_back(std::make_unique<tamko::sim::PtyBoard>(config));
      if (!sims.back()->Start()) qFatal("simulated board: %s", sims.back()->LastError().c_str());
    }
    window = std::make_unique<StationWindow>(workspace, vantor::ConnectionParameters{}, Language::English);
    window->SetClock(clock);
    window->SetChipPoll(std::chrono::milliseconds(20));
    for (const auto& sim : sims) {
      if (!window->AddBoard(sim->SlavePath()).empty()) qFatal("board not added");
    }
  }
  StationTile* tile(int i) const { return window->tile(i); }

  vantor::test::TempDir dir;
  vantor::Workspace workspace;
  vantor::test::SerialProject project;
  vantor::ScaledClock clock{0.0};
  std::atomic<int> looks[3] = {0, 0, 0};  // before the boards: they count until they stop
  std::vector<std::unique_ptr<tamko::sim::PtyBoard>> sims;
  std::unique_ptr<StationWindow> window;  // goes first: it ends the station before the boards go
};

// What a screen reader is told of `widget`.
QString AccessibleText(QWidget* widget, QAccessible::Text what) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  return face != nullptr ? face->text(what) : QString();
}

// The Alt letters of `window`'s buttons and labels, lower case, one for each.
QStringList Mnemonics(QWidget* window) {
  QStringList letters;
  QList<QWidget*> widgets = window->findChildren<QWidget*>();
  for (QWidget* w : widgets) {
    QString text;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
    if (auto* l = qobject_cast<QLabel*>(w); l != nullptr && l->buddy() != nullptr) text = l->text();
    const int at = text.remove(QStringLiteral("&&")).indexOf(QLatin1Char('&'));
    if (at >= 0 && at + 1 < text.size()) letters << text.mid(at + 1, 1).toLower();
  }
  return letters;
}

}  // namespace

class StationWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void threeBoardsOnceShowTheirResultsAndKeepTheirRecords();
  void aReplacedChipStartsItsBoardAgainUntilStop();
  void stopEndsEveryBoardAfterItsStep();
  void everyControlIsNamedAndReachedByKeyboard();
  void russianTexts();
  void theMainWindowsMenuOpensIt();
  void aRecordThatCannotBeKeptStartsNothing();
  void unsafeFuseBitsAreAskedAboutOnceBeforeAnyChip();
  void aBoardIsRemovedWhenItDoesNotRun();
  void simulatedBoardsOfOneChipAreAllNumbered();
  void theMainWindowsMenuOpensTheRecords();
};

void StationWindowTest::threeBoardsOnceShowTheirResultsAndKeepTheirRecords() {
  Station s;
  const std::string database = s.dir.File("line.db");
  s.window->SetRecordTarget(QString::fromStdString("sqlite:" + database));
  QSignalSpy finished(s.window.get(), &StationWindow::stationFinished);
  for (int i = 0; i < 3; ++i) QCOMPARE(s.tile(i)->state(), State::kIdle);

  QVERIFY(s.window->StartAll());
  QVERIFY(!s.window->startButton()->isEnabled());
  QVERIFY(s.window->stopButton()->isEnabled());
  QVERIFY(!s.window->StartAll());  // one run at a time
  QVERIFY(finished.wait(kWait));
  QCOMPARE(finished.count(), 1);

  std::set<QString> serials;
  for (int i = 0; i < 2; ++i) {
    StationTile* t = s.tile(i);
    QCOMPARE(t->state(), State::kGood);
    QCOMPARE(t->resultText(), QStringLiteral("Good"));
    QCOMPARE(t->resultColour(), QColor(0x2e, 0x7d, 0x32));
    QCOMPARE(t->good(), 1);
    QCOMPARE(t->total(), 1);
    QCOMPARE(t->chipText(), QStringLiteral("ATmega8/8A (1E 93 07)"));
    QCOMPARE(t->boardSerial(), QStringLiteral("123456789A"));
    // Three chips drew 0x1FE, 0x1FF and 0x200 in the order they came; the failed one gave its back.
    const QStringList drawn{"Flash 0x000001FE", "Flash 0x000001FF", "Flash 0x00000200"};
    QVERIFY2(drawn.contains(t->serialGiven()), qPrintable(t->serialGiven()));
    serials.insert(t->serialGiven());
  }
  QCOMPARE(serials.size(), std::size_t{2});  // never the same number twice
  StationTile* stuck = s.tile(2);
  QCOMPARE(stuck->state(), State::kFailed);
  QCOMPARE(stuck->resultText(), QStringLiteral("Failed: flash verify"));
  QCOMPARE(stuck->resultColour(), QColor(0xc6, 0x28, 0x28));
  QCOMPARE(stuck->failed(), 1);
  QCOMPARE(stuck->good(), 0);
  QVERIFY2(stuck->accessibleDescription().startsWith(QStringLiteral("Failed: flash verify. ")),
           qPrintable(stuck->accessibleDescription()));
  QVERIFY(stuck->accessibleDescription().contains(QStringLiteral("Good 0, failed 1, total 1")));

  QCOMPARE(s.window->good(), 2);
  QCOMPARE(s.window->failed(), 1);
  QVERIFY2(s.window->countsLabel()->text().contains(QStringLiteral("good 2, failed 1, total 3, yield 66.7 %")),
           qPrintable(s.window->countsLabel()->text()));
  QVERIFY(s.window->startButton()->isEnabled());
  QVERIFY(!s.window->stopButton()->isEnabled());

  // Every chip has its record, as the tiles show it.
  std::string error;
  const auto store = vantor::OpenRecordStore("sqlite:" + database, error);
  QVERIFY2(store != nullptr, error.c_str());
  std::vector<vantor::ChipRecord> rows;
  QVERIFY2(store->Query({}, rows, error), error.c_str());
  QCOMPARE(rows.size(), std::size_t{3});
  int done = 0;
  for (const vantor::ChipRecord& row : rows) {
    QCOMPARE(row.board, std::string("123456789A"));
    QCOMPARE(row.chip, std::string("ATmega8/8A"));
    if (row.result == "DONE") {
      ++done;
      QVERIFY(serials.count(QString::fromStdString(row.serial)) == 1);
      QVERIFY(row.port == s.sims[0]->SlavePath() || row.port == s.sims[1]->SlavePath());
    } else {
      QCOMPARE(row.result, std::string("FAILED"));
      QCOMPARE(row.step, std::string("flash verify"));
      QCOMPARE(row.port, s.sims[2]->SlavePath());
    }
  }
  QCOMPARE(done, 2);
}

void StationWindowTest::aReplacedChipStartsItsBoardAgainUntilStop() {
  Station s;
  s.window->SetAutomatic(true);
  QSignalSpy finished(s.window.get(), &StationWindow::stationFinished);
  QVERIFY(s.window->StartAll());
  // Every board runs the chip in its socket and then waits for the next one.
  QTRY_COMPARE_WITH_TIMEOUT(s.window->total(), 3, kWait);
  for (int i = 0; i < 3; ++i) QTRY_VERIFY_WITH_TIMEOUT(s.tile(i)->waiting(), kWait);
  QCOMPARE(s.tile(0)->resultText(), QStringLiteral("Good - waiting for a new chip"));
  QCOMPARE(s.tile(2)->resultText(), QStringLiteral("Failed: flash verify - waiting for a new chip"));
  QVERIFY(s.tile(2)->accessibleDescription().contains(QStringLiteral("waiting for a new chip")));

  // The first board's chip is taken out (the station looks at least once more) and another put in:
  // that board alone programs it.
  s.sims[0]->RemoveChip();
  const int seen = s.looks[0].load();
  QTRY_VERIFY_WITH_TIMEOUT(s.looks[0].load() >= seen + 2, kWait);
  QCOMPARE(s.tile(0)->total(), 1);
  s.sims[0]->InsertChip();
  QTRY_COMPARE_WITH_TIMEOUT(s.tile(0)->total(), 2, kWait);
  QCOMPARE(s.tile(0)->good(), 2);
  QTRY_VERIFY_WITH_TIMEOUT(s.tile(0)->waiting(), kWait);
  QCOMPARE(s.tile(1)->total(), 1);
  QCOMPARE(s.tile(2)->total(), 1);
  QCOMPARE(s.window->total(), 4);
  QVERIFY(s.window->running());
  QCOMPARE(finished.count(), 0);

  // Stop ends the waiting boards.
  QVERIFY(s.window->stopButton()->isEnabled());
  s.window->Stop();
  QVERIFY(!s.window->stopButton()->isEnabled());
  QVERIFY(finished.wait(kWait));
  QVERIFY(!s.window->running());
  QCOMPARE(s.window->total(), 4);
  QCOMPARE(s.window->messageLabel()->text(), QStringLiteral("The station stopped."));
  QVERIFY(s.window->startButton()->isEnabled());
}

void StationWindowTest::stopEndsEveryBoardAfterItsStep() {
  Station s(/*pageWriteMs=*/25);  // the Flash takes its time to program
  s.window->SetAutomatic(true);
  QSignalSpy finished(s.window.get(), &StationWindow::stationFinished);
  QVERIFY(s.window->StartAll());
  // Stop while the first board is programming its Flash.
  QTRY_VERIFY_WITH_TIMEOUT(s.tile(0)->state() == State::kRunning &&
                               s.tile(0)->stepText().contains(QStringLiteral("Flash"), Qt::CaseInsensitive),
                           kWait);
  s.window->Stop();
  QVERIFY(finished.wait(kWait));
  // No board went on to another chip; the first one ended its step and ran nothing after it.
  for (int i = 0; i < 3; ++i) QVERIFY(s.tile(i)->total() <= 1);
  QCOMPARE(s.tile(0)->total(), 1);
  QCOMPARE(s.tile(0)->state(), State::kFailed);
  QCOMPARE(s.tile(0)->resultText(), QStringLiteral("Failed: stopped"));
  QVERIFY(s.window->startButton()->isEnabled());
}

void StationWindowTest::everyControlIsNamedAndReachedByKeyboard() {
  Station s;
  s.window->show();
  QApplication::setActiveWindow(s.window.get());
  QVERIFY(QTest::qWaitForWindowActive(s.window.get()));

  // Each control and tile has a name a screen reader says; the tiles also their state.
  const QList<QWidget*> widgets = s.window->findChildren<QWidget*>();
  for (QWidget* w : widgets) {
    if (!w->isVisible() || (w->focusPolicy() & Qt::TabFocus) == 0) continue;
    QVERIFY2(!AccessibleText(w, QAccessible::Name).isEmpty(), w->metaObject()->className());
  }
  for (int i = 0; i < 3; ++i) {
    QCOMPARE(AccessibleText(s.tile(i), QAccessible::Name),
             QStringLiteral("Board ") + QString::fromStdString(s.sims[i]->SlavePath()));
    QVERIFY(AccessibleText(s.tile(i), QAccessible::Description).startsWith(QStringLiteral("Ready. ")));
  }

  // Tab goes through the controls and then every tile.
  s.window->portList()->setFocus();
  QTRY_VERIFY(s.window->portList()->hasFocus());
  std::vector<QWidget*> order;
  for (int n = 0; n < 20; ++n) {
    QWidget* now = QApplication::focusWidget();
    if (!order.empty() && now == order.front()) break;
    order.push_back(now);
    QTest::keyClick(now, Qt::Key_Tab);
  }
  const auto reached = [&order](QWidget* w) { return std::find(order.begin(), order.end(), w) != order.end(); };
  QVERIFY(reached(s.window->addButton()));
  QVERIFY(reached(s.window->recordEdit()));
  QVERIFY(reached(s.window->automaticBox()));
  QVERIFY(reached(s.window->startButton()));
  QVERIFY(reached(s.window->countsLabel()));
  for (int i = 0; i < 3; ++i) QVERIFY(reached(s.tile(i)));
  QVERIFY(std::find(order.begin(), order.end(), s.window->startButton()) <
          std::find(order.begin(), order.end(), s.tile(0)));

  // Start all from its mnemonic; the tiles then say how their chip went.
  QSignalSpy finished(s.window.get(), &StationWindow::stationFinished);
  QTest::keyClick(s.window.get(), Qt::Key_S, Qt::AltModifier);
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWait);
  QVERIFY(AccessibleText(s.tile(0), QAccessible::Description).startsWith(QStringLiteral("Good. Chip: ATmega8/8A")));
  QVERIFY(AccessibleText(s.tile(2), QAccessible::Description).startsWith(QStringLiteral("Failed: flash verify.")));
  QVERIFY(AccessibleText(s.window->countsLabel(), QAccessible::Description).contains(QStringLiteral("total 3")));
}

void StationWindowTest::russianTexts() {
  Station s;
  QStringList letters = Mnemonics(s.window.get());
  QCOMPARE(letters.size(), 8);
  QCOMPARE(QSet<QString>(letters.begin(), letters.end()).size(), letters.size());  // no Alt letter twice
  s.window->SetLanguage(Language::Russian);
  letters = Mnemonics(s.window.get());
  QCOMPARE(letters.size(), 8);
  QCOMPARE(QSet<QString>(letters.begin(), letters.end()).size(), letters.size());
  QCOMPARE(s.window->startButton()->text(), QStringLiteral("&Пуск всех"));
  QCOMPARE(s.tile(0)->resultText(), QStringLiteral("Готова"));
  QSignalSpy finished(s.window.get(), &StationWindow::stationFinished);
  QVERIFY(s.window->StartAll());
  QVERIFY(finished.wait(kWait));
  QCOMPARE(s.tile(0)->resultText(), QStringLiteral("Годна"));
  QCOMPARE(s.tile(2)->resultText(), QStringLiteral("Брак: flash verify"));
  QVERIFY(s.window->countsLabel()->text().startsWith(QStringLiteral("Станция: плат 3, годных 2, брак 1, всего 3")));
  s.window->SetLanguage(Language::English);
  QCOMPARE(s.tile(2)->resultText(), QStringLiteral("Failed: flash verify"));
}

void StationWindowTest::theMainWindowsMenuOpensIt() {
  vantor::test::DesktopFixture desktop;
  QAction* item = desktop.window.action(vantor::ui::kStation);
  QVERIFY(item != nullptr);
  QCOMPARE(item->text(), QStringLiteral("Production S&tation..."));  // Alt+S is Save's
  desktop.window.SetLanguage(Language::Russian);
  QCOMPARE(item->text(), QStringLiteral("Производственная &станция..."));
  desktop.window.SetLanguage(Language::English);
  desktop.window.show();
  item->trigger();
  const QList<StationWindow*> opened = desktop.window.findChildren<StationWindow*>();
  QCOMPARE(opened.size(), 1);
  StationWindow* station = opened.front();
  QVERIFY(station->isVisible());
  QCOMPARE(station->windowModality(), Qt::WindowModal);  // the project stays as the station found it
  QCOMPARE(station->boardCount(), 0);
  QVERIFY(!station->startButton()->isEnabled());
  // The simulated board is offered first.
  QCOMPARE(station->portList()->currentData().toString(), QStringLiteral("sim:ATmega8/8A"));
  QTest::mouseClick(station->addButton(), Qt::LeftButton);
  QCOMPARE(station->boardCount(), 1);
  QVERIFY(station->simulatedBoard(0) != nullptr);
  QVERIFY(station->startButton()->isEnabled());
  QPointer<StationWindow> guard(station);
  station->close();
  QTRY_VERIFY(guard.isNull());  // it goes when it closes
}

// No chip may go without its record: a target that cannot be opened ends the station before any
// board touches its chip.
void StationWindowTest::aRecordThatCannotBeKeptStartsNothing() {
  Station s;
  s.window->SetRecordTarget(QString::fromStdString("sqlite:" + s.dir.File("no-such-folder/line.db")));
  QSignalSpy finished(s.window.get(), &StationWindow::stationFinished);
  QVERIFY(s.window->StartAll());
  QVERIFY(finished.wait(kWait));
  QVERIFY2(s.window->messageLabel()->text().startsWith(QStringLiteral("The records cannot be kept, nothing started: ")),
           qPrintable(s.window->messageLabel()->text()));
  for (int i = 0; i < 3; ++i) {
    QCOMPARE(s.tile(i)->state(), State::kIdle);
    QCOMPARE(s.tile(i)->total(), 0);
    // The chip was never reached: its Flash is still erased.
    const auto flash = s.sims[i]->Chip().flash;
    QVERIFY(std::all_of(flash.begin(), flash.end(), [](std::uint8_t b) { return b == 0xFF; }));
  }
  QVERIFY(s.window->startButton()->isEnabled());
}

// Lock and fuse bits that would lose the chips to serial programming: asked once at Start all
// (No is the default), never on a board's thread.
void StationWindowTest::unsafeFuseBitsAreAskedAboutOnceBeforeAnyChip() {
  Station s;
  s.workspace.project.programFuse = true;  // every fuse unprogrammed: serial programming would end
  s.window->show();
  int asked = 0;
  {
    auto no = vantor::test::WhenModal<QMessageBox>([&asked](QMessageBox* box) {
      ++asked;
      QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
      box->button(QMessageBox::No)->click();
    });
    QVERIFY(!s.window->StartAll());
  }
  QCOMPARE(asked, 1);
  QVERIFY(!s.window->running());
  for (int i = 0; i < 3; ++i) QCOMPARE(s.tile(i)->total(), 0);

  QSignalSpy finished(s.window.get(), &StationWindow::stationFinished);
  {
    auto yes = vantor::test::WhenModal<QMessageBox>([&asked](QMessageBox* box) {
      ++asked;
      box->button(QMessageBox::Yes)->click();
    });
    QVERIFY(s.window->StartAll());
  }
  QCOMPARE(asked, 2);
  QVERIFY(finished.wait(kWait));
  QCOMPARE(asked, 2);  // the boards asked nobody
  QCOMPARE(s.window->total(), 3);
}

// Remove on a tile, by click or by the Delete key on the tile: never while the station runs; the
// station's counts keep the chips the board made; the boards left run as before.
void StationWindowTest::aBoardIsRemovedWhenItDoesNotRun() {
  Station s;
  s.window->show();
  QApplication::setActiveWindow(s.window.get());
  QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
  const QString stuckName = s.tile(2)->name();
  for (int i = 0; i < 3; ++i) {
    QPushButton* remove = s.tile(i)->removeButton();
    QVERIFY(remove->isEnabled());
    QVERIFY(remove->focusPolicy() & Qt::TabFocus);
    QCOMPARE(AccessibleText(remove, QAccessible::Name), QStringLiteral("Remove board ") + s.tile(i)->name());
  }

  // While the boards run, no board goes.
  s.window->SetAutomatic(true);
  QSignalSpy finished(s.window.get(), &StationWindow::stationFinished);
  QVERIFY(s.window->StartAll());
  for (int i = 0; i < 3; ++i) QVERIFY(!s.tile(i)->removeButton()->isEnabled());
  QCOMPARE(s.window->RemoveBoard(0), std::string("Boards cannot be removed while the station runs."));
  s.tile(0)->setFocus();
  QTest::keyClick(s.tile(0), Qt::Key_Delete);
  QCOMPARE(s.window->boardCount(), 3);
  QTRY_COMPARE_WITH_TIMEOUT(s.window->total(), 3, kWait);
  s.window->Stop();
  QVERIFY(finished.wait(kWait));
  QVERIFY(s.tile(0)->removeButton()->isEnabled());

  // The middle board by its button: the third moves up; the station keeps its counts.
  QTest::mouseClick(s.tile(1)->removeButton(), Qt::LeftButton);
  QCOMPARE(s.window->boardCount(), 2);
  QCOMPARE(s.tile(1)->name(), stuckName);
  QCOMPARE(s.window->good(), 2);
  QCOMPARE(s.window->failed(), 1);
  QVERIFY2(s.window->countsLabel()->text().startsWith(QStringLiteral("Station: 2 boards, good 2, failed 1, total 3")),
           qPrintable(s.window->countsLabel()->text()));
  // The board with the stuck cell from the keyboard: its tile's Delete key.
  s.tile(1)->setFocus();
  QTRY_VERIFY(s.tile(1)->hasFocus());
  QTest::keyClick(s.tile(1), Qt::Key_Delete);
  QCOMPARE(s.window->boardCount(), 1);
  QVERIFY(s.window->tile(0)->hasFocus() || s.window->tile(0)->isAncestorOf(QApplication::focusWidget()));

  // The board left runs alone, and well, on a fresh chip.
  s.sims[0]->RemoveChip();
  s.sims[0]->InsertChip();
  s.window->SetAutomatic(false);
  QVERIFY(s.window->StartAll());
  QVERIFY(finished.wait(kWait));
  QVERIFY2(s.tile(0)->good() == 2, qPrintable(s.tile(0)->resultText() + " " + s.window->messageLabel()->text()));
  QCOMPARE(s.window->good(), 3);
  QCOMPARE(s.window->failed(), 1);
  QVERIFY(s.window->RemoveBoard(0).empty());
  QCOMPARE(s.window->boardCount(), 0);
  QVERIFY(!s.window->startButton()->isEnabled());

  s.window->SetLanguage(Language::Russian);
  QCOMPARE(s.window->RemoveBoard(0), std::string("Такой платы нет."));
}

// Several simulated boards of one chip are numbered from the first: "#1" as soon as a second
// comes; a board keeps its number when another goes, and a new one takes the first number free.
void StationWindowTest::simulatedBoardsOfOneChipAreAllNumbered() {
  vantor::test::TempDir dir;
  vantor::Workspace workspace;
  vantor::test::MakeSerialProject(dir, workspace);
  StationWindow window(workspace, vantor::ConnectionParameters{}, Language::English);
  const QString sim = QStringLiteral("sim:ATmega8/8A");
  const auto names = [&window] {
    QStringList list;
    for (int i = 0; i < window.boardCount(); ++i) list << window.tile(i)->name();
    return list;
  };
  struct Step {
    bool add;   // else remove
    int board;  // the board removed
    QStringList after;
  };
  const Step steps[] = {
      {true, 0, {sim}},
      {true, 0, {sim + "#1", sim + "#2"}},
      {true, 0, {sim + "#1", sim + "#2", sim + "#3"}},
      {false, 0, {sim + "#2", sim + "#3"}},
      {true, 0, {sim + "#2", sim + "#3", sim + "#1"}},
      {false, 1, {sim + "#2", sim + "#1"}},
      {false, 1, {sim + "#2"}},
      {true, 0, {sim + "#2", sim + "#1"}},
  };
  for (const Step& step : steps) {
    if (step.add) {
      QCOMPARE(window.AddBoard(sim.toStdString()), std::string());
    } else {
      QCOMPARE(window.RemoveBoard(step.board), std::string());
    }
    QCOMPARE(names(), step.after);
  }
  QCOMPARE(AccessibleText(window.tile(0), QAccessible::Name), QStringLiteral("Board ") + sim + "#2");
  QCOMPARE(AccessibleText(window.tile(0)->removeButton(), QAccessible::Name),
           QStringLiteral("Remove board ") + sim + "#2");
  window.SetLanguage(Language::Russian);
  QCOMPARE(AccessibleText(window.tile(1)->removeButton(), QAccessible::Name),
           QStringLiteral("Удалить плату ") + sim + "#1");
}

// The records view is reached from the main window's Project menu as well, its item with an Alt
// letter of its own in both languages.
void StationWindowTest::theMainWindowsMenuOpensTheRecords() {
  vantor::test::DesktopFixture desktop;
  QAction* item = desktop.window.action(vantor::ui::kRecords);
  QVERIFY(item != nullptr);
  QCOMPARE(item->text(), QStringLiteral("Production Recor&ds..."));
  const QMenu* project = desktop.window.menuBar()->actions().front()->menu();
  QVERIFY(project->actions().contains(item));
  const auto lettersUnique = [project] {
    QSet<QChar> seen;
    for (const QAction* a : project->actions()) {
      const QChar mark = vantor::MnemonicOf(a->text());
      if (mark.isNull()) continue;
      if (seen.contains(mark.toLower())) {
        qWarning("Alt letter twice: %s", qPrintable(a->text()));
        return false;
      }
      seen.insert(mark.toLower());
    }
    return true;
  };
  QVERIFY(lettersUnique());
  desktop.window.SetLanguage(Language::Russian);
  QCOMPARE(item->text(), QStringLiteral("Производственные &записи..."));
  QVERIFY(lettersUnique());
  desktop.window.SetLanguage(Language::English);
  desktop.window.show();
  item->trigger();
  const QList<vantor::RecordsView*> opened = desktop.window.findChildren<vantor::RecordsView*>();
  QCOMPARE(opened.size(), 1);
  QVERIFY(opened.front()->isVisible());
  QPointer<vantor::RecordsView> guard(opened.front());
  opened.front()->close();
  QTRY_VERIFY(guard.isNull());
}

QTEST_MAIN(StationWindowTest)
#include "StationWindowTest.moc"
