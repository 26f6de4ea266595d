#include "gui/ResizingDialog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QWidget>

#include "gui/Translation.h"

namespace vantor {
namespace {

// Watches its window's first Show and fixes the minimum size there; then goes.
class OpeningSizeMinimum final : public QObject {
 public:
  explicit OpeningSizeMinimum(QWidget* window) : QObject(window), window_(window) { window->installEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Show) {
      window_->setMinimumSize(window_->size());
      window_->removeEventFilter(this);
      deleteLater();
    }
    return false;
  }

 private:
  QWidget* window_;
};

QString Describe(const QRect& r) {
  return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QRect GeometryIn(const QWidget* window, const QWidget* control) {
  return QRect(control->mapTo(window, QPoint(0, 0)), control->size());
}

// Lets resize events and layout requests run through, nested layouts included.
void SettleLayouts(QWidget* window) {
  for (int round = 0; round < 3; ++round) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (window->layout() != nullptr) window->layout()->activate();
    QCoreApplication::processEvents();
  }
}

}  // namespace

void KeepOpeningSizeAsMinimum(QWidget* window) {
  if (window == nullptr) return;
  if (window->isVisible()) {
    window->setMinimumSize(window->size());
    return;
  }
  new OpeningSizeMinimum(window);
}

QRect AnchoredGeometry(const QRect& before, unsigned flags, int dx, int dy) {
  QRect after = before;
  if ((flags & kAnchorWiden) != 0) after.setWidth(before.width() + dx);
  else if ((flags & kAnchorMoveRight) != 0) after.translate(dx, 0);
  if ((flags & kAnchorHeighten) != 0) after.setHeight(before.height() + dy);
  else if ((flags & kAnchorMoveDown) != 0) after.translate(0, dy);
  return after;
}

QStringList CheckAnchors(QWidget* window, std::span<const Anchor> anchors, QSize growBy) {
  QStringList faults;
  if (window == nullptr || !window->isVisible()) {
    faults << QStringLiteral("the window is not shown, so its layouts do not place its controls");
    return faults;
  }
  SettleLayouts(window);

  struct Watched {
    Anchor anchor;
    QWidget* control;
    QRect before;
  };
  QList<Watched> watched;
  for (const Anchor& anchor : anchors) {
    QWidget* control = FindControl(window, anchor.controlId);
    if (control == nullptr) {
      faults << QStringLiteral("control %1: no widget of the window has this controlId").arg(anchor.controlId);
      continue;
    }
    watched.append({anchor, control, GeometryIn(window, control)});
  }

  const QSize original = window->size();
  window->resize(original + growBy);
  SettleLayouts(window);
  const QSize grown = window->size();
  const int dx = grown.width() - original.width();
  const int dy = grown.height() - original.height();
  if (dx != growBy.width() || dy != growBy.height()) {
    faults << QStringLiteral("the window grew by %1x%2 instead of %3x%4")
                  .arg(dx)
                  .arg(dy)
                  .arg(growBy.width())
                  .arg(growBy.height());
  }

  for (const Watched& w : watched) {
    const QRect expected = AnchoredGeometry(w.before, w.anchor.flags, dx, dy);
    const QRect found = GeometryIn(window, w.control);
    if (found != expected) {
      faults << QStringLiteral("control %1 (flags %2%3): expected %4 after %5, found %6")
                    .arg(w.anchor.controlId)
                    .arg(w.anchor.flags)
                    .arg(w.control->isVisibleTo(window) ? QString() : QStringLiteral(", hidden"))
                    .arg(Describe(expected), Describe(w.before), Describe(found));
    }
  }

  window->resize(original);
  SettleLayouts(window);
  return faults;
}

}  // namespace vantor
