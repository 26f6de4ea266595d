#include "gui/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

#include "core/devices/DeviceCatalogue.h"
#include "gui/QtHost.h"
#include "core/images/ImageFiles.h"
#include "core/link/Board.h"
#include "core/operations/BoardInformation.h"
#include "core/operations/LockFuse.h"
#include "core/operations/MemoryOperations.h"
#include "core/operations/SignatureErase.h"
#include "core/project/SettingsStore.h"
#include "core/workspace/ProjectCommands.h"
#include "frontend/FirmwareFile.h"
#include "gui/AboutDialog.h"
#include "gui/BoardSettingsDialog.h"
#include "gui/FileDialogs.h"
#include "gui/HelpFile.h"
#include "gui/HexView.h"
#include "gui/LanguageDialog.h"
#include "gui/LockFuseDialog.h"
#include "gui/ProjectSettingsDialog.h"
#include "gui/ResizingDialog.h"
#include "gui/StationWindow.h"
#include "gui/Translation.h"

namespace vantor {

namespace {

QString ToQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Wide enough for the longest device name, so the column keeps its width when a group is chosen.
constexpr int kDeviceNameCharacters = 19;
// Room for a usual report ("Flash program: Done (8192 bytes programmed)") before it is cut.
constexpr int kStatusCharacters = 44;
// Rows of 16 bytes a hex view shows at the window's first size, where the screen has room; on a
// small screen (or a large scale factor) the views give up rows, down to kFewestViewRows.
constexpr int kFlashViewRows = 16;
constexpr int kEepromViewRows = 4;
constexpr int kFewestViewRows = 2;

// A label that says when it is clicked (the status line opens the project settings).
class ClickableLabel final : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void()> clicked;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && clicked) clicked();
    QLabel::mouseReleaseEvent(event);
  }
};

bool IsProjectFile(const QString& suffix) {
  return suffix == QLatin1String("vn1") || suffix == QLatin1String("vn2") || suffix == QLatin1String("vantor");
}

}  // namespace

MainWindow::MainWindow(Workspace& workspace, Board& board, QtHost& host, SettingsStore& settings, QWidget* parent)
    : QMainWindow(parent),
      workspace_(workspace),
      board_(board),
      host_(host),
      settings_(settings),
      recent_(settings),
      selection_(DeviceSelection::Binding{&workspace.project.deviceIndex, &workspace.project.spiPeriod,
                                          [this] { workspace_.SetModified(true); },
                                          [this] { RefreshMainWindow(); }}) {
  setProperty("dialogId", ui::kDialogId);
  auto* central = new QWidget(this);
  auto* grid = new QGridLayout(central);
  grid->setContentsMargins(10, 10, 10, 8);
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(8);

  // Width goes to the image areas; height to the EEPROM area only. The device column and the SPI
  // period list keep their size and move.
  grid->addWidget(BuildMemoryArea(false), 0, 0);
  grid->addWidget(BuildMemoryArea(true), 1, 0);
  grid->addWidget(BuildDeviceColumn(), 0, 1, 2, 1, Qt::AlignTop);
  grid->addWidget(BuildStatusRow(), 2, 0, 1, 2);
  grid->setColumnStretch(0, 1);
  grid->setRowStretch(1, 1);
  setCentralWidget(central);
  BuildMenus();

  selection_.listsChanged = [this] { SyncDeviceLists(); };
  recent_.changed = [this] { BuildRecentMenu(); };
  workspace_.AddObserver(this);
  setAcceptDrops(true);
  RefreshMainWindow();
  // It opens at its smallest: the views at the rows the screen has room for.
  FitViewsTo(RoomOnScreen());
  resize(minimumSizeHint().expandedTo(QSize(sizeHint().width(), 0)));
  KeepOpeningSizeAsMinimum(this);  // never smaller than it opened
}

QSize MainWindow::RoomOnScreen() const {
  const QScreen* shown = screen();
  if (shown == nullptr) return {};
  // The window's frame and title bar are the desktop's: about two lines of text.
  const int frame = fontMetrics().height() * 2;
  return shown->availableGeometry().size() - QSize(frame / 2, frame);
}

void MainWindow::FitViewsTo(const QSize& room) {
  auto* flash = static_cast<HexView*>(flashView_);
  auto* eeprom = static_cast<HexView*>(eepromView_);
  int flashRows = kFlashViewRows;
  int eepromRows = kEepromViewRows;
  for (;;) {
    const QSize flashSize = flash->sizeForRows(flashRows);
    flash->setMinimumWidth(flashSize.width());
    flash->setFixedHeight(flashSize.height());
    eeprom->setMinimumSize(eeprom->sizeForRows(eepromRows));
    // Every layout and control between the views and the window still holds the former sizes.
    for (QWidget* control : findChildren<QWidget*>()) control->updateGeometry();
    for (QLayout* inner : findChildren<QLayout*>()) inner->invalidate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (!room.isValid() || minimumSizeHint().height() <= room.height()) return;
    // The Flash gives up rows first, down to the EEPROM's; then both, down to the fewest.
    if (flashRows > kEepromViewRows) {
      --flashRows;
    } else if (eepromRows > kFewestViewRows && eepromRows >= flashRows) {
      --eepromRows;
    } else if (flashRows > kFewestViewRows) {
      --flashRows;
    } else {
      return;  // the controls alone are taller than the room
    }
  }
}

MainWindow::~MainWindow() {
  // A command still running finishes first: it works on the workspace and the board.
  if (commandThread_.joinable()) commandThread_.join();
  workspace_.RemoveObserver(this);
  selection_.listsChanged = nullptr;
  recent_.changed = nullptr;
}

// ---- building ------------------------------------------------------------------------------

void MainWindow::Register(QWidget* widget, int controlId) {
  widget->setProperty("controlId", controlId);
  controls_[controlId] = widget;
}

QPushButton* MainWindow::AddButton(QWidget* parent, int controlId, const QString& text, std::function<void()> slot) {
  auto* b = new QPushButton(text, parent);
  b->setAutoDefault(false);  // Enter does nothing in the main window
  b->setAccessibleName(QString(text).remove(QLatin1Char('&')));
  Register(b, controlId);
  if (slot) connect(b, &QPushButton::clicked, this, [slot = std::move(slot)] { slot(); });
  return b;
}

QWidget* MainWindow::BuildMemoryArea(bool eeprom) {
  auto* box = new QGroupBox(eeprom ? QStringLiteral("EEPROM") : QStringLiteral("Flash"));
  Register(box, eeprom ? ui::kEepromBox : ui::kFlashBox);
  auto* layout = new QVBoxLayout(box);
  auto* row = new QHBoxLayout;
  auto* label = new QLabel(QString::fromLatin1(kUnspecified), box);
  label->setTextFormat(Qt::PlainText);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  Register(label, eeprom ? ui::kEepromLabel : ui::kFlashLabel);
  auto* check = new QCheckBox(eeprom ? QStringLiteral("Inc") : QStringLiteral("Inv"), box);
  check->setAccessibleName(check->text());
  check->setToolTip(eeprom ? QStringLiteral("Count the serial number in the EEPROM image on after each chip")
                           : QStringLiteral("Show each 16-bit word of the Flash with its bytes swapped"));
  Register(check, eeprom ? ui::kEepromIncrement : ui::kFlashInvert);
  auto* load = AddButton(box, eeprom ? ui::kEepromLoadButton : ui::kFlashLoadButton, QStringLiteral(">>"), {});
  load->setAccessibleName(eeprom ? QStringLiteral("Load EEPROM image") : QStringLiteral("Load Flash image"));
  load->setToolTip(load->accessibleName());
  auto* reload = AddButton(box, eeprom ? ui::kEepromReloadButton : ui::kFlashReloadButton, QStringLiteral("!"), {});
  reload->setAccessibleName(eeprom ? QStringLiteral("Reload EEPROM image") : QStringLiteral("Reload Flash image"));
  reload->setToolTip(reload->accessibleName());
  const int fixed = load->fontMetrics().horizontalAdvance(QStringLiteral(">>")) * 3;
  load->setFixedWidth(fixed);
  reload->setFixedWidth(fixed);
  connect(load, &QPushButton::clicked, this, [this, eeprom] { RunImageCommand(eeprom, ImageCommand::kLoad); });
  connect(reload, &QPushButton::clicked, this, [this, eeprom] { RunImageCommand(eeprom, ImageCommand::kReload); });
  row->addWidget(label, 1);
  row->addWidget(check);
  row->addWidget(load);
  row->addWidget(reload);
  layout->addLayout(row);
  auto* view = new HexView(workspace_, workspace_.Image(eeprom), box);
  view->setSizePolicy(QSizePolicy::Expanding, eeprom ? QSizePolicy::Expanding : QSizePolicy::Fixed);
  Register(view, eeprom ? ui::kEepromView : ui::kFlashView);
  layout->addWidget(view, 1);
  if (eeprom) {
    eepromLabel_ = label;
    increment_ = check;
    eepromView_ = view;
    connect(check, &QCheckBox::toggled, this, &MainWindow::OnIncrementToggled);
  } else {
    flashLabel_ = label;
    invert_ = check;
    flashView_ = view;
    connect(check, &QCheckBox::toggled, this, &MainWindow::OnInvertToggled);
    // The Flash area does not grow with the window's height.
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
  return box;
}

QWidget* MainWindow::BuildDeviceColumn() {
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);

  auto* deviceBox = new QGroupBox(QStringLiteral("Device"), column);
  Register(deviceBox, ui::kDeviceBox);
  auto* boxLayout = new QVBoxLayout(deviceBox);
  groupList_ = new QComboBox(deviceBox);
  for (std::string_view caption : DeviceGroups()) groupList_->addItem(ToQt(caption));
  groupList_->setCurrentIndex(-1);
  groupList_->setAccessibleName(QStringLiteral("Device group"));
  Register(groupList_, ui::kGroupList);
  deviceList_ = new QComboBox(deviceBox);
  deviceList_->setMinimumContentsLength(kDeviceNameCharacters);
  deviceList_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  deviceList_->setAccessibleName(QStringLiteral("Device"));
  Register(deviceList_, ui::kDeviceList);
  boxLayout->addWidget(groupList_);
  boxLayout->addWidget(deviceList_);
  connect(groupList_, &QComboBox::currentIndexChanged, this, &MainWindow::OnGroupChanged);
  connect(deviceList_, &QComboBox::currentIndexChanged, this, &MainWindow::OnDeviceChanged);
  layout->addWidget(deviceBox);
  layout->addSpacing(4);

  // The command buttons: each runs its command of the table.
  struct ButtonRow {
    int id;
    const char* text;
    CommandId command;
  };
  const ButtonRow rows[] = {
      {ui::kReadSignature, "Read signature", CommandId::kReadSignature},
      {ui::kAutoProgram, "Autoprogram", CommandId::kAutoProgram},
      {ui::kBlankCheck, "Blank check", CommandId::kBlankCheck},
      {ui::kProgramFlash, "Program Flash", CommandId::kProgramFlash},
      {ui::kReadFlash, "Read Flash", CommandId::kReadFlash},
      {ui::kVerifyFlash, "Verify Flash", CommandId::kVerifyFlash},
      {ui::kProgramEeprom, "Program Eeprom", CommandId::kProgramEeprom},
      {ui::kReadEeprom, "Read Eeprom", CommandId::kReadEeprom},
      {ui::kVerifyEeprom, "Verify Eeprom", CommandId::kVerifyEeprom},
      {ui::kChipErase, "Chip erase", CommandId::kChipErase},
  };
  for (const ButtonRow& r : rows) {
    layout->addWidget(AddButton(column, r.id, QString::fromLatin1(r.text), [this, c = r.command] { RunTableCommand(c); }));
  }
  layout->addStretch(1);
  return column;
}

QWidget* MainWindow::BuildStatusRow() {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);

  auto* status = new ClickableLabel(QStringLiteral("Please wait..."), row);
  status->clicked = [this] {
    // A click on the status line opens the project settings, unless a command runs.
    if (QAction* settings = action(ui::kProjectSettings); settings != nullptr && settings->isEnabled()) {
      settings->trigger();
    }
  };
  statusLine_ = status;
  statusLine_->setTextFormat(Qt::PlainText);  // reports carry file names, never markup
  statusLine_->setAlignment(Qt::AlignCenter);
  statusLine_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  statusLine_->setMargin(3);
  statusLine_->setAccessibleName(QStringLiteral("Status"));
  // A long report is cut at the edge instead of widening the window.
  statusLine_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  statusLine_->setMinimumWidth(statusLine_->fontMetrics().averageCharWidth() * kStatusCharacters);
  Register(statusLine_, ui::kStatusLine);

  spiPeriodList_ = new QComboBox(row);
  for (int i = 0; i < kSpiPeriodCount; ++i) spiPeriodList_->addItem(ToQt(SpiPeriodCaption(i)));
  spiPeriodList_->setCurrentIndex(-1);
  spiPeriodList_->setAccessibleName(QStringLiteral("SPI period"));
  spiPeriodList_->setToolTip(QStringLiteral("SPI clock period"));
  Register(spiPeriodList_, ui::kSpiPeriodList);
  connect(spiPeriodList_, &QComboBox::currentIndexChanged, this, &MainWindow::OnSpiPeriodChanged);

  layout->addWidget(statusLine_, 1);
  layout->addWidget(spiPeriodList_);
  return row;
}

QAction* MainWindow::AddAction(QMenu* menu, int commandId, const QString& text, std::function<void()> slot) {
  auto* a = menu->addAction(text);
  a->setProperty("commandId", commandId);
  connect(a, &QAction::triggered, this, [slot = std::move(slot)] { slot(); });
  actions_[commandId] = a;
  return a;
}

void MainWindow::BuildMenus() {
  QMenuBar* bar = menuBar();
  bar->clear();
  actions_.clear();

  projectMenu_ = bar->addMenu(QStringLiteral("&Project"));
  AddAction(projectMenu_, ui::kProjectNew, QStringLiteral("&New"), [this] { RunProjectCommand(ui::kProjectNew); });
  AddAction(projectMenu_, ui::kProjectOpen, QStringLiteral("&Open..."), [this] { RunProjectCommand(ui::kProjectOpen); })
      ->setShortcut(QKeySequence::Open);
  AddAction(projectMenu_, ui::kProjectReload, QStringLiteral("&Reload"), [this] { RunProjectCommand(ui::kProjectReload); });
  AddAction(projectMenu_, ui::kProjectSave, QStringLiteral("&Save"), [this] { RunProjectCommand(ui::kProjectSave); })
      ->setShortcut(QKeySequence::Save);
  AddAction(projectMenu_, ui::kProjectSaveAs, QStringLiteral("Save &As..."), [this] { RunProjectCommand(ui::kProjectSaveAs); })
      ->setShortcut(QKeySequence::SaveAs);
  AddAction(projectMenu_, ui::kProjectClose, QStringLiteral("&Close"), [this] { RunProjectCommand(ui::kProjectClose); });
  projectMenu_->addSeparator();
  AddAction(projectMenu_, ui::kAutoProgram, QStringLiteral("Auto-&Program"), [this] { OnAutoProgram(); });
  AddAction(projectMenu_, ui::kStation, StationMenuText(language_), [this] { OpenStationWindow(*this); });
  AddAction(projectMenu_, ui::kRecords, RecordsMenuText(language_), [this] { OpenRecordsView(*this); });
  projectMenu_->addSeparator();
  recentMenu_ = projectMenu_->addMenu(QStringLiteral("Recent Projects"));
  recentMenu_->menuAction()->setProperty("commandId", ui::kRecentPlaceholder);
  actions_[ui::kRecentPlaceholder] = recentMenu_->menuAction();
  projectMenu_->addSeparator();
  AddAction(projectMenu_, ui::kExit, QStringLiteral("&Exit"), [this] { close(); })->setShortcut(QKeySequence::Quit);

  for (const bool eeprom : {false, true}) {
    QMenu* m = bar->addMenu(eeprom ? QStringLiteral("&Eeprom") : QStringLiteral("&Flash"));
    const auto image = [this, eeprom](ImageCommand c) { return [this, eeprom, c] { RunImageCommand(eeprom, c); }; };
    AddAction(m, eeprom ? ui::kEepromLoadButton : ui::kFlashLoadButton, QStringLiteral("&Load..."), image(ImageCommand::kLoad));
    AddAction(m, eeprom ? ui::kEepromLoadAt : ui::kFlashLoadAt, QStringLiteral("Load &At..."), image(ImageCommand::kLoadAt));
    AddAction(m, eeprom ? ui::kEepromReloadButton : ui::kFlashReloadButton, QStringLiteral("&Reload..."),
              image(ImageCommand::kReload));
    AddAction(m, eeprom ? ui::kEepromSave : ui::kFlashSave, QStringLiteral("Save"), image(ImageCommand::kSave));
    AddAction(m, eeprom ? ui::kEepromSaveAs : ui::kFlashSaveAs, QStringLiteral("Save &As..."), image(ImageCommand::kSaveAs));
    AddAction(m, eeprom ? ui::kEepromClose : ui::kFlashClose, QStringLiteral("Close"), image(ImageCommand::kClose));
    m->addSeparator();
    AddAction(m, eeprom ? ui::kProgramEeprom : ui::kProgramFlash, QStringLiteral("&Program"),
              [this, eeprom] { eeprom ? OnProgramEeprom() : OnProgramFlash(); });
    AddAction(m, eeprom ? ui::kVerifyEeprom : ui::kVerifyFlash, QStringLiteral("&Verify"),
              [this, eeprom] { eeprom ? OnVerifyEeprom() : OnVerifyFlash(); });
    AddAction(m, eeprom ? ui::kReadEeprom : ui::kReadFlash, QStringLiteral("&Read"),
              [this, eeprom] { eeprom ? OnReadEeprom() : OnReadFlash(); });
  }

  QMenu* settings = bar->addMenu(QStringLiteral("&Settings"));
  AddAction(settings, ui::kProjectSettings, QStringLiteral("&Project Settings..."), [this] { OnProjectSettings(); });
  AddAction(settings, ui::kLockFuseBits, QStringLiteral("&Lock&&Fuse Bits..."), [this] { OnLockFuseBits(); });
  AddAction(settings, ui::kBoardSettings, QStringLiteral("&Interface Settings..."), [this] { OnBoardSettings(); });
  AddAction(settings, ui::kLanguage, QStringLiteral("Select &Language..."), [this] { OnLanguage(); });
  settings->addSeparator();
  AddAction(settings, ui::kCyrillicCharacters, QStringLiteral("&Cyrillic Characters in Hex View"), [this] {
    cyrillicChosen_ = action(ui::kCyrillicCharacters)->isChecked();
    settings_.SaveCyrillicCharacters(*cyrillicChosen_);  // kept for this run also when it cannot be written
    ShowCharacterTable();
  })->setCheckable(true);

  QMenu* advanced = bar->addMenu(QStringLiteral("&Advanced"));
  AddAction(advanced, ui::kEmptyCheck, QStringLiteral("&Empty Check..."), [this] { OnBlankCheck(); });
  AddAction(advanced, ui::kReadSignatureMenu, QStringLiteral("&Read Signature..."), [this] { OnReadSignature(); });
  AddAction(advanced, ui::kReadCalibration, QStringLiteral("Read &Calibration Bytes..."), [this] { OnReadCalibration(); });
  AddAction(advanced, ui::kProgrammerInfo, QStringLiteral("&Programmer Info..."), [this] { OnProgrammerInfo(); });
  AddAction(advanced, ui::kUpdateFirmware, QStringLiteral("&Update firmware version..."), [this] { OnUpdateFirmware(); });
  AddAction(advanced, ui::kUpdateFirmwareFromFile, QStringLiteral("Update firmware from &file..."),
            [this] { OnUpdateFirmwareFromFile(); });

  QMenu* help = bar->addMenu(QStringLiteral("&Help"));
  AddAction(help, ui::kHelp, QStringLiteral("&Guide"), [this] { OnHelp(); })->setShortcut(QKeySequence::HelpContents);
  AddAction(help, ui::kAbout, QStringLiteral("&About"), [this] { OnAbout(); });
  BuildRecentMenu();
}

void MainWindow::BuildRecentMenu() {
  if (recentMenu_ == nullptr) return;
  recentMenu_->clear();
  for (int id = ui::kFirstRecentProject; id < ui::kFirstRecentProject + RecentProjects::kCount; ++id) {
    actions_.erase(id);
  }
  const std::vector<std::string> items = recent_.MenuItems();
  int id = ui::kFirstRecentProject;
  for (const std::string& path : items) {
    QAction* a = AddAction(recentMenu_, id, ToQt(path), [this, id] { OpenRecentProject(id); });
    a->setText(QString::number(id - ui::kFirstRecentProject + 1) + QStringLiteral(" ") +
               ToQt(path).replace(QLatin1Char('&'), QStringLiteral("&&")));
    ++id;
  }
  // No entry: the grayed placeholder.
  recentMenu_->setEnabled(!items.empty());
}

// ---- start-up and refresh --------------------------------------------------------------------

void MainWindow::Start() {
  reporter().Report(MessageId::kProgramTitle);
  recent_.Load();
  BuildRecentMenu();
  selection_.FillDeviceLists();
  {
    const QSignalBlocker block(spiPeriodList_);
    spiPeriodList_->setCurrentIndex(workspace_.project.spiPeriod);
  }
  Translate();
  ShowProject();
}

void MainWindow::ShowProject() {
  {
    const QSignalBlocker blockInvert(invert_);
    const QSignalBlocker blockIncrement(increment_);
    invert_->setChecked(workspace_.project.flashInvert);
    increment_->setChecked(workspace_.project.autoIncrementEeprom);
  }
  if (auto* view = qobject_cast<HexView*>(flashView_)) view->setSwapBytes(workspace_.project.flashInvert);
  {
    const QSignalBlocker block(spiPeriodList_);
    spiPeriodList_->setCurrentIndex(workspace_.project.spiPeriod);
  }
  selection_.ShowDevice(workspace_.project.deviceIndex);
  selection_.ApplyDeviceSelection();
  RefreshMainWindow();
}

void MainWindow::Translate() {
  // The dialog and menu translation tables relabel the window and its menu; the title (which the
  // translation empties) and the enabled states follow.
  TranslateDialog(this, ui::kDialogId, language_);
  // The one menu item the tables do not carry.
  if (QAction* fromFile = action(ui::kUpdateFirmwareFromFile)) {
    fromFile->setText(language_ == Language::Russian ? QStringLiteral("Обновить версию из &файла...")
                                                     : QStringLiteral("Update firmware from &file..."));
  }
  if (QAction* station = action(ui::kStation)) station->setText(StationMenuText(language_));
  if (QAction* cyrillic = action(ui::kCyrillicCharacters)) {
    cyrillic->setText(language_ == Language::Russian ? QStringLiteral("&Кириллица в шестнадцатеричном виде")
                                                     : QStringLiteral("&Cyrillic Characters in Hex View"));
  }
  ShowCharacterTable();
  if (QAction* records = action(ui::kRecords)) records->setText(RecordsMenuText(language_));
  BuildRecentMenu();
  // The Russian texts carry no mnemonics: Alt and a letter reach the menus all the same.
  if (language_ == Language::Russian) GiveMnemonics(menuBar());
  RefreshMainWindow();
}

void MainWindow::ShowCharacterTable() {
  const bool cyrillic =
      cyrillicChosen_.value_or(settings_.LoadCyrillicCharacters().value_or(language_ == Language::Russian));
  if (QAction* item = action(ui::kCyrillicCharacters)) item->setChecked(cyrillic);
  const auto table = cyrillic ? hexview::CharacterTable::kCyrillic : hexview::CharacterTable::kAscii;
  for (QWidget* view : {flashView_, eepromView_}) {
    if (auto* hex = qobject_cast<HexView*>(view)) hex->setCharacterTable(table);
  }
}

void MainWindow::SetLanguage(Language language) {
  language_ = language;
  Translate();
  // The status line follows: its text again in the new language, or, when it was a text with
  // values, the program's title instead of a line in the other language.
  if (statusLanguage_ != language_ && !statusLine_->text().isEmpty()) {
    SetStatusText(ToQt(GetMessageText(statusId_.value_or(MessageId::kProgramTitle), language_)),
                  statusId_.value_or(MessageId::kProgramTitle));
  }
}

void MainWindow::RefreshMainWindow() {
  const auto& project = workspace_.project;
  const QString path = project.HasFile() ? QString::fromStdString(project.projectPath) : QString(kUnspecified);
  setWindowTitle(path + (workspace_.modified() ? QStringLiteral("*") : QString()) + QStringLiteral(" - ") +
                 ToQt(GetMessageText(MessageId::kProgramTitle, language_)));
  const int row = selection_.SelectedDeviceIndex() >= 0 ? selection_.SelectedDeviceIndex() : project.deviceIndex;
  const DeviceInfo& device = Device(row);
  const bool idle = !commandRunning_;
  const bool flashData = workspace_.flash.hasData() && workspace_.flash.length() != 0;
  const bool eepromData = workspace_.eeprom.hasData() && workspace_.eeprom.length() != 0;
  const struct {
    int id;
    bool enabled;
  } states[] = {
      {ui::kReadFlash, device.flashSize != 0},
      {ui::kProgramFlash, flashData},
      {ui::kVerifyFlash, flashData},
      {ui::kReadEeprom, device.eepromSize != 0},
      {ui::kProgramEeprom, device.eepromSize != 0 && eepromData},
      {ui::kVerifyEeprom, device.eepromSize != 0 && eepromData},
      {ui::kChipErase, true},
      {ui::kAutoProgram, true},
      {ui::kBlankCheck, true},
      {ui::kReadSignature, selection_.readSignatureEnabled() || groupList_->currentIndex() < 0},
  };
  for (const auto& s : states) {
    if (QPushButton* b = button(s.id)) b->setEnabled(s.enabled && idle);
  }
  if (QAction* calibration = action(ui::kReadCalibration)) calibration->setEnabled(device.calibrationCount != 0);
  // While a command runs, nothing else may reach the board or change what it works on.
  for (const int id : {ui::kFlashLoadButton, ui::kFlashReloadButton, ui::kEepromLoadButton, ui::kEepromReloadButton}) {
    if (QPushButton* b = button(id)) b->setEnabled(idle);
  }
  groupList_->setEnabled(idle);
  deviceList_->setEnabled(idle);
  invert_->setEnabled(idle);
  increment_->setEnabled(idle);
  for (QAction* menu : menuBar()->actions()) {
    const bool help = menu->menu() != nullptr && menu == menuBar()->actions().back();
    menu->setEnabled(idle || help);
  }
  flashLabel_->setText(ToQt(workspace_.flash.LabelText()));
  eepromLabel_->setText(ToQt(workspace_.eeprom.LabelText()));
  flashLabel_->setToolTip(flashLabel_->text());
  eepromLabel_->setToolTip(eepromLabel_->text());
}

void MainWindow::SetStatusText(const QString& text, std::optional<MessageId> id) {
  statusLine_->setText(text);
  statusLine_->setToolTip(text);
  // What a language switch can say again: a catalogue text as it stands (not one with values).
  statusId_ = id && text == ToQt(GetMessageText(*id, language_)) ? id : std::nullopt;
  statusLanguage_ = language_;
}

void MainWindow::WorkspaceChanged() {
  // Called on the thread that changed the workspace; the window is drawn on its own.
  if (QThread::currentThread() == thread()) {
    RefreshMainWindow();
  } else {
    QMetaObject::invokeMethod(this, [this] { RefreshMainWindow(); }, Qt::QueuedConnection);
  }
}

QWidget* MainWindow::control(int controlId) const {
  const auto it = controls_.find(controlId);
  return it == controls_.end() ? nullptr : it->second;
}

QAction* MainWindow::action(int commandId) const {
  const auto it = actions_.find(commandId);
  return it == actions_.end() ? nullptr : it->second;
}

QPushButton* MainWindow::button(int controlId) const { return qobject_cast<QPushButton*>(control(controlId)); }

// ---- the device lists --------------------------------------------------------------------------

void MainWindow::SyncDeviceLists() {
  const DeviceSelection& selection = selection_;
  {
    const QSignalBlocker block(groupList_);
    groupList_->setCurrentIndex(selection.groupSelection());
  }
  {
    const QSignalBlocker block(deviceList_);
    const std::vector<std::string>& items = selection.deviceItems();
    bool same = deviceList_->count() == static_cast<int>(items.size());
    for (int i = 0; same && i < deviceList_->count(); ++i) {
      same = deviceList_->itemText(i) == QString::fromStdString(items[static_cast<std::size_t>(i)]);
    }
    if (!same) {
      deviceList_->clear();
      for (const std::string& name : items) deviceList_->addItem(QString::fromStdString(name));
    }
    deviceList_->setCurrentIndex(selection.deviceSelection());
  }
  if (selection.spiSelection() >= 0) {
    const QSignalBlocker block(spiPeriodList_);
    spiPeriodList_->setCurrentIndex(selection.spiSelection());
  }
}

void MainWindow::OnGroupChanged(int group) {
  if (group >= 0) selection_.OnGroupChanged(group);
}

void MainWindow::OnDeviceChanged(int item) {
  if (item >= 0) selection_.OnDeviceChanged(item);
}

void MainWindow::OnSpiPeriodChanged(int index) {
  // The period is part of the project but choosing it does not mark the project modified.
  if (index >= 0) workspace_.project.spiPeriod = index;
}

void MainWindow::OnInvertToggled(bool on) {
  workspace_.project.flashInvert = on;
  workspace_.SetModified(true);
  if (auto* view = qobject_cast<HexView*>(flashView_)) view->setSwapBytes(on);
  RefreshMainWindow();
}

void MainWindow::OnIncrementToggled(bool on) {
  workspace_.SetModified(true);
  workspace_.project.autoIncrementEeprom = on;
  RefreshMainWindow();
}

// ---- commands ------------------------------------------------------------------------------

std::optional<int> MainWindow::BeginCommand() {
  if (commandRunning_) return std::nullopt;
  if (commandThread_.joinable()) commandThread_.join();
  // The chip the lists show is the chip the command is for.
  const int selected = selection_.SelectedDeviceIndex();
  if (selected >= 0) workspace_.project.deviceIndex = selected;
  commandRunning_ = true;
  host_.BeginWaitCursor();
  // The button that started the command is disabled now, and Qt would hand the keyboard to the
  // next control (the SPI clock list, where Ctrl+End changes the project): the window itself holds
  // it until the command ends (also across a progress dialog), and then the control that had it
  // gets it back.
  focusBeforeCommand_ = QApplication::focusWidget();
  if (focusBeforeCommand_ && focusBeforeCommand_->window() == this) setFocus(Qt::OtherFocusReason);
  RefreshMainWindow();
  return workspace_.project.deviceIndex;
}

bool MainWindow::StartCommand(std::function<Outcome(CommandContext&)> work, std::function<void(const Outcome&)> done) {
  const std::optional<int> device = BeginCommand();
  if (!device) return false;
  commandThread_ = std::thread([this, work = std::move(work), done = std::move(done), device = *device,
                                language = language_] {
    CommandContext context(workspace_, board_, host_, device, language);
    const Outcome outcome = work(context);
    QMetaObject::invokeMethod(this, [this, outcome, done] { CommandEnded(outcome, done); }, Qt::QueuedConnection);
  });
  return true;
}

bool MainWindow::RunCommand(CommandId command, CommandRequest request, std::function<void(const Outcome&)> done) {
  return StartCommand(
      [command, request = std::move(request)](CommandContext& c) { return vantor::RunCommand(Command(command), c, request); },
      std::move(done));
}

bool MainWindow::RunProduction(bool quiet, UnattendedLog* log, std::function<void(const ProductionResult&)> done) {
  const std::optional<int> device = BeginCommand();
  if (!device) return false;
  commandThread_ = std::thread([this, device = *device, language = language_, quiet, log, done = std::move(done)] {
    CommandContext context(workspace_, board_, host_, device, language, log);
    ProductionRun run;
    run.quiet = quiet;
    run.checkEveryWrite = quiet;  // nobody watches a quiet run; the window's user answers the questions
    const ProductionResult result = RunProductionChip(context, run);
    QMetaObject::invokeMethod(
        this,
        [this, result, done] {
          CommandEnded(result.outcome, {});
          if (done) done(result);
        },
        Qt::QueuedConnection);
  });
  return true;
}

void MainWindow::CommandEnded(const Outcome& outcome, const std::function<void(const Outcome&)>& done) {
  if (commandThread_.joinable()) commandThread_.join();
  commandRunning_ = false;
  host_.EndWaitCursor();
  const QPointer<QWidget> focus = std::exchange(focusBeforeCommand_, nullptr);
  if (outcome.identifiedDevice >= 0 && outcome.identifiedDevice != selection_.SelectedDeviceIndex()) {
    selection_.ShowDevice(outcome.identifiedDevice);
    selection_.ApplyDeviceSelection();
  }
  RefreshMainWindow();
  if (focus && focus->isEnabled() && focus->isVisible()) focus->setFocus(Qt::OtherFocusReason);
  if (done) done(outcome);
  emit commandFinished();
}

void MainWindow::OpenLockFuseEditor(const Outcome& read) {
  // A chip whose bits cannot be read still gets the editor (its bits can be written).
  if (!read.lockFuse || (!read.ok() && read.reason != Reason::kNoReadFunction)) return;
  const LockFuseReading bits = *read.lockFuse;
  const int device = read.device;
  // Opened from the event loop, not from inside the command's ending, so that the editor's own
  // commands can run.
  QTimer::singleShot(0, this, [this, bits, device] {
    if (commandRunning_) return;
    LockFuseDialog dialog(*this, device, bits.descriptionIndex, bits.state, /*autoProgram=*/false, language_, this);
    dialog.exec();  // the chip variant hands nothing back
  });
}

void MainWindow::RunTableCommand(CommandId command) {
  if (command == CommandId::kLockFuseBits) {
    RunCommand(command, {}, [this](const Outcome& read) { OpenLockFuseEditor(read); });
    return;
  }
  if (command == CommandId::kReadFlash || command == CommandId::kReadEeprom) {
    // A read that succeeds replaces the image; one that fails or is cancelled keeps it.
    const bool eeprom = command == CommandId::kReadEeprom;
    if (commandRunning_ || !MayReplaceImage(eeprom)) return;
    RunCommand(command, {}, [this, eeprom](const Outcome& read) {
      if (read.status == Status::kFailed || read.status == Status::kCancelled) {
        reporter().Report(FormatMessage(MessageId::kReadKeptImage, language_, eeprom ? "Eeprom" : "Flash"));
      }
    });
    return;
  }
  RunCommand(command);
}

void MainWindow::OnReadSignature() { RunTableCommand(CommandId::kReadSignature); }
void MainWindow::OnChipErase() { RunTableCommand(CommandId::kChipErase); }
void MainWindow::OnBlankCheck() { RunTableCommand(CommandId::kBlankCheck); }
void MainWindow::OnProgramFlash() { RunTableCommand(CommandId::kProgramFlash); }
void MainWindow::OnVerifyFlash() { RunTableCommand(CommandId::kVerifyFlash); }
void MainWindow::OnReadFlash() { RunTableCommand(CommandId::kReadFlash); }
void MainWindow::OnProgramEeprom() { RunTableCommand(CommandId::kProgramEeprom); }
void MainWindow::OnVerifyEeprom() { RunTableCommand(CommandId::kVerifyEeprom); }
void MainWindow::OnReadEeprom() { RunTableCommand(CommandId::kReadEeprom); }
void MainWindow::OnReadCalibration() { RunTableCommand(CommandId::kReadCalibration); }
void MainWindow::OnProgrammerInfo() { RunTableCommand(CommandId::kProgrammerInfo); }
void MainWindow::OnAutoProgram() { RunTableCommand(CommandId::kAutoProgram); }
void MainWindow::OnLockFuseBits() { RunTableCommand(CommandId::kLockFuseBits); }
void MainWindow::OnUpdateFirmware() { RunTableCommand(CommandId::kUpdateFirmware); }

void MainWindow::RunImageCommand(bool eeprom, ImageCommand command) {
  if (commandRunning_) return;
  const bool replaces = command == ImageCommand::kLoad || command == ImageCommand::kReload ||
                        command == ImageCommand::kClose;
  if (replaces && !MayReplaceImage(eeprom)) return;
  const Outcome outcome = vantor::RunImageCommand(workspace_, reporter(), eeprom, command);
  const bool loads = command == ImageCommand::kLoad || command == ImageCommand::kReload ||
                     command == ImageCommand::kLoadAt;
  RefreshMainWindow();
  if (loads && outcome.ok()) SayWhenLargerThanChip(workspace_.Image(eeprom));
  if ((command == ImageCommand::kLoad || command == ImageCommand::kReload) && outcome.ok()) {
    SayWhatElfLeavesOut(workspace_.Image(eeprom));
  }
}

int MainWindow::AskSaveChanges(const std::string& text) {
  QMessageBox box(this);
  box.setWindowModality(Qt::ApplicationModal);
  box.setWindowTitle(ToQt(GetMessageText(MessageId::kProgramTitle, language_)));
  box.setTextFormat(Qt::PlainText);  // the text carries file names
  box.setText(ToQt(text));
  box.setIcon(QMessageBox::Question);
  box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
  box.setDefaultButton(QMessageBox::Save);
  box.setEscapeButton(QMessageBox::Cancel);
  const bool russian = language_ == Language::Russian;
  box.button(QMessageBox::Save)->setText(ToQt(GetMessageText(MessageId::kSaveCaption, language_)));
  box.button(QMessageBox::Discard)->setText(russian ? QStringLiteral("Не сохранять") : QStringLiteral("Discard"));
  box.button(QMessageBox::Cancel)->setText(russian ? QStringLiteral("Отмена") : QStringLiteral("Cancel"));
  box.exec();
  const QMessageBox::StandardButton chosen = box.standardButton(box.clickedButton());
  return chosen == QMessageBox::NoButton ? QMessageBox::Cancel : chosen;
}

bool MainWindow::MayDropProject(bool imagesToo) {
  const auto unsaved = [&] { return imagesToo ? workspace_.modified() : workspace_.settingsModified(); };
  if (!unsaved()) return true;
  const std::string path = workspace_.project.HasFile() ? workspace_.project.projectPath : std::string(kUnspecified);
  switch (AskSaveChanges(FormatMessage(MessageId::kAskSaveProjectChanges, language_, path))) {
    case QMessageBox::Discard: return true;
    case QMessageBox::Save:
      OnProjectSave(workspace_, reporter());
      ShowProject();
      // A save that failed, or an image whose name was not given, keeps what is unsaved here.
      return !unsaved();
    default: return false;
  }
}

bool MainWindow::MayReplaceImage(bool eeprom) {
  const MemoryImage& image = workspace_.Image(eeprom);
  if (!Workspace::Unsaved(image)) return true;
  const std::string text =
      FormatMessage(MessageId::kAskSaveImageChanges, language_, eeprom ? "Eeprom" : "Flash", image.fileName());
  switch (AskSaveChanges(text)) {
    case QMessageBox::Discard: return true;
    case QMessageBox::Save:
      vantor::RunImageCommand(workspace_, reporter(), eeprom, ImageCommand::kSave);
      RefreshMainWindow();
      return !Workspace::Unsaved(image);
    default: return false;
  }
}

void MainWindow::SayWhenLargerThanChip(const MemoryImage& image) {
  const int selected = selection_.SelectedDeviceIndex();
  const DeviceInfo& device = Device(selected >= 0 ? selected : workspace_.project.deviceIndex);
  const int chipBytes = image.isEeprom() ? device.eepromSize : device.flashSize;
  const int imageBytes = image.length();
  if (chipBytes <= 0 || imageBytes <= chipBytes) return;
  const char* memory = image.isEeprom() ? "Eeprom" : "Flash";
  reporter().ShowNotice(FormatMessage(MessageId::kImageLargerThanChip, language_, memory, imageBytes,
                                      std::string(device.name), chipBytes, memory, chipBytes));
}

void MainWindow::SayWhatElfLeavesOut(const MemoryImage& image) {
  // The command line prints these lines; the window's status line would show only the image's
  // length after them, so they are said in a notice (and are in the log).
  const std::string path = image.fileName();
  if (path.empty() || path == kUnspecified || FormatOfFile(path) != ImageFormat::kElf) return;
  const std::vector<std::string> notes = ElfSectionNotes(path, ReadElfImage(path), language_);
  if (notes.empty()) return;
  std::string text;
  for (const std::string& note : notes) text += (text.empty() ? "" : "\n") + note;
  reporter().ShowNotice(text);
}

void MainWindow::RunProjectCommand(int command) {
  if (commandRunning_) return;
  const Reporter r = reporter();
  switch (command) {
    case ui::kProjectNew:
      if (!MayDropProject(/*imagesToo=*/false)) return;
      OnProjectNew(workspace_, settings_);
      break;
    case ui::kProjectOpen:
      if (!MayDropProject(true)) return;
      OnProjectOpen(workspace_, r, settings_, recent_);
      break;
    case ui::kProjectReload:
      if (workspace_.project.HasFile() && !MayDropProject(true)) return;
      OnProjectReload(workspace_, r, settings_);
      break;
    case ui::kProjectSave: OnProjectSave(workspace_, r); break;
    case ui::kProjectSaveAs: OnProjectSaveAs(workspace_, r, recent_); break;
    case ui::kProjectClose:
      if (!MayDropProject(true)) return;
      OnProjectClose(workspace_, settings_);
      break;
    default: return;
  }
  ShowProject();
}

void MainWindow::OpenRecentProject(int menuId) {
  if (commandRunning_ || !MayDropProject(true)) return;
  OnRecentProject(workspace_, reporter(), settings_, recent_, menuId - ui::kFirstRecentProject);
  ShowProject();
}

std::string MainWindow::UsePort(const std::string& port) {
  if (!IsSimulatedPort(port)) {
    board_.connection.portPath = port;
    return {};
  }
  // The simulated board in use, chosen again, keeps its chip and what the chip holds.
  if (port == simulatedPort_ && !simulated_.path().empty()) {
    board_.connection.portPath = simulated_.path();
    return {};
  }
  SimulatedPort simulated;
  if (std::string problem = simulated.Start(port); !problem.empty()) return problem;
  simulated_ = std::move(simulated);
  simulatedPort_ = port;
  board_.connection.portPath = simulated_.path();
  return {};
}

void MainWindow::OnBoardSettings() {
  if (commandRunning_) return;
  const int row = selection_.SelectedDeviceIndex() >= 0 ? selection_.SelectedDeviceIndex() : workspace_.project.deviceIndex;
  ConnectionParameters chosen = board_.connection;
  // The dialog opens on the port this run uses: the simulated board by its name, not its terminal.
  const bool simulatedInUse = !simulatedPort_.empty() && board_.connection.portPath == simulated_.path();
  const std::string inUse = simulatedInUse ? simulatedPort_ : board_.connection.portPath;
  if (!BoardSettingsDialog::Edit(this, chosen, settings_, std::string(Device(row).name), language_, inUse)) return;
  const std::string port = chosen.portPath.empty() ? chosen.DevicePath() : chosen.portPath;
  board_.connection.comPort = chosen.comPort;
  board_.connection.baudCode = chosen.baudCode;
  if (std::string problem = UsePort(port); !problem.empty()) reporter().ShowError(problem);
}

void MainWindow::OnAdvancedBoardSettings() {
  if (commandRunning_) return;
  AdvancedBoardSettingsDialog::Edit(this, board_.connection, settings_);
}

void MainWindow::OnHelp() {
  const std::optional<std::string> page = FindHelpFile();
  if (!page) {
    reporter().ShowNotice(FormatMessage(MessageId::kHelpFileNotFound, language_, std::string(kHelpFileName)));
    return;
  }
  // No browser to start (a bare window manager, a line PC): say so, and where the guide is.
  if (!openUrl_(QUrl::fromLocalFile(QString::fromStdString(*page)))) {
    reporter().ShowNotice(FormatMessage(MessageId::kGuideNotOpened, language_, *page));
  }
}

void MainWindow::OnProjectSettings() {
  if (commandRunning_) return;
  // "Configure..." edits the auto-program bits in the lock and fuse editor, over this dialog.
  const auto configure = [this](int deviceIndex, LockFuseState& state) {
    LockFuseDialog editor(*this, deviceIndex, FuseDescriptionIndex(deviceIndex, nullptr), state, /*autoProgram=*/true,
                        language_, QApplication::activeModalWidget());
    if (editor.exec() != LockFuseDialog::kResultSaveSettings) return false;
    state = editor.workingState();
    return true;
  };
  ProjectSettingsDialog dialog(workspace_.project, language_, configure, this);
  if (dialog.exec() != QDialog::Accepted) return;
  {
    const QSignalBlocker blockIncrement(increment_);
    const QSignalBlocker blockSpi(spiPeriodList_);
    increment_->setChecked(workspace_.project.autoIncrementEeprom);
    spiPeriodList_->setCurrentIndex(workspace_.project.spiPeriod);
  }
  workspace_.SetModified(true);  // also when nothing was changed: OK stores every field
  selection_.ShowDevice(dialog.selectedDevice());
  selection_.ApplyDeviceSelection();
  RefreshMainWindow();
}

void MainWindow::OnLanguage() {
  if (commandRunning_) return;  // a running command keeps the language it started with
  LanguageDialog dialog(language_, this);
  if (dialog.exec() != QDialog::Accepted) return;
  SetLanguage(dialog.selectedLanguage());
}

void MainWindow::OnUpdateFirmwareFromFile() {
  if (commandRunning_) return;
  const bool russian = language_ == Language::Russian;
  FileDialogRequest request;
  request.initialName.clear();
  request.filters = {{russian ? "Образы firmware" : "Firmware images", {"*.bin"}},
                     {russian ? "Все файлы" : "All Files", {"*.*"}}};
  const std::optional<std::string> path = host_.ChooseFile(request);
  if (!path) return;
  FirmwareFile file = ReadFirmwareFile(*path);
  if (file.problem != FirmwareFile::Problem::kNone) {
    QString text;
    const QString name = ToQt(*path);
    if (file.problem == FirmwareFile::Problem::kCannotRead) {
      text = (russian ? QStringLiteral("Не удалось прочитать «%1»: %2") : QStringLiteral("Cannot read \"%1\": %2"))
                 .arg(name, ToQt(file.reason));
    } else {
      const QString held = file.longer ? (russian ? QStringLiteral("больше") : QStringLiteral("more"))
                                       : QString::number(file.size);
      text = (russian ? QStringLiteral("«%1» не является образом firmware программатора: нужно ровно %2 байт "
                                       "(в файле %3). Программатор не затронут.")
                      : QStringLiteral("\"%1\" is not a firmware image of the programmer: it must hold exactly %2 "
                                       "bytes (it holds %3). The programmer was not touched."))
                 .arg(name)
                 .arg(kFirmwareImageSize)
                 .arg(held);
    }
    reporter().ShowError(text.toStdString());
    return;
  }
  // The request's view of the image lives as long as the command: the callback holds the bytes.
  auto image = std::make_shared<const std::vector<std::uint8_t>>(std::move(file.image));
  CommandRequest update;
  update.firmware = *image;
  update.firmwareVersion = file.version;
  RunCommand(CommandId::kUpdateFirmware, update, [image](const Outcome&) {});
}

void MainWindow::OnAbout() {
  AboutDialog about(language_, this);
  about.exec();
}

// ---- window events -------------------------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent* event) {
  // A command works on the board and the images until it ends: the window waits for it, and says so.
  if (commandRunning_) {
    event->ignore();
    host_.Notify(Notice{std::string(GetMessageText(MessageId::kCloseWhileCommandRuns, language_)),
                        std::string(GetMessageText(MessageId::kNoticeCaption, language_)), Severity::kInformation,
                        MessageId::kCloseWhileCommandRuns, NoticeTopic::kNone, {}});
    return;
  }
  if (!MayDropProject(true)) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls() && event->mimeData()->urls().size() == 1) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  // Only a drop of exactly one file is taken.
  if (urls.size() == 1 && urls.front().isLocalFile()) {
    OpenDroppedFile(urls.front().toLocalFile(), event->position().toPoint());
  }
  event->acceptProposedAction();
}

bool MainWindow::OpenDroppedFile(const QString& path, const QPoint& position) {
  if (commandRunning_) return false;
  const QFileInfo info(path);
  const QString name = info.fileName();
  // An empty name, or one whose only dot is its first character, is ignored.
  if (name.isEmpty() || name.lastIndexOf(QLatin1Char('.')) == 0) return false;
  // Names on this system are case-sensitive: the extension is compared in lower case, but the
  // file keeps the name it has.
  const QString suffix = info.suffix().toLower();
  if (IsProjectFile(suffix)) {
    if (!MayDropProject(true)) return false;
    const std::string file = path.toStdString();
    if (workspace_.LoadProject(reporter(), file)) recent_.AddToTop(file);
    ShowProject();
    return true;
  }
  const auto inside = [&](QWidget* view) {
    return view != nullptr && view->rect().contains(view->mapFrom(this, position));
  };
  std::optional<bool> eeprom;
  if (inside(flashView_)) {
    eeprom = false;
  } else if (inside(eepromView_)) {
    eeprom = true;
  }
  if (!eeprom) {
    host_.Beep();
    return false;
  }
  if (!MayReplaceImage(*eeprom)) return false;
  MemoryImage& image = workspace_.Image(*eeprom);
  const Reporter r = reporter();
  const bool loaded = workspace_.LoadFile(r, image, path.toStdString());
  if (loaded) ReportImageStatus(r, image);
  RefreshMainWindow();
  if (loaded) SayWhenLargerThanChip(image);
  if (loaded) SayWhatElfLeavesOut(image);
  return loaded;
}

void MainWindow::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    OnAdvancedBoardSettings();
    return;
  }
  QMainWindow::mouseDoubleClickEvent(event);
}

}  // namespace vantor
