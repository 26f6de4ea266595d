#include "gui/ProjectSettingsDialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QCoreApplication>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>

#include "core/devices/DeviceCatalogue.h"
#include "core/devices/FuseSafety.h"
#include "core/operations/LockFuse.h"
#include "frontend/ResetStrobe.h"
#include "gui/Translation.h"

namespace vantor {
namespace {

QString ToQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The caption of a check box that shows no text of its own: a click on it toggles the box, as a
// click on a check box's own text would.
class CheckBoxCaption final : public QLabel {
 public:
  CheckBoxCaption(const QString& text, QCheckBox* box, QWidget* parent) : QLabel(text, parent), box_(box) {
    setBuddy(box);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && box_->isEnabled()) {
      box_->setFocus(Qt::MouseFocusReason);
      box_->click();
    }
  }

 private:
  QCheckBox* box_;
};

// A hexadecimal number as the address fields take it: optional "0x", then hex digits only.
// Nothing for any other text, an empty one included.
std::optional<int> ParseHexAddress(const QString& text) {
  QString digits = text.trimmed();
  if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) digits = digits.mid(2);
  if (digits.isEmpty()) return std::nullopt;
  bool ok = false;
  const qulonglong value = digits.toULongLong(&ok, 16);
  if (!ok || value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<int>(static_cast<std::uint32_t>(value));
}

// The integer in `text`, when it is one within [low, high].
std::optional<int> IntegerIn(const QString& text, qlonglong low, qlonglong high) {
  bool isInteger = false;
  const qlonglong number = text.trimmed().toLongLong(&isInteger);
  if (!isInteger || number < low || number > high) return std::nullopt;
  return static_cast<int>(number);
}

// A delay field with its bounds and the project value it edits.
struct DelayField {
  int editId;
  int low;
  int high;
  bool bounded;  // the prompt names the bounds
  int ProjectSettings::* value;
};

constexpr int kIntMin = std::numeric_limits<int>::min();
constexpr int kIntMax = std::numeric_limits<int>::max();

// In the order of the dialog, which is the order OK checks them in.
constexpr DelayField kDelayFields[] = {
    {ProjectSettingsDialog::kFlashByteDelayValueId, 0, ProjectSettingsDialog::kMaxByteDelay, true, &ProjectSettings::delayByteValue},
    {ProjectSettingsDialog::kFlashPageDelayValueId, ProjectSettingsDialog::kMinPageDelayMs, ProjectSettingsDialog::kMaxPageDelayMs, true,
     &ProjectSettings::delayPageValue},
    {ProjectSettingsDialog::kEepromByteDelayValueId, 0, ProjectSettingsDialog::kMaxByteDelay, true, &ProjectSettings::delayByteValue2},
    {ProjectSettingsDialog::kEepromPageDelayValueId, kIntMin, kIntMax, false, &ProjectSettings::delayPageValue2},
};

// Check boxes bound to a project field one to one (1144 and 1151 are stored by their own step).
struct BoundCheckBox {
  int id;
  bool ProjectSettings::* field;
};
constexpr BoundCheckBox kBoundCheckBoxes[] = {
    {ProjectSettingsDialog::kPollingId, &ProjectSettings::polling},
    {ProjectSettingsDialog::kCheckSignatureId, &ProjectSettings::checkSignature},
    {ProjectSettingsDialog::kNoSynchronizationId, &ProjectSettings::noSynchronization},
    {ProjectSettingsDialog::kEraseId, &ProjectSettings::autoErase},
    {ProjectSettingsDialog::kBlankCheckId, &ProjectSettings::autoEmptyCheck},
    {ProjectSettingsDialog::kFlashReloadId, &ProjectSettings::autoFlashReload},
    {ProjectSettingsDialog::kFlashProgramId, &ProjectSettings::autoFlashProgram},
    {ProjectSettingsDialog::kFlashVerifyId, &ProjectSettings::autoFlashVerify},
    {ProjectSettingsDialog::kEepromReloadId, &ProjectSettings::autoEepromReload},
    {ProjectSettingsDialog::kEepromProgramId, &ProjectSettings::autoEepromProgram},
    {ProjectSettingsDialog::kEepromVerifyId, &ProjectSettings::autoEepromVerify},
    {ProjectSettingsDialog::kIncrementFlashId, &ProjectSettings::autoIncrementFlash},
    {ProjectSettingsDialog::kIncrementEepromId, &ProjectSettings::autoIncrementEeprom},
    {ProjectSettingsDialog::kFlashByteDelayId, &ProjectSettings::delayByteOverride},
    {ProjectSettingsDialog::kFlashPageDelayId, &ProjectSettings::delayPageOverride},
    {ProjectSettingsDialog::kEepromByteDelayId, &ProjectSettings::delayByteOverride2},
    {ProjectSettingsDialog::kEepromPageDelayId, &ProjectSettings::delayPageOverride2},
};

// Which check box enables which control.
constexpr std::pair<int, int> kEnabledBy[] = {
    {ProjectSettingsDialog::kFlashByteDelayValueId, ProjectSettingsDialog::kFlashByteDelayId},
    {ProjectSettingsDialog::kFlashPageDelayValueId, ProjectSettingsDialog::kFlashPageDelayId},
    {ProjectSettingsDialog::kEepromByteDelayValueId, ProjectSettingsDialog::kEepromByteDelayId},
    {ProjectSettingsDialog::kEepromPageDelayValueId, ProjectSettingsDialog::kEepromPageDelayId},
    {ProjectSettingsDialog::kIncrementFlashAddressId, ProjectSettingsDialog::kIncrementFlashId},
    {ProjectSettingsDialog::kIncrementEepromAddressId, ProjectSettingsDialog::kIncrementEepromId},
};

QGroupBox* Group(int controlId, const char* title, QWidget* parent) {
  auto* group = new QGroupBox(QString::fromUtf8(title), parent);
  SetControlId(group, controlId);
  return group;
}

}  // namespace

ProjectSettingsDialog::ProjectSettingsDialog(ProjectSettings& project, Language language, ConfigureLockFuse configureLockFuse,
                         QWidget* parent)
    : QDialog(parent), project_(project), language_(language), configure_(std::move(configureLockFuse)) {
  setWindowModality(Qt::ApplicationModal);
  BuildControls();
  TranslateDialog(this, kDialogId, language_);
  NameControls();
  ShowProject();
  FitToScreen();
}

void ProjectSettingsDialog::FitToScreen() {
  // The sizes the texts need in the fonts the style gives them, after the translation: the
  // layouts still hold what the English texts needed.
  ensurePolished();
  for (QWidget* control : body_->findChildren<QWidget*>()) control->updateGeometry();
  for (QLayout* inner : body_->findChildren<QLayout*>()) inner->invalidate();
  body_->layout()->invalidate();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QSize wanted = body_->sizeHint().expandedTo(body_->minimumSizeHint());
  if (const QScreen* shown = screen()) {
    // Room for the window's frame and title, the margins and the buttons below the scroll area.
    const QMargins margins = layout()->contentsMargins();
    const int frame = fontMetrics().height() * 3;
    const QSize outside(margins.left() + margins.right() + frame,
                        margins.top() + margins.bottom() + layout()->spacing() + okButton_->sizeHint().height() + frame);
    const QSize room = shown->availableGeometry().size() - outside;
    if (wanted.width() > room.width() || wanted.height() > room.height()) {
      // Scrolled: leave the scroll bars their place.
      const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_);
      wanted = (wanted + QSize(bar, bar)).boundedTo(room);
    }
  }
  scroll_->setMinimumSize(wanted);
  adjustSize();
}

QString ProjectSettingsDialog::Text(const char* english, const char* russian) const {
  return QString::fromUtf8(language_ == Language::Russian ? russian : english);
}

QCheckBox* ProjectSettingsDialog::AddCheckBox(int controlId, const QString& text, QWidget* parent) {
  auto* box = new QCheckBox(text, parent);
  SetControlId(box, controlId);
  checkBoxes_[controlId] = box;
  return box;
}

QLineEdit* ProjectSettingsDialog::AddEdit(int controlId, int characters, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  SetControlId(edit, controlId);
  // Wide enough for `characters` of the widest digit and the frame, in the edit's own font.
  const QFontMetrics metrics(edit->font());
  int textWidth = 0;
  for (const QChar digit : QStringLiteral("0123456789ABCDEF-")) {
    textWidth = std::max(textWidth, metrics.horizontalAdvance(digit));
  }
  textWidth = textWidth * characters + metrics.averageCharWidth();
  QStyleOptionFrame option;
  option.initFrom(edit);
  option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
  const QSize size =
      edit->style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(textWidth, metrics.height()), edit);
  edit->setFixedWidth(size.width());
  edits_[controlId] = edit;
  return edit;
}

void ProjectSettingsDialog::BuildControls() {
  // ---- the device ----
  auto* deviceLabel = new QLabel(QStringLiteral("Device:"), this);
  SetControlId(deviceLabel, kDeviceLabelId);
  deviceList_ = new QComboBox(this);
  SetControlId(deviceList_, kDeviceListId);
  deviceList_->setMaxVisibleItems(20);
  deviceList_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  deviceLabel->setBuddy(deviceList_);
  auto* deviceRow = new QHBoxLayout;
  deviceRow->addWidget(deviceLabel);
  deviceRow->addWidget(deviceList_);
  deviceRow->addStretch();

  // ---- programming options: check boxes whose texts are separate labels ----
  QGroupBox* programming = Group(kProgrammingGroupId, "Programming Settings", this);
  auto* programmingGrid = new QGridLayout(programming);
  const std::pair<int, int> captioned[] = {{kPollingId, kPollingLabelId},
                                           {kCheckSignatureId, kCheckSignatureLabelId},
                                           {kNoSynchronizationId, kNoSynchronizationLabelId}};
  const char* captions[] = {"Enable data polling", "Auto check signature", "Disable skipping over FFs"};
  for (int row = 0; row < 3; ++row) {
    QCheckBox* box = AddCheckBox(captioned[row].first, QString(), programming);
    auto* caption = new CheckBoxCaption(QString::fromUtf8(captions[row]), box, programming);
    SetControlId(caption, captioned[row].second);
    programmingGrid->addWidget(box, row, 0);
    programmingGrid->addWidget(caption, row, 1);
  }
  programmingGrid->setColumnStretch(1, 1);

  // ---- SCK period ----
  QGroupBox* sck = Group(kSckGroupId, "SCK Settings", this);
  auto* spiLabel = new QLabel(QStringLiteral("Clock SPI"), sck);
  SetControlId(spiLabel, kSpiPeriodLabelId);
  spiPeriodList_ = new QComboBox(sck);
  SetControlId(spiPeriodList_, kSpiPeriodListId);
  spiPeriodList_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  spiLabel->setBuddy(spiPeriodList_);
  auto* sckLayout = new QHBoxLayout(sck);
  sckLayout->addWidget(spiLabel);
  sckLayout->addWidget(spiPeriodList_, 1);

  // ---- reset strobe ----
  QGroupBox* strobe = Group(kResetStrobeGroupId, "Reset strobe length", this);
  resetStrobeSlider_ = new QSlider(Qt::Horizontal, strobe);
  SetControlId(resetStrobeSlider_, kResetStrobeSliderId);
  resetStrobeSlider_->setRange(0, kResetStrobeStepCount - 1);
  resetStrobeSlider_->setSingleStep(1);
  resetStrobeSlider_->setPageStep(3);
  resetStrobeSlider_->setTickPosition(QSlider::TicksBelow);
  resetStrobeSlider_->setTickInterval(1);
  resetStrobeValue_ = new QLabel(strobe);
  SetControlId(resetStrobeValue_, kResetStrobeValueId);
  resetStrobeValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Room for the longest value, so the slider does not move while the value changes.
  resetStrobeValue_->setMinimumWidth(
      resetStrobeValue_->fontMetrics().horizontalAdvance(Text("%1 ms", "%1 мс").arg(8888)));
  auto* strobeLayout = new QHBoxLayout(strobe);
  strobeLayout->addWidget(resetStrobeSlider_, 1);
  strobeLayout->addWidget(resetStrobeValue_);


  // ---- auto-program steps ----
  QGroupBox* autoprogram = Group(kAutoprogramGroupId, "Autoprogram Settings", this);
  QGroupBox* general = Group(kGeneralGroupId, "General", autoprogram);
  auto* generalLayout = new QVBoxLayout(general);
  generalLayout->addWidget(AddCheckBox(kEraseId, QStringLiteral("Erase Chip"), general));
  generalLayout->addWidget(AddCheckBox(kBlankCheckId, QStringLiteral("Blank Check"), general));
  generalLayout->addStretch();
  QGroupBox* flash = Group(kFlashGroupId, "Flash", autoprogram);
  auto* flashLayout = new QVBoxLayout(flash);
  flashLayout->addWidget(AddCheckBox(kFlashReloadId, QStringLiteral("Reload"), flash));
  flashLayout->addWidget(AddCheckBox(kFlashProgramId, QStringLiteral("Program"), flash));
  flashLayout->addWidget(AddCheckBox(kFlashVerifyId, QStringLiteral("Verify"), flash));
  QGroupBox* eeprom = Group(kEepromGroupId, "Eeprom", autoprogram);
  auto* eepromLayout = new QVBoxLayout(eeprom);
  eepromLayout->addWidget(AddCheckBox(kEepromReloadId, QStringLiteral("Reload"), eeprom));
  eepromLayout->addWidget(AddCheckBox(kEepromProgramId, QStringLiteral("Program"), eeprom));
  eepromLayout->addWidget(AddCheckBox(kEepromVerifyId, QStringLiteral("Verify"), eeprom));

  QGroupBox* lockFuse = Group(kLockFuseGroupId, "Lock and Fuse Bits", autoprogram);
  QCheckBox* programFuse = AddCheckBox(kProgramFuseId, QStringLiteral("Autoprogram"), lockFuse);
  QCheckBox* fusesFirst = AddCheckBox(kFusesFirstId, QStringLiteral("Fuses first operation"), lockFuse);
  configureButton_ = new QPushButton(QStringLiteral("Configure..."), lockFuse);
  SetControlId(configureButton_, kConfigureId);
  configureButton_->setAutoDefault(false);
  auto* lockFuseLayout = new QGridLayout(lockFuse);
  lockFuseLayout->addWidget(programFuse, 0, 0);
  lockFuseLayout->addWidget(fusesFirst, 1, 0);
  lockFuseLayout->addWidget(configureButton_, 0, 1, Qt::AlignRight);
  lockFuseLayout->setColumnStretch(0, 1);

  auto* autoprogramLayout = new QGridLayout(autoprogram);
  autoprogramLayout->addWidget(general, 0, 0);
  autoprogramLayout->addWidget(flash, 0, 1);
  autoprogramLayout->addWidget(eeprom, 0, 2);
  autoprogramLayout->addWidget(lockFuse, 1, 0, 1, 3);

  // ---- serial-number increments ----
  QGroupBox* increment = Group(kAutoincrementGroupId, "Autoincrement", this);
  auto* incrementGrid = new QGridLayout(increment);
  incrementGrid->addWidget(AddCheckBox(kIncrementFlashId, QStringLiteral("Flash (HEX)"), increment), 0, 0);
  incrementGrid->addWidget(AddEdit(kIncrementFlashAddressId, kMaxAddressCharacters, increment), 0, 1);
  incrementGrid->addWidget(AddCheckBox(kIncrementEepromId, QStringLiteral("Eeprom (HEX)"), increment), 1, 0);
  incrementGrid->addWidget(AddEdit(kIncrementEepromAddressId, kMaxAddressCharacters, increment), 1, 1);
  incrementGrid->setColumnStretch(2, 1);
  edits_[kIncrementFlashAddressId]->setMaxLength(kMaxAddressCharacters);
  edits_[kIncrementEepromAddressId]->setMaxLength(kMaxAddressCharacters);

  // ---- delay overrides ----
  QGroupBox* delays = Group(kDelaysGroupId, "Delays overriding", this);
  auto* delayGrid = new QGridLayout(delays);
  struct DelayRow {
    int boxId;
    const char* text;
    int editId;
    bool inMs;
  };
  const DelayRow delayRows[] = {{kFlashByteDelayId, "Flash BYTE", kFlashByteDelayValueId, false},
                                {kFlashPageDelayId, "Flash PAGE", kFlashPageDelayValueId, true},
                                {kEepromByteDelayId, "Eeprom BYTE", kEepromByteDelayValueId, false},
                                {kEepromPageDelayId, "Eeprom PAGE", kEepromPageDelayValueId, true}};
  int row = 0;
  for (const DelayRow& delay : delayRows) {
    delayGrid->addWidget(AddCheckBox(delay.boxId, QString::fromUtf8(delay.text), delays), row, 0);
    delayGrid->addWidget(AddEdit(delay.editId, 6, delays), row, 1);
    if (delay.inMs) delayGrid->addWidget(new QLabel(Text("ms", "мс"), delays), row, 2);
    ++row;
  }
  delayGrid->setColumnStretch(3, 1);

  // Two columns: the chip's programming options and the serial-number increments on the left, the
  // auto-program steps and the delays on the right.
  auto* left = new QVBoxLayout;
  left->addWidget(programming);
  left->addWidget(sck);
  left->addWidget(strobe);
  left->addWidget(increment);
  left->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(autoprogram);
  right->addWidget(delays);
  right->addStretch();

  auto* columns = new QHBoxLayout;
  columns->addLayout(left);
  columns->addLayout(right);

  // ---- OK / Cancel ----
  auto* buttons = new QDialogButtonBox(this);
  okButton_ = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);  // the same in both languages
  cancelButton_ = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  SetControlId(okButton_, kOkId);
  SetControlId(cancelButton_, kCancelId);
  okButton_->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &ProjectSettingsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &ProjectSettingsDialog::reject);

  // Everything but OK and Cancel sits in a scroll area, which shows the whole of it wherever the
  // screen has room (FitToScreen) and scrolls on a screen too small for it.
  body_ = new QWidget;
  auto* bodyLayout = new QVBoxLayout(body_);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  bodyLayout->addLayout(deviceRow);
  bodyLayout->addLayout(columns);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setFocusPolicy(Qt::NoFocus);  // the keyboard goes to the controls; Tab scrolls them into view
  scroll_->setWidget(body_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(scroll_, 1);
  layout->addWidget(buttons);

  // The keyboard goes through the controls in the order they are seen: the left column, then the
  // right one.
  QWidget* order[] = {deviceList_,
                      checkBoxes_[kPollingId],
                      checkBoxes_[kCheckSignatureId],
                      checkBoxes_[kNoSynchronizationId],
                      spiPeriodList_,
                      resetStrobeSlider_,
                      checkBoxes_[kIncrementFlashId],
                      edits_[kIncrementFlashAddressId],
                      checkBoxes_[kIncrementEepromId],
                      edits_[kIncrementEepromAddressId],
                      checkBoxes_[kEraseId],
                      checkBoxes_[kBlankCheckId],
                      checkBoxes_[kFlashReloadId],
                      checkBoxes_[kFlashProgramId],
                      checkBoxes_[kFlashVerifyId],
                      checkBoxes_[kEepromReloadId],
                      checkBoxes_[kEepromProgramId],
                      checkBoxes_[kEepromVerifyId],
                      checkBoxes_[kProgramFuseId],
                      configureButton_,
                      checkBoxes_[kFusesFirstId],
                      checkBoxes_[kFlashByteDelayId],
                      edits_[kFlashByteDelayValueId],
                      checkBoxes_[kFlashPageDelayId],
                      edits_[kFlashPageDelayValueId],
                      checkBoxes_[kEepromByteDelayId],
                      edits_[kEepromByteDelayValueId],
                      checkBoxes_[kEepromPageDelayId],
                      edits_[kEepromPageDelayValueId],
                      okButton_,
                      cancelButton_};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  // Check boxes that enable an edit or the Configure button.
  for (const auto& [target, box] : kEnabledBy) {
    connect(checkBoxes_[box], &QCheckBox::toggled, this, &ProjectSettingsDialog::UpdateEnabledStates);
  }
  // Only the user's click runs the configuration: setting the box from the project does not.
  connect(programFuse, &QCheckBox::clicked, this, &ProjectSettingsDialog::ProgramFuseClicked);
  connect(configureButton_, &QPushButton::clicked, this, [this] { configureLockFuse(); });
  connect(deviceList_, &QComboBox::currentIndexChanged, this, &ProjectSettingsDialog::UpdateEnabledStates);
  // The value follows the slider while it is dragged and whatever moves it (keys, clicks).
  connect(resetStrobeSlider_, &QSlider::sliderMoved, this, &ProjectSettingsDialog::ShowResetStrobe);
  connect(resetStrobeSlider_, &QSlider::valueChanged, this, &ProjectSettingsDialog::ShowResetStrobe);
}

// Every control is known to assistive technology by the text the user sees on it or next to it.
// Called once the texts are translated.
void ProjectSettingsDialog::NameControls() {
  const auto textOf = [this](int id) {
    QWidget* control = FindControl(this, id);
    if (auto* label = qobject_cast<QLabel*>(control)) return VisibleText(label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return VisibleText(button->text());
    if (auto* group = qobject_cast<QGroupBox*>(control)) return VisibleText(group->title());
    return QString();
  };
  for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
    if (!button->text().isEmpty()) button->setAccessibleName(VisibleText(button->text()));
  }
  for (QLabel* label : findChildren<QLabel*>()) label->setAccessibleName(VisibleText(label->text()));
  for (QGroupBox* group : findChildren<QGroupBox*>()) group->setAccessibleName(VisibleText(group->title()));
  checkBoxes_[kPollingId]->setAccessibleName(textOf(kPollingLabelId));
  checkBoxes_[kCheckSignatureId]->setAccessibleName(textOf(kCheckSignatureLabelId));
  checkBoxes_[kNoSynchronizationId]->setAccessibleName(textOf(kNoSynchronizationLabelId));
  deviceList_->setAccessibleName(textOf(kDeviceLabelId).remove(QLatin1Char(':')).trimmed());
  spiPeriodList_->setAccessibleName(textOf(kSpiPeriodLabelId));
  resetStrobeSlider_->setAccessibleName(textOf(kResetStrobeGroupId));
  for (const auto& [editId, boxId] : kEnabledBy) edits_[editId]->setAccessibleName(textOf(boxId));
}

void ProjectSettingsDialog::ShowProject() {
  lockFuseCopy_ = project_.AutoProgramLockFuse();
  lockFuseFromFactory_ = !project_.programFuse && project_.AutoProgramLockFuse() == LockFuseState{};
  selectedDevice_ = project_.deviceIndex;

  for (const BoundCheckBox& bound : kBoundCheckBoxes) checkBoxes_[bound.id]->setChecked(project_.*bound.field);
  checkBoxes_[kProgramFuseId]->setChecked(project_.programFuse);
  checkBoxes_[kFusesFirstId]->setChecked(project_.programFuseBeforeAll);
  UpdateEnabledStates();

  edits_[kIncrementFlashAddressId]->setText(
      QString::number(static_cast<std::uint32_t>(project_.autoIncAddressFlash), 16).toUpper());
  edits_[kIncrementEepromAddressId]->setText(
      QString::number(static_cast<std::uint32_t>(project_.autoIncAddressEeprom), 16).toUpper());

  // A length between the steps is raised to the next one, in the project too: it stays so even
  // when the dialog is cancelled.
  const int step = ResetStrobeStep(project_.resetStrobeLength);
  project_.resetStrobeLength = ResetStrobeLengthMs(step);

  for (const DelayField& field : kDelayFields) edits_[field.editId]->setText(QString::number(project_.*field.value));

  {
    const QSignalBlocker blocker(resetStrobeSlider_);
    resetStrobeSlider_->setValue(step);
  }
  ShowResetStrobe(step);

  {
    const QSignalBlocker blocker(deviceList_);
    for (const DeviceInfo& device : DeviceCatalogue()) deviceList_->addItem(ToQt(device.name));
    deviceList_->setCurrentIndex(project_.deviceIndex);
  }
  UpdateEnabledStates();

  for (int i = 0; i < kSpiPeriodCount; ++i) spiPeriodList_->addItem(ToQt(SpiPeriodCaption(i)));
  spiPeriodList_->setCurrentIndex(project_.spiPeriod);

  deviceList_->setFocus();
}

void ProjectSettingsDialog::UpdateEnabledStates() {
  for (const auto& [editId, boxId] : kEnabledBy) edits_[editId]->setEnabled(checkBoxes_[boxId]->isChecked());
  configureButton_->setEnabled(checkBoxes_[kProgramFuseId]->isChecked());
}

void ProjectSettingsDialog::ShowResetStrobe(int position) {
  const int ms = ResetStrobeLengthMs(position);
  resetStrobeValue_->setText(Text("%1 ms", "%1 мс").arg(ms));
  resetStrobeValue_->setAccessibleName(resetStrobeValue_->text());
}

void ProjectSettingsDialog::ProgramFuseClicked(bool checked) {
  if (!checked) {
    UpdateEnabledStates();
    return;
  }
  UpdateEnabledStates();
  if (!configureLockFuse()) checkBoxes_[kProgramFuseId]->setChecked(false);
  UpdateEnabledStates();
}

bool ProjectSettingsDialog::configureLockFuse() {
  if (deviceList_->currentIndex() != project_.deviceIndex) {
    QMessageBox box(QMessageBox::Information, ToQt(GetMessageText(MessageId::kNoticeCaption, language_)),
                    ToQt(GetMessageText(MessageId::kSelectChipBeforeFuses, language_)), QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return false;
  }
  const int descriptionIndex = FuseDescriptionIndex(project_.deviceIndex, nullptr);
  const FuseLockInfo& info = FuseLockDescription(descriptionIndex);
  // A project that stores no lock and fuse bits starts the editor from the chip's factory fuses,
  // so that a run changes only what the user changes.
  if (lockFuseFromFactory_) {
    if (const auto factory = FactoryLockFuseState(project_.deviceIndex, descriptionIndex)) lockFuseCopy_ = *factory;
  }
  ForceSafeValues(info, lockFuseCopy_);
  project_.lockFuseValid = lockFuseCopy_.valid;
  if (!configure_) return false;
  // The editor works on a copy: a state it leaves behind without "Close and save settings" is not
  // taken.
  LockFuseState edited = lockFuseCopy_;
  if (!configure_(project_.deviceIndex, edited)) return false;
  lockFuseCopy_ = edited;
  lockFuseFromFactory_ = false;
  return true;
}

QCheckBox* ProjectSettingsDialog::checkBox(int controlId) const {
  const auto found = checkBoxes_.find(controlId);
  return found != checkBoxes_.end() ? found->second : nullptr;
}

QLineEdit* ProjectSettingsDialog::edit(int controlId) const {
  const auto found = edits_.find(controlId);
  return found != edits_.end() ? found->second : nullptr;
}

void ProjectSettingsDialog::accept() {
  // The delay values in use must be acceptable. A value whose override is off is not in use: it
  // cannot be edited while its box is clear, so it is not held against OK; the project keeps its
  // own value when the field's text is not an acceptable one.
  int values[std::size(kDelayFields)] = {};
  for (std::size_t i = 0; i < std::size(kDelayFields); ++i) {
    const DelayField& field = kDelayFields[i];
    QLineEdit* edit = edits_.at(field.editId);
    const std::optional<int> value = IntegerIn(edit->text(), field.low, field.high);
    if (value) {
      values[i] = *value;
      continue;
    }
    if (!edit->isEnabled()) {
      values[i] = project_.*field.value;
      continue;
    }
    bool isInteger = false;
    edit->text().trimmed().toLongLong(&isInteger);
    const QString prompt = field.bounded && isInteger
                               ? Text("Enter an integer between %1 and %2.", "Введите целое число от %1 до %2.")
                                     .arg(field.low)
                                     .arg(field.high)
                               : Text("Enter an integer.", "Введите целое число.");
    QMessageBox box(QMessageBox::Warning, ToQt(GetMessageText(MessageId::kProgramTitle, language_)), prompt,
                    QMessageBox::Ok, this);
    box.exec();
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    return;
  }

  selectedDevice_ = deviceList_->currentIndex();

  int flashAddress = project_.autoIncAddressFlash;
  int eepromAddress = project_.autoIncAddressEeprom;
  if (const auto address = ParseHexAddress(edits_[kIncrementFlashAddressId]->text())) flashAddress = *address;
  if (const auto address = ParseHexAddress(edits_[kIncrementEepromAddressId]->text())) eepromAddress = *address;

  for (const BoundCheckBox& bound : kBoundCheckBoxes) project_.*bound.field = checkBoxes_[bound.id]->isChecked();

  // The lock and fuse settings start from nothing; ticked "Autoprogram" brings the edited copy back.
  project_.programFuse = false;
  project_.programFuseBeforeAll = false;
  project_.SetAutoProgramLockFuse(LockFuseState{});

  project_.resetStrobeLength = ResetStrobeLengthMs(resetStrobeSlider_->value());

  for (std::size_t i = 0; i < std::size(kDelayFields); ++i) project_.*kDelayFields[i].value = values[i];
  project_.autoIncAddressFlash = flashAddress;
  project_.autoIncAddressEeprom = eepromAddress;

  project_.programFuse = checkBoxes_[kProgramFuseId]->isChecked();
  project_.programFuseBeforeAll = checkBoxes_[kFusesFirstId]->isChecked();
  if (project_.programFuse) project_.SetAutoProgramLockFuse(lockFuseCopy_);

  project_.spiPeriod = spiPeriodList_->currentIndex();
  QDialog::accept();
}

}  // namespace vantor
