#include "gui/HexView.h"

#include "core/images/HexDigits.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QThread>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <climits>

#include "core/workspace/Workspace.h"

namespace vantor {

namespace {
constexpr int kFocusBorder = 3;
constexpr int kBorder = 1;
constexpr int kInset = kFocusBorder;  // what the scroll bar keeps clear of the edge
}  // namespace

namespace hexview {

namespace {

// Code page 1251, bytes 0x80 ... 0xFF; 0 where the code page has no character (0x98).
constexpr std::array<char16_t, 128> kUpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0: А ... я follow in order
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// The texts of every byte value, made once: a paint only takes references to them.
struct Texts {
  std::array<QString, 256> hex;
  std::array<QString, 256> ascii;
  std::array<QString, 256> cyrillic;
  Texts() {
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<std::uint8_t>(b);
      hex[b] = HexText(byte);
      ascii[b] = QString(ByteCharacter(byte, CharacterTable::kAscii));
      cyrillic[b] = QString(ByteCharacter(byte, CharacterTable::kCyrillic));
    }
  }
  const std::array<QString, 256>& Characters(CharacterTable table) const {
    return table == CharacterTable::kCyrillic ? cyrillic : ascii;
  }
};

const Texts& TextTable() {
  static const Texts texts;
  return texts;
}

}  // namespace

QString HexText(std::uint8_t byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const QChar digits[2] = {QLatin1Char(kDigits[byte >> 4]), QLatin1Char(kDigits[byte & 0x0F])};
  return QString(digits, 2);
}

std::uint64_t RowCount(std::uint64_t length) { return (length + kBytesPerRow - 1) / kBytesPerRow; }

int AddressDigits(std::uint64_t length) {
  int digits = 1;
  for (std::uint64_t last = length > 0 ? length - 1 : 0; last >= 16; last >>= 4) ++digits;
  return std::max(digits, 5);
}

QString AddressText(std::uint64_t address, int digits) {
  return QStringLiteral("%1").arg(address, digits, 16, QLatin1Char('0')).toUpper();
}

QString HeaderHexText(int column, bool swapBytes) {
  const int offset = swapBytes ? (column ^ 1) : column;
  return QStringLiteral("0") + QString::number(offset, 16).toUpper();
}

QString HeaderCharacterText(int column, bool swapBytes) {
  const int offset = swapBytes ? (column ^ 1) : column;
  return QString::number(offset, 16).toUpper();
}

QColor MarkColour(std::uint8_t mark) {
  switch (mark) {
    case 0: return QColor(0, 0, 0);        // loaded from a file
    case 1: return QColor(0, 0, 128);      // written to a file
    case 2: return QColor(0, 0, 255);      // programmed
    case 3: return QColor(0, 128, 0);      // equal in the last verification
    case 4: return QColor(0, 96, 0);       // read from the device
    case 5: return QColor(255, 0, 0);      // pending, or different
    case 6: return QColor(255, 0, 255);    // changed by the serial number or by editing
    case 7: return QColor(0, 128, 128);
    default: return QColor(0, 0, 0);
  }
}

QColor CursorColour() { return QColor(0, 128, 128); }
QColor BusyColour() { return QColor(0, 0, 0); }

QChar ByteCharacter(std::uint8_t byte, CharacterTable table) {
  if (byte < 0x20 || byte == 0x7F) return QLatin1Char('.');
  if (byte < 0x80) return QChar(static_cast<char16_t>(byte));
  if (table == CharacterTable::kAscii) return QLatin1Char('.');
  const char16_t u = kUpperHalf[byte - 0x80];
  return u == 0 ? QLatin1Char('.') : QChar(u);
}

std::optional<std::uint8_t> CharacterByte(QChar character) {
  const char16_t u = character.unicode();
  if (u < 0x80) return static_cast<std::uint8_t>(u);
  for (std::size_t i = 0; i < kUpperHalf.size(); ++i) {
    if (kUpperHalf[i] == u) return static_cast<std::uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

int HexDigitValue(QChar character) { return hexdigits::DigitValue(character.unicode()); }

std::uint64_t StoredIndex(std::uint64_t position, std::uint64_t length, bool swapBytes) {
  if (!swapBytes) return position;
  const std::uint64_t other = position ^ 1u;
  return other < length ? other : position;
}

Cell CellAt(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> marks, const PaintState& state,
            std::uint64_t row, int column) {
  Cell cell;
  if (column < 0 || column >= kBytesPerRow) return cell;
  const std::uint64_t length = bytes.size();
  const std::uint64_t position = row * kBytesPerRow + static_cast<std::uint64_t>(column);
  if (position >= length) return cell;
  cell.shown = true;
  cell.index = StoredIndex(position, length, state.swapBytes);
  cell.value = bytes[cell.index];
  const Texts& texts = TextTable();
  cell.hex = texts.hex[cell.value];
  cell.character = texts.Characters(state.characters)[cell.value];
  if (state.busy) {
    cell.colour = BusyColour();
  } else if (state.editing && position == state.cursor) {
    cell.colour = CursorColour();
  } else {
    cell.colour = MarkColour(cell.index < marks.size() ? marks[cell.index] : 0);
  }
  return cell;
}

Layout Layout::Make(int charWidth, int fontHeight, int ascent, int addressDigits) {
  Layout l;
  l.charWidth = charWidth;
  l.fontHeight = fontHeight;
  l.ascent = ascent;
  l.cell = charWidth + 4;
  l.lineHeight = fontHeight + 4;
  // The address text ends at the first line and keeps clear of the focus border on its left.
  const int needed = addressDigits * charWidth + kFocusBorder + 1;
  const int cells = std::max(3, (needed + l.cell - 1) / l.cell);
  l.shift = (cells - 3) * l.cell;
  return l;
}

QRect Layout::AddressBox(int k) const {
  return QRect(1, lineHeight * (k + 1) + 2, 3 * cell + shift - 1, lineHeight);
}

QRect Layout::HexBox(int k, int column) const {
  const int left = (2 * column + 3) * cell + 2 + shift;
  return QRect(left, lineHeight * (k + 1) + 2, 2 * cell, lineHeight);
}

QRect Layout::CharacterBox(int k, int column) const {
  const int left = (column + 35) * cell + 6 + shift;
  return QRect(left, lineHeight * (k + 1) + 2, cell, lineHeight);
}

QRect Layout::HeaderHexBox(int column) const {
  return QRect((3 + 2 * column) * cell + 3 + shift, 0, 2 * cell, lineHeight);
}

QRect Layout::HeaderCharacterBox(int column) const {
  return QRect((35 + column) * cell + 5 + shift, 0, cell, lineHeight);
}

int Layout::FullRows(int height) const {
  if (lineHeight <= 0) return 0;
  return std::max(0, (height - lineHeight - 3) / lineHeight);
}

int Layout::DrawnRows(int height) const {
  if (lineHeight <= 0) return 0;
  const int below = height - HeaderBottom();
  return below <= 0 ? 0 : (below + lineHeight - 1) / lineHeight;
}

Layout::Hit Layout::HitTest(QPoint point) const {
  Hit hit;
  if (cell <= 0 || lineHeight <= 0 || point.y() < HeaderBottom()) return hit;
  const int x = point.x() - shift;
  int column = -1;
  Area area = Area::kNone;
  if (x >= 3 * cell + 2 && x < 35 * cell + 2) {
    column = ((x - 2) / cell - 3) / 2;
    area = Area::kHex;
  } else if (x >= 35 * cell + 6) {
    column = (x - 6) / cell - 35;
    area = Area::kCharacters;
  }
  if (column < 0 || column >= kBytesPerRow) return hit;
  hit.area = area;
  hit.row = (point.y() - 2) / lineHeight - 1;
  hit.column = column;
  return hit;
}

}  // namespace hexview

using hexview::kBytesPerRow;

HexView::HexView(Workspace& workspace, MemoryImage& image, QWidget* parent)
    : QWidget(parent), workspace_(workspace), image_(image) {
  const QString name = image.isEeprom() ? QStringLiteral("Preview Eeprom") : QStringLiteral("Preview Flash");
  setWindowTitle(name);
  setAccessibleName(name);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::IBeamCursor);
  setAttribute(Qt::WA_OpaquePaintEvent);  // the paint covers every pixel
  setAttribute(Qt::WA_InputMethodEnabled, false);

  scrollBar_ = new QScrollBar(Qt::Vertical, this);
  scrollBar_->setFocusPolicy(Qt::NoFocus);  // the view itself scrolls from the keyboard
  scrollBar_->setCursor(Qt::ArrowCursor);
  scrollBar_->setAccessibleName(name + QStringLiteral(" rows"));
  scrollBar_->setSingleStep(1);
  scrollBar_->setPageStep(hexview::kPageRows);
  scrollBar_->setRange(0, 0);
  scrollBar_->hide();
  connect(scrollBar_, &QScrollBar::valueChanged, this, [this] { update(); });

  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  Relayout();
  PlaceScrollBar();
  Refresh();
  image_.AddObserver(this);
}

HexView::~HexView() {
  // No call is under way once this returns: the image holds its observer lock while it calls.
  image_.RemoveObserver(this);
}

void HexView::ImageChanged(const MemoryImage&, const ImageChange&) {
  // On the view's own thread the refresh is made at once (it only schedules the repaint). From
  // another thread one refresh is posted at a time: changes until it runs are covered by it, as
  // it clears the flag before it looks at the image.
  if (QThread::currentThread() == thread()) {
    Refresh();
    return;
  }
  if (refreshPosted_.exchange(true, std::memory_order_acq_rel)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        refreshPosted_.store(false, std::memory_order_release);
        Refresh();
      },
      Qt::QueuedConnection);
}

void HexView::Relayout() {
  const QFontMetrics metrics(font());
  layout_ = hexview::Layout::Make(metrics.horizontalAdvance(QLatin1Char('0')), metrics.height(), metrics.ascent(),
                                  std::max(addressDigits_, 6));
  // Every byte's two texts laid out once for this font: a paint draws them without shaping text.
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    const QChar character = hexview::ByteCharacter(byte, characterTable_);
    characterAdvance_[b] = metrics.horizontalAdvance(character);
    hexTexts_[b] = QStaticText(hexview::HexText(byte));
    characterTexts_[b] = QStaticText(QString(character));
    for (QStaticText* text : {&hexTexts_[b], &characterTexts_[b]}) {
      text->setTextFormat(Qt::PlainText);
      text->setPerformanceHint(QStaticText::AggressiveCaching);
      text->prepare(QTransform(), font());
    }
  }
}

void HexView::Refresh() {
  length_ = static_cast<std::uint64_t>(std::max(image_.length(), 0));
  if (editMode_ != kNotEditing && cursor_ >= length_) SetEditMode(kNotEditing);
  const int digits = hexview::AddressDigits(length_);
  if (digits != addressDigits_) {
    addressDigits_ = digits;
    const int oldShift = layout_.shift;
    Relayout();
    if (layout_.shift != oldShift) updateGeometry();
  }
  UpdateScrollRange();
  update();
}

void HexView::UpdateScrollRange() {
  const std::uint64_t needed = hexview::RowCount(length_);
  const auto fitting = static_cast<std::uint64_t>(rowsFitting());
  const std::uint64_t maximum = needed > fitting ? std::min<std::uint64_t>(needed - fitting, INT_MAX) : 0;
  scrollBarShown_ = maximum > 0;
  scrollBar_->setRange(0, static_cast<int>(maximum));
  scrollBar_->setVisible(scrollBarShown_);
}

void HexView::PlaceScrollBar() {
  const int width = scrollBar_->sizeHint().width();
  scrollBar_->setGeometry(this->width() - kInset - width, kInset, width, std::max(0, height() - 2 * kInset));
}

int HexView::firstRow() const { return scrollBarShown_ ? scrollBar_->value() : 0; }

void HexView::ScrollToRow(int row) { scrollBar_->setValue(std::clamp(row, 0, scrollBar_->maximum())); }

int HexView::rowsFitting() const { return layout_.FullRows(height()); }

QSize HexView::sizeForRows(int rows) const {
  const int width = layout_.CharacterLine() + 4 + scrollBar_->sizeHint().width() + kInset;
  const int height = layout_.HeaderBottom() + std::max(rows, 0) * layout_.lineHeight + 3;
  return {width, height};
}

QSize HexView::sizeHint() const { return sizeForRows(16); }

QSize HexView::minimumSizeHint() const { return sizeForRows(2); }

void HexView::setSwapBytes(bool swap) {
  if (swapBytes_ == swap) return;
  swapBytes_ = swap;
  update();
}

void HexView::setCharacterTable(hexview::CharacterTable table) {
  if (characterTable_ == table) return;
  characterTable_ = table;
  Relayout();  // the characters' texts for the new table
  update();
}

void HexView::EndEditing() {
  SetEditMode(kNotEditing);
  update();
}

void HexView::SetEditMode(int mode) {
  if (editMode_ == mode) return;
  editMode_ = mode;
  emit editModeChanged(mode);
}

void HexView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect area = event->rect();
  painter.fillRect(area, Qt::white);
  painter.setFont(font());
  const hexview::Layout& l = layout_;
  const int textTop = (l.lineHeight - l.fontHeight) / 2;
  const int baseline = textTop + l.ascent;
  const int textWidth2 = 2 * l.charWidth;

  painter.setPen(QPen(Qt::black, 0));
  const int right = width() - 1;
  painter.drawLine(0, l.HeaderBottom(), right, l.HeaderBottom());
  for (int x : {l.AddressLine(), l.HexLine(), l.CharacterLine()}) painter.drawLine(x, 0, x, height() - 1);

  if (area.top() < l.HeaderBottom()) {
    for (int i = 0; i < kBytesPerRow; ++i) {
      const QRect hexBox = l.HeaderHexBox(i);
      painter.drawText(QPoint(hexBox.left() + hexBox.width() - textWidth2, hexBox.top() + baseline),
                       hexview::HeaderHexText(i, swapBytes_));
      const QRect charBox = l.HeaderCharacterBox(i);
      painter.drawText(QPoint(charBox.left() + charBox.width() - l.charWidth, charBox.top() + baseline),
                       hexview::HeaderCharacterText(i, swapBytes_));
    }
  }

  // Only the rows within the area to paint.
  const int first = firstRow();
  const int drawn = l.DrawnRows(height());
  const int fromRow = std::clamp((area.top() - l.HeaderBottom()) / std::max(l.lineHeight, 1), 0, drawn);
  const int toRow = std::clamp((area.bottom() - l.HeaderBottom()) / std::max(l.lineHeight, 1) + 1, 0, drawn);
  const hexview::PaintState state{image_.busy(), swapBytes_, editMode_ != kNotEditing, cursor_, characterTable_};
  image_.Read([&](std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> marks) {
    const int digits = hexview::AddressDigits(bytes.size());
    QColor pen(Qt::black);
    for (int k = fromRow; k < toRow; ++k) {
      const std::uint64_t row = static_cast<std::uint64_t>(first) + static_cast<std::uint64_t>(k);
      const std::uint64_t address = row * kBytesPerRow;
      if (address >= bytes.size()) break;
      if (pen != Qt::black) painter.setPen(pen = Qt::black);
      const QRect addressBox = l.AddressBox(k);
      const QString addressText = hexview::AddressText(address, digits);
      painter.drawText(QPoint(addressBox.left() + addressBox.width() - digits * l.charWidth, addressBox.top() + baseline),
                       addressText);
      for (int e = 0; e < kBytesPerRow; ++e) {
        const hexview::Cell cell = hexview::CellAt(bytes, marks, state, row, e);
        if (!cell.shown) break;
        if (cell.colour != pen) painter.setPen(pen = cell.colour);
        const QRect hexBox = l.HexBox(k, e);
        painter.drawStaticText(QPoint(hexBox.left() + hexBox.width() - textWidth2, hexBox.top() + textTop),
                               hexTexts_[cell.value]);
        const QRect charBox = l.CharacterBox(k, e);
        painter.drawStaticText(
            QPoint(charBox.left() + charBox.width() - characterAdvance_[cell.value], charBox.top() + textTop),
            characterTexts_[cell.value]);
      }
    }
  });

  // The border: thick while the view has the focus.
  const int border = hasFocus() ? kFocusBorder : kBorder;
  const QRect all = rect();
  painter.fillRect(QRect(0, 0, all.width(), border), Qt::black);
  painter.fillRect(QRect(0, all.height() - border, all.width(), border), Qt::black);
  painter.fillRect(QRect(0, 0, border, all.height()), Qt::black);
  painter.fillRect(QRect(all.width() - border, 0, border, all.height()), Qt::black);
}

void HexView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceScrollBar();
  UpdateScrollRange();  // a new height shows another number of rows: the range follows at once
}

void HexView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    Relayout();
    updateGeometry();
    UpdateScrollRange();
    update();
  }
}

void HexView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void HexView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);  // editing goes on when the focus comes back
  update();
}

void HexView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    EndEditing();
    event->accept();
    return;
  }
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  event->accept();
  setFocus(Qt::MouseFocusReason);
  const std::uint64_t length = static_cast<std::uint64_t>(std::max(image_.length(), 0));
  if (length == 0) return;
  const hexview::Layout::Hit hit = layout_.HitTest(event->position().toPoint());
  if (hit.area != hexview::Layout::Area::kNone) {
    const std::uint64_t position =
        (static_cast<std::uint64_t>(firstRow()) + static_cast<std::uint64_t>(hit.row)) * kBytesPerRow +
        static_cast<std::uint64_t>(hit.column);
    if (position < length) {
      cursor_ = position;
      SetEditMode(hit.area == hexview::Layout::Area::kHex ? kHighDigit : kCharacters);
    }
  }
  update();
}

void HexView::wheelEvent(QWheelEvent* event) {
  event->accept();
  wheelRemainder_ += event->angleDelta().y();
  const int steps = wheelRemainder_ / QWheelEvent::DefaultDeltasPerStep;
  if (steps == 0) return;
  wheelRemainder_ -= steps * QWheelEvent::DefaultDeltasPerStep;
  const long long target =
      static_cast<long long>(scrollBar_->value()) - static_cast<long long>(steps) * QApplication::wheelScrollLines();
  ScrollToRow(static_cast<int>(std::clamp<long long>(target, 0, INT_MAX)));
}

void HexView::keyPressEvent(QKeyEvent* event) {
  if (editMode_ != kNotEditing) {
    if (event->key() == Qt::Key_Escape) {
      EndEditing();
      return;
    }
    if (event->key() == Qt::Key_F2) {
      // Between the hexadecimal and the character column, on the same byte.
      SetEditMode(editMode_ == kCharacters ? kHighDigit : kCharacters);
      update();
      return;
    }
    if (MoveCursor(event)) return;
    const QString text = event->text();
    if (text.isEmpty()) {
      QWidget::keyPressEvent(event);
      return;
    }
    for (QChar c : text) Type(c);
    return;
  }
  if (event->key() == Qt::Key_F2 || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    StartEditingFromKeyboard(kHighDigit);
    return;
  }
  if (Scroll(event)) return;
  QWidget::keyPressEvent(event);
}

bool HexView::Scroll(QKeyEvent* event) {
  int row = scrollBar_->value();
  switch (event->key()) {
    case Qt::Key_Up: row -= 1; break;
    case Qt::Key_Down: row += 1; break;
    case Qt::Key_PageUp: row -= hexview::kPageRows; break;
    case Qt::Key_PageDown: row += hexview::kPageRows; break;
    case Qt::Key_Home: row = 0; break;
    case Qt::Key_End: row = scrollBar_->maximum(); break;
    default: return false;
  }
  ScrollToRow(row);
  return true;
}

void HexView::StartEditingFromKeyboard(int mode) {
  const std::uint64_t length = static_cast<std::uint64_t>(std::max(image_.length(), 0));
  if (length == 0) return;
  // The byte edited last when it is still on screen, else the first byte shown.
  const std::uint64_t first = static_cast<std::uint64_t>(firstRow()) * kBytesPerRow;
  const std::uint64_t shown = static_cast<std::uint64_t>(std::max(rowsFitting(), 1)) * kBytesPerRow;
  if (cursor_ < first || cursor_ >= first + shown || cursor_ >= length) cursor_ = std::min(first, length - 1);
  SetEditMode(mode);
  update();
}

bool HexView::MoveCursor(QKeyEvent* event) {
  const std::uint64_t length = static_cast<std::uint64_t>(std::max(image_.length(), 0));
  if (length == 0) return false;
  const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
  const std::uint64_t row = static_cast<std::uint64_t>(kBytesPerRow);
  const std::uint64_t page = row * hexview::kPageRows;
  std::uint64_t c = std::min(cursor_, length - 1);
  switch (event->key()) {
    case Qt::Key_Left: c = c > 0 ? c - 1 : 0; break;
    case Qt::Key_Right: c = std::min(c + 1, length - 1); break;
    case Qt::Key_Up: c = c >= row ? c - row : c; break;
    case Qt::Key_Down: c = c + row < length ? c + row : c; break;
    case Qt::Key_PageUp: c = c >= page ? c - page : c % row; break;
    case Qt::Key_PageDown: c = c + page < length ? c + page : c; break;
    case Qt::Key_Home: c = control ? 0 : c - c % row; break;
    case Qt::Key_End: c = control ? length - 1 : std::min(c - c % row + row - 1, length - 1); break;
    default: return false;
  }
  cursor_ = c;
  if (editMode_ == kLowDigit) SetEditMode(kHighDigit);
  EnsureCursorVisible();
  update();
  return true;
}

void HexView::EnsureCursorVisible() {
  const int fitting = rowsFitting();
  if (fitting <= 0) return;
  const auto row = static_cast<long long>(cursor_ / kBytesPerRow);
  const long long first = firstRow();
  if (row < first) {
    ScrollToRow(static_cast<int>(std::min<long long>(row, INT_MAX)));
  } else if (row >= first + fitting) {
    ScrollToRow(static_cast<int>(std::min<long long>(row - fitting + 1, INT_MAX)));
  }
}

void HexView::Type(QChar character) {
  if (editMode_ == kNotEditing) return;
  if (image_.busy()) return;  // a device operation owns the bytes meanwhile
  const std::uint64_t length = static_cast<std::uint64_t>(std::max(image_.length(), 0));
  if (cursor_ >= length) {
    SetEditMode(kNotEditing);
    update();
    return;
  }
  const std::uint64_t stored = hexview::StoredIndex(cursor_, length, swapBytes_);
  const bool last = cursor_ + 1 == length;
  std::uint8_t value = 0;
  if (editMode_ == kHighDigit || editMode_ == kLowDigit) {
    const int digit = hexview::HexDigitValue(character);
    if (digit < 0) return;
    const std::uint8_t old = image_.Read([stored](std::span<const std::uint8_t> bytes, auto) {
      return stored < bytes.size() ? bytes[stored] : std::uint8_t{0};
    });
    const auto d = static_cast<std::uint8_t>(digit);
    value = editMode_ == kHighDigit ? static_cast<std::uint8_t>((d << 4) | (old & 0x0F))
                                    : static_cast<std::uint8_t>((old & 0xF0) | d);
  } else {
    const std::optional<std::uint8_t> byte = hexview::CharacterByte(character);
    if (!byte) return;
    value = *byte;
  }
  image_.WriteBytes(stored, std::span<const std::uint8_t>(&value, 1), kMarkChanged);
  workspace_.MarkImageModified(image_);
  if (editMode_ == kHighDigit) {
    SetEditMode(kLowDigit);
  } else if (last) {
    SetEditMode(kNotEditing);
  } else {
    ++cursor_;
    if (editMode_ == kLowDigit) SetEditMode(kHighDigit);
  }
  EnsureCursorVisible();
  update();
}

}  // namespace vantor
