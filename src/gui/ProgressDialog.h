// The modal progress dialog that hosts one long operation: caption and operation text, a bar from
// 0 to 100 with its percentage line, and Cancel. The operation's body runs on a worker thread;
// the dialog looks every 150 ms whether it has finished and then closes with its result.
//
// The worker never touches a widget: what it reports travels to the dialog as queued signals and
// is applied on the user-interface thread.
#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>

#include "core/operations/Operation.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace vantor {

class TransferAnimation;

class ProgressDialog final : public QDialog, private ProgressSink {
  Q_OBJECT

 public:
  // How often the dialog looks whether the body has returned.
  static constexpr int kPollMilliseconds = 150;

  ProgressDialog(Operation& op, QWidget* parent = nullptr);
  ~ProgressDialog() override;

  // Starts the worker, shows the dialog until the body has returned, and hands back the body's
  // result; kResultNotStarted (without showing anything) when the worker could not be started.
  int RunModal();

  QLabel* operationText() const { return operationText_; }
  QProgressBar* progressBar() const { return progressBar_; }
  QLabel* percentText() const { return percentText_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  TransferAnimation* animation() const { return animation_; }

 public slots:
  // Cancel and Escape: ask the body to stop at its next step. The dialog stays open until then.
  void reject() override;
  // Enter does nothing.
  void accept() override {}

 signals:
  // Emitted on the worker thread, received on the user-interface thread.
  void progressBegun(const QString& caption, const QString& text);
  void progressChanged(int percent, const QString& percentText);
  void cancelHidden();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // ProgressSink, called on the worker thread.
  void OnBeginProgress(const std::string& caption, const std::string& text) override;
  void OnProgress(int percent, const std::string& percentText) override;
  void OnCancelHidden() override;

  void ShowBegin(const QString& caption, const QString& text);
  void ShowProgress(int percent, const QString& percentText);
  void HideCancel();
  void Poll();

  Operation& op_;
  OperationWorker worker_;
  QTimer poll_;
  bool cancelAllowed_ = true;
  QLabel* operationText_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QLabel* percentText_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  TransferAnimation* animation_ = nullptr;
};

}  // namespace vantor
