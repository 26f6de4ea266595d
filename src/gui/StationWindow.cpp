#include "gui/StationWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include "core/devices/DeviceCatalogue.h"
#include "core/devices/FuseLockTable.h"
#include "core/devices/FuseSafety.h"
#include "core/host/Host.h"
#include "core/localisation/MessageFormat.h"
#include "core/operations/FuseSafetyWarning.h"
#include "core/operations/Operation.h"
#include "core/operations/Station.h"
#include "core/workspace/Workspace.h"
#include "frontend/CancellableOperations.h"
#include "frontend/Ports.h"
#include "frontend/SimulatedPort.h"
#include "gui/MainWindow.h"
#include "gui/RecordsView.h"
#include "gui/StationTile.h"
#include "production/RecordStore.h"
#include "production/StationRecord.h"

namespace vantor {

namespace {

QString ToQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The room a tile takes in a row (its width and the grid's spacing).
constexpr int kTileWidth = 270;

// How much nicer the boards' threads run than the window's (Linux).
constexpr int kBoardNice = 10;

// "ATmega8/8A (1E 93 07)": the chip that answered; empty when none was read.
QString ChipText(const Outcome& r) {
  if (!r.signature) return {};
  const Signature& s = *r.signature;
  const std::string signature = FormatText("%02X %02X %02X", s[0], s[1], s[2]);
  if (IsNoChipSignature(s)) return ToQt(signature);
  const int row = r.identifiedDevice >= 0 ? r.identifiedDevice : r.device;
  if (row < 0) return ToQt(signature);
  return ToQt(Device(row).name) + QStringLiteral(" (") + ToQt(signature) + QStringLiteral(")");
}

}  // namespace

// One board of the station: its port, the simulated board behind a sim: port, and its tile.
struct StationWindow::Slot {
  std::string port;  // as given
  std::string name;  // as the tile and the record show it
  int number = 0;    // a simulated board's number among those of its chip (0: the only one)
  std::unique_ptr<SimulatedPort> simulated;
  std::unique_ptr<Board> board;
  std::unique_ptr<BoardHost> host;
  StationTile* tile = nullptr;
};

// What the window and the station's thread share: the station while it runs and a stop asked
// before it was made.
struct StationWindow::Control {
  std::mutex mutex;
  Station* station = nullptr;
  bool stop = false;
};

// What a board's run asks of its front end, from the board's thread: every text goes to the
// board's tile as a queued call; no box waits for anyone (nobody can answer several boards at
// once: a question gets No); operations run on the board's own thread. A percentage is posted
// only when the last one posted has been taken: the tile then shows the newest, and a window that
// is slow to run gets no pile of stale ones.
class StationWindow::BoardHost final : public Host, private ProgressSink {
 public:
  BoardHost(StationWindow* window, int board)
      : window_(window), board_(board), progress_(std::make_shared<Progress>()) {}

  void SetStatusText(std::string_view text, std::optional<MessageId>) override {
    Post([text = ToQt(text)](StationTile* tile) { tile->SetStep(text, -1); });
  }
  void Notify(const Notice& notice) override {
    Post([text = QString::fromStdString(notice.text)](StationTile* tile) { tile->SetNote(text); });
  }
  bool Ask(const Question&) override { return false; }
  int RunOperation(Operation& op) override { return operations_.Run(op, this); }
  std::optional<std::string> ChooseFile(const FileRequest&) override { return std::nullopt; }
  std::optional<LoadAddressInput> AskLoadAddress(const std::string& initialText) override {
    return LoadAddressInput{initialText, false};
  }

  // The window goes away: what runs now is cancelled, and nothing starts any more.
  void CancelAll() { operations_.CancelAll(); }

  // Posts `update` of the board's tile to the user-interface thread.
  template <typename F>
  void Post(F update) {
    StationWindow* window = window_;
    const int board = board_;
    QMetaObject::invokeMethod(
        window, [window, board, update = std::move(update)] { update(window->tile(board)); }, Qt::QueuedConnection);
  }

 private:
  // The board's newest percentage, and whether a call that shows it is on its way.
  struct Progress {
    std::atomic<int> percent{0};
    std::atomic<bool> posted{false};
  };

  void OnBeginProgress(const std::string&, const std::string& text) override {
    progress_->percent.store(0);
    Post([text = QString::fromStdString(text), progress = progress_](StationTile* tile) {
      tile->SetStep(text, progress->percent.load());
    });
  }
  void OnProgress(int percent, const std::string&) override {
    progress_->percent.store(percent);
    if (progress_->posted.exchange(true)) return;  // the call on its way shows this one
    Post([progress = progress_](StationTile* tile) {
      progress->posted.store(false);
      tile->SetProgress(progress->percent.load());
    });
  }

  StationWindow* window_;
  int board_;
  std::shared_ptr<Progress> progress_;
  CancellableOperations operations_;
};

// What the station tells, from the boards' threads, turned into queued calls on the window; and
// each chip's record.
class StationWindow::Bridge final : public StationObserver {
 public:
  Bridge(StationWindow* window, std::vector<Board*> boards, std::vector<BoardHost*> hosts,
         std::vector<std::string> names, RecordStore* store, std::string project)
      : window_(window), boards_(std::move(boards)), hosts_(std::move(hosts)), names_(std::move(names)),
        serials_(boards_.size()), store_(store), project_(std::move(project)) {}

  void ChipStarting(int board, int chip) override {
    // The board's own serial number: asked once, quietly, before its first chip.
    std::string& serial = serials_[static_cast<std::size_t>(board)];
    if (serial.empty()) {
      serial = BoardSerialNumber(*boards_[static_cast<std::size_t>(board)]);
      if (!serial.empty()) {
        HostOf(board).Post([text = QString::fromStdString(serial)](StationTile* tile) { tile->SetBoardSerial(text); });
      }
    }
    HostOf(board).Post([chip](StationTile* tile) { tile->ChipStarting(chip); });
  }

  void ChipFinished(const StationRun& run) override {
    const Outcome& r = run.result;
    const QString chip = ChipText(r);
    const QString serial = QString::fromStdString(SerialNumbersText(r));
    const QString step = QString::fromStdString(FailedStepText(r));
    const QString recordError = QString::fromStdString(run.recordError);
    const bool good = run.good();
    StationWindow* window = window_;
    const int board = run.board;
    QMetaObject::invokeMethod(
        window,
        [window, board, good, chip, serial, step, recordError] {
          window->tile(board)->ChipFinished(good, chip, serial, step);
          if (!recordError.isEmpty()) {
            window->ShowMessage(window->T("The chip's record could not be kept: %1",
                                          "Запись о микросхеме не сохранена: %1").arg(recordError));
          }
          window->UpdateCounts();
          emit window->chipFinished(board);
        },
        Qt::QueuedConnection);
  }

  void WaitingForChip(int board) override {
    HostOf(board).Post([](StationTile* tile) { tile->SetWaiting(); });
  }

  bool Record(int board, const Outcome& outcome, double seconds, std::string& error) {
    ChipRecord line = MakeChipRecord(outcome, names_[static_cast<std::size_t>(board)],
                                     serials_[static_cast<std::size_t>(board)], seconds);
    line.project = project_;
    return store_->Append(line, error);
  }

 private:
  BoardHost& HostOf(int board) { return *hosts_[static_cast<std::size_t>(board)]; }

  StationWindow* window_;
  std::vector<Board*> boards_;
  std::vector<BoardHost*> hosts_;
  std::vector<std::string> names_;
  std::vector<std::string> serials_;  // each only from its board's thread
  RecordStore* store_;
  std::string project_;
};

StationWindow::StationWindow(Workspace& workspace, const ConnectionParameters& connection, Language language,
                             QWidget* parent)
    : QWidget(parent, Qt::Window), workspace_(workspace), connection_(connection), language_(language),
      clock_(&DefaultClock()), control_(std::make_shared<Control>()) {
  setObjectName(QStringLiteral("stationWindow"));
  auto* layout = new QVBoxLayout(this);

  project_ = new QLabel(this);
  project_->setTextFormat(Qt::PlainText);
  layout->addWidget(project_);

  // Boards to add: the ports found and the simulated board.
  auto* boardsRow = new QHBoxLayout;
  portsLabel_ = new QLabel(this);
  ports_ = new QComboBox(this);
  ports_->setMinimumContentsLength(28);
  portsLabel_->setBuddy(ports_);
  add_ = new QPushButton(this);
  boardsRow->addWidget(portsLabel_);
  boardsRow->addWidget(ports_, 1);
  boardsRow->addWidget(add_);
  layout->addLayout(boardsRow);

  // Where each chip's record goes.
  auto* recordRow = new QHBoxLayout;
  recordLabel_ = new QLabel(this);
  record_ = new QLineEdit(this);
  recordLabel_->setBuddy(record_);
  recordFile_ = new QPushButton(this);
  recordRow->addWidget(recordLabel_);
  recordRow->addWidget(record_, 1);
  recordRow->addWidget(recordFile_);
  layout->addLayout(recordRow);

  auto* runRow = new QHBoxLayout;
  automatic_ = new QCheckBox(this);
  start_ = new QPushButton(this);
  stop_ = new QPushButton(this);
  start_->setDefault(true);
  records_ = new QPushButton(this);
  runRow->addWidget(automatic_, 1);
  runRow->addWidget(start_);
  runRow->addWidget(stop_);
  runRow->addWidget(records_);
  layout->addLayout(runRow);

  counts_ = new QLabel(this);
  QFont bold = counts_->font();
  bold.setBold(true);
  counts_->setFont(bold);
  counts_->setFocusPolicy(Qt::TabFocus);  // a screen reader's user reaches the counts with Tab
  message_ = new QLabel(this);
  message_->setWordWrap(true);
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(counts_);
  layout->addWidget(message_);

  auto* scroll = new QScrollArea(this);
  scroll_ = scroll;
  scroll->setWidgetResizable(true);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->installEventFilter(this);
  tiles_ = new QWidget(scroll);
  grid_ = new QGridLayout(tiles_);
  grid_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  grid_->setRowStretch(1000, 1);  // the tiles keep their height; the room left stays below them
  scroll->setWidget(tiles_);
  layout->addWidget(scroll, 1);

  connect(add_, &QPushButton::clicked, this, &StationWindow::AddChosenPort);
  connect(recordFile_, &QPushButton::clicked, this, &StationWindow::ChooseRecordFile);
  connect(start_, &QPushButton::clicked, this, [this] { StartAll(); });
  connect(stop_, &QPushButton::clicked, this, &StationWindow::Stop);
  connect(records_, &QPushButton::clicked, this, [this] { OpenRecords(); });

  FillPortList();
  Retranslate();
  resize(1000, 640);
}

StationWindow::~StationWindow() {
  if (worker_.joinable()) {
    Stop();
    CancelAll();
    worker_.join();
  }
}

QString StationWindow::T(const char* english, const char* russian) const {
  return QString::fromUtf8(language_ == Language::Russian ? russian : english);
}

void StationWindow::SetLanguage(Language language) {
  language_ = language;
  for (const auto& slot : slots_) slot->tile->SetLanguage(language);
  FillPortList();
  Retranslate();
}

void StationWindow::Retranslate() {
  const std::string& path = workspace_.project.projectPath;
  const QString projectName =
      workspace_.project.HasFile() ? ToQt(std::filesystem::path(path).filename().string()) : QString(kUnspecified);
  setWindowTitle(T("Production station - %1", "Производственная станция - %1").arg(projectName));
  project_->setText(T("Project: %1, chip %2", "Проект: %1, микросхема %2")
                        .arg(projectName, ToQt(Device(workspace_.project.deviceIndex).name)));
  portsLabel_->setText(T("&Port:", "П&орт:"));
  add_->setText(T("&Add board", "&Добавить плату"));
  recordLabel_->setText(T("&Records to:", "&Записи в:"));
  record_->setPlaceholderText(
      T("none, or a file (.csv), sqlite:FILE or postgresql://...", "нет, или файл (.csv), sqlite:ФАЙЛ или postgresql://..."));
  recordFile_->setText(T("&File...", "&Файл..."));
  automatic_->setText(T("A&utomatic: start a board when its chip is replaced",
                        "&Автомат: плата начинает, когда микросхему заменили"));
  start_->setText(T("&Start all", "&Пуск всех"));
  stop_->setText(T("S&top", "&Стоп"));
  records_->setText(T("Rec&ords...", "О&тчёт..."));

  // What a screen reader says of each control (a label's buddy takes the label's text).
  project_->setAccessibleName(project_->text());
  ports_->setAccessibleName(T("Port of the board to add", "Порт добавляемой платы"));
  add_->setAccessibleName(T("Add board", "Добавить плату"));
  add_->setAccessibleDescription(T("Adds a tile for the port chosen", "Добавляет плитку для выбранного порта"));
  record_->setAccessibleName(T("Records to", "Записи в"));
  record_->setAccessibleDescription(record_->placeholderText());
  recordFile_->setAccessibleName(T("Choose a record file", "Выбрать файл записей"));
  automatic_->setAccessibleName(T("Automatic mode", "Автоматический режим"));
  automatic_->setAccessibleDescription(automatic_->text().remove(QLatin1Char('&')));
  start_->setAccessibleName(T("Start all", "Пуск всех"));
  stop_->setAccessibleName(T("Stop", "Стоп"));
  stop_->setAccessibleDescription(T("Every board stops after the step it runs", "Каждая плата остановится после текущего шага"));
  records_->setAccessibleName(T("Records", "Записи"));
  records_->setAccessibleDescription(T("The chips the database recorded, the yield per hour and the failures by step",
                                       "Записанные микросхемы, выход годных по часам и брак по шагам"));
  tiles_->setAccessibleName(T("Boards", "Платы"));
  message_->setAccessibleName(T("Station message", "Сообщение станции"));
  UpdateControls();
  UpdateCounts();
}

void StationWindow::FillPortList() {
  const QString current = ports_->currentData().toString();
  ports_->clear();
  const std::string simulated = "sim:" + std::string(Device(workspace_.project.deviceIndex).name);
  ports_->addItem(T("Simulated board (%1)", "Имитатор платы (%1)").arg(QString::fromStdString(simulated)),
                  QString::fromStdString(simulated));
  for (const FoundPort& found : FindSerialPorts()) {
    QString text = QString::fromStdString(found.path);
    if (!found.description.empty()) text += QStringLiteral("  ") + QString::fromStdString(found.description);
    ports_->addItem(text, QString::fromStdString(found.path));
  }
  if (const int index = ports_->findData(current); index >= 0) ports_->setCurrentIndex(index);
}

std::string StationWindow::AddBoard(const std::string& port) {
  if (running_) return T("Boards cannot be added while the station runs.", "Пока станция работает, платы не добавляются.")
                    .toStdString();
  auto slot = std::make_unique<Slot>();
  slot->port = port;
  slot->name = port;
  // A simulated board of a chip already on the station: every one of them is numbered,
  // "sim:ATmega8/8A#1", "#2", ... The board that was alone becomes #1; the new one takes the
  // first number free.
  Slot* alone = nullptr;
  if (IsSimulatedPort(port)) {
    std::vector<int> taken;
    for (const auto& other : slots_) {
      if (other->port != port) continue;
      if (other->number == 0) alone = other.get();
      taken.push_back(other->number == 0 ? 1 : other->number);
    }
    if (!taken.empty()) {
      slot->number = 1;
      while (std::find(taken.begin(), taken.end(), slot->number) != taken.end()) ++slot->number;
      slot->name = port + "#" + std::to_string(slot->number);
    }
    slot->simulated = std::make_unique<SimulatedPort>();
    if (std::string failed = slot->simulated->Start(port); !failed.empty()) {
      ShowMessage(QString::fromStdString(failed));
      return failed;
    }
  } else {
    for (const auto& other : slots_) {
      if (other->port == port) {
        const QString text = T("%1 is already a board of the station.", "%1 уже есть на станции.")
                                 .arg(QString::fromStdString(port));
        ShowMessage(text);
        return text.toStdString();
      }
    }
  }
  slot->board = std::make_unique<Board>(*clock_);
  slot->board->connection = connection_;
  slot->board->connection.comPort = 0;
  slot->board->connection.portPath = slot->simulated ? slot->simulated->path() : port;
  if (alone != nullptr) {
    alone->number = 1;
    alone->name = port + "#1";
    alone->tile->SetName(QString::fromStdString(alone->name));
  }
  slot->tile = new StationTile(QString::fromStdString(slot->name), language_, tiles_);
  slot->tile->setFixedWidth(kTileWidth - grid_->horizontalSpacing());
  StationTile* tile = slot->tile;
  connect(tile, &StationTile::removeRequested, this, [this, tile] { RemoveBoard(IndexOf(tile)); });
  slots_.push_back(std::move(slot));
  ArrangeTiles();
  ShowMessage({});
  UpdateControls();
  UpdateCounts();
  return {};
}

std::string StationWindow::RemoveBoard(int board) {
  if (running_) {
    return T("Boards cannot be removed while the station runs.", "Пока станция работает, платы не убираются.")
        .toStdString();
  }
  if (board < 0 || board >= boardCount()) return T("No such board.", "Такой платы нет.").toStdString();
  const auto at = slots_.begin() + board;
  StationTile* tile = (*at)->tile;
  const bool hadFocus = tile->isAncestorOf(QApplication::focusWidget()) || tile->hasFocus();
  removedGood_ += tile->good();
  removedFailed_ += tile->failed();
  grid_->removeWidget(tile);
  tile->hide();
  tile->deleteLater();  // its own Remove button may be what called
  slots_.erase(at);     // a simulated board stops here
  ArrangeTiles(/*again=*/true);
  if (hadFocus) {
    if (slots_.empty()) {
      ports_->setFocus();
    } else {
      slots_[static_cast<std::size_t>(std::min(board, boardCount() - 1))]->tile->setFocus();
    }
  }
  ShowMessage({});
  UpdateControls();
  UpdateCounts();
  return {};
}

int StationWindow::IndexOf(const StationTile* tile) const {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i]->tile == tile) return static_cast<int>(i);
  }
  return -1;
}

void StationWindow::ArrangeTiles(bool again) {
  const int width = scroll_->viewport()->width() - grid_->contentsMargins().left() - grid_->contentsMargins().right();
  const int columns = std::max(1, width / kTileWidth);
  if (!again && columns == columns_ && grid_->count() == static_cast<int>(slots_.size())) return;
  columns_ = columns;
  for (const auto& slot : slots_) grid_->removeWidget(slot->tile);
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const int index = static_cast<int>(i);
    grid_->addWidget(slots_[i]->tile, index / columns, index % columns, Qt::AlignTop | Qt::AlignLeft);
  }
}

bool StationWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_->viewport() && event->type() == QEvent::Resize) ArrangeTiles();
  return QWidget::eventFilter(watched, event);
}

void StationWindow::AddChosenPort() {
  const QString port = ports_->currentData().toString();
  if (port.isEmpty()) return;
  if (AddBoard(port.toStdString()).empty()) slots_.back()->tile->setFocus();
}

RecordsView* StationWindow::OpenRecords() {
  const QString target = record_->text().trimmed();
  auto* view = new RecordsView(IsDatabaseTarget(target.toStdString()) ? target : QString(), language_, this);
  view->setAttribute(Qt::WA_DeleteOnClose);
  view->show();
  if (!target.isEmpty()) view->Refresh();
  return view;
}

void StationWindow::ChooseRecordFile() {
  const QString file = QFileDialog::getSaveFileName(this, T("Record file", "Файл записей"), record_->text(),
                                                    T("Records (*.csv *.jsonl *.json);;SQLite database (*.db *.sqlite)",
                                                      "Записи (*.csv *.jsonl *.json);;База SQLite (*.db *.sqlite)"),
                                                    nullptr, QFileDialog::DontConfirmOverwrite);
  if (file.isEmpty()) return;
  const bool database = file.endsWith(QStringLiteral(".db")) || file.endsWith(QStringLiteral(".sqlite"));
  record_->setText(database ? QStringLiteral("sqlite:") + file : file);
}

void StationWindow::SetRecordTarget(const QString& target) { record_->setText(target); }

void StationWindow::SetAutomatic(bool on) { automatic_->setChecked(on); }

StationTile* StationWindow::tile(int board) const { return slots_.at(static_cast<std::size_t>(board))->tile; }

tamko::sim::PtyBoard* StationWindow::simulatedBoard(int board) const {
  const Slot& slot = *slots_.at(static_cast<std::size_t>(board));
  return slot.simulated ? slot.simulated->board() : nullptr;
}

int StationWindow::good() const {
  int n = removedGood_;
  for (const auto& slot : slots_) n += slot->tile->good();
  return n;
}

int StationWindow::failed() const {
  int n = removedFailed_;
  for (const auto& slot : slots_) n += slot->tile->failed();
  return n;
}

bool StationWindow::StartAll() {
  if (running_) return false;
  if (slots_.empty()) {
    ShowMessage(T("No board: add one first.", "Нет плат: сначала добавьте плату."));
    return false;
  }
  // The lock and fuse bits the sequence writes are checked once, before any chip: a choice that
  // would end serial programming needs a Yes here (default No).
  const ProjectSettings& project = workspace_.project;
  bool fusesConfirmed = true;
  if (project.programFuse) {
    const FuseLockInfo& info = FuseLockDescription(FuseDescriptionIndex(project.deviceIndex, nullptr));
    const FuseSafetyFinding finding = CheckFuseSafety(info, project.AutoProgramLockFuse(), project.deviceIndex);
    if (finding.Any()) {
      QMessageBox box(QMessageBox::Warning, ToQt(GetMessageText(MessageId::kWarningCaption, language_)),
                      ToQt(FuseSafetyWarningText(info, finding, language_)), QMessageBox::Yes | QMessageBox::No, this);
      box.setDefaultButton(QMessageBox::No);
      if (box.exec() != QMessageBox::Yes) return false;
    }
  }

  std::vector<StationBoard> boards;
  std::vector<Board*> boardList;
  std::vector<BoardHost*> hosts;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = *slots_[i];
    slot.host = std::make_unique<BoardHost>(this, static_cast<int>(i));
    boards.push_back({slot.name, slot.board.get(), slot.host.get()});
    boardList.push_back(slot.board.get());
    hosts.push_back(slot.host.get());
    names.push_back(slot.name);
  }
  StationSettings settings;
  settings.language = language_;
  settings.quiet = true;  // a line's chips: no box waits for anyone
  settings.repeat = automatic_->isChecked() ? StationRepeat::kChipChange : StationRepeat::kOnce;
  settings.chipPoll = chipPoll_;
  settings.fusesConfirmed = fusesConfirmed;
  settings.boardNice = kBoardNice;  // the window answers first, however busy the boards are
  const std::string target = record_->text().trimmed().toStdString();
  const std::string projectKey = std::filesystem::path(project.projectPath).filename().string();

  control_ = std::make_shared<Control>();
  running_ = true;
  stopping_ = false;
  ShowMessage(T("The station runs.", "Станция работает."));
  UpdateControls();
  std::shared_ptr<Control> control = control_;
  worker_ = std::thread([this, control, boards = std::move(boards), boardList = std::move(boardList),
                         hosts = std::move(hosts), names = std::move(names), settings, target, projectKey]() mutable {
    // The record is opened here: a database may take its time to answer.
    std::unique_ptr<RecordStore> store;
    std::string error;
    if (!target.empty()) {
      store = OpenRecordStore(target, error);
      if (!store) {
        QMetaObject::invokeMethod(
            this,
            [this, error] {
              ShowMessage(T("The records cannot be kept, nothing started: %1",
                            "Записи вести нельзя, ничего не запущено: %1").arg(QString::fromStdString(error)));
              Finished();
            },
            Qt::QueuedConnection);
        return;
      }
      if (SerialStore* serials = store->serials()) workspace_.SetSerialStore(serials, projectKey);
    }
    Bridge bridge(this, std::move(boardList), std::move(hosts), std::move(names), store.get(), projectKey);
    if (store) {
      settings.record = [&bridge](int board, const Outcome& outcome, double seconds, std::string& recordError) {
        return bridge.Record(board, outcome, seconds, recordError);
      };
    }
    {
      Station station(workspace_, std::move(boards), bridge, settings);
      {
        std::lock_guard lock(control->mutex);
        control->station = &station;
        if (control->stop) station.RequestStop();
      }
      station.Run();
      std::lock_guard lock(control->mutex);
      control->station = nullptr;
    }
    if (store && store->serials() != nullptr) workspace_.SetSerialStore(nullptr, {});
    store.reset();
    QMetaObject::invokeMethod(this, [this] { Finished(); }, Qt::QueuedConnection);
  });
  return true;
}

void StationWindow::Stop() {
  if (!running_) return;
  {
    std::lock_guard lock(control_->mutex);
    control_->stop = true;
    if (control_->station != nullptr) control_->station->RequestStop();
  }
  stopping_ = true;
  ShowMessage(T("Stopping after the current step...", "Остановка после текущего шага..."));
  UpdateControls();
}

void StationWindow::CancelAll() {
  for (const auto& slot : slots_) {
    if (slot->host) slot->host->CancelAll();
  }
}

void StationWindow::Finished() {
  if (worker_.joinable()) worker_.join();
  const bool wasStopped = stopping_;
  running_ = false;
  stopping_ = false;
  if (message_->text() == T("The station runs.", "Станция работает.") || wasStopped) {
    ShowMessage(wasStopped ? T("The station stopped.", "Станция остановлена.")
                           : T("The station is done.", "Станция закончила работу."));
  }
  UpdateControls();
  UpdateCounts();
  emit stationFinished();
  if (closeWhenDone_) close();
}

void StationWindow::UpdateControls() {
  const bool idle = !running_;
  ports_->setEnabled(idle);
  add_->setEnabled(idle);
  record_->setEnabled(idle);
  recordFile_->setEnabled(idle);
  automatic_->setEnabled(idle);
  start_->setEnabled(idle && !slots_.empty());
  for (const auto& slot : slots_) slot->tile->SetRemovable(idle);
  stop_->setEnabled(running_ && !stopping_);
  const QString state = running_ ? (stopping_ ? T("Stopping", "Останавливается") : T("Running", "Работает"))
                                 : T("Stopped", "Остановлена");
  start_->setAccessibleDescription(T("Station: %1", "Станция: %1").arg(state));
}

void StationWindow::UpdateCounts() {
  const int g = good();
  const int f = failed();
  const int t = g + f;
  QString text = T("Station: %1 boards, good %2, failed %3, total %4", "Станция: плат %1, годных %2, брак %3, всего %4")
                     .arg(slots_.size())
                     .arg(g)
                     .arg(f)
                     .arg(t);
  if (t > 0) text += T(", yield %1 %", ", выход годных %1 %").arg(100.0 * g / t, 0, 'f', 1);
  counts_->setText(text);
  counts_->setAccessibleName(T("Station counts", "Счётчики станции"));
  counts_->setAccessibleDescription(text);
}

void StationWindow::ShowMessage(const QString& text) {
  message_->setText(text);
  message_->setVisible(!text.isEmpty());
  message_->setAccessibleDescription(text);
}

void StationWindow::closeEvent(QCloseEvent* event) {
  if (!running_) {
    event->accept();
    return;
  }
  // The boards end their step first; the window closes when the station has ended. A second
  // close cancels what runs.
  if (closeWhenDone_) CancelAll();
  closeWhenDone_ = true;
  Stop();
  event->ignore();
}

QString StationMenuText(Language language) {
  return language == Language::Russian ? QStringLiteral("Производственная &станция...")
                                       : QStringLiteral("Production S&tation...");
}

QString RecordsMenuText(Language language) {
  return language == Language::Russian ? QStringLiteral("Производственные &записи...")
                                       : QStringLiteral("Production Recor&ds...");
}

RecordsView* OpenRecordsView(MainWindow& main) {
  auto* view = new RecordsView(QString(), main.language(), &main);
  view->setAttribute(Qt::WA_DeleteOnClose);
  view->show();
  return view;
}

StationWindow* OpenStationWindow(MainWindow& main) {
  auto* window = new StationWindow(main.workspace(), main.board().connection, main.language(), &main);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowModality(Qt::WindowModal);
  window->show();
  return window;
}

}  // namespace vantor
