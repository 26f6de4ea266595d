/*
 * Carries the core's notices, questions, file choices, load-address prompts and long operations to
 * Qt widgets, and writes to standard error instead when the run is unattended. Each call that
 * touches a widget goes through Blocking or Posted. Blocking runs the work on the user-interface
 * thread and makes a caller on another thread wait for its value. Posted queues the work and
 * returns at once. Boxes and dialogs are parented by DialogParent to the topmost modal widget, so
 * one opened during an operation sits over its progress dialog. The host counts the wait cursors
 * it pushes, so unmatched ends and leftovers are handled.
 */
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

// Converts using the view's explicit length, so text that is not null-terminated, or that holds
// embedded nulls, is copied exactly.
QString ToQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// While a box waits for the user, the pointer is an arrow even inside a wait-cursor scope.
class ArrowWhileAsking {
 public:
  // Pushes the arrow only when some override cursor is already active. With none, the normal
  // cursor already shows, and the flag keeps the destructor from popping a cursor this object
  // never pushed.
  ArrowWhileAsking() : pushed_(QApplication::overrideCursor() != nullptr) {
    if (pushed_) QApplication::setOverrideCursor(Qt::ArrowCursor);
  }
  ~ArrowWhileAsking() {
    if (pushed_) QApplication::restoreOverrideCursor();
  }
  // Copying is deleted because two copies would each restore the override cursor, removing one
  // more than was pushed.
  ArrowWhileAsking(const ArrowWhileAsking&) = delete;
  ArrowWhileAsking& operator=(const ArrowWhileAsking&) = delete;

 private:
  bool pushed_;
};

// The final return covers a value outside the four named cases, which the switch would otherwise
// fall out of.
QMessageBox::Icon IconFor(Severity severity) {
  switch (severity) {
    case Severity::kPlain: return QMessageBox::NoIcon;
    case Severity::kInformation: return QMessageBox::Information;
    case Severity::kWarning: return QMessageBox::Warning;
    case Severity::kError: return QMessageBox::Critical;
  }
  return QMessageBox::NoIcon;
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
  // Example: caption "Intel HEX" with patterns "*.hex" and "*.*" gives "Intel HEX (*.hex *.HEX
  // *)". A pattern with no letters to raise is added once.
  return QStringLiteral("%1 (%2)").arg(ToQt(filter.caption), patterns.join(QLatin1Char(' ')));
}

}  // namespace

QtHost::QtHost(QObject* parent) : QObject(parent) {}

// Pops every wait cursor still counted, so the application is not left showing a wait cursor after
// the host is gone.
QtHost::~QtHost() {
  while (waitCursorDepth_ > 0) {
    QApplication::restoreOverrideCursor();
    --waitCursorDepth_;
  }
}

void QtHost::SetMainWindow(MainWindow* window) { window_ = window; }

QWidget* QtHost::DialogParent() const {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  // window_ is a QPointer, so a destroyed main window yields null and the dialog opens without an
  // owner.
  return window_.data();
}

void QtHost::SetStatusText(std::string_view text, std::optional<MessageId> id) {
  // The text is converted in the capture, so the queued work owns its own copy after the caller's
  // view is gone.
  Posted([this, line = ToQt(text), id] {
    if (window_) window_->SetStatusText(line, id);
  });
}

void QtHost::BeginWaitCursor() {
  Posted([this] {
    // The push and the count change together inside the posted work, so the count always matches
    // what this host put on Qt's override stack.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++waitCursorDepth_;
  });
}

void QtHost::EndWaitCursor() {
  Posted([this] {
    // An unmatched end is ignored rather than popping a cursor that someone else set.
    if (waitCursorDepth_ == 0) return;
    QApplication::restoreOverrideCursor();
    --waitCursorDepth_;
  });
}

void QtHost::Beep() {
  Posted([] { QApplication::beep(); });
}

void QtHost::Notify(const Notice& notice) {
  if (unattended_) {
    // One line per notice; the flush makes it reach the stream at once.
    std::fprintf(stderr, "%s\n", CaptionedLine(notice.caption, notice.text).c_str());
    std::fflush(stderr);
    return;
  }
  Blocking([this, &notice] {
    // Not a question, so only OK is shown and the last two flags have no effect.
    ShowBoxHere(ToQt(notice.caption), ToQt(notice.text), IconFor(notice.severity), false, false, true);
  });
}

bool QtHost::Ask(const Question& question) {
  if (unattended_) {
    // Nobody to answer (and nobody to power-cycle the board for a firmware update): No.
    Decided(question, false);
    return false;
  }
  if (question.topic == Topic::kFirmwareUpdate) {
    // A missing value becomes an empty string, so a question with fewer than two values still
    // opens the dialog.
    const QString current = ToQt(question.values.size() > 0 ? question.values[0] : std::string());
    const QString next = ToQt(question.values.size() > 1 ? question.values[1] : std::string());
    return Blocking([this, &current, &next] {
      ArrowWhileAsking arrow;
      // The dialog takes the window's language, or English when no main window is set or it was
      // destroyed.
      FirmwareUpdateDialog dialog(current, next, window_ ? window_->language() : Language::English, DialogParent());
      return dialog.exec() == QDialog::Accepted;
    });
  }
  // The icon travels as an int and is cast back to QMessageBox::Icon in ShowBoxHere.
  const int icon = question.topic == Topic::kFuseWarning ? QMessageBox::Warning : QMessageBox::Question;
  const bool okCancel = question.topic == Topic::kOversizeImage;
  return Blocking([this, &question, icon, okCancel] {
    return ShowBoxHere(ToQt(question.caption), ToQt(question.text), icon, true, okCancel, question.defaultYes);
  });
}

void QtHost::Decided(const Question& question, bool answer) {
  // Only an unattended run records a decision; at the window the user saw the box, so nothing is
  // written.
  if (!unattended_) return;
  std::fprintf(stderr, "%s -> %s\n", CaptionedLine(question.caption, question.text).c_str(), answer ? "Yes" : "No");
  std::fflush(stderr);
}

bool QtHost::ShowBoxHere(const QString& caption, const QString& text, int icon, bool question, bool okCancel,
                         bool defaultYes) {
  ArrowWhileAsking arrow;
  QMessageBox box(DialogParent());
  // Application-modal, so input to every other window, the progress dialog included, waits until
  // the box closes.
  box.setWindowModality(Qt::ApplicationModal);
  box.setWindowTitle(caption);
  box.setTextFormat(Qt::PlainText);  // texts carry file names; nothing in them is markup
  box.setText(text);
  box.setIcon(static_cast<QMessageBox::Icon>(icon));
  if (!question) {
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    // An OK-only box reports true whatever closed it.
    return true;
  }
  // For the oversize image, OK and Cancel take the place of Yes and No; the result is compared
  // against whichever button plays yes.
  const QMessageBox::StandardButton yes = okCancel ? QMessageBox::Ok : QMessageBox::Yes;
  const QMessageBox::StandardButton no = okCancel ? QMessageBox::Cancel : QMessageBox::No;
  box.setStandardButtons(yes | no);
  // Enter presses the default button; with defaultYes false it lands on No or Cancel.
  if (auto* preferred = qobject_cast<QPushButton*>(box.button(defaultYes ? yes : no))) box.setDefaultButton(preferred);
  box.exec();
  // A box closed without a button (Escape) gives the cautious answer.
  return box.standardButton(box.clickedButton()) == yes;
}

// Unattended runs are started by an OperationWorker and waited for in Finish, with no progress
// dialog. A failed Start returns kResultNotStarted.
int QtHost::RunOperation(Operation& op) {
  if (unattended_) {
    OperationWorker worker(op);
    if (!worker.Start()) return kResultNotStarted;
    return worker.Finish();
  }
  return Blocking([this, &op] {
    // While it runs, the progress dialog is the active modal widget, so boxes the operation raises
    // are parented to it through DialogParent.
    ProgressDialog dialog(op, DialogParent());
    return dialog.RunModal();
  });
}

// FileDialogFor turns the core's request into the window's dialog settings, which then take the
// same path as a direct request.
std::optional<std::string> QtHost::ChooseFile(const FileRequest& request) { return ChooseFile(FileDialogFor(request)); }

std::optional<std::string> QtHost::ChooseFile(const FileDialogRequest& request) {
  return Blocking([this, &request] { return ChooseFileHere(request); });
}

std::optional<std::string> QtHost::ChooseFileHere(const FileDialogRequest& request) {
  ArrowWhileAsking arrow;
  QFileDialog dialog(DialogParent());
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // Overwrite confirmation stays on when saving.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.save);
  QStringList filters;
  for (const FileFilter& f : request.filters) filters << FilterLine(f);
  // With no filters, the dialog keeps its own default filter.
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  // Extensions are written in lower case on this system ("Untitled" is saved as "Untitled.hex").
  dialog.setDefaultSuffix(ToQt(request.defaultExtension).toLower());
  if (!request.initialName.empty()) dialog.selectFile(ToQt(request.initialName));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  // An accepted dialog with an empty selection is treated as a cancel.
  if (chosen.isEmpty()) return std::nullopt;
  // Only the first selected file is returned, converted to UTF-8.
  return chosen.front().toStdString();
}

std::optional<LoadAddressInput> QtHost::AskLoadAddress(const std::string& initialText) {
  // The explicit return type lets both nullopt and input() convert to the same optional.
  return Blocking([this, &initialText]() -> std::optional<LoadAddressInput> {
    ArrowWhileAsking arrow;
    LoadAddressDialog dialog(ToQt(initialText), DialogParent(), window_ ? window_->language() : Language::English);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.input();
  });
}

}  // namespace vantor
