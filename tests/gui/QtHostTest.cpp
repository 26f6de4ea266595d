// QtHost: message boxes (from the user-interface thread and from a worker, which must wait for the
// answer), the wait cursor, the file chooser and the load-address dialog.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "GuiTestSupport.h"
#include "support/TempDir.h"
#include "gui/LoadAddressDialog.h"

using vantor::Severity;
using vantor::Topic;
using vantor::test::DesktopFixture;
using vantor::test::WhenModal;

// Severity and Topic must be registered as metatypes before QTest::addColumn and QFETCH can carry
// them as data columns.
Q_DECLARE_METATYPE(Severity)
Q_DECLARE_METATYPE(Topic)

namespace {

// How the test answers a box.
enum class Reply { ClickYes, ClickNo, ClickOk, ClickCancel, Escape, Enter };

// A click goes to one named button, while Escape and Enter go through the box's own key handling,
// so those replies check which button the box treats as escape or default rather than picking one.
void Answer(QMessageBox* box, Reply reply) {
  switch (reply) {
    case Reply::ClickYes: box->button(QMessageBox::Yes)->click(); break;
    case Reply::ClickNo: box->button(QMessageBox::No)->click(); break;
    case Reply::ClickOk: box->button(QMessageBox::Ok)->click(); break;
    case Reply::ClickCancel: box->button(QMessageBox::Cancel)->click(); break;
    case Reply::Escape: QTest::keyClick(box, Qt::Key_Escape); break;
    case Reply::Enter: QTest::keyClick(box, Qt::Key_Return); break;
  }
}

// What the box looked like while it waited.
struct SeenBox {
  // Stays false when the watcher never ran, so a box that never appeared fails the test instead of
  // passing on default values.
  bool shown = false;
  // Compares the box's thread affinity with the application's thread. A box made on a worker
  // thread would fail this check.
  bool onUiThread = false;
  // Set 100 ms after the box opened: true only if Notify or Ask had not yet returned by then.
  bool callerStillWaiting = false;
  QString text, caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  bool ownedByMainWindow = false;
  // Starts at AutoText, so only a box that was explicitly set to plain text passes the format
  // check.
  Qt::TextFormat format = Qt::AutoText;
};

}  // namespace

// Reply is also used as a data column, so it needs the same registration.
Q_DECLARE_METATYPE(Reply)

class QtHostTest : public QObject {
  Q_OBJECT

 private slots:
  // A fresh fixture for each test function and each data row, so a window or cursor left over from
  // one case cannot affect the next.
  void init() { fixture_ = std::make_unique<DesktopFixture>(); }
  void cleanup() { fixture_.reset(); }

  void messageBoxWaitsForTheUser_data();
  void messageBoxWaitsForTheUser();
  void waitCursorGivesWayToAnArrowWhileABoxWaits();
  void fileChooserOffersTheRequestedFilesAndAppendsTheExtension();
  void fileChooserAsksBeforeOverwriting_data();
  void fileChooserAsksBeforeOverwriting();
  void loadAddressDialogHandsBackTextAndBase_data();
  void loadAddressDialogHandsBackTextAndBase();

 private:
  // Valid only between init and cleanup, while fixture_ holds a DesktopFixture.
  vantor::QtHost& host() { return fixture_->host; }
  std::unique_ptr<DesktopFixture> fixture_;
};

// Each newRow must stream its values in the same order as these columns. Notice rows ignore topic
// and defaultYes, and question rows ignore severity.
void QtHostTest::messageBoxWaitsForTheUser_data() {
  QTest::addColumn<bool>("fromWorker");
  QTest::addColumn<bool>("question");             // a question (else a notice)
  QTest::addColumn<Severity>("severity");         // of a notice
  QTest::addColumn<Topic>("topic");               // of a question
  QTest::addColumn<bool>("defaultYes");
  QTest::addColumn<Reply>("reply");
  QTest::addColumn<bool>("expected");             // the answer (a notice: true)
  QTest::addColumn<QMessageBox::StandardButton>("expectedDefault");
  QTest::addColumn<QMessageBox::Icon>("expectedIcon");
  QTest::addColumn<QMessageBox::StandardButtons>("expectedButtons");

  const QMessageBox::StandardButtons ok(QMessageBox::Ok);
  const QMessageBox::StandardButtons yesNo = QMessageBox::Yes | QMessageBox::No;
  const QMessageBox::StandardButtons okCancel = QMessageBox::Ok | QMessageBox::Cancel;
  // A notice has only OK, and clicking it yields true. From a worker, the call must still block
  // until the click.
  QTest::newRow("worker: notice, OK") << true << false << Severity::kInformation << Topic::kWrongChip << true
                                      << Reply::ClickOk << true << QMessageBox::Ok << QMessageBox::Information << ok;
  // defaultYes false makes No the default button, but clicking Yes still answers true.
  QTest::newRow("worker: question, No is default, Yes clicked")
      << true << true << Severity::kInformation << Topic::kEraseLockedChip << false << Reply::ClickYes << true
      << QMessageBox::No << QMessageBox::Question << yesNo;
  // With No as the default, Enter answers false. The kFuseWarning topic shows a Warning icon
  // instead of Question.
  QTest::newRow("worker: warning question, Enter takes the default No")
      << true << true << Severity::kInformation << Topic::kFuseWarning << false << Reply::Enter << false
      << QMessageBox::No << QMessageBox::Warning << yesNo;
  // kOversizeImage asks with OK and Cancel. defaultYes true makes OK the default, and Escape maps
  // to Cancel, so the answer is false.
  QTest::newRow("worker: OK/Cancel, Escape cancels")
      << true << true << Severity::kInformation << Topic::kOversizeImage << true << Reply::Escape << false
      << QMessageBox::Ok << QMessageBox::Question << okCancel;
  // On the user-interface thread, Escape on a Yes/No box answers No even though Yes is the
  // default.
  QTest::newRow("ui: question, Escape answers No")
      << false << true << Severity::kInformation << Topic::kWrongChip << true << Reply::Escape << false
      << QMessageBox::Yes << QMessageBox::Question << yesNo;
  // kPlain gives no icon and kError gives Critical. Enter presses OK either way, and a notice
  // always answers true.
  QTest::newRow("ui: plain notice") << false << false << Severity::kPlain << Topic::kWrongChip << true << Reply::Enter
                                    << true << QMessageBox::Ok << QMessageBox::NoIcon << ok;
  QTest::newRow("ui: error notice") << false << false << Severity::kError << Topic::kWrongChip << true << Reply::Enter
                                    << true << QMessageBox::Ok << QMessageBox::Critical << ok;
  QTest::newRow("ui: OK/Cancel, Cancel clicked")
      << false << true << Severity::kInformation << Topic::kOversizeImage << true << Reply::ClickCancel << false
      << QMessageBox::Ok << QMessageBox::Question << okCancel;
}

void QtHostTest::messageBoxWaitsForTheUser() {
  QFETCH(bool, fromWorker);
  QFETCH(bool, question);
  QFETCH(Severity, severity);
  QFETCH(Topic, topic);
  QFETCH(bool, defaultYes);
  QFETCH(Reply, reply);
  QFETCH(bool, expected);
  QFETCH(QMessageBox::StandardButton, expectedDefault);
  QFETCH(QMessageBox::Icon, expectedIcon);
  QFETCH(QMessageBox::StandardButtons, expectedButtons);

  // The text contains markup so the check on seen.text and seen.format proves the tags are shown
  // literally, not rendered.
  const std::string text = "Connection error <b>not bold</b>";
  const std::string caption = "Programmer Tamkoxx series";
  // Atomic because the worker writes it while the watcher on the user-interface thread reads it.
  std::atomic<bool> returned{false};
  std::optional<bool> answer;
  SeenBox seen;
  const auto watch = WhenModal<QMessageBox>([&](QMessageBox* box) {
    seen.shown = true;
    seen.onUiThread = box->thread() == qApp->thread();  // the thread that made the box
    seen.text = box->text();
    seen.caption = box->windowTitle();
    seen.icon = box->icon();
    seen.buttons = box->standardButtons();
    seen.defaultButton = box->standardButton(box->defaultButton());
    seen.ownedByMainWindow = box->parentWidget() == &fixture_->window;
    seen.format = box->textFormat();
    // The caller must still be inside Notify or Ask, and stay there while the box is up.
    QTest::qWait(100);
    seen.callerStillWaiting = !returned.load();
    Answer(box, reply);
  });

  // answer is set before returned, so once returned reads true the answer is already in place.
  const auto call = [&] {
    if (question) {
      answer = host().Ask({topic, text, caption, defaultYes, {}});
    } else {
      host().Notify({text, caption, severity, std::nullopt, vantor::NoticeTopic::kNone, {}});
      answer = true;
    }
    returned = true;
  };
  if (fromWorker) {
    // QTRY_VERIFY_WITH_TIMEOUT processes events while it polls, which lets the box the worker
    // asked for appear and be answered. It gives up after 10000 ms, and the jthread joins when it
    // goes out of scope.
    std::jthread worker(call);
    QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 10000);
  } else {
    // On the user-interface thread the call blocks here. The watcher answers the box from inside
    // it.
    call();
  }

  QVERIFY(seen.shown);
  QVERIFY(seen.onUiThread);
  // Proves the call stayed inside Notify or Ask for as long as the box was up.
  QVERIFY(seen.callerStillWaiting);
  QVERIFY(answer.has_value());
  QCOMPARE(*answer, expected);
  QCOMPARE(seen.text, QStringLiteral("Connection error <b>not bold</b>"));
  // Together with the text check above, this shows the tags in the text are passed through
  // unchanged and not interpreted.
  QCOMPARE(seen.format, Qt::PlainText);
  QCOMPARE(seen.caption, QStringLiteral("Programmer Tamkoxx series"));
  QCOMPARE(seen.icon, expectedIcon);
  QCOMPARE(seen.defaultButton, expectedDefault);
  QVERIFY(seen.ownedByMainWindow);
  QCOMPARE(seen.buttons, expectedButtons);
}

void QtHostTest::waitCursorGivesWayToAnArrowWhileABoxWaits() {
  // The override cursor must exist and be the wait shape before a box is shown.
  host().BeginWaitCursor();
  QVERIFY(QApplication::overrideCursor() != nullptr);
  QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

  Qt::CursorShape whileAsking = Qt::WaitCursor;
  // Records the override cursor while the box is up and then closes it with OK, so Notify returns.
  const auto watch = WhenModal<QMessageBox>([&](QMessageBox* box) {
    whileAsking = QApplication::overrideCursor()->shape();
    box->button(QMessageBox::Ok)->click();
  });
  host().Notify({"Done", "Vantor Program 11.70", Severity::kInformation, std::nullopt, vantor::NoticeTopic::kNone, {}});
  // The cursor is an arrow while the box waits and goes back to the wait shape afterwards.
  QCOMPARE(whileAsking, Qt::ArrowCursor);
  QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

  host().EndWaitCursor();
  QVERIFY(QApplication::overrideCursor() == nullptr);
  // An EndWaitCursor with no matching BeginWaitCursor leaves no override cursor, so extra calls
  // cannot stack up.
  host().EndWaitCursor();  // one too many changes nothing
  QVERIFY(QApplication::overrideCursor() == nullptr);
}

void QtHostTest::fileChooserOffersTheRequestedFilesAndAppendsTheExtension() {
  vantor::test::TempDir dir;
  vantor::FileDialogRequest request;
  request.save = true;
  request.defaultExtension = "HEX";
  // The extension is upper case and each filter has one lower-case pattern. The checks below show
  // how the chooser changes both.
  request.filters = {{"HEX Files", {"*.hex"}}, {"BIN Files", {"*.bin"}}, {"All Files", {"*.*"}}};

  QStringList filters;
  QString suffix, initialName;
  QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
  const auto watch = WhenModal<QFileDialog>([&](QFileDialog* dialog) {
    filters = dialog->nameFilters();
    suffix = dialog->defaultSuffix();
    mode = dialog->acceptMode();
    // Found by object name. If no such child exists, initialName stays empty and the Untitled
    // check fails.
    if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit")) initialName = edit->text();
    // Points the dialog at the temporary directory so the chosen path is known in advance.
    dialog->setDirectory(QString::fromStdString(dir.path().string()));
    // A name with no extension: the default suffix turns it into image.hex inside dir.
    dialog->selectFile(QStringLiteral("image"));
    // DirectConnection runs accept now, inside the dialog's modal loop, instead of queuing it.
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
  });
  const auto chosen = host().ChooseFile(request);

  // Each pattern gains an upper-case twin, for example "*.hex" becomes "*.hex *.HEX", and "*.*"
  // becomes "*".
  QCOMPARE(filters, QStringList({"HEX Files (*.hex *.HEX)", "BIN Files (*.bin *.BIN)", "All Files (*)"}));
  // The requested "HEX" is lower-cased to "hex" before it is used as the default suffix.
  QCOMPARE(suffix, QStringLiteral("hex"));
  QCOMPARE(mode, QFileDialog::AcceptSave);
  QCOMPARE(initialName, QStringLiteral("Untitled"));
  QVERIFY(chosen.has_value());
  QCOMPARE(QString::fromStdString(*chosen), QString::fromStdString(dir.File("image.hex")));
}

void QtHostTest::fileChooserAsksBeforeOverwriting_data() {
  QTest::addColumn<bool>("replace");
  QTest::newRow("replace") << true;
  QTest::newRow("keep") << false;
}

void QtHostTest::fileChooserAsksBeforeOverwriting() {
  QFETCH(bool, replace);
  vantor::test::TempDir dir;
  // The file has to exist so that choosing it in save mode raises the overwrite question.
  const QString existing = QString::fromStdString(dir.File("flash.hex"));
  {
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(":00000001FF\n");
  }
  vantor::FileDialogRequest request;
  request.save = true;
  request.defaultExtension = "HEX";
  request.filters = {{"HEX Files", {"*.hex"}}};

  bool asked = false;
  bool stillOpenAfterNo = false;
  const auto watch = WhenModal<QFileDialog>([&](QFileDialog* dialog) {
    // A second watcher limited to the dialog catches the overwrite question. Declared inside the
    // dialog callback, it lasts only while this dialog is handled.
    const auto question = WhenModal<QMessageBox>(
        [&](QMessageBox* box) {
          asked = true;
          box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
        },
        dialog);
    dialog->selectFile(existing);
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);  // the question above runs in here
    // After No, accept does not close the dialog. This records that before the dialog is
    // dismissed.
    stillOpenAfterNo = dialog->isVisible();
    // Rejecting the still-open dialog makes ChooseFile return no path.
    if (dialog->isVisible()) dialog->reject();
  });
  const auto chosen = host().ChooseFile(request);

  QVERIFY(asked);
  if (replace) {
    QVERIFY(chosen.has_value());
    QCOMPARE(QString::fromStdString(*chosen), existing);
  } else {
    QVERIFY(stillOpenAfterNo);
    QVERIFY(!chosen.has_value());
  }
}

void QtHostTest::loadAddressDialogHandsBackTextAndBase_data() {
  QTest::addColumn<QString>("initial");
  // Rows below use the 6-character limit on the address field.
  QTest::addColumn<QString>("typed");  // empty: leave the text as it opened
  QTest::addColumn<bool>("chooseDecimal");
  QTest::addColumn<bool>("accept");
  QTest::addColumn<QString>("shownAtOpen");
  QTest::addColumn<bool>("expectAnswer");
  QTest::addColumn<QString>("expectedText");
  QTest::addColumn<bool>("expectedDecimal");

  QTest::newRow("default kept, hexadecimal") << "0100" << "" << false << true << "0100" << true << "0100" << false;
  QTest::newRow("decimal typed") << "0100" << "4096" << true << true << "0100" << true << "4096" << true;
  // With a limit of 6, typing "123456789" keeps "123456".
  QTest::newRow("typing stops at six characters")
      << "0000" << "123456789" << false << true << "0000" << true << "123456" << false;
  // An initial "1234567" opens already cut to "123456".
  QTest::newRow("long initial text is cut") << "1234567" << "" << false << true << "123456" << true << "123456" << false;
  // Escape rejects the dialog, so there is no answer and expectedText is never compared.
  QTest::newRow("cancel") << "0100" << "2000" << true << false << "0100" << false << "" << false;
}

void QtHostTest::loadAddressDialogHandsBackTextAndBase() {
  QFETCH(QString, initial);
  QFETCH(QString, typed);
  QFETCH(bool, chooseDecimal);
  QFETCH(bool, accept);
  QFETCH(QString, shownAtOpen);
  QFETCH(bool, expectAnswer);
  QFETCH(QString, expectedText);
  QFETCH(bool, expectedDecimal);

  QString openedWith, caption;
  bool hexadecimalAtOpen = false;
  int limit = 0;
  const auto watch = WhenModal<vantor::LoadAddressDialog>([&](vantor::LoadAddressDialog* dialog) {
    openedWith = dialog->addressEdit()->text();
    caption = dialog->windowTitle();
    // True only when hexadecimal is checked and decimal is not, whatever the initial text.
    hexadecimalAtOpen = dialog->hexadecimalButton()->isChecked() && !dialog->decimalButton()->isChecked();
    limit = dialog->addressEdit()->maxLength();
    if (!typed.isEmpty()) {
      // Clears the field so the typed text replaces the initial text instead of being added to it.
      dialog->addressEdit()->clear();
      QTest::keyClicks(dialog->addressEdit(), typed);
    }
    // A real mouse click, so the radio button's own toggling picks decimal.
    if (chooseDecimal) QTest::mouseClick(dialog->decimalButton(), Qt::LeftButton);
    if (accept) {
      dialog->accept();
    } else {
      QTest::keyClick(dialog, Qt::Key_Escape);
    }
  });
  const auto answer = host().AskLoadAddress(initial.toStdString());

  QCOMPARE(openedWith, shownAtOpen);
  QCOMPARE(caption, QStringLiteral("Load Address"));
  QVERIFY(hexadecimalAtOpen);
  QCOMPARE(limit, 6);
  QCOMPARE(answer.has_value(), expectAnswer);
  // Text and base are compared only when the dialog was accepted.
  if (answer) {
    QCOMPARE(QString::fromStdString(answer->text), expectedText);
    QCOMPARE(answer->decimal, expectedDecimal);
  }
}

QTEST_MAIN(QtHostTest)
#include "QtHostTest.moc"
