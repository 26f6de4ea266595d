// The window and every dialog on a 1920x1080 screen at 200 %: 960x540 logical pixels. Everything
// fits with the desktop's frame around it, in English and in Russian, and no control is squeezed
// below the size its text needs (a squeezed button or check box cuts its text).
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QtTest>

#include <unistd.h>

#include <algorithm>
#include <memory>

#include "GuiTestSupport.h"
#include "core/devices/DeviceCatalogue.h"
#include "core/devices/FuseLockTable.h"
#include "gui/AboutDialog.h"
#include "gui/BoardSettingsDialog.h"
#include "gui/FirmwareUpdateDialog.h"
#include "gui/HexView.h"
#include "gui/LanguageDialog.h"
#include "gui/LoadAddressDialog.h"
#include "gui/LockFuseDialog.h"
#include "gui/ProjectSettingsDialog.h"

using vantor::Language;

Q_DECLARE_METATYPE(vantor::Language)

namespace {

constexpr QSize kScreen(960, 540);

// What the desktop's frame and title bar take: as the main window reckons it.
QSize Room(const QWidget& widget) {
  const int frame = widget.fontMetrics().height() * 2;
  return kScreen - QSize(frame / 2, frame);
}

// Controls of `top` smaller than their text needs, or reaching out of it, once it is shown at
// the size it opens with.
QStringList Squeezed(QWidget* top) {
  QStringList faults;
  const QRect inside = top->rect();
  for (QWidget* w : top->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(top) || w->window() != top) continue;
    const bool text = qobject_cast<QAbstractButton*>(w) != nullptr ||
                      (qobject_cast<QLabel*>(w) != nullptr && !static_cast<QLabel*>(w)->wordWrap());
    const QString name = QStringLiteral("%1 '%2'").arg(QString::fromLatin1(w->metaObject()->className()),
                                                       w->property("text").toString());
    // A control of a fixed width (">>") needs room for its text; any other the width its style asks.
    const int needs = w->minimumWidth() == w->maximumWidth()
                          ? w->fontMetrics().horizontalAdvance(w->property("text").toString().remove(QLatin1Char('&')))
                          : w->minimumSizeHint().width();
    if (text && w->width() < needs) faults << QStringLiteral("%1 is %2 wide, needs %3").arg(name).arg(w->width()).arg(needs);
    const QRect at(w->mapTo(top, QPoint(0, 0)), w->size());
    if (!inside.contains(at)) faults << QStringLiteral("%1 reaches out of the window").arg(name);
  }
  // A combo box narrower than its longest entry cuts that entry (the device group, the device,
  // the SPI clock).
  for (QComboBox* combo : top->findChildren<QComboBox*>()) {
    if (!combo->isVisibleTo(top) || combo->window() != top || combo->count() == 0) continue;
    int widest = 0;
    QString longest;
    for (int i = 0; i < combo->count(); ++i) {
      const int width = combo->fontMetrics().horizontalAdvance(combo->itemText(i));
      if (width > widest) {
        widest = width;
        longest = combo->itemText(i);
      }
    }
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    const int needs =
        combo->style()
            ->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(widest, combo->fontMetrics().height()), combo)
            .width();
    if (combo->width() < needs) {
      faults << QStringLiteral("QComboBox of '%1' is %2 wide, needs %3").arg(longest).arg(combo->width()).arg(needs);
    }
  }
  // A scroll area that scrolls has cut something off.
  for (const QScrollArea* area : top->findChildren<QScrollArea*>()) {
    if (area->verticalScrollBar()->isVisible() || area->horizontalScrollBar()->isVisible()) {
      faults << QStringLiteral("a scroll area scrolls");
    }
  }
  return faults;
}

}  // namespace

class ScreenFitTest : public QObject {
  Q_OBJECT

 private slots:
  void theScreenIsAt200Percent();
  void mainWindowGivesUpRowsNotControls_data();
  void mainWindowGivesUpRowsNotControls();
  void dialogsFit_data();
  void dialogsFit();
};

void ScreenFitTest::theScreenIsAt200Percent() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  QCOMPARE(screen->devicePixelRatio(), 2.0);
  QCOMPARE(screen->geometry().size(), kScreen);
}

void ScreenFitTest::mainWindowGivesUpRowsNotControls_data() {
  QTest::addColumn<Language>("language");
  QTest::newRow("English") << Language::English;
  QTest::newRow("Russian") << Language::Russian;
}

void ScreenFitTest::mainWindowGivesUpRowsNotControls() {
  QFETCH(Language, language);
  vantor::test::DesktopFixture fixture;
  vantor::MainWindow& window = fixture.window;
  window.SetLanguage(language);
  const QSize room = Room(window);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  // It opened on this screen: at its smallest (the size it opened with) it fits.
  QVERIFY(!window.minimumSize().isEmpty());
  QVERIFY2(window.minimumSize().width() <= room.width() && window.minimumSize().height() <= room.height(),
           qPrintable(QStringLiteral("%1x%2").arg(window.minimumSize().width()).arg(window.minimumSize().height())));
  window.resize(window.minimumSize());
  QTRY_COMPARE(window.size(), window.minimumSize());
  const QStringList faults = Squeezed(&window);
  QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
  // The hex views gave up rows: still at least two each.
  auto* flash = static_cast<vantor::HexView*>(window.flashView());
  auto* eeprom = static_cast<vantor::HexView*>(window.eepromView());
  QVERIFY(flash->height() >= flash->sizeForRows(2).height());
  QVERIFY(eeprom->height() >= eeprom->sizeForRows(2).height());
  QVERIFY(flash->height() < flash->sizeForRows(16).height());
}

void ScreenFitTest::dialogsFit_data() {
  QTest::addColumn<QString>("dialog");
  QTest::addColumn<Language>("language");
  for (const char* name : {"project settings", "interface settings", "advanced board settings", "lock and fuse bits",
                           "lock and fuse bits for auto-program", "about", "language", "load address",
                           "firmware update"}) {
    QTest::addRow("%s, English", name) << QString::fromLatin1(name) << Language::English;
    QTest::addRow("%s, Russian", name) << QString::fromLatin1(name) << Language::Russian;
  }
}

void ScreenFitTest::dialogsFit() {
  QFETCH(QString, dialog);
  QFETCH(Language, language);
  vantor::test::DesktopFixture fixture;
  fixture.window.SetLanguage(language);
  vantor::ConnectionParameters connection;
  std::unique_ptr<QDialog> shown;
  const int atmega328 = vantor::FindDeviceByName("ATmega328P");
  if (dialog == QLatin1String("project settings")) {
    shown = std::make_unique<vantor::ProjectSettingsDialog>(
        fixture.workspace.project, language, [](int, vantor::LockFuseState&) { return false; });
  } else if (dialog == QLatin1String("interface settings")) {
    std::vector<vantor::FoundPort> ports(6);
    for (std::size_t i = 0; i < ports.size(); ++i) {
      ports[i].path = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K" + std::to_string(i) + "-if00-port0";
      ports[i].description = "FT232R USB UART";
    }
    shown = std::make_unique<vantor::BoardSettingsDialog>(connection, fixture.settings, "ATmega8/8A", language,
                                                          std::move(ports));
  } else if (dialog == QLatin1String("advanced board settings")) {
    shown = std::make_unique<vantor::AdvancedBoardSettingsDialog>(connection, fixture.settings);
  } else if (dialog.startsWith(QLatin1String("lock and fuse bits"))) {
    shown = std::make_unique<vantor::LockFuseDialog>(fixture.window, atmega328,
                                                     vantor::FuseDescriptionIndex(atmega328, nullptr),
                                                     vantor::LockFuseState{}, dialog.endsWith(QLatin1String("program")),
                                                     language);
  } else if (dialog == QLatin1String("about")) {
    shown = std::make_unique<vantor::AboutDialog>(language);
  } else if (dialog == QLatin1String("language")) {
    shown = std::make_unique<vantor::LanguageDialog>(language);
  } else if (dialog == QLatin1String("load address")) {
    shown = std::make_unique<vantor::LoadAddressDialog>(QStringLiteral("0"), nullptr, language);
  } else if (dialog == QLatin1String("firmware update")) {
    shown = std::make_unique<vantor::FirmwareUpdateDialog>(QStringLiteral("TMK 10.14"), QStringLiteral("TMK 10.16"),
                                                           language);
  }
  QVERIFY(shown != nullptr);
  shown->show();
  QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
  const QSize room = Room(*shown);
  QVERIFY2(shown->width() <= room.width() && shown->height() <= room.height(),
           qPrintable(QStringLiteral("opens at %1x%2").arg(shown->width()).arg(shown->height())));
  const QStringList faults = Squeezed(shown.get());
  QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

int main(int argc, char** argv) {
  // A 1920x1080 screen at 200 %, whatever the machine has.
  const QString config = QDir::temp().filePath(QStringLiteral("vantor-screen-fit-%1.json").arg(getpid()));
  {
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write(R"({"screens": [{"name": "fullhd", "x": 0, "y": 0, "width": 1920, "height": 1080,
                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
  }
  qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(config));
  qputenv("QT_SCALE_FACTOR", "2");
  QApplication app(argc, argv);
  ScreenFitTest test;
  const int status = QTest::qExec(&test, argc, argv);
  QFile::remove(config);
  return status;
}

#include "ScreenFitTest.moc"
