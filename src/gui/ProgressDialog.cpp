#include "gui/ProgressDialog.h"

#include "gui/TransferAnimation.h"
#include "gui/Translation.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

namespace vantor {

namespace {
QString ToQt(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

ProgressDialog::ProgressDialog(Operation& op, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),  // no close box
      op_(op),
      worker_(op) {
  setModal(true);
  setWindowTitle(QString());  // empty until the body calls BeginProgress

  operationText_ = new QLabel(this);
  operationText_->setAlignment(Qt::AlignCenter);
  operationText_->setTextFormat(Qt::PlainText);

  progressBar_ = new QProgressBar(this);
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);
  progressBar_->setTextVisible(false);  // the percentage line below says it

  percentText_ = new QLabel(this);
  percentText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  percentText_->setTextFormat(Qt::PlainText);

  cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
  SetControlId(cancelButton_, 2);
  cancelButton_->setAutoDefault(false);  // Enter must not press it
  cancelButton_->setDefault(false);
  connect(cancelButton_, &QPushButton::clicked, this, &ProgressDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancelButton_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 12, 14, 12);
  layout->setSpacing(8);
  animation_ = new TransferAnimation(this);
  layout->addWidget(animation_);
  layout->addWidget(operationText_);
  layout->addSpacing(6);
  layout->addWidget(progressBar_);
  layout->addWidget(percentText_);
  layout->addLayout(buttons);
  setMinimumWidth(340);
  setFixedHeight(sizeHint().height());

  connect(this, &ProgressDialog::progressBegun, this, &ProgressDialog::ShowBegin, Qt::QueuedConnection);
  connect(this, &ProgressDialog::progressChanged, this, &ProgressDialog::ShowProgress, Qt::QueuedConnection);
  connect(this, &ProgressDialog::cancelHidden, this, &ProgressDialog::HideCancel, Qt::QueuedConnection);

  TranslateDialog(this, dialog_id::kProgress, op.language());
  setWindowTitle(QString());  // empty until the body calls BeginProgress
  poll_.setInterval(kPollMilliseconds);
  connect(&poll_, &QTimer::timeout, this, &ProgressDialog::Poll);
}

ProgressDialog::~ProgressDialog() { op_.SetProgressSink(nullptr); }

int ProgressDialog::RunModal() {
  if (op_.cancelHidden()) HideCancel();
  op_.SetProgressSink(this);
  if (!worker_.Start()) {
    op_.SetProgressSink(nullptr);
    return kResultNotStarted;
  }
  poll_.start();
  exec();
  poll_.stop();
  // The loop ends early only when the whole application is quitting. The body still owns the
  // link, so ask it to stop and wait for it, serving any box it raises meanwhile.
  if (!worker_.Done()) {
    op_.RequestCancel();
    while (!worker_.WaitFor(std::chrono::milliseconds(50))) QCoreApplication::processEvents();
  }
  const int result = worker_.Finish();
  op_.SetProgressSink(nullptr);
  return result;
}

void ProgressDialog::Poll() {
  if (!worker_.Done()) return;
  poll_.stop();
  // What the body reported before it returned is still queued; show it before closing.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  done(worker_.Finish());
}

void ProgressDialog::reject() {
  if (cancelAllowed_) op_.RequestCancel();
}

void ProgressDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      event->accept();  // nothing happens on Enter
      return;
    default:
      QDialog::keyPressEvent(event);  // Escape ends up in reject()
  }
}

void ProgressDialog::closeEvent(QCloseEvent* event) {
  // The window manager's close (Alt+F4) acts as Cancel; the window stays until the body returns.
  event->ignore();
  reject();
}

void ProgressDialog::OnBeginProgress(const std::string& caption, const std::string& text) {
  emit progressBegun(ToQt(caption), ToQt(text));
}

void ProgressDialog::OnProgress(int percent, const std::string& percentText) {
  emit progressChanged(percent, ToQt(percentText));
}

void ProgressDialog::OnCancelHidden() { emit cancelHidden(); }

void ProgressDialog::ShowBegin(const QString& caption, const QString& text) {
  setWindowTitle(caption);
  operationText_->setText(text);
  progressBar_->setValue(0);
}

void ProgressDialog::ShowProgress(int percent, const QString& percentText) {
  if (percentText_->text() != percentText) percentText_->setText(percentText);
  progressBar_->setValue(percent);
}

void ProgressDialog::HideCancel() {
  cancelAllowed_ = false;
  cancelButton_->hide();
}

}  // namespace vantor
