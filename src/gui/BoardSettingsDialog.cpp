#include "gui/BoardSettingsDialog.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "core/link/Clock.h"
#include "core/project/SettingsStore.h"
#include "frontend/BoardSearch.h"
#include "frontend/SimulatedPort.h"
#include "gui/Translation.h"

namespace vantor {

// One run of "Search board": the worker thread and what it tells the dialog. The worker touches
// nothing but this object, so a search the dialog gave up on can finish on its own.
struct BoardSearchJob {
  ~BoardSearchJob() {
    if (thread.joinable()) thread.join();
  }

  std::unique_ptr<Clock> clock;
  std::atomic<bool> cancel{false};
  std::atomic<bool> done{false};
  std::size_t total = 0;

  std::mutex mutex;       // guards what follows
  std::size_t index = 0;  // the port being probed
  std::string port;
  BoardSearchResult result;

  std::thread thread;
};

namespace {

constexpr const char* kDialogIdProperty = "dialogId";

// Settings the store could not keep: they hold until the program ends, and the user is told why
// they will not be there next time.
void ShowNotSaved(QWidget* parent, const std::string& reason, Language language) {
  const bool russian = language == Language::Russian;
  const std::string_view caption = GetMessageText(MessageId::kWarningCaption, language);
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())),
                  (russian ? QStringLiteral("Настройки не сохранены: %1\nОни действуют до выхода из программы.")
                           : QStringLiteral("The settings were not saved: %1\nThey apply until the program ends."))
                      .arg(QString::fromStdString(reason)),
                  QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}
constexpr int kSearchPollMs = 50;

// The accessible name of a control is its visible text.
template <typename W>
W* Named(W* widget) {
  widget->setAccessibleName(VisibleText(widget->text()));
  return widget;
}

// Searches the dialog stopped while a port was still being probed. Nobody waits for them: they
// end within one read time-out, are collected from a timer, and whatever is left when the
// application object goes is joined then.
class StoppedSearches final : public QObject {
 public:
  // Searches stopped whose probe of a port has not ended yet.
  static std::size_t StillProbing() {
    QCoreApplication* app = QCoreApplication::instance();
    const auto* keeper = app == nullptr ? nullptr : app->findChild<StoppedSearches*>(Name(), Qt::FindDirectChildrenOnly);
    if (keeper == nullptr) return 0;
    return static_cast<std::size_t>(std::count_if(keeper->jobs_.begin(), keeper->jobs_.end(),
                                                  [](const auto& job) { return !job->done.load(); }));
  }

  static void Adopt(std::unique_ptr<BoardSearchJob> job) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;  // the job joins as it goes
    auto* keeper = app->findChild<StoppedSearches*>(Name(), Qt::FindDirectChildrenOnly);
    if (keeper == nullptr) keeper = new StoppedSearches(app);
    keeper->jobs_.push_back(std::move(job));
    keeper->timer_.start();
  }

 private:
  static QString Name() { return QStringLiteral("vantor-stopped-board-searches"); }

  explicit StoppedSearches(QObject* parent) : QObject(parent) {
    setObjectName(Name());
    timer_.setInterval(200);
    connect(&timer_, &QTimer::timeout, this, [this] {
      std::erase_if(jobs_, [](const std::unique_ptr<BoardSearchJob>& job) { return job->done.load(); });
      if (jobs_.empty()) timer_.stop();
    });
  }

  QTimer timer_;
  std::vector<std::unique_ptr<BoardSearchJob>> jobs_;
};

// The integer check of an edit: "Enter an integer." for text that is not one, the range
// prompt for one outside [low, high].
std::optional<QString> CheckInteger(const QString& text, int low, int high, int& value) {
  bool isInteger = false;
  const qlonglong number = text.trimmed().toLongLong(&isInteger);
  if (!isInteger) return QStringLiteral("Enter an integer.");
  if (number < low || number > high) {
    return QStringLiteral("Enter an integer between %1 and %2.").arg(low).arg(high);
  }
  value = static_cast<int>(number);
  return std::nullopt;
}

QString ProgramTitle() { return QString::fromUtf8(GetMessageText(MessageId::kProgramTitle, Language::English)); }

}  // namespace

// ---- BoardSettingsDialog -----------------------------------------------------------------------------

BoardSettingsDialog::BoardSettingsDialog(ConnectionParameters& connection, SettingsStore& settings, const std::string& simulatedDevice,
                     Language language, QWidget* parent)
    : BoardSettingsDialog(connection, settings, simulatedDevice, language, FindSerialPorts(), parent) {}

BoardSettingsDialog::BoardSettingsDialog(ConnectionParameters& connection, SettingsStore& settings, const std::string& simulatedDevice,
                     Language language, std::vector<FoundPort> detectedPorts, QWidget* parent)
    : QDialog(parent),
      connection_(connection),
      settings_(settings),
      simulatedDevice_(simulatedDevice),
      language_(language),
      detected_(std::move(detectedPorts)),
      searchTimeout_(SerialLink::kDefaultTimeout) {
  BuildControls();
  TranslateDialog(this, kDialogId, language_);
  ShowConnection();
}

BoardSettingsDialog::~BoardSettingsDialog() {
  if (search_) {
    search_->cancel.store(true);
    StoppedSearches::Adopt(std::move(search_));
  }
}

QString BoardSettingsDialog::Text(const char* english, const char* russian) const {
  return QString::fromUtf8(language_ == Language::Russian ? russian : english);
}

void BoardSettingsDialog::BuildControls() {
  setWindowTitle(QStringLiteral("Interface Settings"));
  setProperty(kDialogIdProperty, kDialogId);
  const QFontMetrics metrics(font());

  // ---- the port ----
  auto* portGroup = new QGroupBox(QStringLiteral("Communication port"), this);
  SetControlId(portGroup, kPortGroupId);
  portGroup->setAccessibleName(portGroup->title());

  auto* listLabel = new QLabel(Text("Ports &found:", "&Найденные порты:"), portGroup);
  portList_ = new QListWidget(portGroup);
  portList_->setAccessibleName(VisibleText(listLabel->text()));
  portList_->setSelectionMode(QAbstractItemView::SingleSelection);
  portList_->setMinimumWidth(metrics.averageCharWidth() * 60);
  // As tall as its entries (at least four rows), so that the dialog fits a small screen.
  portList_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  portList_->setMinimumHeight(metrics.lineSpacing() * 4 + 2 * portList_->frameWidth());
  listLabel->setBuddy(portList_);
  for (const FoundPort& found : detected_) {
    // The kinds of port the search names, in the dialog's language; a link's target as it is.
    QString description = QString::fromStdString(found.description);
    if (found.description == "serial port") description = Text("serial port", "последовательный порт");
    if (found.description == "USB serial") description = Text("USB serial", "USB-serial");
    auto* item = new QListWidgetItem(QStringLiteral("%1    (%2)").arg(QString::fromStdString(found.path), description),
                                     portList_);
    item->setData(kPortRole, QString::fromStdString(found.path));
    item->setToolTip(item->text());
  }
  if (!simulatedDevice_.empty()) {
    auto* item = new QListWidgetItem(
        Text("Simulated board (%1)", "Симулятор платы (%1)").arg(QString::fromStdString(simulatedDevice_)), portList_);
    item->setData(kPortRole, QStringLiteral("sim:") + QString::fromStdString(simulatedDevice_));
    item->setToolTip(Text("A board simulated inside this program, with this chip in its socket",
                          "Плата, которую имитирует сама программа, с этой микросхемой в панельке"));
  }

  auto* portLabel = new QLabel(Text("&Port:", "&Порт:"), portGroup);
  portEdit_ = new QLineEdit(portGroup);
  portEdit_->setAccessibleName(VisibleText(portLabel->text()));
  portEdit_->setPlaceholderText(QStringLiteral("/dev/ttyUSB0"));
  portLabel->setBuddy(portEdit_);

  searchButton_ = Named(new QPushButton(Text("&Search board", "Поиск п&латы"), portGroup));
  stopButton_ = Named(new QPushButton(Text("S&top search", "Ос&тановить поиск"), portGroup));
  stopButton_->hide();
  searchProgress_ = new QProgressBar(portGroup);
  searchProgress_->setRange(0, 0);  // busy: how long a port takes is not known
  searchProgress_->setTextVisible(false);
  searchProgress_->setAccessibleName(Text("Searching", "Идёт поиск"));
  searchProgress_->hide();
  status_ = new QLabel(portGroup);
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  if (detected_.empty()) {
    status_->setText(Text("No serial ports were found on this machine.",
                          "Последовательные порты на этом компьютере не найдены."));
  }

  auto* searchRow = new QHBoxLayout;
  searchRow->addWidget(searchButton_);
  searchRow->addWidget(searchProgress_, 1);
  searchRow->addWidget(stopButton_);
  searchRow->addStretch();

  auto* portLayout = new QGridLayout(portGroup);
  portLayout->addWidget(listLabel, 0, 0, 1, 2);
  portLayout->addWidget(portList_, 1, 0, 1, 2);
  portLayout->addWidget(portLabel, 2, 0);
  portLayout->addWidget(portEdit_, 2, 1);
  portLayout->addLayout(searchRow, 3, 0, 1, 2);
  portLayout->addWidget(status_, 4, 0, 1, 2);
  portLayout->setColumnStretch(1, 1);

  // ---- the baud rate ----
  auto* baudGroup = new QGroupBox(QStringLiteral("Baud rate"), this);
  SetControlId(baudGroup, kBaudGroupId);
  baudGroup->setAccessibleName(baudGroup->title());
  baudGroup_ = new QButtonGroup(this);
  baudGroup_->setExclusive(true);
  static constexpr const char* kBaudTexts[kBaudButtonCount] = {
      "Low speed", "Standard speed", "Turbo 1 (fw v.10.14+ required)", "Turbo 2 (fw v.10.14+ required)"};
  auto* baudLayout = new QVBoxLayout(baudGroup);
  for (int code = 0; code < kBaudButtonCount; ++code) {
    auto* button = Named(new QRadioButton(QString::fromUtf8(kBaudTexts[code]), baudGroup));
    SetControlId(button, kFirstBaudButtonId + code);
    baudGroup_->addButton(button, code);
    baudLayout->addWidget(button);
    baudButtons_[static_cast<std::size_t>(code)] = button;
  }

  // ---- OK / Cancel ----
  auto* buttons = new QDialogButtonBox(this);
  okButton_ = buttons->addButton(QDialogButtonBox::Ok);
  cancelButton_ = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  SetControlId(okButton_, kOkId);
  SetControlId(cancelButton_, kCancelId);
  Named(okButton_);
  Named(cancelButton_);
  okButton_->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &BoardSettingsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &BoardSettingsDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(portGroup, 1);
  layout->addWidget(baudGroup);
  layout->addWidget(buttons);

  // The choice follows the selection, not the current item: a list that takes the focus makes its
  // first item current without choosing it.
  connect(portList_, &QListWidget::itemSelectionChanged, this, [this] {
    const auto selected = portList_->selectedItems();
    if (selected.size() == 1) PortItemChosen(selected.front());
  });
  connect(portEdit_, &QLineEdit::textEdited, this, &BoardSettingsDialog::PortTextEdited);
  connect(searchButton_, &QPushButton::clicked, this, &BoardSettingsDialog::startSearch);
  connect(stopButton_, &QPushButton::clicked, this, &BoardSettingsDialog::stopSearch);

  searchPoll_ = new QTimer(this);
  searchPoll_->setInterval(kSearchPollMs);
  connect(searchPoll_, &QTimer::timeout, this, &BoardSettingsDialog::PollSearch);
}

void BoardSettingsDialog::AddSimulatedBoardInUse(const std::string& device) {
  if (device.empty() || device == simulatedDevice_) return;
  auto* item = new QListWidgetItem(
      Text("Simulated board (%1), in use", "Симулятор платы (%1), используется").arg(QString::fromStdString(device)));
  portList_->insertItem(static_cast<int>(detected_.size()), item);
  item->setData(kPortRole, QStringLiteral("sim:") + QString::fromStdString(device));
  item->setToolTip(Text("The simulated board this program uses now, with what its chip holds",
                        "Плата, которую программа имитирует сейчас, с содержимым её микросхемы"));
  SelectItemFor(port());
}

void BoardSettingsDialog::ShowConnection() {
  QString port;
  if (!connection_.portPath.empty()) {
    port = QString::fromStdString(connection_.portPath);
  } else if (connection_.comPort > 0) {
    port = QString::fromStdString(DevicePathForCom(connection_.comPort));
  } else if (!detected_.empty()) {
    port = QString::fromStdString(detected_.front().path);  // nothing chosen yet: offer the first port
  }
  portEdit_->setText(port);
  SelectItemFor(port);
  // Code 4 (921600 bit/s) has no button: none is checked, and OK turns it into 0.
  if (QRadioButton* button = baudButton(connection_.baudCode)) button->setChecked(true);
  portList_->setFocus();
}

QRadioButton* BoardSettingsDialog::baudButton(int code) const {
  if (code < 0 || code >= kBaudButtonCount) return nullptr;
  return baudButtons_[static_cast<std::size_t>(code)];
}

QString BoardSettingsDialog::port() const { return portEdit_->text().trimmed(); }

int BoardSettingsDialog::baudCode() const {
  const int checked = baudGroup_->checkedId();
  return checked >= 0 ? checked : 0;
}

void BoardSettingsDialog::setSearchTiming(double clockScale, std::chrono::milliseconds timeout) {
  searchClockScale_ = clockScale;
  searchTimeout_ = timeout;
}

bool BoardSettingsDialog::searching() const { return search_ != nullptr; }

void BoardSettingsDialog::PortItemChosen(QListWidgetItem* item) {
  if (item == nullptr) return;
  portEdit_->setText(item->data(kPortRole).toString());
}

void BoardSettingsDialog::PortTextEdited(const QString& text) { SelectItemFor(text.trimmed()); }

void BoardSettingsDialog::SelectItemFor(const QString& port) {
  const QSignalBlocker blocker(portList_);  // choosing the item must not rewrite what is typed
  portList_->clearSelection();
  portList_->setCurrentItem(nullptr);
  for (int row = 0; row < portList_->count(); ++row) {
    QListWidgetItem* item = portList_->item(row);
    if (item->data(kPortRole).toString() == port) {
      portList_->setCurrentItem(item);
      item->setSelected(true);
      portList_->scrollToItem(item);
      break;
    }
  }
}

void BoardSettingsDialog::startSearch() {
  if (search_) return;
  if (detected_.empty()) {
    status_->setText(simulatedDevice_.empty()
                         ? Text("There are no ports to search.", "Нет портов для поиска.")
                         : Text("There are no serial ports to search; the simulated board is in the list.",
                                "Нет последовательных портов для поиска; симулятор платы есть в списке."));
    return;
  }
  auto job = std::make_unique<BoardSearchJob>();
  BoardSearchJob* raw = job.get();
  // The worker has a clock of its own, so nothing it uses can go before it ends.
  if (searchClockScale_ == 1.0) {
    job->clock = std::make_unique<SystemClock>();
  } else {
    job->clock = std::make_unique<ScaledClock>(searchClockScale_);
  }
  std::vector<std::string> ports;
  for (const FoundPort& found : detected_) ports.push_back(found.path);
  job->total = ports.size();
  BoardSearchOptions options;
  options.clock = job->clock.get();
  options.timeout = searchTimeout_;
  options.cancelled = [raw] { return raw->cancel.load(); };
  options.probing = [raw](std::size_t index, const std::string& port) {
    const std::lock_guard lock(raw->mutex);
    raw->index = index;
    raw->port = port;
  };
  try {
    job->thread = std::thread([raw, ports = std::move(ports), options = std::move(options)] {
      BoardSearchResult result = SearchBoard(ports, options);
      {
        const std::lock_guard lock(raw->mutex);
        raw->result = std::move(result);
      }
      raw->done.store(true);
    });
  } catch (const std::system_error&) {
    status_->setText(Text("The search could not be started.", "Поиск не удалось запустить."));
    return;
  }
  search_ = std::move(job);
  searchButton_->setEnabled(false);
  searchProgress_->show();
  stopButton_->show();
  stopButton_->setFocus();
  status_->setText(Text("Searching…", "Идёт поиск…"));
  searchPoll_->start();
}

std::size_t BoardSettingsDialog::StoppedSearchesStillProbing() { return StoppedSearches::StillProbing(); }

void BoardSettingsDialog::stopSearch() {
  if (!search_) return;
  search_->cancel.store(true);
  StoppedSearches::Adopt(std::move(search_));
  EndSearchView();
  status_->setText(Text("Search stopped.", "Поиск остановлен."));
}

void BoardSettingsDialog::EndSearchView() {
  searchPoll_->stop();
  const bool stopHadFocus = stopButton_->hasFocus();
  searchProgress_->hide();
  stopButton_->hide();
  searchButton_->setEnabled(true);
  if (stopHadFocus) searchButton_->setFocus();
}

void BoardSettingsDialog::PollSearch() {
  if (!search_) return;
  if (!search_->done.load()) {
    std::size_t index = 0;
    std::string port;
    {
      const std::lock_guard lock(search_->mutex);
      index = search_->index;
      port = search_->port;
    }
    if (!port.empty()) {
      status_->setText(Text("Asking %1 (%2 of %3)…", "Опрос %1 (%2 из %3)…")
                           .arg(QString::fromStdString(port))
                           .arg(index + 1)
                           .arg(search_->total));
    }
    return;
  }
  std::unique_ptr<BoardSearchJob> job = std::move(search_);
  job->thread.join();
  const BoardSearchResult result = std::move(job->result);
  EndSearchView();
  if (result.found) {
    const QString found = QString::fromStdString(*result.found);
    portEdit_->setText(found);
    SelectItemFor(found);
    status_->setText(Text("Board found on %1.", "Плата найдена на %1.").arg(found));
    emit searchFinished(found);
    return;
  }
  QString text = Text("No board answered on the %1 ports asked.", "Ни на одном из опрошенных портов (%1) плата не ответила.")
                     .arg(result.probed.size());
  // The simulated board is not asked (it always answers), but it counts: it is there to choose.
  if (!simulatedDevice_.empty()) {
    text += QLatin1Char(' ') + Text("The simulated board is in the list.", "Симулятор платы есть в списке.");
  }
  for (const PortProbe& probe : result.probed) {
    if (probe.outcome == ProbeOutcome::kNoWorkingFirmware) {
      text += QLatin1Char(' ') + Text("A board without working firmware answered on %1: choose that port and update "
                                      "the firmware.",
                                      "На %1 ответила плата без рабочей прошивки: выберите этот порт и обновите "
                                      "прошивку.")
                                     .arg(QString::fromStdString(probe.port));
      break;
    }
  }
  status_->setText(text);
  emit searchFinished(QString());
}

void BoardSettingsDialog::accept() {
  if (search_) stopSearch();
  const std::string path = port().toStdString();
  connection_.portPath = path;
  connection_.comPort = ComNumberForDevicePath(path);
  connection_.baudCode = baudCode();
  if (!settings_.SaveConnection(connection_)) ShowNotSaved(this, settings_.lastError(), language_);
  QDialog::accept();
}

void BoardSettingsDialog::reject() {
  if (search_) stopSearch();
  QDialog::reject();
}

bool BoardSettingsDialog::Edit(QWidget* parent, ConnectionParameters& connection, SettingsStore& settings,
                     const std::string& simulatedDevice, Language language, const std::string& portInUse) {
  settings.Reload();
  ConnectionParameters stored;
  settings.LoadConnection(stored);
  connection.comPort = stored.comPort;
  connection.portPath = stored.portPath;
  connection.baudCode = stored.baudCode;
  if (!portInUse.empty()) connection.portPath = portInUse;
  BoardSettingsDialog dialog(connection, settings, simulatedDevice, language, parent);
  if (IsSimulatedPort(portInUse)) dialog.AddSimulatedBoardInUse(portInUse.substr(4));
  return dialog.exec() == QDialog::Accepted;
}

// ---- AdvancedBoardSettingsDialog --------------------------------------------------------------------------

AdvancedBoardSettingsDialog::AdvancedBoardSettingsDialog(ConnectionParameters& connection, SettingsStore& settings, QWidget* parent)
    : QDialog(parent), connection_(connection), settings_(settings) {
  setWindowTitle(QStringLiteral("Advanced Board Settings"));
  setProperty(kDialogIdProperty, kDialogId);
  const QFontMetrics metrics(font());

  auto* warning = new QLabel(
      QStringLiteral("WARNING: This window is provided to be used by advanced users/programmers only. Changing this "
                     "delays to large values may degrade performance."),
      this);
  warning->setWordWrap(true);
  warning->setMinimumWidth(metrics.averageCharWidth() * 44);

  static constexpr const char* kLabels[kDelayCount] = {"Pre-read delay", "Page read delay", "Page write delay",
                                                       "Post-send delay"};
  const BoardDelays& d = connection_.delays;
  const int values[kDelayCount] = {d.preReadDelay, d.pageReadDelay, d.pageWriteDelay, d.postSendDelay};
  auto* grid = new QGridLayout;
  for (int i = 0; i < kDelayCount; ++i) {
    auto* label = new QLabel(QString::fromUtf8(kLabels[i]), this);
    auto* edit = new QLineEdit(QString::number(values[i]), this);
    SetControlId(edit, kFirstDelayEditId + i);
    edit->setAccessibleName(label->text());
    edit->setMaximumWidth(metrics.horizontalAdvance(QStringLiteral("0")) * 10 + metrics.averageCharWidth() * 2);
    label->setBuddy(edit);
    auto* unit = new QLabel(QStringLiteral("ms"), this);
    grid->addWidget(label, i, 0);
    grid->addWidget(edit, i, 1);
    grid->addWidget(unit, i, 2);
    edits_[static_cast<std::size_t>(i)] = edit;
  }
  grid->setColumnStretch(3, 1);

  auto* buttons = new QDialogButtonBox(this);
  okButton_ = buttons->addButton(QDialogButtonBox::Ok);
  cancelButton_ = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  SetControlId(okButton_, kOkId);
  SetControlId(cancelButton_, kCancelId);
  Named(okButton_);
  Named(cancelButton_);
  okButton_->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &AdvancedBoardSettingsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &AdvancedBoardSettingsDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(warning);
  layout->addLayout(grid);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  edits_[0]->setFocus();
  edits_[0]->selectAll();
}

QLineEdit* AdvancedBoardSettingsDialog::delayEdit(int index) const {
  if (index < 0 || index >= kDelayCount) return nullptr;
  return edits_[static_cast<std::size_t>(index)];
}

void AdvancedBoardSettingsDialog::accept() {
  int values[kDelayCount] = {};
  for (int i = 0; i < kDelayCount; ++i) {
    QLineEdit* edit = edits_[static_cast<std::size_t>(i)];
    if (const auto prompt = CheckInteger(edit->text(), kMinDelayMs, kMaxDelayMs, values[i])) {
      QMessageBox box(QMessageBox::Warning, ProgramTitle(), *prompt, QMessageBox::Ok, this);
      box.exec();
      edit->setFocus();
      edit->selectAll();
      return;
    }
  }
  connection_.delays = BoardDelays{values[0], values[1], values[2], values[3]};
  if (!settings_.SaveBoardDelays(connection_)) ShowNotSaved(this, settings_.lastError(), settings_.LoadLanguage());
  QDialog::accept();
}

bool AdvancedBoardSettingsDialog::Edit(QWidget* parent, ConnectionParameters& connection, SettingsStore& settings) {
  settings.Reload();
  ConnectionParameters stored;
  settings.LoadConnection(stored);
  connection.delays = stored.delays;
  AdvancedBoardSettingsDialog dialog(connection, settings, parent);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace vantor
