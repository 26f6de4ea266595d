// The window keeps the user's work: Save / Discard / Cancel before unsaved project or image changes
// go, a modified mark that shows exactly when there are some, a merged image that has no file until
// it is saved, and reads that replace an image only when they succeeded.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <chrono>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GuiTestSupport.h"
#include "core/devices/DeviceCatalogue.h"
#include "core/images/MemoryImage.h"
#include "core/localisation/Messages.h"
#include "gui/LoadAddressDialog.h"
#include "gui/ProgressDialog.h"
#include "sim/Simulator.h"
#include "support/TempDir.h"

using vantor::Language;
using vantor::MainWindow;
using vantor::MessageId;
using vantor::test::DesktopFixture;
using vantor::test::WhenModal;
namespace ui = vantor::ui;

namespace {

using Bytes = std::vector<std::uint8_t>;

const QString kTitleEnd = QStringLiteral(" - Vantor Program 11.70");
const QString kCleanTitle = QStringLiteral("[Unspecified]") + kTitleEnd;

QString ToQ(const std::string& text) { return QString::fromStdString(text); }

Bytes Pattern(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  // Never ':' or 'S' first, so that a binary file is read as binary.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * seed + 1) % 250);
  return bytes;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteProject(const std::string& path, int row) {
  std::ofstream(path) << "[Files]\nFlash=[Unspecified]\nEeprom=[Unspecified]\n[Device]\nDeviceNo="
                      << vantor::Device(row).deviceNo << "\n";
}

bool HoldsDevice(const std::string& projectPath, int row) {
  return ReadText(projectPath).find("DeviceNo=" + std::to_string(vantor::Device(row).deviceNo) + "\n") !=
         std::string::npos;
}

// Answers every message box as it comes up: with the next of `answers` when the box has that
// button (a question), else with its Ok (a notice). Each box's text is kept, in order.
class BoxAnswerer {
 public:
  explicit BoxAnswerer(std::vector<QMessageBox::StandardButton> answers = {}) : answers_(std::move(answers)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(5);
  }
  QStringList texts;

 private:
  void Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    texts << box->text();
    QAbstractButton* button = nullptr;
    if (next_ < answers_.size() && box->button(answers_[next_]) != nullptr) {
      button = box->button(answers_[next_++]);
    } else {
      button = box->button(QMessageBox::Ok);
    }
    if (button != nullptr) button->click();
  }

  std::vector<QMessageBox::StandardButton> answers_;
  std::size_t next_ = 0;
  QTimer timer_;
};

// Chooses `path` in the next file dialog, or cancels it when `path` is empty.
std::unique_ptr<QTimer> ChooseInFileDialog(const std::string& path) {
  return WhenModal<QFileDialog>([path](QFileDialog* dialog) {
    if (path.empty()) {
      dialog->reject();
      return;
    }
    dialog->selectFile(ToQ(path));
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
  });
}

}  // namespace

class UnsavedWorkTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
  void init() {
    fixture_ = std::make_unique<DesktopFixture>();
    window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&window()));
  }
  void cleanup() { fixture_.reset(); }

  void projectChangesAskBeforeTheyGo_data();
  void projectChangesAskBeforeTheyGo();
  void markShowsExactlyTheUnsavedChanges();
  void typedBytesAskBeforeAnotherImage_data();
  void typedBytesAskBeforeAnotherImage();
  void mergedImageHasNoFileUntilSaved();
  void readReplacesTheImageOnlyWhenItSucceeded_data();
  void readReplacesTheImageOnlyWhenItSucceeded();

 private:
  MainWindow& window() { return fixture_->window; }
  vantor::Workspace& workspace() { return fixture_->workspace; }
  vantor::MemoryImage& flash() { return workspace().flash; }
  QPoint FlashViewCentre() { return window().flashView()->mapTo(&window(), window().flashView()->rect().center()); }
  // Types two hex digits over the first byte the Flash view shows.
  void TypeOverFirstByte(const QString& digits) {
    QWidget* view = window().flashView();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F2);
    for (QChar c : digits) QTest::sendKeyEvent(QTest::Click, view, Qt::Key_unknown, QString(c), Qt::NoModifier);
    QTest::keyClick(view, Qt::Key_Escape);
  }
  std::unique_ptr<DesktopFixture> fixture_;
};

// ---- the project ----------------------------------------------------------------------------------

// A row for every way out with every answer to its question.
static void EveryWayWithEveryAnswer(std::initializer_list<const char*> ways) {
  QTest::addColumn<QString>("way");
  QTest::addColumn<int>("answer");
  const std::pair<const char*, QMessageBox::StandardButton> answers[] = {
      {"Cancel", QMessageBox::Cancel}, {"Discard", QMessageBox::Discard}, {"Save", QMessageBox::Save}};
  for (const char* way : ways) {
    for (const auto& [name, answer] : answers) {
      QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(way), QLatin1String(name))))
          << QString::fromLatin1(way) << int(answer);
    }
  }
}

void UnsavedWorkTest::projectChangesAskBeforeTheyGo_data() {
  EveryWayWithEveryAnswer({"close button", "Exit", "Project > Close", "Project > New", "Project > Open",
                           "Recent project", "Project > Reload"});
}

// A project whose device was changed: every way that would drop the change asks first. Cancel keeps
// the window, the project and the change; Discard goes on and leaves the file as it was; Save writes
// the change to the file and goes on.
void UnsavedWorkTest::projectChangesAskBeforeTheyGo() {
  QFETCH(QString, way);
  QFETCH(int, answer);
  constexpr int kAtmega8 = 24, kAtmega16 = 30;
  vantor::test::TempDir dir;
  const std::string job = dir.File("job.vn2");
  const std::string other = dir.File("other.vn2");
  WriteProject(job, kAtmega8);
  WriteProject(other, kAtmega8);
  window().recentProjects().AddToTop(other);
  QVERIFY(workspace().LoadProject(window().reporter(), job));
  window().ShowProject();
  QCOMPARE(window().windowTitle(), ToQ(job) + kTitleEnd);
  window().deviceList()->setCurrentIndex(window().deviceList()->findText(QStringLiteral("ATmega16/16A")));
  QCOMPARE(workspace().project.deviceIndex, kAtmega16);
  QCOMPARE(window().windowTitle(), ToQ(job) + QStringLiteral("*") + kTitleEnd);

  BoxAnswerer boxes({static_cast<QMessageBox::StandardButton>(answer)});
  const auto choose = ChooseInFileDialog(other);
  if (way == QLatin1String("close button")) {
    window().windowHandle()->close();
  } else if (way == QLatin1String("Exit")) {
    window().action(ui::kExit)->trigger();
  } else if (way == QLatin1String("Project > Close")) {
    window().action(ui::kProjectClose)->trigger();
  } else if (way == QLatin1String("Project > New")) {
    window().action(ui::kProjectNew)->trigger();
  } else if (way == QLatin1String("Project > Open")) {
    window().action(ui::kProjectOpen)->trigger();
  } else if (way == QLatin1String("Recent project")) {
    window().action(ui::kFirstRecentProject)->trigger();
  } else {
    window().action(ui::kProjectReload)->trigger();
  }

  const QString question = ToQ(vantor::FormatMessage(MessageId::kAskSaveProjectChanges, Language::English, job));
  QCOMPARE(boxes.texts, QStringList{question});
  if (answer == QMessageBox::Cancel) {
    QVERIFY(window().isVisible());
    QCOMPARE(workspace().project.projectPath, job);
    QCOMPARE(workspace().project.deviceIndex, kAtmega16);
    QVERIFY(workspace().modified());
    QCOMPARE(window().windowTitle(), ToQ(job) + QStringLiteral("*") + kTitleEnd);
    QVERIFY(HoldsDevice(job, kAtmega8));
    return;
  }
  const bool saved = answer == QMessageBox::Save;
  QCOMPARE(HoldsDevice(job, kAtmega16), saved);
  QCOMPARE(HoldsDevice(job, kAtmega8), !saved);
  if (way == QLatin1String("close button") || way == QLatin1String("Exit")) {
    QVERIFY(!window().isVisible());
  } else if (way == QLatin1String("Project > Close") || way == QLatin1String("Project > New")) {
    QVERIFY(!workspace().project.HasFile());
    QCOMPARE(window().windowTitle(), kCleanTitle);
  } else if (way == QLatin1String("Project > Open") || way == QLatin1String("Recent project")) {
    QCOMPARE(workspace().project.projectPath, other);
    QCOMPARE(workspace().project.deviceIndex, kAtmega8);
    QCOMPARE(window().windowTitle(), ToQ(other) + kTitleEnd);
  } else {
    QCOMPARE(workspace().project.projectPath, job);
    QCOMPARE(workspace().project.deviceIndex, saved ? kAtmega16 : kAtmega8);
    QCOMPARE(window().windowTitle(), ToQ(job) + kTitleEnd);
  }
}

// The "*" is there exactly while something is unsaved: an image loaded does not clear the project's
// change, a project closed or new shows none, an image edit shows one until the image is saved.
void UnsavedWorkTest::markShowsExactlyTheUnsavedChanges() {
  vantor::test::TempDir dir;
  const std::string image = dir.File("prog.bin");
  WriteFile(image, Pattern(64, 3));
  const QString modified = QStringLiteral("[Unspecified]*") + kTitleEnd;
  BoxAnswerer boxes({QMessageBox::Discard});

  window().deviceList()->setCurrentIndex(window().deviceList()->findText(QStringLiteral("ATmega16/16A")));
  QCOMPARE(window().windowTitle(), modified);
  QVERIFY(window().OpenDroppedFile(ToQ(image), FlashViewCentre()));
  QCOMPARE(flash().length(), 64);
  QCOMPARE(window().windowTitle(), modified);  // the device change is still unsaved
  QVERIFY(boxes.texts.isEmpty());              // an image from its file replaced no unsaved bytes

  window().action(ui::kProjectClose)->trigger();  // Discard
  QCOMPARE(boxes.texts.size(), 1);
  QCOMPARE(flash().length(), 0);
  QCOMPARE(window().windowTitle(), kCleanTitle);
  window().action(ui::kProjectNew)->trigger();
  QCOMPARE(boxes.texts.size(), 1);  // nothing to ask
  QCOMPARE(window().windowTitle(), kCleanTitle);

  QVERIFY(window().OpenDroppedFile(ToQ(image), FlashViewCentre()));
  QCOMPARE(window().windowTitle(), kCleanTitle);
  TypeOverFirstByte(QStringLiteral("AB"));
  QCOMPARE(flash().Bytes()[0], std::uint8_t{0xAB});
  QCOMPARE(window().windowTitle(), modified);
  window().action(ui::kFlashSave)->trigger();
  QCOMPARE(window().windowTitle(), kCleanTitle);
  QCOMPARE(ReadFile(image)[0], std::uint8_t{0xAB});
  QCOMPARE(boxes.texts.size(), 1);
}

// ---- typed bytes ------------------------------------------------------------------------------------

void UnsavedWorkTest::typedBytesAskBeforeAnotherImage_data() {
  EveryWayWithEveryAnswer({"dropped file", "Load", "Reload", "Close"});
}

// Bytes typed into the Flash view are asked about before another image (or the file's own bytes
// again, or none) takes their place: Cancel keeps them, Discard leaves the file as it was, Save
// writes them to their file first.
void UnsavedWorkTest::typedBytesAskBeforeAnotherImage() {
  QFETCH(QString, way);
  QFETCH(int, answer);
  vantor::test::TempDir dir;
  const std::string first = dir.File("first.bin");
  const std::string second = dir.File("second.bin");
  const Bytes original = Pattern(32, 3);
  WriteFile(first, original);
  WriteFile(second, Pattern(48, 5));
  QVERIFY(window().OpenDroppedFile(ToQ(first), FlashViewCentre()));
  TypeOverFirstByte(QStringLiteral("AB"));
  Bytes typed = original;
  typed[0] = 0xAB;
  QCOMPARE(flash().Bytes(), typed);
  QCOMPARE(window().windowTitle(), QStringLiteral("[Unspecified]*") + kTitleEnd);

  BoxAnswerer boxes({static_cast<QMessageBox::StandardButton>(answer)});
  const auto choose = ChooseInFileDialog(second);
  if (way == QLatin1String("dropped file")) {
    window().OpenDroppedFile(ToQ(second), FlashViewCentre());
  } else if (way == QLatin1String("Load")) {
    QTest::mouseClick(window().button(ui::kFlashLoadButton), Qt::LeftButton);
  } else if (way == QLatin1String("Reload")) {
    QTest::mouseClick(window().button(ui::kFlashReloadButton), Qt::LeftButton);
  } else {
    window().action(ui::kFlashClose)->trigger();
  }

  QCOMPARE(boxes.texts,
           QStringList{ToQ(vantor::FormatMessage(MessageId::kAskSaveImageChanges, Language::English, "Flash", first))});
  if (answer == QMessageBox::Cancel) {
    QCOMPARE(flash().Bytes(), typed);
    QCOMPARE(flash().fileName(), first);
    QCOMPARE(window().windowTitle(), QStringLiteral("[Unspecified]*") + kTitleEnd);
    QCOMPARE(ReadFile(first), original);
    return;
  }
  const bool saved = answer == QMessageBox::Save;
  QCOMPARE(ReadFile(first), saved ? typed : original);
  QCOMPARE(window().windowTitle(), kCleanTitle);
  if (way == QLatin1String("Reload")) {
    QCOMPARE(flash().Bytes(), saved ? typed : original);
  } else if (way == QLatin1String("Close")) {
    QCOMPARE(flash().length(), 0);
  } else {
    QCOMPARE(flash().Bytes(), Pattern(48, 5));
    QCOMPARE(flash().fileName(), second);
  }
}

// ---- Load At ------------------------------------------------------------------------------------------

// A 4 KiB file and an 8 KiB one merged: 12 KiB, more than the ATmega8 holds, which is said at once with
// both sizes. The merge is nobody's file: Flash > Save asks for a name and both sources stay as they are.
void UnsavedWorkTest::mergedImageHasNoFileUntilSaved() {
  vantor::test::TempDir dir;
  const std::string base = dir.File("base.bin");
  const std::string part = dir.File("part.bin");
  const std::string merged = dir.File("merged.bin");
  WriteFile(base, Pattern(4096, 3));
  WriteFile(part, Pattern(8192, 5));
  QCOMPARE(window().deviceList()->currentText(), QStringLiteral("ATmega8/8A"));
  QVERIFY(window().OpenDroppedFile(ToQ(base), FlashViewCentre()));

  BoxAnswerer boxes;
  QString offered;
  const auto address = WhenModal<vantor::LoadAddressDialog>([&](vantor::LoadAddressDialog* dialog) {
    offered = dialog->addressEdit()->text();
    dialog->accept();  // after the image
  });
  {
    const auto choose = ChooseInFileDialog(part);
    window().action(ui::kFlashLoadAt)->trigger();
  }
  QCOMPARE(offered, QStringLiteral("1000"));
  QCOMPARE(flash().length(), 12288);
  QCOMPARE(boxes.texts, QStringList{ToQ(vantor::FormatMessage(MessageId::kImageLargerThanChip, Language::English,
                                                             "Flash", 12288, "ATmega8/8A", 8192, "Flash", 8192))});
  QCOMPARE(flash().fileName(), std::string(vantor::kUnspecified));
  QCOMPARE(qobject_cast<QLabel*>(window().control(ui::kFlashLabel))->text(), QStringLiteral("[Unspecified]*"));
  QCOMPARE(window().windowTitle(), QStringLiteral("[Unspecified]*") + kTitleEnd);

  bool asked = false;
  const auto name = WhenModal<QFileDialog>([&](QFileDialog* dialog) {
    asked = dialog->acceptMode() == QFileDialog::AcceptSave;
    dialog->selectFile(ToQ(merged));
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
  });
  window().action(ui::kFlashSave)->trigger();
  QVERIFY(asked);
  QCOMPARE(ReadFile(base), Pattern(4096, 3));
  QCOMPARE(ReadFile(part), Pattern(8192, 5));
  QCOMPARE(ReadFile(merged), flash().Bytes());
  QCOMPARE(flash().fileName(), merged);
  QCOMPARE(window().windowTitle(), kCleanTitle);
}

// ---- reads ---------------------------------------------------------------------------------------------

void UnsavedWorkTest::readReplacesTheImageOnlyWhenItSucceeded_data() {
  QTest::addColumn<QString>("board");  // silent, slow (the read is cancelled) or good
  QTest::addColumn<bool>("typed");     // bytes typed before the read (the question answered Discard)
  QTest::newRow("cannot connect") << "silent" << false;
  QTest::newRow("cannot connect, typed bytes") << "silent" << true;
  QTest::newRow("cancelled") << "slow" << false;
  QTest::newRow("cancelled, typed bytes") << "slow" << true;
  QTest::newRow("read") << "good" << false;
}

// A read that fails or is cancelled keeps the image (its bytes, typed ones too, and its file) and says
// so; one that succeeds makes a new image that no file holds, so that a Save asks for a name.
void UnsavedWorkTest::readReplacesTheImageOnlyWhenItSucceeded() {
  QFETCH(QString, board);
  QFETCH(bool, typed);
  tamko::sim::BoardConfig config;
  config.device = "ATmega8/8A";
  if (board == QLatin1String("silent")) config.silentAfterByte = 0;
  if (board == QLatin1String("slow")) config.paceAtWireSpeed = true;  // 8 KiB take seconds at 19200 baud
  tamko::sim::PtyBoard simulated(config);
  QVERIFY2(simulated.Start(), simulated.LastError().c_str());
  const Bytes chip = Pattern(8192, 7);
  simulated.SetFlash(chip);
  fixture_->board.connection.portPath = simulated.SlavePath();
  fixture_->board.link.setTimeout(std::chrono::milliseconds(300));

  vantor::test::TempDir dir;
  const std::string file = dir.File("prog.bin");
  const Bytes original = Pattern(100, 3);
  WriteFile(file, original);
  QVERIFY(window().OpenDroppedFile(ToQ(file), FlashViewCentre()));
  Bytes before = original;
  if (typed) {
    TypeOverFirstByte(QStringLiteral("AB"));
    before[0] = 0xAB;
  }
  QCOMPARE(flash().Bytes(), before);

  BoxAnswerer boxes({QMessageBox::Discard});
  std::unique_ptr<QTimer> cancel;
  if (board == QLatin1String("slow")) {
    cancel = WhenModal<vantor::ProgressDialog>([](vantor::ProgressDialog* dialog) { dialog->cancelButton()->click(); });
  }
  QSignalSpy finished(&window(), &MainWindow::commandFinished);
  QTest::mouseClick(window().button(ui::kReadFlash), Qt::LeftButton);
  QVERIFY(finished.count() > 0 || finished.wait(20000));

  const QString question =
      ToQ(vantor::FormatMessage(MessageId::kAskSaveImageChanges, Language::English, "Flash", file));
  QCOMPARE(boxes.texts.contains(question), typed);
  if (board == QLatin1String("good")) {
    QCOMPARE(flash().Bytes(), chip);
    QVERIFY(!flash().HasFile());
    QCOMPARE(window().windowTitle(), QStringLiteral("[Unspecified]*") + kTitleEnd);
    bool asked = false;
    const auto watch = WhenModal<QFileDialog>([&](QFileDialog* dialog) {
      asked = true;
      dialog->reject();
    });
    window().action(ui::kFlashSave)->trigger();
    QVERIFY(asked);
    QCOMPARE(ReadFile(file), original);
    return;
  }
  QCOMPARE(flash().Bytes(), before);
  QCOMPARE(flash().fileName(), file);
  QCOMPARE(flash().modified(), typed);
  QCOMPARE(window().windowTitle(), (typed ? QStringLiteral("[Unspecified]*") : QStringLiteral("[Unspecified]")) +
                                       kTitleEnd);
  QCOMPARE(window().statusLine()->text(),
           ToQ(vantor::FormatMessage(MessageId::kReadKeptImage, Language::English, "Flash")));
  QCOMPARE(ReadFile(file), original);
}

QTEST_MAIN(UnsavedWorkTest)
#include "UnsavedWorkTest.moc"
