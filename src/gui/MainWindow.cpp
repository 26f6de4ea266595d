#include "gui/MainWindow.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <QThread>

#include "core/devices/DeviceCatalogue.h"
#include "core/host/Host.h"
#include "core/link/Board.h"
#include "core/operations/SignatureErase.h"

namespace vantor {

namespace {

QString ToQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Wide enough for the longest device name, so the column keeps its width when a group is chosen.
constexpr int kDeviceNameCharacters = 19;
// Room for a usual report ("Flash program: Done (8192 bytes programmed)") before it is cut.
constexpr int kStatusCharacters = 44;

}  // namespace

CTamkoDlg::CTamkoDlg(Workspace& workspace, Board& board, Host& host, QWidget* parent)
    : QMainWindow(parent),
      workspace_(workspace),
      board_(board),
      host_(host),
      selection_(DeviceSelection::Binding{&workspace.project.deviceIndex, &workspace.project.spiPeriod,
                                          [this] { workspace_.SetModified(true); },
                                          [this] { RefreshMainWindow(); }}) {
  auto* central = new QWidget(this);
  auto* grid = new QGridLayout(central);
  grid->setContentsMargins(10, 10, 10, 8);
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(8);

  memoryArea_ = new QWidget(central);
  memoryArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* memoryLayout = new QVBoxLayout(memoryArea_);
  memoryLayout->setContentsMargins(0, 0, 0, 0);

  grid->addWidget(memoryArea_, 0, 0);
  grid->addWidget(BuildDeviceColumn(), 0, 1);
  grid->addWidget(BuildStatusRow(), 1, 0, 1, 2);
  grid->setColumnStretch(0, 1);
  grid->setRowStretch(0, 1);
  setCentralWidget(central);

  selection_.listsChanged = [this] { SyncDeviceLists(); };
  workspace_.AddObserver(this);
  RefreshMainWindow();
  resize(sizeHint());
  setMinimumSize(sizeHint());  // never smaller than it opened
}

CTamkoDlg::~CTamkoDlg() {
  // A command still running finishes first: it works on the workspace and the board.
  if (commandThread_.joinable()) commandThread_.join();
  workspace_.RemoveObserver(this);
  selection_.listsChanged = nullptr;
}

QWidget* CTamkoDlg::BuildDeviceColumn() {
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);

  deviceBox_ = new QGroupBox(QStringLiteral("Device"), column);
  auto* boxLayout = new QVBoxLayout(deviceBox_);
  groupList_ = new QComboBox(deviceBox_);
  for (std::string_view caption : DeviceGroups()) groupList_->addItem(ToQt(caption));
  groupList_->setCurrentIndex(-1);
  groupList_->setAccessibleName(QStringLiteral("Device group"));
  deviceList_ = new QComboBox(deviceBox_);
  deviceList_->setMinimumContentsLength(kDeviceNameCharacters);
  deviceList_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  deviceList_->setAccessibleName(QStringLiteral("Device"));
  boxLayout->addWidget(groupList_);
  boxLayout->addWidget(deviceList_);
  connect(groupList_, &QComboBox::currentIndexChanged, this, &CTamkoDlg::OnGroupChanged);
  connect(deviceList_, &QComboBox::currentIndexChanged, this, &CTamkoDlg::OnDeviceChanged);
  layout->addWidget(deviceBox_);

  readSignature_ = new QPushButton(QStringLiteral("Read signature"), column);
  chipErase_ = new QPushButton(QStringLiteral("Chip erase"), column);
  connect(readSignature_, &QPushButton::clicked, this, &CTamkoDlg::OnReadSignature);
  connect(chipErase_, &QPushButton::clicked, this, &CTamkoDlg::OnChipErase);
  layout->addSpacing(4);
  layout->addWidget(readSignature_);
  layout->addWidget(chipErase_);
  layout->addStretch(1);
  return column;
}

QWidget* CTamkoDlg::BuildStatusRow() {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);

  statusLine_ = new QLabel(QStringLiteral("Please wait..."), row);
  statusLine_->setTextFormat(Qt::PlainText);  // reports carry file names, never markup
  statusLine_->setAlignment(Qt::AlignCenter);
  statusLine_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  statusLine_->setMargin(3);
  // A long report is cut at the edge instead of widening the window.
  statusLine_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  statusLine_->setMinimumWidth(statusLine_->fontMetrics().averageCharWidth() * kStatusCharacters);

  spiPeriodList_ = new QComboBox(row);
  for (int i = 0; i < kSpiPeriodCount; ++i) spiPeriodList_->addItem(ToQt(SpiPeriodCaption(i)));
  spiPeriodList_->setCurrentIndex(-1);
  spiPeriodList_->setAccessibleName(QStringLiteral("SPI period"));
  spiPeriodList_->setToolTip(QStringLiteral("SPI clock period"));
  connect(spiPeriodList_, &QComboBox::currentIndexChanged, this, &CTamkoDlg::OnSpiPeriodChanged);

  layout->addWidget(statusLine_, 1);
  layout->addWidget(spiPeriodList_);
  return row;
}

void CTamkoDlg::OnInitDialog() {
  reporter().Report(MessageId::kProgramTitle);
  selection_.FillDeviceLists();
  {
    const QSignalBlocker block(spiPeriodList_);
    spiPeriodList_->setCurrentIndex(workspace_.project.spiPeriod);
  }
  selection_.ShowDevice(workspace_.project.deviceIndex);
  selection_.ApplyDeviceSelection();
  RefreshMainWindow();
}

void CTamkoDlg::RefreshMainWindow() {
  const auto& project = workspace_.project;
  const QString path = project.HasFile() ? QString::fromStdString(project.projectPath) : QString(kUnspecified);
  setWindowTitle(path + (workspace_.modified() ? QStringLiteral("*") : QString()) + QStringLiteral(" - ") +
                 ToQt(GetMessageText(MessageId::kProgramTitle, language_)));
  readSignature_->setEnabled(selection_.readSignatureEnabled() && !commandRunning_);
  chipErase_->setEnabled(!commandRunning_);
  groupList_->setEnabled(!commandRunning_);
  deviceList_->setEnabled(!commandRunning_);
}

void CTamkoDlg::WorkspaceChanged() {
  // Called on the thread that changed the workspace; the window is drawn on its own.
  if (QThread::currentThread() == thread()) {
    RefreshMainWindow();
  } else {
    QMetaObject::invokeMethod(this, [this] { RefreshMainWindow(); }, Qt::QueuedConnection);
  }
}

bool CTamkoDlg::RunCommand(std::function<CommandResult(CommandContext&)> command) {
  if (commandRunning_) return false;
  if (commandThread_.joinable()) commandThread_.join();
  // The chip the lists show is the chip the command is for.
  const int selected = selection_.SelectedDeviceIndex();
  if (selected >= 0) workspace_.project.deviceIndex = selected;
  const int device = workspace_.project.deviceIndex;
  commandRunning_ = true;
  RefreshMainWindow();
  commandThread_ = std::thread([this, command = std::move(command), device, language = language_] {
    CommandContext context(workspace_, board_, host_, device, language);
    const CommandResult result = command(context);
    QMetaObject::invokeMethod(this, [this, result] { CommandEnded(result); }, Qt::QueuedConnection);
  });
  return true;
}

void CTamkoDlg::CommandEnded(const CommandResult& result) {
  if (commandThread_.joinable()) commandThread_.join();
  commandRunning_ = false;
  lastResult_ = result;
  if (result.identifiedDevice >= 0 && result.identifiedDevice != selection_.SelectedDeviceIndex()) {
    selection_.ShowDevice(result.identifiedDevice);
    selection_.ApplyDeviceSelection();
  }
  RefreshMainWindow();
  emit commandFinished();
}

void CTamkoDlg::SetStatusText(const QString& text) {
  statusLine_->setText(text);
  statusLine_->setToolTip(text);
}

void CTamkoDlg::SyncDeviceLists() {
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

void CTamkoDlg::OnGroupChanged(int group) {
  if (group < 0) return;
  selection_.OnGroupChanged(group);
}

void CTamkoDlg::OnDeviceChanged(int item) {
  if (item < 0) return;
  selection_.OnDeviceChanged(item);
}

void CTamkoDlg::OnSpiPeriodChanged(int index) {
  // The period is part of the project but choosing it does not mark the project modified.
  if (index >= 0) workspace_.project.spiPeriod = index;
}

void CTamkoDlg::OnReadSignature() { RunCommand([](CommandContext& c) { return vantor::OnReadSignature(c); }); }

void CTamkoDlg::OnChipErase() { RunCommand([](CommandContext& c) { return vantor::OnChipErase(c); }); }

}  // namespace vantor
