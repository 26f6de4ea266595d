// ProgressDialog: runs an operation's body on a worker thread, shows its progress on the
// user-interface thread, ends with the body's result, and turns Cancel / Escape / the window's
// close into a request the body sees (Enter does nothing).
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <set>
#include <memory>
#include <thread>
#include <vector>

#include "GuiTestSupport.h"
#include "gui/TransferAnimation.h"
#include "core/operations/Operation.h"
#include "gui/ProgressDialog.h"

using vantor::ProgressDialog;
using vantor::Language;
using vantor::Operation;
using vantor::test::DesktopFixture;
using vantor::test::WhenModal;

namespace {

// Begins with `total` steps, reports the given step indices, returns `result`.
class SteppedOperation final : public Operation {
 public:
  SteppedOperation(int total, QList<int> steps, int result)
      : Operation(Language::English), total_(total), steps_(std::move(steps)), result_(result) {}
  int Run() override {
    // BeginProgress gives the caption, the operation text and the step count. A total of 0 leaves
    // the bar at 0 and the percent line empty.
    BeginProgress("Program", "Programming Flash", total_);
    // The steps are reported in list order. The dialog turns each one into step over total, with
    // the fraction cut off. For example, 1 of 7 shows 14 and 19999 of 20000 shows 99.
    for (int step : steps_) ReportProgress(step);
    return result_;
  }

 private:
  int total_;
  QList<int> steps_;
  int result_;
};

// Reports a quarter, then keeps going until the test releases it; returns "cancelled" when the
// flag was set by then. Gives up (failed) after ten seconds so a broken test cannot hang.
class GatedOperation final : public Operation {
 public:
  // hideCancel_ decides whether the body hides the Cancel button right after it begins.
  explicit GatedOperation(bool hideCancel) : Operation(Language::English), hideCancel_(hideCancel) {}
  int Run() override {
    BeginProgress("Read", "Reading Flash", 4);
    // HideCancel comes before the first report. By the time the test sees 25% on the dialog, the
    // button is already hidden.
    if (hideCancel_) HideCancel();
    // 1 of 4 steps is the 25% the test waits for before it acts.
    ReportProgress(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // released is atomic because the test sets it on the user-interface thread while this loop
    // reads it on the worker thread.
    while (!released.load()) {
      if (std::chrono::steady_clock::now() > deadline) return vantor::kResultFailed;
      // The short sleep keeps the wait from spinning a core.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // cancelRequested is read only after the release. Any request made by the user's action before
    // the release therefore decides the result.
    return cancelRequested() ? vantor::kResultCancelled : vantor::kResultDone;
  }
  // Set by the test to let Run leave its wait loop.
  std::atomic<bool> released{false};

 private:
  bool hideCancel_;
};

// Asks a question from the worker thread in the middle of the operation.
class AskingOperation final : public Operation {
 public:
  // Only a reference is kept, so the host must outlive the operation.
  explicit AskingOperation(vantor::Host& host) : Operation(Language::English), host_(host) {}
  int Run() override {
    BeginProgress("Verify", "Verifying Flash", 2);
    ReportProgress(1);
    // This call is made from the worker thread. boxFromTheBodyIsShownOverTheDialog checks that the
    // box still appears on the user-interface thread, parented to the progress dialog.
    const bool answer = host_.Ask({vantor::Topic::kSignatureMismatch, "Continue?", "Vantor Program 11.70",
                                   /*defaultYes=*/false, {}});
    // Yes maps to done and No maps to failed, so the returned code shows which button was clicked.
    return answer ? vantor::kResultDone : vantor::kResultFailed;
  }

 private:
  vantor::Host& host_;
};

// These are the user inputs tried while the body waits. Only Enter must leave the request unset.
enum class Action { ClickCancel, Escape, CloseWindow, Enter };

}  // namespace

// The declaration is needed so that QTest::addColumn<Action> can hold the enum.
Q_DECLARE_METATYPE(Action)

class ProgressDialogTest : public QObject {
  Q_OBJECT

 private slots:
  // init and cleanup run around every row, so each row gets a fresh fixture with its own window
  // and host.
  void init() { fixture_ = std::make_unique<DesktopFixture>(); }
  void cleanup() { fixture_.reset(); }

  void runsTheBodyToItsEndAndShowsItsProgress_data();
  void runsTheBodyToItsEndAndShowsItsProgress();
  void userActionsWhileTheBodyRuns_data();
  void userActionsWhileTheBodyRuns();
  void animationMovesWhileTheBodyRuns();
  void boxFromTheBodyIsShownOverTheDialog_data();
  void boxFromTheBodyIsShownOverTheDialog();

 private:
  std::unique_ptr<DesktopFixture> fixture_;
};

void ProgressDialogTest::runsTheBodyToItsEndAndShowsItsProgress_data() {
  QTest::addColumn<int>("total");
  QTest::addColumn<QList<int>>("steps");
  QTest::addColumn<int>("result");
  QTest::addColumn<int>("bar");
  QTest::addColumn<QString>("percentLine");

  // With total 4 the last index is 3, and 3/4 gives 75. Steps 0 to total-1 therefore never reach
  // 100.
  QTest::newRow("whole steps end one short") << 4 << QList<int>{0, 1, 2, 3} << 0 << 75 << "75% completed";
  // Here step 3 is reported against a total of 3, and 3/3 gives 100.
  QTest::newRow("a partial last step reaches 100") << 3 << QList<int>{0, 1, 2, 3} << 0 << 100 << "100% completed";
  QTest::newRow("no progress display") << 0 << QList<int>{0, 1, 2} << 0 << 0 << "";
  // Step 0 alone leaves the percent line empty rather than showing 0%.
  QTest::newRow("step 0 alone shows nothing") << 5 << QList<int>{0} << 0 << 0 << "";
  // The body's -1 comes back from RunModal unchanged. The bar shows 2/10 = 20.
  QTest::newRow("failure is handed back") << 10 << QList<int>{0, 1, 2} << -1 << 20 << "20% completed";
  QTest::newRow("polling error is handed back") << 7 << QList<int>{0, 1} << 100 << 14 << "14% completed";
  // 19999/20000 is 99.995, shown as 99, so the value is truncated, not rounded. The row also sends
  // twenty thousand reports through the dialog.
  QTest::newRow("many steps") << 20000 << [] {
    QList<int> all;
    for (int i = 0; i < 20000; ++i) all << i;
    return all;
  }() << 0 << 99 << "99% completed";
}

void ProgressDialogTest::runsTheBodyToItsEndAndShowsItsProgress() {
  QFETCH(int, total);
  QFETCH(QList<int>, steps);
  QFETCH(int, result);
  QFETCH(int, bar);
  QFETCH(QString, percentLine);

  SteppedOperation op(total, steps, result);
  ProgressDialog dialog(op, &fixture_->window);
  QCOMPARE(dialog.windowTitle(), QString());  // empty until the body begins
  QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));

  // Every change of a widget must happen on the user-interface thread.
  std::atomic<int> offThread{0};
  // The lambda counts every widget change that arrives off the user-interface thread.
  const auto check = [&] {
    if (QThread::currentThread() != qApp->thread()) ++offThread;
  };
  // A direct connection runs the lambda in the emitting thread. A change made by the worker would
  // then be counted, where a queued connection would hide it.
  connect(dialog.progressBar(), &QProgressBar::valueChanged, this, check, Qt::DirectConnection);
  connect(&dialog, &QWidget::windowTitleChanged, this, check, Qt::DirectConnection);

  // RunModal blocks in the dialog's own event loop until the body returns, and then hands back
  // Run's result.
  const int returned = dialog.RunModal();

  QCOMPARE(returned, result);
  QCOMPARE(offThread.load(), 0);
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Program"));
  QCOMPARE(dialog.operationText()->text(), QStringLiteral("Programming Flash"));
  // The bar's range is 0 to 100 whatever total the body gave, so the value is always a percentage.
  QCOMPARE(dialog.progressBar()->minimum(), 0);
  QCOMPARE(dialog.progressBar()->maximum(), 100);
  QCOMPARE(dialog.progressBar()->value(), bar);
  QCOMPARE(dialog.percentText()->text(), percentLine);
  // After RunModal returns, the dialog has closed itself.
  QVERIFY(!dialog.isVisible());
}

void ProgressDialogTest::userActionsWhileTheBodyRuns_data() {
  QTest::addColumn<Action>("action");
  QTest::addColumn<bool>("hideCancel");
  QTest::addColumn<bool>("cancelled");

  QTest::newRow("Cancel button") << Action::ClickCancel << false << true;
  QTest::newRow("Escape") << Action::Escape << false << true;
  QTest::newRow("window close") << Action::CloseWindow << false << true;
  QTest::newRow("Enter does nothing") << Action::Enter << false << false;
  QTest::newRow("Escape while Cancel is hidden") << Action::Escape << true << false;
}

void ProgressDialogTest::userActionsWhileTheBodyRuns() {
  QFETCH(Action, action);
  QFETCH(bool, hideCancel);
  QFETCH(bool, cancelled);

  GatedOperation op(hideCancel);
  ProgressDialog dialog(op, &fixture_->window);
  bool acted = false, visibleAfterAction = false, flagAfterAction = false, cancelShown = true;
  QString percentWhileRunning, captionWhileRunning;
  // The callback runs once the dialog is modal. watch must stay alive until RunModal returns.
  const auto watch = WhenModal<ProgressDialog>([&](ProgressDialog* shown) {
    acted = true;
    // Wait until the body's first report has arrived.
    QTRY_COMPARE(shown->percentText()->text(), QStringLiteral("25% completed"));
    percentWhileRunning = shown->percentText()->text();
    captionWhileRunning = shown->windowTitle();
    // cancelShown starts true, so a callback that never ran would not pass as hidden.
    cancelShown = !shown->cancelButton()->isHidden();
    switch (action) {
      case Action::ClickCancel: QTest::mouseClick(shown->cancelButton(), Qt::LeftButton); break;
      case Action::Escape: QTest::keyClick(shown, Qt::Key_Escape); break;
      case Action::CloseWindow: shown->close(); break;
      case Action::Enter:
        // Return goes to the Cancel button itself as well as to the dialog. A default-button press
        // on Cancel must not cancel either.
        QTest::keyClick(shown->cancelButton(), Qt::Key_Return);
        QTest::keyClick(shown, Qt::Key_Enter);
        break;
    }
    // The dialog stays until the body returns, however long that takes.
    QTest::qWait(3 * ProgressDialog::kPollMilliseconds);
    visibleAfterAction = shown->isVisible();
    flagAfterAction = op.cancelRequested();
    // The body is released only after the flag is read, so flagAfterAction reflects the user's
    // action alone.
    op.released = true;
  });
  const int result = dialog.RunModal();

  QVERIFY(acted);
  QCOMPARE(captionWhileRunning, QStringLiteral("Read"));
  QCOMPARE(percentWhileRunning, QStringLiteral("25% completed"));
  QCOMPARE(cancelShown, !hideCancel);
  QVERIFY(visibleAfterAction);
  QCOMPARE(flagAfterAction, cancelled);
  QCOMPARE(op.cancelRequested(), cancelled);
  // The result follows the flag: cancelled when the action set it, done otherwise.
  QCOMPARE(result, cancelled ? vantor::kResultCancelled : vantor::kResultDone);
}

void ProgressDialogTest::boxFromTheBodyIsShownOverTheDialog_data() {
  QTest::addColumn<bool>("yes");
  QTest::newRow("Yes") << true;
  QTest::newRow("No") << false;
}

// The way the commands run operations: through the host, which owns the dialog.
void ProgressDialogTest::boxFromTheBodyIsShownOverTheDialog() {
  QFETCH(bool, yes);
  // The operation asks through the fixture's host, the same host that then runs it.
  AskingOperation op(fixture_->host);
  bool onUiThread = false, overProgress = false, progressStillOpen = false;
  const auto watch = WhenModal<QMessageBox>([&](QMessageBox* box) {
    onUiThread = box->thread() == qApp->thread();  // the thread that made the box
    // A ProgressDialog as the box's parent shows that the question is placed over the running
    // dialog.
    auto* owner = qobject_cast<ProgressDialog*>(box->parentWidget());
    overProgress = owner != nullptr;
    progressStillOpen = owner != nullptr && owner->isVisible();
    // Clicking the chosen button closes the box and hands its answer back to Ask on the worker
    // thread.
    box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
  });
  // The host builds and runs the dialog itself and returns the operation's result.
  const int result = fixture_->host.RunOperation(op);

  QVERIFY(onUiThread);
  QVERIFY(overProgress);
  QVERIFY(progressStillOpen);
  QCOMPARE(result, yes ? vantor::kResultDone : vantor::kResultFailed);
}

// The picture keeps moving while the body works: the user-interface thread is free meanwhile.
void ProgressDialogTest::animationMovesWhileTheBodyRuns() {
  GatedOperation op(false);
  ProgressDialog dialog(op, &fixture_->window);
  std::set<int> frames;
  // The sampler fires on the user-interface thread every 20 ms. It can only record frames if
  // RunModal's event loop keeps running while the body waits.
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] { frames.insert(dialog.animation()->frame()); });
  sampler.start(20);
  // The body is released after 600 ms, which gives roughly thirty samples.
  QTimer::singleShot(600, [&] { op.released = true; });
  QCOMPARE(dialog.RunModal(), vantor::kResultDone);
  // At least three distinct frames must be seen. On failure the message shows how many were.
  QVERIFY2(frames.size() >= 3, qPrintable(QString::number(frames.size())));
  // The animation must also carry an accessible name.
  QVERIFY(!dialog.animation()->accessibleName().isEmpty());
}

QTEST_MAIN(ProgressDialogTest)
#include "ProgressDialogTest.moc"
