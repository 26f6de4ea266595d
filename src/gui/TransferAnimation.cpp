/*
 * A looping "transfer in progress" picture: a timer advances frame_ through 24 steps, one every 60
 * ms, and repaints on each tick. paintEvent draws a computer outline on the left, a filled chip
 * with legs on the right and a dotted cable between them. Four dots spaced evenly along the cable
 * are shifted by frame_ and wrap at the cable's end. The timer runs only between showEvent and
 * hideEvent.
 */
#include "gui/TransferAnimation.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vantor {

namespace {
constexpr int kFrames = 24;          // one pass of the dots
constexpr int kFrameMilliseconds = 60;
constexpr int kDots = 4;
}  // namespace

TransferAnimation::TransferAnimation(QWidget* parent) : QWidget(parent) {
  setAccessibleName(QStringLiteral("Transfer in progress"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  timer_.setInterval(kFrameMilliseconds);
  connect(&timer_, &QTimer::timeout, this, [this] {
    // Frame 24 would put every dot exactly where frame 0 does (a whole cable length further,
    // removed by fmod), so the wrap to 0 shows no jump.
    frame_ = (frame_ + 1) % kFrames;
    update();
  });
}

QSize TransferAnimation::sizeHint() const {
  // Twice the line height for height and six times that for width; a 16 px font gives a 192×32
  // hint.
  const int h = fontMetrics().height() * 2;
  return {h * 6, h};
}

void TransferAnimation::showEvent(QShowEvent* event) {
  // frame_ is not reset here, so a widget shown again resumes from the frame where it was hidden.
  timer_.start();
  QWidget::showEvent(event);
}

void TransferAnimation::hideEvent(QHideEvent* event) {
  timer_.stop();
  QWidget::hideEvent(event);
}

void TransferAnimation::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = rect().adjusted(2, 2, -2, -2);
  const qreal h = r.height();
  const QColor ink = palette().color(QPalette::WindowText);
  const QColor accent = palette().color(QPalette::Highlight);
  // The computer on the left, the chip on the right, the cable between them.
  const QRectF computer(r.left(), r.top() + h * 0.15, h * 0.9, h * 0.7);
  const QRectF chip(r.right() - h * 0.8, r.top() + h * 0.25, h * 0.8, h * 0.5);
  p.setPen(QPen(ink, 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(computer, 3, 3);
  p.setBrush(ink);
  p.drawRect(chip);
  for (int i = 0; i < 4; ++i) {  // the chip's legs
    // The four legs sit at 15%, 38%, 61% and 84% of the chip's width, above and below it.
    const qreal x = chip.left() + chip.width() * (0.15 + 0.23 * i);
    p.drawLine(QPointF(x, chip.top() - h * 0.12), QPointF(x, chip.top()));
    p.drawLine(QPointF(x, chip.bottom()), QPointF(x, chip.bottom() + h * 0.12));
  }
  const qreal y = r.center().y();
  const qreal from = computer.right() + 4, to = chip.left() - 4;
  p.setPen(QPen(ink, 1, Qt::DotLine));
  p.drawLine(QPointF(from, y), QPointF(to, y));
  // The bytes on their way.
  p.setPen(Qt::NoPen);
  p.setBrush(accent);
  const qreal step = (to - from) / kDots;
  for (int d = 0; d < kDots; ++d) {
    // With a cable 100 px long, step is 25; at frame 12 dot 3 is at 75 + 50 = 125, fmod 100 gives
    // 25, so it is drawn 25 px right of from.
    const qreal x = from + std::fmod(step * d + (to - from) * frame_ / kFrames, to - from);
    p.drawEllipse(QPointF(x, y), h * 0.1, h * 0.1);
  }
}

}  // namespace vantor
