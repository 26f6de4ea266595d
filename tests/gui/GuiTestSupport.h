// Helpers for the desktop tests: the window wired to a workspace and a board as the program wires
// it, and a way
// to act on a modal box or dialog that a call under test opens (and waits in).
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include "core/link/Clock.h"
#include "core/link/Board.h"
#include "core/project/SettingsStore.h"
#include "support/TempDir.h"
#include "core/workspace/Workspace.h"
#include "gui/MainWindow.h"
#include "gui/QtHost.h"

namespace vantor::test {

// QtHost, workspace, board and main window as main() builds them; the window is started
// (Start) unless asked not to.
struct DesktopFixture {
  explicit DesktopFixture(bool start = true) {
    host.SetMainWindow(&window);
    if (start) window.Start();
  }
  QtHost host;
  ScaledClock clock{0.0};
  Workspace workspace;
  Board board{clock};
  TempDir settingsDir;
  SettingsStore settings{settingsDir.File("vantor.ini")};
  MainWindow window{workspace, board, host, settings};
};

// Calls `act` with the first visible modal widget of type W (other than `besides`) once one is
// up. It polls from a timer, so it works while the code under test sits in a nested event loop.
// Gives up after `timeoutMs` without calling `act`. Watching stops when the returned handle goes,
// so a watch a test did not need cannot act on a later test's window.
template <typename W>
[[nodiscard]] std::unique_ptr<QTimer> WhenModal(std::function<void(W*)> act, QWidget* besides = nullptr,
                                                int timeoutMs = 10000) {
  auto timer = std::make_unique<QTimer>();
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  QPointer<QWidget> excluded(besides);
  QTimer* raw = timer.get();
  QObject::connect(raw, &QTimer::timeout, [raw, clock, excluded, act = std::move(act), timeoutMs] {
    W* widget = qobject_cast<W*>(QApplication::activeModalWidget());
    const bool ready = widget != nullptr && widget->isVisible() && widget != excluded.data();
    if (!ready && clock->elapsed() < timeoutMs) return;
    raw->stop();
    if (ready) act(widget);
  });
  timer->start(5);
  return timer;
}

}  // namespace vantor::test
