#include "gui/QtHost.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

#include "core/operations/Operation.h"
#include "gui/FirmwareUpdateDialog.h"
#include "gui/LoadAddressDialog.h"
#include "gui/MainWindow.h"
#include "gui/ProgressDialog.h"

namespace vantor {

namespace {

QString ToQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// While a box waits for the user, the pointer is an arrow even inside a wait-cursor scope.
class ArrowWhileAsking {
 public:
  ArrowWhileAsking() : pushed_(QApplication::overrideCursor() != nullptr) {
    if (pushed_) QApplication::setOverrideCursor(Qt::ArrowCursor);
  }
  ~ArrowWhileAsking() {
    if (pushed_) QApplication::restoreOverrideCursor();
  }
  ArrowWhileAsking(const ArrowWhileAsking&) = delete;
  ArrowWhileAsking& operator=(const ArrowWhileAsking&) = delete;

 private:
  bool pushed_;
};

QMessageBox::Icon ToQt(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::None: return QMessageBox::NoIcon;
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Warning: return QMessageBox::Warning;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButton ToQt(MessageAnswer answer) {
  switch (answer) {
    case MessageAnswer::Ok: return QMessageBox::Ok;
    case MessageAnswer::Cancel: return QMessageBox::Cancel;
    case MessageAnswer::Yes: return QMessageBox::Yes;
    case MessageAnswer::No: return QMessageBox::No;
  }
  return QMessageBox::NoButton;
}

// A box closed without a button (it cannot happen with the buttons we give it, but the answer
// must still be the cautious one).
MessageAnswer RefusalOf(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::Ok: return MessageAnswer::Ok;
    case MessageButtons::OkCancel: return MessageAnswer::Cancel;
    case MessageButtons::YesNo: return MessageAnswer::No;
  }
  return MessageAnswer::Cancel;
}

// One filter line for the file dialog. The patterns were written for a file system that ignores
// case and where "*.*" meant every file; here "*.*" would hide names without a dot and "*.hex"
// would hide "PROG.HEX", so both spellings are offered and "*.*" becomes "*".
QString FilterLine(const FileFilter& filter) {
  QStringList patterns;
  for (const std::string& p : filter.patterns) {
    const QString pattern = ToQt(p);
    if (pattern == QLatin1String("*.*")) {
      patterns << QStringLiteral("*");
      continue;
    }
    patterns << pattern;
    const QString upper = pattern.toUpper();
    if (upper != pattern) patterns << upper;
  }
  return QStringLiteral("%1 (%2)").arg(ToQt(filter.caption), patterns.join(QLatin1Char(' ')));
}

}  // namespace

QtHost::QtHost(QObject* parent) : QObject(parent) {}

QtHost::~QtHost() {
  while (waitCursorDepth_ > 0) {
    QApplication::restoreOverrideCursor();
    --waitCursorDepth_;
  }
}

void QtHost::SetMainWindow(MainWindow* window) { window_ = window; }

QWidget* QtHost::DialogParent() const {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return window_.data();
}

void QtHost::SetStatusText(std::string_view text) {
  Posted([this, line = ToQt(text)] {
    if (window_) window_->SetStatusText(line);
  });
}

void QtHost::BeginWaitCursor() {
  Posted([this] {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++waitCursorDepth_;
  });
}

void QtHost::EndWaitCursor() {
  Posted([this] {
    if (waitCursorDepth_ == 0) return;
    QApplication::restoreOverrideCursor();
    --waitCursorDepth_;
  });
}

void QtHost::Beep() {
  Posted([] { QApplication::beep(); });
}

MessageAnswer QtHost::ShowMessage(const MessageBoxRequest& box) {
  if (unattended_) {
    std::fprintf(stderr, "%s: %s\n", box.caption.c_str(), box.text.c_str());
    std::fflush(stderr);
    return RefusalOf(box.buttons);
  }
  return Blocking([this, &box] { return ShowMessageHere(box); });
}

MessageAnswer QtHost::ShowMessageHere(const MessageBoxRequest& request) {
  ArrowWhileAsking arrow;
  QMessageBox box(DialogParent());
  box.setWindowModality(Qt::ApplicationModal);
  box.setWindowTitle(ToQt(request.caption));
  box.setTextFormat(Qt::PlainText);  // texts carry file names; nothing in them is markup
  box.setText(ToQt(request.text));
  box.setIcon(ToQt(request.icon));
  switch (request.buttons) {
    case MessageButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case MessageButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MessageButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
  }
  if (auto* preferred = qobject_cast<QPushButton*>(box.button(ToQt(request.defaultAnswer)))) box.setDefaultButton(preferred);
  box.exec();
  switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Ok: return MessageAnswer::Ok;
    case QMessageBox::Cancel: return MessageAnswer::Cancel;
    case QMessageBox::Yes: return MessageAnswer::Yes;
    case QMessageBox::No: return MessageAnswer::No;
    default: return RefusalOf(request.buttons);
  }
}

int QtHost::RunOperation(Operation& op) {
  if (unattended_) {
    OperationWorker worker(op);
    if (!worker.Start()) return kResultNotStarted;
    return worker.Finish();
  }
  return Blocking([this, &op] {
    ProgressDialog dialog(op, DialogParent());
    return dialog.RunModal();
  });
}

std::optional<std::string> QtHost::ChooseFile(const FileDialogRequest& request) {
  return Blocking([this, &request] { return ChooseFileHere(request); });
}

std::optional<std::string> QtHost::ChooseFileHere(const FileDialogRequest& request) {
  ArrowWhileAsking arrow;
  QFileDialog dialog(DialogParent());
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.save);
  QStringList filters;
  for (const FileFilter& f : request.filters) filters << FilterLine(f);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  // Extensions are written in lower case on this system ("Untitled" is saved as "Untitled.hex").
  dialog.setDefaultSuffix(ToQt(request.defaultExtension).toLower());
  if (!request.initialName.empty()) dialog.selectFile(ToQt(request.initialName));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.front().toStdString();
}

std::optional<LoadAddressInput> QtHost::AskLoadAddress(const std::string& initialText) {
  return Blocking([this, &initialText]() -> std::optional<LoadAddressInput> {
    ArrowWhileAsking arrow;
    LoadAddressDialog dialog(ToQt(initialText), DialogParent(), window_ ? window_->language() : Language::English);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.input();
  });
}

void QtHost::OpenLockFuseEditor(int deviceIndex, int descriptionIndex, const LockFuseState& state) {
  if (unattended_) return;
  Posted([this, deviceIndex, descriptionIndex, state] {
    if (window_) window_->OpenLockFuseEditorWhenIdle(deviceIndex, descriptionIndex, state);
  });
}

bool QtHost::ConfirmFirmwareUpdate(const std::string& currentVersion, const std::string& newVersion) {
  if (unattended_) return false;  // nobody to power-cycle the board
  return Blocking([this, &currentVersion, &newVersion] {
    ArrowWhileAsking arrow;
    FirmwareUpdateDialog dialog(ToQt(currentVersion), ToQt(newVersion),
                                window_ ? window_->language() : Language::English, DialogParent());
    return dialog.exec() == QDialog::Accepted;
  });
}

}  // namespace vantor
