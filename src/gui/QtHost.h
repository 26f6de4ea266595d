// The desktop's Host: the core's reports, questions, file choosers and long operations shown with
// real widgets. Everything that touches a widget happens on the user-interface thread; a call
// from an operation's worker thread is carried over to it. Questions and dialogs block the
// calling thread until the user has answered; status text, refreshes and the wait cursor are
// posted and the caller goes on.
#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <type_traits>
#include <utility>

#include "core/host/Host.h"
#include "gui/FileDialogs.h"

class QWidget;

namespace vantor {

class MainWindow;

class QtHost final : public QObject, public Host {
  Q_OBJECT

 public:
  // Lives on the thread that creates it, which must be the user-interface thread.
  explicit QtHost(QObject* parent = nullptr);
  ~QtHost() override;

  // The window that owns the status line and the message boxes. Until it is set (and after it
  // is destroyed) status text goes nowhere and boxes have no owner.
  void SetMainWindow(MainWindow* window);
  MainWindow* mainWindow() const { return window_; }

  void SetStatusText(std::string_view text, std::optional<MessageId> id) override;
  // A message box with the severity's icon and OK.
  void Notify(const Notice& notice) override;
  // A message box with Yes and No (OK and Cancel for the oversize image), the question icon (the
  // warning icon for the fuse warning), Enter on the default answer; the firmware update's own
  // dialog for that question.
  bool Ask(const Question& question) override;
  void Decided(const Question& question, bool answer) override;
  int RunOperation(Operation& op) override;
  // The window's dialog for the file's role (its filters and extension).
  std::optional<std::string> ChooseFile(const FileRequest& request) override;
  std::optional<LoadAddressInput> AskLoadAddress(const std::string& initialText) override;

  // A file dialog of the window's own; nullopt when cancelled.
  std::optional<std::string> ChooseFile(const FileDialogRequest& request);
  // The wait cursor while a command runs (the window's); a box that waits for the user shows the
  // arrow meanwhile.
  void BeginWaitCursor();
  void EndWaitCursor();
  void Beep();

  bool OnUiThread() const { return QThread::currentThread() == thread(); }

  // An unattended run: nobody is at the window. Notices and questions are written to standard
  // error, questions answered as nobody would (No), and operations run without a progress dialog.
  void SetUnattended(bool unattended) { unattended_ = unattended; }
  bool unattended() const { return unattended_; }

 private:
  // Runs `work` on the user-interface thread and hands back its value; from another thread the
  // caller waits until it has run.
  template <typename Work>
  auto Blocking(Work&& work) -> std::invoke_result_t<Work&> {
    using Result = std::invoke_result_t<Work&>;
    if (OnUiThread()) return work();
    if constexpr (std::is_void_v<Result>) {
      QMetaObject::invokeMethod(this, [&work] { work(); }, Qt::BlockingQueuedConnection);
    } else {
      Result result{};
      QMetaObject::invokeMethod(this, [&work, &result] { result = work(); }, Qt::BlockingQueuedConnection);
      return result;
    }
  }

  // Runs `work` on the user-interface thread; from another thread it is queued and the caller
  // does not wait. `work` must own what it uses.
  template <typename Work>
  void Posted(Work&& work) {
    if (OnUiThread()) {
      work();
    } else {
      QMetaObject::invokeMethod(this, std::forward<Work>(work), Qt::QueuedConnection);
    }
  }

  // The owner of a box or dialog opened now: the topmost modal window (the progress dialog while
  // an operation runs), else the main window.
  QWidget* DialogParent() const;

  bool ShowBoxHere(const QString& caption, const QString& text, int icon, bool question, bool okCancel, bool defaultYes);
  std::optional<std::string> ChooseFileHere(const FileDialogRequest& request);

  QPointer<MainWindow> window_;
  int waitCursorDepth_ = 0;  // wait cursors this host has pushed and not yet removed
  std::atomic<bool> unattended_{false};
};

}  // namespace vantor
