// The hex view of one memory image: rows of 16 bytes with the address, the bytes in hexadecimal
// and the same bytes as characters, every byte in the colour of its origin mark. It scrolls by
// rows and lets the user overwrite bytes: click a byte (or press F2 or Enter) and type hexadecimal
// digits, or click its character and type characters. The Flash view can show each 16-bit word
// with its two bytes exchanged.
//
// The view draws a MemoryImage it does not own. It watches the image as an ImageObserver: news
// from its own thread refreshes it at once; news from another thread is posted to the view's
// thread, where many changes make one refresh. The view reads the image only through MemoryImage::Read on its own thread, so a paint
// sees the image before a change or after it, never half of one.
//
// What is drawn where and in which colour is worked out by the plain functions of namespace
// hexview (below), which the paint uses and the tests check.
#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStaticText>
#include <QString>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/images/MemoryImage.h"

class QScrollBar;

namespace vantor {

class Workspace;

namespace hexview {

inline constexpr int kBytesPerRow = 16;
inline constexpr int kPageRows = 16;  // a page up or down of the scroll bar

// A byte in the hexadecimal column: two upper-case digits.
QString HexText(std::uint8_t byte);
// Rows an image of `length` bytes needs.
std::uint64_t RowCount(std::uint64_t length);
// Hexadecimal digits the addresses of an image of `length` bytes are written with: five, more
// when the image reaches beyond 0xFFFFF.
int AddressDigits(std::uint64_t length);
QString AddressText(std::uint64_t address, int digits);
// The header over hexadecimal column `column` ("00" ... "0F") and over character column `column`
// ("0" ... "F"); with swapped words each column is headed by the offset of the byte it shows.
QString HeaderHexText(int column, bool swapBytes);
QString HeaderCharacterText(int column, bool swapBytes);

// Colours: one per origin mark; the byte being edited; every byte while the image is busy.
QColor MarkColour(std::uint8_t mark);
QColor CursorColour();
QColor BusyColour();

// The table the character column shows bytes by. Both show 0x20 ... 0x7E as ASCII and the control
// codes (0x00 ... 0x1F, 0x7F) as '.'. kAscii shows every byte from 0x80 as '.' as well (erased
// Flash reads "...."); kCyrillic shows them as in the Cyrillic Windows code page (1251), so that
// Russian text reads, with '.' for the one code the page leaves unassigned.
enum class CharacterTable { kAscii, kCyrillic };

// A byte in the character column under `table`.
QChar ByteCharacter(std::uint8_t byte, CharacterTable table);
// The byte a typed character stands for, whichever table is shown: ASCII (control characters
// included) and the code page's upper half; nothing for a character the code page does not have.
std::optional<std::uint8_t> CharacterByte(QChar character);
// 0 ... 15 for '0'-'9', 'a'-'f', 'A'-'F'; -1 otherwise.
int HexDigitValue(QChar character);

// The stored index of the byte shown at `position` (counted in displayed order): with swapped
// words the other byte of its word, unless that one lies past the end (an odd length).
std::uint64_t StoredIndex(std::uint64_t position, std::uint64_t length, bool swapBytes);

// What the paint needs besides the bytes and marks.
struct PaintState {
  bool busy = false;
  bool swapBytes = false;
  bool editing = false;
  std::uint64_t cursor = 0;  // displayed position of the byte being edited
  CharacterTable characters = CharacterTable::kAscii;
};

// One byte position of the view as drawn.
struct Cell {
  bool shown = false;      // false past the image's end
  std::uint64_t index = 0;  // the stored byte's index
  std::uint8_t value = 0;
  QString hex;             // two digits
  QString character;       // one character
  QColor colour;
};
Cell CellAt(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> marks, const PaintState& state,
            std::uint64_t row, int column);

// Where things are, in the view's (logical) pixels. c is the cell width (a character's width + 4)
// and h the line height (the font's height + 4). The address column is three cells wide when
// the addresses fit in it; wider address text moves the other columns right by whole cells
// (`shift`).
struct Layout {
  int charWidth = 0;
  int ascent = 0;
  int fontHeight = 0;
  int cell = 0;        // c
  int lineHeight = 0;  // h
  int shift = 0;

  static Layout Make(int charWidth, int fontHeight, int ascent, int addressDigits);

  int HeaderBottom() const { return lineHeight + 2; }  // the horizontal line
  int AddressLine() const { return 3 * cell + 2 + shift; }
  int HexLine() const { return 35 * cell + 4 + shift; }
  int CharacterLine() const { return 51 * cell + 8 + shift; }  // 2 pixels clear of the last character
  // Boxes of the row `k` on screen (0 = the first row shown) and of the header; texts are drawn
  // right-aligned and vertically centred in them.
  QRect AddressBox(int k) const;
  QRect HexBox(int k, int column) const;
  QRect CharacterBox(int k, int column) const;
  QRect HeaderHexBox(int column) const;
  QRect HeaderCharacterBox(int column) const;
  // Rows wholly visible below the header in a view `height` pixels high, and rows touched.
  int FullRows(int height) const;
  int DrawnRows(int height) const;

  enum class Area { kNone, kHex, kCharacters };
  struct Hit {
    Area area = Area::kNone;
    int row = 0;  // on screen
    int column = 0;
  };
  // The byte column under a click: nothing on the header, between the columns or past the
  // sixteenth column.
  Hit HitTest(QPoint point) const;
};

}  // namespace hexview

class HexView final : public QWidget, private ImageObserver {
  Q_OBJECT

 public:
  enum EditMode { kNotEditing = 0, kHighDigit = 1, kLowDigit = 2, kCharacters = 3 };

  // `image` is one of `workspace`'s images; the view watches it until it is destroyed.
  HexView(Workspace& workspace, MemoryImage& image, QWidget* parent = nullptr);
  ~HexView() override;
  HexView(const HexView&) = delete;
  HexView& operator=(const HexView&) = delete;

  MemoryImage& image() const { return image_; }

  // Takes the image's length afresh (the scroll range, the end of editing past the end) and
  // repaints. The view does this by itself when the image tells of a change.
  void Refresh();

  bool swapBytes() const { return swapBytes_; }
  void setSwapBytes(bool swap);

  // The character column's table (ASCII until set); a change repaints at once.
  hexview::CharacterTable characterTable() const { return characterTable_; }
  void setCharacterTable(hexview::CharacterTable table);

  int editMode() const { return editMode_; }
  std::uint64_t cursorPosition() const { return cursor_; }
  // Ends editing, as a right click does.
  void EndEditing();

  // The first row shown, and scrolling (limited to the scroll range).
  int firstRow() const;
  void ScrollToRow(int row);
  // Rows wholly visible below the header at the present height.
  int rowsFitting() const;
  QScrollBar* verticalScrollBar() const { return scrollBar_; }
  const hexview::Layout& layout() const { return layout_; }

  // The size that shows `rows` rows below the header and every column.
  QSize sizeForRows(int rows) const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void editModeChanged(int mode);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // ImageObserver, called on the thread that changed the image.
  void ImageChanged(const MemoryImage& image, const ImageChange& change) override;

  void Relayout();
  void UpdateScrollRange();
  void PlaceScrollBar();
  void SetEditMode(int mode);
  void Type(QChar character);
  bool MoveCursor(QKeyEvent* event);
  bool Scroll(QKeyEvent* event);
  void StartEditingFromKeyboard(int mode);
  void EnsureCursorVisible();

  Workspace& workspace_;
  MemoryImage& image_;
  QScrollBar* scrollBar_ = nullptr;
  hexview::Layout layout_;
  std::array<int, 256> characterAdvance_{};  // of each byte's character in the font
  std::array<QStaticText, 256> hexTexts_;     // HexText of each byte, laid out for the font
  std::array<QStaticText, 256> characterTexts_;
  int addressDigits_ = 5;
  std::uint64_t length_ = 0;  // as of the last refresh
  bool scrollBarShown_ = false;
  bool swapBytes_ = false;
  hexview::CharacterTable characterTable_ = hexview::CharacterTable::kAscii;
  int editMode_ = kNotEditing;
  std::uint64_t cursor_ = 0;
  int wheelRemainder_ = 0;
  std::atomic<bool> refreshPosted_{false};
};

}  // namespace vantor
