// HexView, the hex view: what it draws where and in which colour (the plain functions its paint
// uses, and the pixels of a real paint), editing by hexadecimal digits and characters, swapped
// Flash words, scrolling over images of any size, the scroll range after a resize, and news of
// changes made on other threads.
#include <QFont>
#include <QImage>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest>

#include <iconv.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "core/workspace/Workspace.h"
#include "gui/HexView.h"

using vantor::HexView;
using vantor::MemoryImage;
using vantor::Workspace;
namespace hexview = vantor::hexview;

namespace {

QByteArray ToBytes(const std::vector<std::uint8_t>& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Types `text` into the widget one character at a time, as a keyboard would deliver it: a
// carriage return comes with the Return key, everything else as text alone.
void TypeText(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    const Qt::Key key = c == QLatin1Char('\r') ? Qt::Key_Return : Qt::Key_unknown;
    QTest::sendKeyEvent(QTest::Click, widget, key, QString(c), Qt::NoModifier);
  }
}

// Pixels of exactly `colour` within `box` (logical pixels) of a grabbed widget.
int CountPixels(const QImage& image, QRect box, const QColor& colour) {
  const qreal ratio = image.devicePixelRatio();
  const QRect pixels(QPoint(qRound(box.left() * ratio), qRound(box.top() * ratio)),
                     QSize(qRound(box.width() * ratio), qRound(box.height() * ratio)));
  const QRgb wanted = colour.rgb();
  int n = 0;
  for (int y = pixels.top(); y <= pixels.bottom() && y < image.height(); ++y) {
    for (int x = pixels.left(); x <= pixels.right() && x < image.width(); ++x) {
      if ((image.pixel(x, y) & 0xFFFFFF) == (wanted & 0xFFFFFF)) ++n;
    }
  }
  return n;
}

// Pixels within `box` that are neither the background (white) nor `colour`.
int CountOtherPixels(const QImage& image, QRect box, const QColor& colour) {
  const qreal ratio = image.devicePixelRatio();
  const QRect pixels(QPoint(qRound(box.left() * ratio), qRound(box.top() * ratio)),
                     QSize(qRound(box.width() * ratio), qRound(box.height() * ratio)));
  int n = 0;
  for (int y = pixels.top(); y <= pixels.bottom() && y < image.height(); ++y) {
    for (int x = pixels.left(); x <= pixels.right() && x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y) & 0xFFFFFF;
      if (p != 0xFFFFFF && p != (colour.rgb() & 0xFFFFFF)) ++n;
    }
  }
  return n;
}

// A workspace and a shown view of its Flash or EEPROM image, `rows` rows high.
struct ViewFixture {
  explicit ViewFixture(bool eeprom = false, int rows = 8)
      : view(workspace, eeprom ? workspace.eeprom : workspace.flash) {
    view.resize(view.sizeForRows(rows));
    view.show();
  }
  MemoryImage& image() { return view.image(); }
  // The centre of the hexadecimal or character box of the byte at displayed `position`, which
  // must be on screen.
  QPoint PointOf(std::uint64_t position, bool characters) const {
    const int k = static_cast<int>(position / 16) - view.firstRow();
    const int column = static_cast<int>(position % 16);
    return (characters ? view.layout().CharacterBox(k, column) : view.layout().HexBox(k, column)).center();
  }
  void Click(std::uint64_t position, bool characters) {
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, PointOf(position, characters));
  }
  Workspace workspace;
  HexView view;
};

// Counts the paints a widget receives and the calls posted to it.
class EventCounter final : public QObject {
 public:
  explicit EventCounter(QObject* watched) { watched->installEventFilter(this); }
  int paints = 0;
  int postedCalls = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    if (event->type() == QEvent::MetaCall) ++postedCalls;
    return false;
  }
};

enum class Move { kEndKey, kScrollBar, kWheel, kPageDownKeys };

}  // namespace

Q_DECLARE_METATYPE(Move)

class HexViewTest : public QObject {
  Q_OBJECT

 private slots:
  // ---- what is drawn where --------------------------------------------------------------------
  void rowsAndAddresses_data();
  void rowsAndAddresses();
  void colourOfAByte_data();
  void colourOfAByte();
  void swappedWordsShowTheOtherByte();
  void characterColumnUsesTheCyrillicCodePage();
  void characterColumnNamesEveryByte_data();
  void characterColumnNamesEveryByte();
  void paintFollowsTheCharacterTable();
  void clickFindsTheByteItsBoxShows();
  void clickOutsideTheByteColumns_data();
  void clickOutsideTheByteColumns();
  void paintShowsEachByteInItsColour_data();
  void paintShowsEachByteInItsColour();
  void focusThickensTheBorder();
  void namedForTheImageItShows_data();
  void namedForTheImageItShows();

  // ---- editing ----------------------------------------------------------------------------------
  void editingByTyping_data();
  void editingByTyping();
  void clicksThatStartNoEditing_data();
  void clicksThatStartNoEditing();
  void rightClickEndsEditing();
  void editingFromTheKeyboardAlone();
  void imageShorterThanTheCursorEndsEditing();
  void nothingIsTypedWhileTheImageIsBusy();

  // ---- scrolling ----------------------------------------------------------------------------------
  void everyRowOfALargeImageIsReachable_data();
  void everyRowOfALargeImageIsReachable();
  void scrollRangeFollowsAResizeAtOnce_data();
  void scrollRangeFollowsAResizeAtOnce();
  void keysAndWheelScrollByRows_data();
  void keysAndWheelScrollByRows();
  void typingKeepsTheCursorOnScreen();

  // ---- news from other threads ------------------------------------------------------------------
  void changeOnAnotherThreadReachesTheView();
  void manyChangesMakeFewPaints();
  void viewGoesWhileAnotherThreadWrites();
};

// ---- what is drawn where ----------------------------------------------------------------------

void HexViewTest::rowsAndAddresses_data() {
  QTest::addColumn<qulonglong>("length");
  QTest::addColumn<qulonglong>("rows");
  QTest::addColumn<QString>("lastAddress");
  QTest::addColumn<int>("bytesInLastRow");

  QTest::newRow("empty") << 0ull << 0ull << QString() << 0;
  QTest::newRow("one byte") << 1ull << 1ull << "00000" << 1;
  QTest::newRow("one full row") << 16ull << 1ull << "00000" << 16;
  QTest::newRow("17 bytes: a second row of one byte") << 17ull << 2ull << "00010" << 1;
  QTest::newRow("256 KiB") << 0x40000ull << 0x4000ull << "3FFF0" << 16;
  QTest::newRow("1 MiB: the last address still has five digits") << 0x100000ull << 0x10000ull << "FFFF0" << 16;
  QTest::newRow("beyond 1 MiB: six digits") << 0x100002ull << 0x10001ull << "100000" << 2;
  QTest::newRow("8 MiB") << 0x800000ull << 0x80000ull << "7FFFF0" << 16;
}

void HexViewTest::rowsAndAddresses() {
  QFETCH(qulonglong, length);
  QFETCH(qulonglong, rows);
  QFETCH(QString, lastAddress);
  QFETCH(int, bytesInLastRow);

  QCOMPARE(hexview::RowCount(length), rows);
  const std::vector<std::uint8_t> bytes(length, 0x5A);
  const std::vector<std::uint8_t> marks(length, 0);
  const hexview::PaintState state;
  if (rows > 0) {
    QCOMPARE(hexview::AddressText((rows - 1) * 16, hexview::AddressDigits(length)), lastAddress);
    int shown = 0;
    for (int column = 0; column < 16; ++column) {
      const hexview::Cell cell = hexview::CellAt(bytes, marks, state, rows - 1, column);
      if (cell.shown) {
        ++shown;
        QCOMPARE(cell.index, (rows - 1) * 16 + static_cast<qulonglong>(column));
        QCOMPARE(cell.hex, QStringLiteral("5A"));
        QCOMPARE(cell.character, QStringLiteral("Z"));
      }
    }
    QCOMPARE(shown, bytesInLastRow);
  }
  for (int column = 0; column < 16; ++column) QVERIFY(!hexview::CellAt(bytes, marks, state, rows, column).shown);
}

void HexViewTest::colourOfAByte_data() {
  QTest::addColumn<int>("mark");
  QTest::addColumn<bool>("busy");
  QTest::addColumn<bool>("editingThisByte");
  QTest::addColumn<bool>("editingAnother");
  QTest::addColumn<QColor>("colour");

  const QColor byMark[8] = {{0, 0, 0},   {0, 0, 128}, {0, 0, 255},   {0, 128, 0},
                            {0, 96, 0},  {255, 0, 0}, {255, 0, 255}, {0, 128, 128}};
  const char* names[8] = {"from a file",     "saved",   "programmed", "verified equal", "read",
                          "pending/differs", "changed", "mark 7"};
  for (int mark = 0; mark < 8; ++mark) {
    QTest::addRow("%s", names[mark]) << mark << false << false << false << byMark[mark];
    QTest::addRow("%s, busy", names[mark]) << mark << true << false << false << QColor(0, 0, 0);
    QTest::addRow("%s, edited", names[mark]) << mark << false << true << false << QColor(0, 128, 128);
    QTest::addRow("%s, another byte edited", names[mark]) << mark << false << false << true << byMark[mark];
  }
  QTest::newRow("edited while busy") << 5 << true << true << false << QColor(0, 0, 0);
  QTest::newRow("an unknown mark") << 9 << false << false << false << QColor(0, 0, 0);
}

void HexViewTest::colourOfAByte() {
  QFETCH(int, mark);
  QFETCH(bool, busy);
  QFETCH(bool, editingThisByte);
  QFETCH(bool, editingAnother);
  QFETCH(QColor, colour);

  // The byte in question is the fourth of the second row.
  const std::vector<std::uint8_t> bytes(40, 0x11);
  std::vector<std::uint8_t> marks(40, 0);
  marks[19] = static_cast<std::uint8_t>(mark);
  hexview::PaintState state;
  state.busy = busy;
  state.editing = editingThisByte || editingAnother;
  state.cursor = editingThisByte ? 19 : 20;
  const hexview::Cell cell = hexview::CellAt(bytes, marks, state, 1, 3);
  QVERIFY(cell.shown);
  QCOMPARE(cell.colour, colour);
}

void HexViewTest::swappedWordsShowTheOtherByte() {
  const QStringList headerPlain = {"00", "01", "02", "03", "04", "05", "06", "07",
                                   "08", "09", "0A", "0B", "0C", "0D", "0E", "0F"};
  const QStringList headerSwapped = {"01", "00", "03", "02", "05", "04", "07", "06",
                                     "09", "08", "0B", "0A", "0D", "0C", "0F", "0E"};
  for (int column = 0; column < 16; ++column) {
    QCOMPARE(hexview::HeaderHexText(column, false), headerPlain[column]);
    QCOMPARE(hexview::HeaderHexText(column, true), headerSwapped[column]);
    QCOMPARE(hexview::HeaderCharacterText(column, true), headerSwapped[column].mid(1));
  }

  const std::vector<std::uint8_t> bytes = {0x12, 0x34, 0x56, 0x78, 0x9A};
  const std::vector<std::uint8_t> marks = {0, 1, 2, 3, 4};
  hexview::PaintState swapped;
  swapped.swapBytes = true;
  // The fifth byte of an odd length has no partner and shows itself.
  const QStringList shown = {"34", "12", "78", "56", "9A"};
  const std::vector<std::uint64_t> indices = {1, 0, 3, 2, 4};
  for (int column = 0; column < 5; ++column) {
    const hexview::Cell cell = hexview::CellAt(bytes, marks, swapped, 0, column);
    QCOMPARE(cell.hex, shown[column]);
    QCOMPARE(cell.index, indices[column]);
    QCOMPARE(cell.colour, hexview::MarkColour(marks[indices[column]]));  // the mark travels with its byte
  }
  // The edited byte is the displayed one.
  swapped.editing = true;
  swapped.cursor = 0;
  QCOMPARE(hexview::CellAt(bytes, marks, swapped, 0, 0).colour, hexview::CursorColour());
  QCOMPARE(hexview::CellAt(bytes, marks, swapped, 0, 1).colour, hexview::MarkColour(0));
}

void HexViewTest::characterColumnUsesTheCyrillicCodePage() {
  constexpr auto kCyrillic = hexview::CharacterTable::kCyrillic;
  // glibc's converter is the reference for the code page's upper half.
  iconv_t cd = iconv_open("UTF-16LE", "CP1251");
  QVERIFY(cd != reinterpret_cast<iconv_t>(-1));
  for (int b = 0x80; b <= 0xFF; ++b) {
    char in = static_cast<char>(b);
    char16_t out = 0;
    char* inp = &in;
    char* outp = reinterpret_cast<char*>(&out);
    std::size_t inLeft = 1;
    std::size_t outLeft = sizeof out;
    const bool converted = iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1);
    const QByteArray what = QByteArray::number(b, 16);
    if (!converted) {
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      QVERIFY2(hexview::ByteCharacter(static_cast<std::uint8_t>(b), kCyrillic) == QLatin1Char('.'), what.constData());
      continue;
    }
    QVERIFY2(hexview::ByteCharacter(static_cast<std::uint8_t>(b), kCyrillic) == QChar(out), what.constData());
    const std::optional<std::uint8_t> back = hexview::CharacterByte(QChar(out));
    QVERIFY2(back.has_value() && *back == b, what.constData());
  }
  iconv_close(cd);
}

void HexViewTest::characterColumnNamesEveryByte_data() {
  QTest::addColumn<int>("byte");
  QTest::addColumn<QString>("ascii");     // shown with the ASCII table
  QTest::addColumn<QString>("cyrillic");  // with the Cyrillic one
  QTest::newRow("letter") << 0x41 << "A" << "A";
  QTest::newRow("space") << 0x20 << " " << " ";
  QTest::newRow("tilde") << 0x7E << "~" << "~";
  QTest::newRow("NUL") << 0x00 << "." << ".";
  QTest::newRow("carriage return") << 0x0D << "." << ".";
  QTest::newRow("DEL") << 0x7F << "." << ".";
  QTest::newRow("Dje 0x80") << 0x80 << "." << QString::fromUtf8("Ђ");
  QTest::newRow("unassigned 0x98") << 0x98 << "." << ".";
  QTest::newRow("A 0xC0") << 0xC0 << "." << QString::fromUtf8("А");
  QTest::newRow("Zhe") << 0xC6 << "." << QString::fromUtf8("Ж");
  QTest::newRow("yo") << 0xB8 << "." << QString::fromUtf8("ё");
  QTest::newRow("numero") << 0xB9 << "." << QString::fromUtf8("№");
  QTest::newRow("ya, erased Flash") << 0xFF << "." << QString::fromUtf8("я");
}

void HexViewTest::characterColumnNamesEveryByte() {
  QFETCH(int, byte);
  QFETCH(QString, ascii);
  QFETCH(QString, cyrillic);
  const std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(byte)};
  const std::vector<std::uint8_t> marks = {0};
  hexview::PaintState state;
  QCOMPARE(hexview::CellAt(bytes, marks, state, 0, 0).character, ascii);  // the view's table until it is set
  state.characters = hexview::CharacterTable::kAscii;
  QCOMPARE(hexview::CellAt(bytes, marks, state, 0, 0).character, ascii);
  QCOMPARE(QString(hexview::ByteCharacter(bytes[0], state.characters)), ascii);
  state.characters = hexview::CharacterTable::kCyrillic;
  QCOMPARE(hexview::CellAt(bytes, marks, state, 0, 0).character, cyrillic);
  QCOMPARE(QString(hexview::ByteCharacter(bytes[0], state.characters)), cyrillic);
  // Typing a character gives its byte back, control characters included.
  QCOMPARE(hexview::CharacterByte(QChar(0x0D)), std::optional<std::uint8_t>(0x0D));
  QCOMPARE(hexview::CharacterByte(QChar(0x4E2D)), std::optional<std::uint8_t>());
}

void HexViewTest::paintFollowsTheCharacterTable() {
  ViewFixture f;
  QCOMPARE(f.view.characterTable(), hexview::CharacterTable::kAscii);
  EventCounter counter(&f.view);
  QTRY_VERIFY(counter.paints > 0);
  const QRect characters = f.view.layout().CharacterBox(0, 0).united(f.view.layout().CharacterBox(0, 15));
  // The character column of a row of '.' bytes, then of erased Flash under each table.
  f.image().Assign(std::vector<std::uint8_t>(16, '.'), "dots.bin");
  const QImage dots = f.view.grab().toImage().copy(characters);
  f.image().Assign(std::vector<std::uint8_t>(16, 0xFF), "erased.bin");
  QCOMPARE(f.view.grab().toImage().copy(characters), dots);
  const int paints = counter.paints;
  f.view.setCharacterTable(hexview::CharacterTable::kCyrillic);
  QTRY_VERIFY(counter.paints > paints);  // a switch repaints by itself
  QCOMPARE(f.view.characterTable(), hexview::CharacterTable::kCyrillic);
  QVERIFY(f.view.grab().toImage().copy(characters) != dots);
  f.view.setCharacterTable(hexview::CharacterTable::kAscii);
  QCOMPARE(f.view.grab().toImage().copy(characters), dots);
  // Typing a Cyrillic letter gives its code page byte under either table.
  f.Click(0, true);
  TypeText(&f.view, QString::fromUtf8("Жa"));
  QCOMPARE(f.image().Bytes()[0], std::uint8_t{0xC6});
  QCOMPARE(f.image().Bytes()[1], std::uint8_t{'a'});
}

void HexViewTest::clickFindsTheByteItsBoxShows() {
  // Several font sizes and address widths: a click anywhere inside a box finds that box's byte.
  for (const auto& [charWidth, height, digits] :
       std::vector<std::tuple<int, int, int>>{{4, 8, 5}, {6, 10, 5}, {8, 13, 6}, {11, 18, 6}, {9, 15, 7}}) {
    const auto l = hexview::Layout::Make(charWidth, height, height * 3 / 4, digits);
    QVERIFY(l.AddressBox(0).right() + 1 >= digits * charWidth + 4);  // the address fits its column
    for (int k : {0, 1, 7}) {
      for (int column = 0; column < 16; ++column) {
        for (const QRect& box : {l.HexBox(k, column), l.CharacterBox(k, column)}) {
          const bool characters = box == l.CharacterBox(k, column);
          for (const QPoint& p : {box.topLeft(), box.center(), box.bottomRight()}) {
            const auto hit = l.HitTest(p);
            const QByteArray where = QByteArray::number(charWidth) + "/" + QByteArray::number(k) + "/" +
                                     QByteArray::number(column) + (characters ? " chars" : " hex");
            QVERIFY2(hit.area == (characters ? hexview::Layout::Area::kCharacters : hexview::Layout::Area::kHex),
                     where.constData());
            QVERIFY2(hit.row == k && hit.column == column, where.constData());
          }
        }
      }
    }
  }
}

void HexViewTest::clickOutsideTheByteColumns_data() {
  // A character 4 pixels wide and 8 high: cells of 8, lines of 12, five address digits fit in
  // three cells, so the columns are where the drawing rules put them unshifted.
  QTest::addColumn<QPoint>("point");
  QTest::addColumn<int>("area");  // 0 none, 1 hex, 2 characters
  QTest::addColumn<int>("column");
  QTest::newRow("first hex column's left edge") << QPoint(26, 14) << 1 << 0;
  QTest::newRow("address column") << QPoint(25, 30) << 0 << 0;
  QTest::newRow("header row") << QPoint(40, 13) << 0 << 0;
  QTest::newRow("last pixel of the hex area") << QPoint(281, 20) << 1 << 15;
  QTest::newRow("between hex and characters") << QPoint(283, 20) << 0 << 0;
  QTest::newRow("first character column") << QPoint(286, 20) << 2 << 0;
  QTest::newRow("sixteenth character column") << QPoint(413, 20) << 2 << 15;
  QTest::newRow("right of the sixteenth character column") << QPoint(414, 20) << 0 << 0;
}

void HexViewTest::clickOutsideTheByteColumns() {
  QFETCH(QPoint, point);
  QFETCH(int, area);
  QFETCH(int, column);
  const auto l = hexview::Layout::Make(4, 8, 6, 5);
  QCOMPARE(l.cell, 8);
  QCOMPARE(l.lineHeight, 12);
  QCOMPARE(l.shift, 0);
  const auto hit = l.HitTest(point);
  QCOMPARE(static_cast<int>(hit.area), area);
  if (area != 0) QCOMPARE(hit.column, column);
}

void HexViewTest::paintShowsEachByteInItsColour_data() {
  QTest::addColumn<bool>("busy");
  QTest::addColumn<int>("edited");  // column clicked on, or -1
  QTest::newRow("by mark") << false << -1;
  QTest::newRow("busy: all black") << true << -1;
  QTest::newRow("the edited byte is teal") << false << 5;
  QTest::newRow("busy and edited: all black") << true << 5;
}

void HexViewTest::paintShowsEachByteInItsColour() {
  QFETCH(bool, busy);
  QFETCH(int, edited);

  ViewFixture f;
  // Without anti-aliasing a glyph's pixels are exactly the pen's colour.
  QFont font = f.view.font();
  font.setStyleStrategy(QFont::NoAntialias);
  f.view.setFont(font);
  f.view.setCharacterTable(hexview::CharacterTable::kCyrillic);  // 0x88 is '€', a glyph of many pixels
  f.image().Assign(std::vector<std::uint8_t>(16, 0x88), "colours.bin");
  std::vector<std::uint8_t> marks(16);
  for (int i = 0; i < 16; ++i) marks[i] = static_cast<std::uint8_t>(i % 8);
  f.image().SetMarks(0, marks);
  if (edited >= 0) f.Click(static_cast<std::uint64_t>(edited), false);
  f.image().SetBusy(busy);
  const QImage picture = f.view.grab().toImage();

  for (int column = 0; column < 16; ++column) {
    QColor expected = hexview::MarkColour(marks[column]);
    if (column == edited) expected = hexview::CursorColour();
    if (busy) expected = QColor(0, 0, 0);
    // Inside the boxes, clear of the lines along their top and left edges.
    for (QRect box : {f.view.layout().HexBox(0, column), f.view.layout().CharacterBox(0, column)}) {
      box.adjust(1, 1, 0, 0);
      const QByteArray what = "column " + QByteArray::number(column);
      QVERIFY2(CountPixels(picture, box, expected) > 4, what.constData());
      QVERIFY2(CountOtherPixels(picture, box, expected) == 0, what.constData());
    }
  }
}

void HexViewTest::focusThickensTheBorder() {
  ViewFixture f;
  f.image().Assign(std::vector<std::uint8_t>(64, 0), "border.bin");
  f.view.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&f.view));
  const int y = f.view.height() / 2;

  f.view.setFocus();
  QTRY_VERIFY(f.view.hasFocus());
  QImage picture = f.view.grab().toImage();
  for (int x : {0, 1, 2}) QCOMPARE(picture.pixelColor(x, y), QColor(Qt::black));
  QCOMPARE(picture.pixelColor(3, y), QColor(Qt::white));

  f.view.clearFocus();
  QTRY_VERIFY(!f.view.hasFocus());
  picture = f.view.grab().toImage();
  QCOMPARE(picture.pixelColor(0, y), QColor(Qt::black));
  for (int x : {1, 2}) QCOMPARE(picture.pixelColor(x, y), QColor(Qt::white));
}

void HexViewTest::namedForTheImageItShows_data() {
  QTest::addColumn<bool>("eeprom");
  QTest::addColumn<QString>("name");
  QTest::newRow("Flash") << false << "Preview Flash";
  QTest::newRow("EEPROM") << true << "Preview Eeprom";
}

void HexViewTest::namedForTheImageItShows() {
  QFETCH(bool, eeprom);
  QFETCH(QString, name);
  ViewFixture f(eeprom);
  QCOMPARE(f.view.accessibleName(), name);
  QCOMPARE(f.view.windowTitle(), name);
  QCOMPARE(&f.view.image(), eeprom ? &f.workspace.eeprom : &f.workspace.flash);
  QCOMPARE(f.view.focusPolicy(), Qt::StrongFocus);
}

// ---- editing ------------------------------------------------------------------------------------

void HexViewTest::editingByTyping_data() {
  QTest::addColumn<bool>("swap");
  QTest::addColumn<bool>("characters");  // clicked on the character column
  QTest::addColumn<int>("clicked");      // displayed position
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QByteArray>("marks");
  QTest::addColumn<int>("mode");
  QTest::addColumn<int>("cursor");

  // The image before: 00 11 22 33, every byte from the file, not modified.
  QTest::newRow("two digits make a byte") << false << false << 0 << "AB" << QByteArray("\xAB\x11\x22\x33", 4)
                                          << QByteArray("\x06\x00\x00\x00", 4) << 1 << 1;
  QTest::newRow("lower-case digits") << false << false << 2 << "cd" << QByteArray("\x00\x11\xCD\x33", 4)
                                     << QByteArray("\x00\x00\x06\x00", 4) << 1 << 3;
  QTest::newRow("one digit changes the high half") << false << false << 1 << "7" << QByteArray("\x00\x71\x22\x33", 4)
                                                   << QByteArray("\x00\x06\x00\x00", 4) << 2 << 1;
  QTest::newRow("a non-digit for the low half is ignored")
      << false << false << 1 << "7q" << QByteArray("\x00\x71\x22\x33", 4) << QByteArray("\x00\x06\x00\x00", 4) << 2
      << 1;
  QTest::newRow("non-digits only change nothing") << false << false << 1 << "xyz-" << QByteArray("\x00\x11\x22\x33", 4)
                                                  << QByteArray("\x00\x00\x00\x00", 4) << 1 << 1;
  QTest::newRow("digits run on over the following bytes")
      << false << false << 1 << "DEADB" << QByteArray("\x00\xDE\xAD\xB3", 4) << QByteArray("\x00\x06\x06\x06", 4)
      << 2 << 3;
  QTest::newRow("the last byte ends editing, more is ignored")
      << false << false << 3 << "CDEF" << QByteArray("\x00\x11\x22\xCD", 4) << QByteArray("\x00\x00\x00\x06", 4)
      << 0 << 3;
  QTest::newRow("swapped: the first displayed byte is byte 1")
      << true << false << 0 << "AB" << QByteArray("\x00\xAB\x22\x33", 4) << QByteArray("\x00\x06\x00\x00", 4) << 1
      << 1;
  QTest::newRow("swapped: a word typed as shown") << true << false << 0 << "1234"
                                                  << QByteArray("\x34\x12\x22\x33", 4)
                                                  << QByteArray("\x06\x06\x00\x00", 4) << 1 << 2;
  QTest::newRow("characters") << false << true << 1 << "Hi" << QByteArray("\x00Hi\x33", 4)
                              << QByteArray("\x00\x06\x06\x00", 4) << 3 << 3;
  QTest::newRow("carriage return is a character") << false << true << 0 << "\r"
                                                  << QByteArray("\x0D\x11\x22\x33", 4)
                                                  << QByteArray("\x06\x00\x00\x00", 4) << 3 << 1;
  QTest::newRow("a Cyrillic letter") << false << true << 2 << QString::fromUtf8("Ж")
                                     << QByteArray("\x00\x11\xC6\x33", 4) << QByteArray("\x00\x00\x06\x00", 4) << 3
                                     << 3;
  QTest::newRow("a character the code page lacks is ignored")
      << false << true << 2 << QString::fromUtf8("中") << QByteArray("\x00\x11\x22\x33", 4)
      << QByteArray("\x00\x00\x00\x00", 4) << 3 << 2;
  QTest::newRow("characters to the end") << false << true << 2 << "xyz" << QByteArray("\x00\x11xy", 4)
                                         << QByteArray("\x00\x00\x06\x06", 4) << 0 << 3;
  QTest::newRow("swapped characters") << true << true << 2 << "AB" << QByteArray("\x00\x11\x42\x41", 4)
                                      << QByteArray("\x00\x00\x06\x06", 4) << 0 << 3;
}

void HexViewTest::editingByTyping() {
  QFETCH(bool, swap);
  QFETCH(bool, characters);
  QFETCH(int, clicked);
  QFETCH(QString, typed);
  QFETCH(QByteArray, bytes);
  QFETCH(QByteArray, marks);
  QFETCH(int, mode);
  QFETCH(int, cursor);

  ViewFixture f;
  f.view.setSwapBytes(swap);
  f.image().Assign({0x00, 0x11, 0x22, 0x33}, "edit.bin");
  QVERIFY(!f.image().modified());
  QVERIFY(!f.workspace.modified());

  f.Click(static_cast<std::uint64_t>(clicked), characters);
  QCOMPARE(f.view.editMode(), characters ? HexView::kCharacters : HexView::kHighDigit);
  QCOMPARE(f.view.cursorPosition(), static_cast<std::uint64_t>(clicked));
  TypeText(&f.view, typed);

  QCOMPARE(ToBytes(f.image().Bytes()), bytes);
  QCOMPARE(ToBytes(f.image().Marks()), marks);
  QCOMPARE(f.view.editMode(), mode);
  QCOMPARE(f.view.cursorPosition(), static_cast<std::uint64_t>(cursor));
  const bool changed = marks.contains('\x06');
  QCOMPARE(f.image().modified(), changed);
  QCOMPARE(f.workspace.modified(), changed);
  QCOMPARE(QString::fromStdString(f.image().LabelText()).endsWith(QLatin1Char('*')), changed);
}

void HexViewTest::clicksThatStartNoEditing_data() {
  QTest::addColumn<int>("length");
  QTest::addColumn<QPoint>("point");  // in rows and columns of the layout: (column, row on screen); row -1 = header
  QTest::addColumn<bool>("characters");
  QTest::newRow("the header") << 64 << QPoint(3, -1) << false;
  QTest::newRow("past the end of a short last row") << 17 << QPoint(5, 1) << false;
  QTest::newRow("a character past the end") << 17 << QPoint(1, 1) << true;
  QTest::newRow("rows below the image") << 17 << QPoint(0, 4) << false;
  QTest::newRow("an empty image") << 0 << QPoint(0, 0) << false;
}

void HexViewTest::clicksThatStartNoEditing() {
  QFETCH(int, length);
  QFETCH(QPoint, point);
  QFETCH(bool, characters);
  ViewFixture f(true);  // the EEPROM image keeps an odd length
  if (length > 0) f.image().Assign(std::vector<std::uint8_t>(static_cast<std::size_t>(length), 0), "clicks.bin");
  const auto& l = f.view.layout();
  QRect box = characters ? l.CharacterBox(point.y(), point.x()) : l.HexBox(point.y(), point.x());
  if (point.y() < 0) box = l.HeaderHexBox(point.x());
  QTest::mouseClick(&f.view, Qt::LeftButton, Qt::NoModifier, box.center());
  QCOMPARE(f.view.editMode(), HexView::kNotEditing);
}

void HexViewTest::rightClickEndsEditing() {
  ViewFixture f;
  f.image().Assign(std::vector<std::uint8_t>(32, 0), "right.bin");
  f.Click(20, false);
  TypeText(&f.view, "4");
  QCOMPARE(f.view.editMode(), HexView::kLowDigit);
  // A left click elsewhere keeps editing as it is.
  QTest::mouseClick(&f.view, Qt::LeftButton, Qt::NoModifier, f.view.layout().HeaderHexBox(0).center());
  QCOMPARE(f.view.editMode(), HexView::kLowDigit);
  QTest::mouseClick(&f.view, Qt::RightButton, Qt::NoModifier, f.PointOf(3, false));
  QCOMPARE(f.view.editMode(), HexView::kNotEditing);
  TypeText(&f.view, "5");
  QCOMPARE(int(f.image().Bytes()[20]), 0x40);
}

void HexViewTest::editingFromTheKeyboardAlone() {
  ViewFixture f(false, 4);
  f.image().Assign(std::vector<std::uint8_t>(256, 0), "keys.bin");
  f.view.ScrollToRow(2);
  QTest::keyClick(&f.view, Qt::Key_F2);  // starts at the first byte shown
  QCOMPARE(f.view.editMode(), HexView::kHighDigit);
  QCOMPARE(f.view.cursorPosition(), std::uint64_t{32});
  QTest::keyClick(&f.view, Qt::Key_Right);
  QTest::keyClick(&f.view, Qt::Key_Down);
  QCOMPARE(f.view.cursorPosition(), std::uint64_t{49});
  TypeText(&f.view, "9");
  QTest::keyClick(&f.view, Qt::Key_Left);  // a move starts the next byte afresh
  QCOMPARE(f.view.editMode(), HexView::kHighDigit);
  QCOMPARE(f.view.cursorPosition(), std::uint64_t{48});
  QTest::keyClick(&f.view, Qt::Key_F2);  // to the character column
  QCOMPARE(f.view.editMode(), HexView::kCharacters);
  TypeText(&f.view, "ok");
  QTest::keyClick(&f.view, Qt::Key_Escape);
  QCOMPARE(f.view.editMode(), HexView::kNotEditing);
  TypeText(&f.view, "zz");
  const auto bytes = f.image().Bytes();
  QCOMPARE(int(bytes[48]), int('o'));
  QCOMPARE(int(bytes[49]), int('k'));
  QCOMPARE(int(bytes[50]), 0);
  QCOMPARE(int(f.image().Marks()[48]), int(vantor::kMarkChanged));
  // Return starts again on the byte edited last, still on screen.
  QTest::keyClick(&f.view, Qt::Key_Return);
  QCOMPARE(f.view.editMode(), HexView::kHighDigit);
  QCOMPARE(f.view.cursorPosition(), std::uint64_t{50});
}

void HexViewTest::imageShorterThanTheCursorEndsEditing() {
  ViewFixture f;
  f.image().Assign(std::vector<std::uint8_t>(64, 0), "long.bin");
  f.Click(40, false);
  QCOMPARE(f.view.editMode(), HexView::kHighDigit);
  f.image().Assign(std::vector<std::uint8_t>(64, 0), "same length.bin");
  QCoreApplication::processEvents();
  QCOMPARE(f.view.editMode(), HexView::kHighDigit);
  f.image().Assign(std::vector<std::uint8_t>(32, 0), "short.bin");
  QTRY_COMPARE(f.view.editMode(), HexView::kNotEditing);
  TypeText(&f.view, "12");
  QCOMPARE(f.image().Bytes(), std::vector<std::uint8_t>(32, 0));
  QVERIFY(!f.image().modified());
}

void HexViewTest::nothingIsTypedWhileTheImageIsBusy() {
  ViewFixture f;
  f.image().Assign(std::vector<std::uint8_t>(16, 0), "busy.bin");
  f.Click(0, true);
  f.image().SetBusy(true);
  TypeText(&f.view, "A");
  QCOMPARE(int(f.image().Bytes()[0]), 0);
  QVERIFY(!f.image().modified());
  f.image().SetBusy(false);
  TypeText(&f.view, "A");
  QCOMPARE(int(f.image().Bytes()[0]), int('A'));
}

// ---- scrolling ------------------------------------------------------------------------------------

void HexViewTest::everyRowOfALargeImageIsReachable_data() {
  QTest::addColumn<int>("length");
  QTest::addColumn<Move>("move");
  const int justOver = 32768 * 16 + 16;  // one row more than a 16-bit scroll range holds
  const int largest = 8 * 1024 * 1024;
  QTest::newRow("32,769 rows, End") << justOver << Move::kEndKey;
  QTest::newRow("32,769 rows, scroll bar") << justOver << Move::kScrollBar;
  QTest::newRow("32,769 rows, page down") << justOver << Move::kPageDownKeys;
  QTest::newRow("8 MiB, End") << largest << Move::kEndKey;
  QTest::newRow("8 MiB, scroll bar") << largest << Move::kScrollBar;
  QTest::newRow("8 MiB, wheel") << largest << Move::kWheel;
}

void HexViewTest::everyRowOfALargeImageIsReachable() {
  QFETCH(int, length);
  QFETCH(Move, move);
  ViewFixture f(false, 10);
  f.image().CreateBlank(length);
  const int rows = static_cast<int>(hexview::RowCount(static_cast<std::uint64_t>(length)));
  QCOMPARE(f.view.rowsFitting(), 10);
  QTRY_COMPARE(f.view.verticalScrollBar()->maximum(), rows - 10);
  QVERIFY(!f.view.verticalScrollBar()->isHidden());

  switch (move) {
    case Move::kEndKey: QTest::keyClick(&f.view, Qt::Key_End); break;
    case Move::kScrollBar: f.view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum); break;
    case Move::kPageDownKeys:
      for (int i = 0; i < rows / hexview::kPageRows + 1; ++i) QTest::keyClick(&f.view, Qt::Key_PageDown);
      break;
    case Move::kWheel: {
      const QPoint at = f.view.rect().center();
      const int notches = rows / QApplication::wheelScrollLines() + 1;
      QWheelEvent wheel(at, f.view.mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(&f.view, &wheel);
      break;
    }
  }
  QCOMPARE(f.view.firstRow(), rows - 10);

  // The last byte on screen is the image's last byte, and it can be edited.
  const std::uint64_t last = static_cast<std::uint64_t>(length) - 1;
  QCOMPARE(f.view.layout().HitTest(f.PointOf(last, false)).row, 9);
  f.Click(last, false);
  QCOMPARE(f.view.cursorPosition(), last);
  TypeText(&f.view, "5A");
  QCOMPARE(int(f.image().Bytes().back()), 0x5A);
  QCOMPARE(f.view.editMode(), HexView::kNotEditing);
}

void HexViewTest::scrollRangeFollowsAResizeAtOnce_data() {
  QTest::addColumn<int>("length");
  QTest::addColumn<int>("rows");
  QTest::addColumn<int>("maximum");
  QTest::newRow("16 rows in 4") << 256 << 4 << 12;
  QTest::newRow("16 rows in 15") << 256 << 15 << 1;
  QTest::newRow("16 rows in 16: no scroll bar") << 256 << 16 << 0;
  QTest::newRow("2 rows in 1") << 17 << 1 << 1;
  QTest::newRow("8 MiB in 8") << 8 * 1024 * 1024 << 8 << 524280;
}

void HexViewTest::scrollRangeFollowsAResizeAtOnce() {
  QFETCH(int, length);
  QFETCH(int, rows);
  QFETCH(int, maximum);
  ViewFixture f(false, 40);
  f.image().CreateBlank(length);
  const int rowsNeeded = static_cast<int>(hexview::RowCount(static_cast<std::uint64_t>(length)));
  QTRY_COMPARE(f.view.verticalScrollBar()->maximum(), std::max(rowsNeeded - 40, 0));
  f.view.ScrollToRow(f.view.verticalScrollBar()->maximum());
  const int before = f.view.verticalScrollBar()->maximum();

  // No event loop between the resize and the look, and no change of the image.
  f.view.resize(f.view.sizeForRows(rows));
  QCOMPARE(f.view.rowsFitting(), rows);
  QCOMPARE(f.view.verticalScrollBar()->maximum(), maximum);
  QCOMPARE(f.view.verticalScrollBar()->isHidden(), maximum == 0);
  QVERIFY(f.view.firstRow() <= maximum);

  // And back.
  f.view.resize(f.view.sizeForRows(40));
  QCOMPARE(f.view.verticalScrollBar()->maximum(), before);
}

void HexViewTest::keysAndWheelScrollByRows_data() {
  QTest::addColumn<int>("from");
  QTest::addColumn<int>("key");  // 0: one wheel notch towards the user, -1: one away
  QTest::addColumn<int>("to");
  const int lines = QApplication::wheelScrollLines();
  QTest::newRow("down") << 10 << int(Qt::Key_Down) << 11;
  QTest::newRow("up") << 10 << int(Qt::Key_Up) << 9;
  QTest::newRow("up at the top") << 0 << int(Qt::Key_Up) << 0;
  QTest::newRow("page down") << 10 << int(Qt::Key_PageDown) << 26;
  QTest::newRow("page up near the top") << 10 << int(Qt::Key_PageUp) << 0;
  QTest::newRow("page down near the end") << 90 << int(Qt::Key_PageDown) << 92;
  QTest::newRow("home") << 50 << int(Qt::Key_Home) << 0;
  QTest::newRow("end") << 5 << int(Qt::Key_End) << 92;
  QTest::newRow("wheel down") << 10 << 0 << 10 + lines;
  QTest::newRow("wheel up") << 10 << -1 << 10 - lines;
}

void HexViewTest::keysAndWheelScrollByRows() {
  QFETCH(int, from);
  QFETCH(int, key);
  QFETCH(int, to);
  ViewFixture f(false, 8);
  f.image().Assign(std::vector<std::uint8_t>(100 * 16, 0), "scroll.bin");
  QTRY_COMPARE(f.view.verticalScrollBar()->maximum(), 92);
  f.view.ScrollToRow(from);
  QCOMPARE(f.view.firstRow(), from);
  if (key > 0) {
    QTest::keyClick(&f.view, static_cast<Qt::Key>(key));
  } else {
    const QPoint at = f.view.rect().center();
    QWheelEvent wheel(at, f.view.mapToGlobal(at), QPoint(), QPoint(0, key == 0 ? -120 : 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&f.view, &wheel);
  }
  QCOMPARE(f.view.firstRow(), to);
}

void HexViewTest::typingKeepsTheCursorOnScreen() {
  ViewFixture f(false, 4);
  f.image().Assign(std::vector<std::uint8_t>(256, 0), "follow.bin");
  f.Click(3 * 16 + 15, false);  // the last byte of the last row shown
  TypeText(&f.view, "11");
  QCOMPARE(f.view.cursorPosition(), std::uint64_t{64});
  QCOMPARE(f.view.firstRow(), 1);
  QTest::keyClick(&f.view, Qt::Key_Home, Qt::ControlModifier);
  QCOMPARE(f.view.cursorPosition(), std::uint64_t{0});
  QCOMPARE(f.view.firstRow(), 0);
}

// ---- news from other threads --------------------------------------------------------------------

void HexViewTest::changeOnAnotherThreadReachesTheView() {
  ViewFixture f(false, 8);
  QCOMPARE(f.view.verticalScrollBar()->maximum(), 0);
  std::thread([&] { f.image().CreateBlank(64 * 1024); }).join();
  // The news is posted to the view's thread: it arrives through the event loop.
  QCOMPARE(f.view.verticalScrollBar()->maximum(), 0);
  QTRY_COMPARE(f.view.verticalScrollBar()->maximum(), 4096 - 8);

  f.Click(0, false);
  QCOMPARE(f.view.editMode(), HexView::kHighDigit);
  std::thread([&] { f.image().Close(); }).join();
  QTRY_COMPARE(f.view.verticalScrollBar()->maximum(), 0);
  QCOMPARE(f.view.editMode(), HexView::kNotEditing);
}

void HexViewTest::manyChangesMakeFewPaints() {
  ViewFixture f(false, 8);
  f.image().Assign(std::vector<std::uint8_t>(4096, 0), "many.bin");
  QVERIFY(QTest::qWaitForWindowExposed(&f.view));
  QTest::qWait(50);
  EventCounter counter(&f.view);
  std::thread([&] {
    for (int i = 0; i < 5000; ++i) {
      const std::uint8_t b = static_cast<std::uint8_t>(i);
      f.image().WriteBytes(static_cast<std::size_t>(i % 4096), std::span<const std::uint8_t>(&b, 1),
                           vantor::kMarkProgrammed);
    }
  }).join();
  QTRY_VERIFY(counter.paints >= 1);
  QTest::qWait(50);
  QCOMPARE(counter.postedCalls, 1);
  QVERIFY2(counter.paints <= 2, QByteArray::number(counter.paints).constData());
}

void HexViewTest::viewGoesWhileAnotherThreadWrites() {
  Workspace workspace;
  workspace.flash.Assign(std::vector<std::uint8_t>(4096, 0), "going.bin");
  std::atomic<bool> stop{false};
  std::atomic<long> writes{0};
  std::thread writer([&] {
    std::uint8_t b = 0;
    while (!stop.load()) {
      workspace.flash.WriteBytes(static_cast<std::size_t>(b) * 16, std::span<const std::uint8_t>(&b, 1), 2);
      ++b;
      ++writes;
    }
  });
  for (int round = 0; round < 20; ++round) {
    auto view = std::make_unique<HexView>(workspace, workspace.flash);
    view->resize(view->sizeForRows(8));
    view->show();
    const long seen = writes.load();
    QTRY_VERIFY(writes.load() > seen + 10);
    QTest::qWait(1);
    view.reset();  // with refreshes still posted
    QTest::qWait(1);
  }
  stop = true;
  writer.join();
  QVERIFY(writes.load() > 0);
}

QTEST_MAIN(HexViewTest)
#include "HexViewTest.moc"
