#include "gui/MainWindow.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core/devices/DeviceCatalogue.h"
#include "core/operations/SignatureErase.h"
#include "core/session/Session.h"

namespace vantor {

namespace {

QString ToQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Wide enough for the longest device name, so the column keeps its width when a group is chosen.
constexpr int kDeviceNameCharacters = 19;
// Room for a usual report ("Flash program: Done (8192 bytes programmed)") before it is cut.
constexpr int kStatusCharacters = 44;

}  // namespace

CTamkoDlg::CTamkoDlg(Session& session, QWidget* parent) : QMainWindow(parent), session_(session) {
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

  session_.selection.listsChanged = [this] { SyncDeviceLists(); };
  RefreshMainWindow();
  resize(sizeHint());
  setMinimumSize(sizeHint());  // never smaller than it opened
}

CTamkoDlg::~CTamkoDlg() { session_.selection.listsChanged = nullptr; }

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
  session_.Report(msg::kProgramTitle);
  session_.selection.FillDeviceLists();
  {
    const QSignalBlocker block(spiPeriodList_);
    spiPeriodList_->setCurrentIndex(session_.project.spiPeriod);
  }
  session_.selection.ShowDevice(session_.project.deviceIndex);
  session_.selection.ApplyDeviceSelection();
  RefreshMainWindow();
}

void CTamkoDlg::RefreshMainWindow() {
  const auto& project = session_.project;
  const QString path = project.HasFile() ? QString::fromStdString(project.projectPath) : QString(kUnspecified);
  setWindowTitle(path + (project.modified ? QStringLiteral("*") : QString()) + QStringLiteral(" - ") +
                 ToQt(session_.Text(msg::kProgramTitle)));
  readSignature_->setEnabled(session_.selection.readSignatureEnabled());
  chipErase_->setEnabled(true);
}

void CTamkoDlg::SetStatusText(const QString& text) {
  statusLine_->setText(text);
  statusLine_->setToolTip(text);
}

void CTamkoDlg::SyncDeviceLists() {
  const DeviceSelection& selection = session_.selection;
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
  session_.selection.OnGroupChanged(group);
}

void CTamkoDlg::OnDeviceChanged(int item) {
  if (item < 0) return;
  session_.selection.OnDeviceChanged(item);
}

void CTamkoDlg::OnSpiPeriodChanged(int index) {
  // The period is part of the project but choosing it does not mark the project modified.
  if (index >= 0) session_.project.spiPeriod = index;
}

void CTamkoDlg::OnReadSignature() { vantor::OnReadSignature(session_); }

void CTamkoDlg::OnChipErase() { vantor::OnChipErase(session_); }

}  // namespace vantor
