// Windows whose controls follow the window's size.
//
// Each control of such a window has anchor flags that say what it does when the window grows by
// dx, dy: 1 moves it right by dx, 2 moves it down by dy, 4 widens it by dx (the left edge stays),
// 8 heightens it by dy (the top edge stays); 4 takes the place of 1 and 8 of 2 when both are
// given. A control without flags stays as it is. And the window cannot be made smaller than it
// was when it first opened.
//
// Qt's layouts give that behaviour without moving anything by hand: a grid whose growing column
// and row carry the stretch (setColumnStretch / setRowStretch), controls that must not grow with
// a fixed or maximum size policy, and a stretch below a column that must not move down. What
// the layout does is then checked against the window's anchor table with CheckAnchors, e.g. in
// the window's test:
//
//   window.show();
//   const QStringList faults = CheckAnchors(&window, kMainWindowAnchors, QSize(100, 60));
//   QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
//
// Controls are found by their "controlId" property (gui/Translation.h), the same one the dialog
// translation uses.
#pragma once

#include <QRect>
#include <QSize>
#include <QStringList>

#include <span>

class QWidget;

namespace vantor {

enum AnchorFlag : unsigned {
  kAnchorMoveRight = 1,
  kAnchorMoveDown = 2,
  kAnchorWiden = 4,
  kAnchorHeighten = 8,
};

struct Anchor {
  int controlId;
  unsigned flags;  // AnchorFlag values or-ed together
};

// The main window's controls: the Flash and EEPROM areas widen (the EEPROM area and its view also
// take the height), their check boxes and buttons move right, the status line widens and moves
// down, the SPI period list moves right and down, the device area and the command buttons move
// right.
inline constexpr Anchor kMainWindowAnchors[] = {
    {1111, 4}, {1003, 4}, {1059, 1}, {1006, 1},  {32790, 1}, {1002, 4}, {1112, 12}, {1004, 4}, {1060, 1},
    {1007, 1}, {32791, 1}, {1001, 12}, {1057, 6}, {1148, 3},  {1079, 1}, {1005, 1},  {1016, 1}, {1103, 1},
    {1015, 1}, {32779, 1}, {1009, 1},  {1013, 1}, {1010, 1},  {1011, 1}, {1014, 1},  {1012, 1}, {1008, 1},
};

// Makes the size `window` first opens with its minimum size. Called before the window is first
// shown (typically in its constructor); on a window that is already visible it takes the present
// size at once. Showing the window again later changes nothing.
void KeepOpeningSizeAsMinimum(QWidget* window);

// Where a control at `before` belongs after its window grew by dx, dy, by its anchor flags.
QRect AnchoredGeometry(const QRect& before, unsigned flags, int dx, int dy);

// Grows the visible `window` by `growBy`, lets its layouts run, and compares every anchored
// control's geometry (in the window's coordinates) with AnchoredGeometry; then gives the window
// its size back. Returns one line per fault: a control no widget of the window carries, a window
// that did not take the new size, a control that is not where its flags put it (a hidden control
// is not placed by a layout and shows up here too). Empty when the window behaves.
QStringList CheckAnchors(QWidget* window, std::span<const Anchor> anchors, QSize growBy);

}  // namespace vantor
