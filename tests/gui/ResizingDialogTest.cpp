// Windows that follow their size: the anchor rule, the opening size as the minimum, and the
// check of a laid-out window against its anchor table (a window laid out like the main window
// passes for any growth; each way of laying it out wrongly is caught and named).
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include "gui/ResizingDialog.h"
#include "gui/Translation.h"

using vantor::Anchor;
using vantor::CheckAnchors;
using vantor::kMainWindowAnchors;
using vantor::SetControlId;

namespace {

enum class Layout {
  Right,
  StretchOnTheFlashRow,         // the Flash area may grow and takes the height, not the EEPROM area
  NoStretchUnderDeviceColumn,   // the device column spreads down when the window gets taller
  FlashLabelDoesNotStretch,     // the Flash label keeps its width, a spacer takes it
  FlashViewHidden,              // the Flash view's placeholder is hidden, so no layout places it
};

template <typename W>
W* Marked(W* widget, int controlId) {
  SetControlId(widget, controlId);
  return widget;
}

// A window with the main window's controls, laid out with a grid: the memory areas on the left
// (the left column takes the width, the EEPROM row the height), the device column and the SPI
// period list on the right, the status line under the memory areas.
class LaidOutMainWindow final : public QDialog {
 public:
  explicit LaidOutMainWindow(Layout layout) {
    const int line = fontMetrics().height();
    auto* grid = new QGridLayout(this);

    auto* flash = Marked(new QGroupBox(QStringLiteral("Flash"), this), 1111);
    flash->setSizePolicy(QSizePolicy::Preferred,
                         layout == Layout::StretchOnTheFlashRow ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    auto* flashRow = new QHBoxLayout;
    flashRow->addWidget(Marked(new QLabel(QStringLiteral("(none)"), flash), 1003),
                        layout == Layout::FlashLabelDoesNotStretch ? 0 : 1);
    if (layout == Layout::FlashLabelDoesNotStretch) flashRow->addStretch(1);
    flashRow->addWidget(Marked(new QCheckBox(QStringLiteral("Inv"), flash), 1059));
    flashRow->addWidget(Marked(new QPushButton(QStringLiteral(">>"), flash), 1006));
    flashRow->addWidget(Marked(new QPushButton(QStringLiteral("!"), flash), 32790));
    auto* flashView = Marked(new QFrame(flash), 1002);
    flashView->setFrameShape(QFrame::Box);
    flashView->setFixedHeight(line * 6);
    if (layout == Layout::FlashViewHidden) flashView->hide();
    auto* inFlash = new QVBoxLayout(flash);
    inFlash->addLayout(flashRow);
    inFlash->addWidget(flashView);

    auto* eeprom = Marked(new QGroupBox(QStringLiteral("EEPROM"), this), 1112);
    auto* eepromRow = new QHBoxLayout;
    eepromRow->addWidget(Marked(new QLabel(QStringLiteral("(none)"), eeprom), 1004), 1);
    eepromRow->addWidget(Marked(new QCheckBox(QStringLiteral("Inc"), eeprom), 1060));
    eepromRow->addWidget(Marked(new QPushButton(QStringLiteral(">>"), eeprom), 1007));
    eepromRow->addWidget(Marked(new QPushButton(QStringLiteral("!"), eeprom), 32791));
    auto* eepromView = Marked(new QFrame(eeprom), 1001);
    eepromView->setFrameShape(QFrame::Box);
    eepromView->setMinimumHeight(line * 4);
    eepromView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* inEeprom = new QVBoxLayout(eeprom);
    inEeprom->addLayout(eepromRow);
    inEeprom->addWidget(eepromView);

    auto* status = Marked(new QLabel(QStringLiteral("Please wait..."), this), 1057);
    status->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    status->setAlignment(Qt::AlignCenter);
    auto* spi = Marked(new QComboBox(this), 1148);
    spi->addItem(QStringLiteral("SPI 1 us"));

    auto* device = Marked(new QGroupBox(QStringLiteral("Device"), this), 1079);
    auto* inDevice = new QVBoxLayout(device);
    inDevice->addWidget(Marked(new QComboBox(device), 1005));
    inDevice->addWidget(Marked(new QComboBox(device), 1016));
    auto* column = new QVBoxLayout;
    column->addWidget(device);
    for (int id : {1103, 1015, 32779, 1009, 1013, 1010, 1011, 1014, 1012, 1008}) {
      column->addWidget(Marked(new QPushButton(QStringLiteral("Command %1").arg(id), this), id));
    }
    if (layout != Layout::NoStretchUnderDeviceColumn) column->addStretch(1);

    grid->addWidget(flash, 0, 0);
    grid->addWidget(eeprom, 1, 0);
    grid->addWidget(status, 2, 0);
    grid->addLayout(column, 0, 1, 2, 1);
    grid->addWidget(spi, 2, 1);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(layout == Layout::StretchOnTheFlashRow ? 0 : 1, 1);
  }
};

// The control ids named in the faults ("control 1112 (flags 12): ...").
QSet<int> NamedControls(const QStringList& faults) {
  QSet<int> ids;
  static const QRegularExpression kControl(QStringLiteral("^control (\\d+)"));
  for (const QString& fault : faults) {
    const auto match = kControl.match(fault);
    if (match.hasMatch()) ids.insert(match.captured(1).toInt());
  }
  return ids;
}

}  // namespace

Q_DECLARE_METATYPE(Layout)

class ResizingDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void anchoredGeometryFollowsTheFlags_data();
  void anchoredGeometryFollowsTheFlags();
  void openingSizeBecomesTheMinimum();
  void defaultOpeningSizeBecomesTheMinimum();
  void alreadyShownWindowTakesItsPresentSize();
  void mainWindowLayoutFollowsItsAnchors_data();
  void mainWindowLayoutFollowsItsAnchors();
  void wrongLayoutsAreCaughtAndNamed_data();
  void wrongLayoutsAreCaughtAndNamed();
  void checkNamesMissingControlsAndNeedsAShownWindow();
};

void ResizingDialogTest::anchoredGeometryFollowsTheFlags_data() {
  QTest::addColumn<unsigned>("flags");
  QTest::addColumn<QRect>("expected");
  // A control at (10,20) 30x40 in a window that grew by 100 x 7.
  QTest::newRow("stays") << 0u << QRect(10, 20, 30, 40);
  QTest::newRow("moves right") << 1u << QRect(110, 20, 30, 40);
  QTest::newRow("moves down") << 2u << QRect(10, 27, 30, 40);
  QTest::newRow("moves right and down") << 3u << QRect(110, 27, 30, 40);
  QTest::newRow("widens") << 4u << QRect(10, 20, 130, 40);
  QTest::newRow("widening wins over moving right") << 5u << QRect(10, 20, 130, 40);
  QTest::newRow("widens and moves down") << 6u << QRect(10, 27, 130, 40);
  QTest::newRow("heightens") << 8u << QRect(10, 20, 30, 47);
  QTest::newRow("heightening wins over moving down") << 10u << QRect(10, 20, 30, 47);
  QTest::newRow("widens and heightens") << 12u << QRect(10, 20, 130, 47);
  QTest::newRow("all flags") << 15u << QRect(10, 20, 130, 47);
}

void ResizingDialogTest::anchoredGeometryFollowsTheFlags() {
  QFETCH(unsigned, flags);
  QFETCH(QRect, expected);
  QCOMPARE(vantor::AnchoredGeometry(QRect(10, 20, 30, 40), flags, 100, 7), expected);
  // Shrinking back by the same amount returns the control where it was.
  QCOMPARE(vantor::AnchoredGeometry(expected, flags, -100, -7), QRect(10, 20, 30, 40));
}

void ResizingDialogTest::openingSizeBecomesTheMinimum() {
  LaidOutMainWindow window(Layout::Right);
  const QSize opening = window.sizeHint() + QSize(120, 80);
  window.resize(opening);
  vantor::KeepOpeningSizeAsMinimum(&window);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QCOMPARE(window.minimumSize(), opening);

  // It cannot be made smaller, in either direction, not even after a layout pass.
  window.resize(opening - QSize(60, 40));
  QCOMPARE(window.size(), opening);
  window.resize(opening.width() - 30, opening.height() + 50);
  QCOMPARE(window.size(), QSize(opening.width(), opening.height() + 50));
  window.layout()->activate();
  QCOMPARE(window.minimumSize(), opening);
  window.resize(opening);
  QCOMPARE(CheckAnchors(&window, {}, QSize(-10, -10)),
           QStringList{QStringLiteral("the window grew by 0x0 instead of -10x-10")});

  // Opening again at a larger size keeps the first minimum.
  window.hide();
  window.resize(opening + QSize(200, 200));
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QCOMPARE(window.minimumSize(), opening);
}

void ResizingDialogTest::defaultOpeningSizeBecomesTheMinimum() {
  LaidOutMainWindow window(Layout::Right);
  vantor::KeepOpeningSizeAsMinimum(&window);
  QCOMPARE(window.minimumSize(), QSize(0, 0));  // nothing before it opens
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QVERIFY(!window.minimumSize().isEmpty());
  QCOMPARE(window.minimumSize(), window.size());
}

void ResizingDialogTest::alreadyShownWindowTakesItsPresentSize() {
  LaidOutMainWindow window(Layout::Right);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  window.resize(window.size() + QSize(50, 50));
  const QSize present = window.size();
  vantor::KeepOpeningSizeAsMinimum(&window);
  QCOMPARE(window.minimumSize(), present);
}

void ResizingDialogTest::mainWindowLayoutFollowsItsAnchors_data() {
  QTest::addColumn<QSize>("growBy");
  QTest::newRow("wider by 100") << QSize(100, 0);
  QTest::newRow("taller by 100") << QSize(0, 100);
  QTest::newRow("both by 100") << QSize(100, 100);
  QTest::newRow("odd amounts") << QSize(37, 53);
  QTest::newRow("one pixel") << QSize(1, 1);
  QTest::newRow("large") << QSize(900, 700);
}

void ResizingDialogTest::mainWindowLayoutFollowsItsAnchors() {
  QFETCH(QSize, growBy);
  LaidOutMainWindow window(Layout::Right);
  vantor::KeepOpeningSizeAsMinimum(&window);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  const QSize opening = window.size();
  const QStringList faults = CheckAnchors(&window, kMainWindowAnchors, growBy);
  QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
  QCOMPARE(window.size(), opening);  // given back
  // After growing once, growing again from there behaves the same.
  window.resize(opening + QSize(20, 20));
  const QStringList again = CheckAnchors(&window, kMainWindowAnchors, growBy);
  QVERIFY2(again.isEmpty(), qPrintable(again.join(QLatin1Char('\n'))));
}

void ResizingDialogTest::wrongLayoutsAreCaughtAndNamed_data() {
  QTest::addColumn<Layout>("layout");
  QTest::addColumn<QSize>("growBy");
  QTest::addColumn<QList<int>>("mustBeNamed");
  QTest::addColumn<QList<int>>("mustNotBeNamed");
  QTest::newRow("stretch on the Flash row") << Layout::StretchOnTheFlashRow << QSize(0, 80)
                                            << QList<int>{1111, 1112, 1001} << QList<int>{1079, 1057, 1148};
  QTest::newRow("device column spreads down") << Layout::NoStretchUnderDeviceColumn << QSize(0, 80)
                                              << QList<int>{1008} << QList<int>{1111, 1112, 1057, 1148};
  QTest::newRow("Flash label keeps its width") << Layout::FlashLabelDoesNotStretch << QSize(80, 0)
                                               << QList<int>{1003} << QList<int>{1059, 1006, 32790, 1111, 1004};
  QTest::newRow("hidden Flash view") << Layout::FlashViewHidden << QSize(80, 0) << QList<int>{1002}
                                     << QList<int>{1111, 1003, 1112};
}

void ResizingDialogTest::wrongLayoutsAreCaughtAndNamed() {
  QFETCH(Layout, layout);
  QFETCH(QSize, growBy);
  QFETCH(QList<int>, mustBeNamed);
  QFETCH(QList<int>, mustNotBeNamed);
  LaidOutMainWindow window(layout);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  const QStringList faults = CheckAnchors(&window, kMainWindowAnchors, growBy);
  const QSet<int> named = NamedControls(faults);
  const QByteArray all = faults.join(QLatin1Char('\n')).toUtf8();
  for (int id : mustBeNamed) QVERIFY2(named.contains(id), all.constData());
  for (int id : mustNotBeNamed) QVERIFY2(!named.contains(id), all.constData());
  if (layout == Layout::FlashViewHidden) QVERIFY2(all.contains("(flags 4, hidden)"), all.constData());
}

void ResizingDialogTest::checkNamesMissingControlsAndNeedsAShownWindow() {
  LaidOutMainWindow window(Layout::Right);
  const Anchor anchors[] = {{1111, 4}, {4242, 1}};
  const QStringList notShown = CheckAnchors(&window, anchors, QSize(10, 10));
  QCOMPARE(notShown.size(), 1);
  QVERIFY(notShown.front().contains(QStringLiteral("not shown")));

  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QCOMPARE(CheckAnchors(&window, anchors, QSize(10, 10)),
           QStringList{QStringLiteral("control 4242: no widget of the window has this controlId")});
  // A control whose flags do not match what the layout does.
  const Anchor wrong[] = {{1111, 1}};
  const QStringList faults = CheckAnchors(&window, wrong, QSize(10, 0));
  QCOMPARE(faults.size(), 1);
  QVERIFY2(faults.front().startsWith(QStringLiteral("control 1111 (flags 1): expected")), qPrintable(faults.front()));
}

QTEST_MAIN(ResizingDialogTest)
#include "ResizingDialogTest.moc"
