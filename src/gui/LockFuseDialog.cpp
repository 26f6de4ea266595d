#include "gui/LockFuseDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include <memory>
#include <utility>

#include "core/devices/DeviceCatalogue.h"
#include "core/devices/FuseSafety.h"
#include "core/operations/Commands.h"
#include "core/operations/FuseSafetyWarning.h"
#include "core/operations/LockFuse.h"
#include "core/operations/SignatureErase.h"
#include "gui/MainWindow.h"
#include "gui/Translation.h"

namespace vantor {

namespace {

constexpr int kFuseButtonCount = 24;
constexpr int kFuseByteCount = 3;

QString ToQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

template <typename W>
void NameByText(W* widget) {
  widget->setAccessibleName(VisibleText(widget->text()));
}

// A fuse byte in hexadecimal. Enter applies what was typed and goes no further, so it never
// reaches the dialog as the dialog's own Enter.
class ByteField final : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    QLineEdit::keyPressEvent(event);
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) event->accept();
  }
};

// A pressed fuse button in the selection colours, so that the programmed bits stand out at a
// glance; a released one takes the look it inherits.
void ShowPressed(QPushButton* button) {
  if (!button->isChecked()) {
    button->setPalette(QPalette());
    return;
  }
  QPalette palette = button->parentWidget() != nullptr ? button->parentWidget()->palette() : button->palette();
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Button, palette.color(group, QPalette::Highlight));
    palette.setColor(group, QPalette::ButtonText, palette.color(group, QPalette::HighlightedText));
  }
  button->setPalette(palette);
}

// Sets a fuse button without the byte fields following at once.
void SetPressed(QPushButton* button, bool pressed) {
  const QSignalBlocker quiet(button);
  button->setChecked(pressed);
  ShowPressed(button);
}

// Room for two digits with the cursor and the line edit's own inner margins around them.
int ByteFieldWidth(const QLineEdit* field) {
  QStyleOptionFrame option;
  option.initFrom(field);
  option.lineWidth = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field);
  const QFontMetrics metrics(field->font());
  const QSize text(metrics.horizontalAdvance(QStringLiteral("0FF0F")), metrics.height());
  return field->style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, field).width();
}

}  // namespace

LockFuseDialog::LockFuseDialog(MainWindow& mainWindow, int deviceIndex, int descriptionIndex, const LockFuseState& initial,
                           bool autoProgram, Language language, QWidget* parent)
    : QDialog(parent != nullptr ? parent : &mainWindow),
      mainWindow_(mainWindow),
      deviceIndex_(deviceIndex),
      descriptionIndex_(descriptionIndex),
      autoProgram_(autoProgram),
      language_(language),
      shown_(initial) {
  if (autoProgram_) factory_ = FactoryLockFuseState(deviceIndex_, descriptionIndex_);
  BuildControls();
  TranslateDialog(this, dialog_id::kLockAndFuseBits, language_);
  setWindowTitle(ToQt(GetMessageText(
      autoProgram_ ? MessageId::kLockFuseBitsForAutoProgramCaption : MessageId::kLockFuseBitsCaption, language_)));
  SetBusy(false);
  ShowLockFuseState();
}

LockFuseDialog::~LockFuseDialog() {
  // A byte field losing its focus while the dialog goes would still report editingFinished to a
  // dialog that is no longer whole.
  for (QLineEdit* field : byteFields_) {
    if (field != nullptr) field->disconnect(this);
  }
}

QString LockFuseDialog::Text(const char* english, const char* russian) const {
  return QString::fromUtf8(language_ == Language::Russian ? russian : english);
}

void LockFuseDialog::BuildControls() {
  setWindowTitle(QStringLiteral("Lock/Fuse Bits"));

  // ---- lock mode and boot-lock bits ----
  lockGroup_ = new QGroupBox(QStringLiteral("Lock Bits"), this);
  SetControlId(lockGroup_, kLockGroupId);
  lockModes_ = new QButtonGroup(this);
  auto* lockLayout = new QVBoxLayout(lockGroup_);
  for (int mode = 0; mode < 4; ++mode) {
    auto* radio = new QRadioButton(lockGroup_);
    SetControlId(radio, kLockModeIds[static_cast<std::size_t>(mode)]);
    lockModes_->addButton(radio, mode);
    lockLayout->addWidget(radio);
    lockRadios_[static_cast<std::size_t>(mode)] = radio;
  }
  lockLayout->addSpacing(fontMetrics().lineSpacing() / 2);
  auto* bootLabel = new QLabel(QStringLiteral("Boot Lock Bits"), lockGroup_);
  SetControlId(bootLabel, kBootLockLabelId);
  lockLayout->addWidget(bootLabel);
  // Bits 0 and 1 down the left column, 2 and 3 down the right.
  auto* bootLayout = new QGridLayout;
  for (int i = 0; i < 4; ++i) {
    auto* box = new QCheckBox(lockGroup_);
    SetControlId(box, kBootLockIds[static_cast<std::size_t>(i)]);
    bootLayout->addWidget(box, i % 2, i / 2);
    bootLockBoxes_[static_cast<std::size_t>(i)] = box;
  }
  lockLayout->addLayout(bootLayout);
  lockLayout->addStretch();

  // ---- fuse bits: a column per byte, bit 7 at the top, the byte in hexadecimal below ----
  fuseGroup_ = new QGroupBox(QStringLiteral("Fuse Bits"), this);
  SetControlId(fuseGroup_, kFuseGroupId);
  auto* grid = new QGridLayout(fuseGroup_);
  const std::array<QString, kFuseByteCount> columnNames = {Text("Low Byte", "Младший байт"),
                                                           Text("High Byte", "Старший байт"),
                                                           Text("Ext. Byte", "Расш. байт")};
  constexpr int kHexRow = 9;
  for (int bit = 0; bit < 8; ++bit) {
    auto* label = new QLabel(QString::number(bit), fuseGroup_);
    SetControlId(label, kRowLabelIds[static_cast<std::size_t>(bit)]);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(label, 8 - bit, 0);
  }
  auto* hexLabel = new QLabel(QStringLiteral("hex"), fuseGroup_);
  hexLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  grid->addWidget(hexLabel, kHexRow, 0);
  for (int byte = 0; byte < kFuseByteCount; ++byte) {
    const int column = byte + 1;
    auto* header = new QLabel(columnNames[static_cast<std::size_t>(byte)], fuseGroup_);
    SetControlId(header, kColumnHeaderIds[static_cast<std::size_t>(byte)]);
    header->setAlignment(Qt::AlignCenter);
    grid->addWidget(header, 0, column);
    // Created top to bottom, so that Tab walks a byte from bit 7 down to its hexadecimal value.
    for (int bit = 7; bit >= 0; --bit) {
      const int index = byte * 8 + bit;
      auto* button = new QPushButton(fuseGroup_);
      SetControlId(button, kFuseButtonIds[static_cast<std::size_t>(index)]);
      button->setCheckable(true);
      button->setAutoDefault(false);
      button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      button->setAccessibleDescription(QStringLiteral("%1, %2").arg(columnNames[static_cast<std::size_t>(byte)],
                                                                    Text("bit %1", "бит %1").arg(bit)));
      connect(button, &QPushButton::toggled, this, [this, button] {
        ShowPressed(button);
        UpdateByteFields();
      });
      grid->addWidget(button, 8 - bit, column);
      fuseButtons_[static_cast<std::size_t>(index)] = button;
    }
    auto* field = new ByteField(fuseGroup_);
    field->setObjectName(QStringLiteral("fuseByte%1").arg(byte));
    field->setAccessibleName(Text("%1 (hexadecimal)", "%1 (шестнадцатеричное)")
                                 .arg(columnNames[static_cast<std::size_t>(byte)]));
    field->setToolTip(Text("The byte as the chip holds it (0 = programmed). Type two hexadecimal digits to set "
                           "the column's buttons.",
                           "Байт, как его хранит микросхема (0 = запрограммирован). Введите две "
                           "шестнадцатеричные цифры, чтобы выставить кнопки столбца."));
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,2}")), field));
    field->setMaxLength(2);
    field->setAlignment(Qt::AlignCenter);
    field->setFixedWidth(ByteFieldWidth(field));
    connect(field, &QLineEdit::returnPressed, this, [this, byte] { ApplyByteField(byte); });
    connect(field, &QLineEdit::editingFinished, this, [this, byte] { ApplyByteField(byte); });
    grid->addWidget(field, kHexRow, column, Qt::AlignHCenter);
    byteFields_[static_cast<std::size_t>(byte)] = field;
    grid->setColumnStretch(column, 1);
  }
  hexLabel->setBuddy(byteFields_[0]);
  auto* note = new QLabel(QStringLiteral("A button is pressed if the fuse bit is programmed (0)"), fuseGroup_);
  SetControlId(note, kNoteId);
  grid->addWidget(note, kHexRow + 1, 0, 1, kFuseByteCount + 1);
  if (factory_) {
    factoryChanges_ = new QLabel(fuseGroup_);
    factoryChanges_->setObjectName(QStringLiteral("factoryChanges"));
    factoryChanges_->setWordWrap(true);
    factoryChanges_->setTextFormat(Qt::PlainText);
    grid->addWidget(factoryChanges_, kHexRow + 2, 0, 1, kFuseByteCount + 1);
  }

  // ---- the commands ----
  const auto addButton = [this](int id, const char* text, void (LockFuseDialog::*slot)()) {
    auto* button = new QPushButton(QString::fromUtf8(text), this);
    SetControlId(button, id);
    button->setAutoDefault(false);  // Enter is the dialog's own (see keyPressEvent)
    connect(button, &QPushButton::clicked, this, slot);
    return button;
  };
  program_ = addButton(kProgramId, "Program", &LockFuseDialog::OnProgram);
  read_ = addButton(kReadId, "Read", &LockFuseDialog::OnRead);
  verify_ = addButton(kVerifyId, "Verify", &LockFuseDialog::OnVerify);
  chipErase_ = addButton(kChipEraseId, "Chip Erase", &LockFuseDialog::OnChipErase);
  saveSettings_ = addButton(kSaveSettingsId, "Close and save settings", &LockFuseDialog::OnSaveSettings);
  close_ = addButton(kCloseId, "Close without saving", &LockFuseDialog::reject);
  auto* commands = new QVBoxLayout;
  for (QPushButton* button : {program_, read_, verify_, chipErase_}) commands->addWidget(button);
  commands->addStretch();
  commands->addWidget(saveSettings_);
  commands->addWidget(close_);

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(lockGroup_);
  layout->addWidget(fuseGroup_, 1);
  layout->addLayout(commands);

  // Texts of the controls the translation table does not name, and their accessible names.
  for (QLabel* label : fuseGroup_->findChildren<QLabel*>()) NameByText(label);
  lockGroup_->setAccessibleName(lockGroup_->title());
  fuseGroup_->setAccessibleName(fuseGroup_->title());
}

const FuseLockInfo& LockFuseDialog::Info() const { return FuseLockDescription(descriptionIndex_); }

bool LockFuseDialog::IsAvr() const {
  return deviceIndex_ < 0 || deviceIndex_ >= kDeviceCount || Device(deviceIndex_).algorithm == kAlgorithmAvr;
}

void LockFuseDialog::ShowLockFuseState() {
  const FuseLockInfo& info = Info();
  const bool avr = IsAvr();

  // Lock mode: the family's captions; mode 3 only for AT89S chips.
  lockModes_->setExclusive(false);
  for (int mode = 0; mode < 4; ++mode) {
    QRadioButton* radio = lockRadios_[static_cast<std::size_t>(mode)];
    radio->setChecked(false);
    radio->setText(ToQt(LockModeCaption(mode, avr, language_)));
    NameByText(radio);
    radio->setEnabled(mode < 3 || !avr);
  }
  lockModes_->setExclusive(true);
  if (shown_.lockMode >= 0 && shown_.lockMode < 4) lockRadios_[static_cast<std::size_t>(shown_.lockMode)]->setChecked(true);

  const QString unused = ToQt(GetMessageText(MessageId::kUnused, language_));
  for (int i = 0; i < kFuseButtonCount; ++i) {
    QPushButton* button = fuseButtons_[static_cast<std::size_t>(i)];
    // The byte fields follow once, below.
    if (i < info.fuseCount) {
      const std::string_view name = info.fuseNames[static_cast<std::size_t>(i)];
      button->setText(ToQt(name));
      button->setEnabled(name != kEmptyFuseName);
      SetPressed(button, shown_.fuse[static_cast<std::size_t>(i)] != 0);
    } else {
      button->setText(unused);
      button->setEnabled(false);
      SetPressed(button, false);
    }
    NameByText(button);
  }

  for (int i = 0; i < 4; ++i) {
    QCheckBox* box = bootLockBoxes_[static_cast<std::size_t>(i)];
    if (i < info.bootLockCount) {
      box->setText(ToQt(info.bootLockNames[static_cast<std::size_t>(i)]));
      box->setEnabled(true);
      box->setChecked(shown_.bootLock[static_cast<std::size_t>(i)] != 0);
    } else {
      box->setText(unused);
      box->setEnabled(false);
      box->setChecked(false);
    }
    NameByText(box);
  }

  UpdateCommandButtons();
  UpdateByteFields();
  SizeFuseColumns();
}

// The three byte columns as wide as the widest caption, so that they line up as equals.
void LockFuseDialog::SizeFuseColumns() {
  int widest = 0;
  for (QPushButton* button : fuseButtons_) widest = std::max(widest, button->sizeHint().width());
  auto* grid = static_cast<QGridLayout*>(fuseGroup_->layout());
  for (int column = 1; column <= kFuseByteCount; ++column) grid->setColumnMinimumWidth(column, widest);
}

void LockFuseDialog::UpdateCommandButtons() {
  const bool idle = !busy_;
  program_->setEnabled(idle);
  read_->setEnabled(idle && shown_.valid);
  verify_->setEnabled(idle && shown_.valid);
  chipErase_->setEnabled(idle && !autoProgram_);
  saveSettings_->setEnabled(idle && autoProgram_);
  close_->setEnabled(idle);
}

LockFuseState LockFuseDialog::ButtonsState() const {
  LockFuseState state = working_;
  for (int i = 0; i < kFuseButtonCount; ++i) {
    state.fuse[static_cast<std::size_t>(i)] = fuseButtons_[static_cast<std::size_t>(i)]->isChecked() ? 1 : 0;
  }
  for (int mode = 0; mode < 4; ++mode) {
    if (lockRadios_[static_cast<std::size_t>(mode)]->isChecked()) {
      state.lockMode = mode;
      break;
    }
  }
  for (int i = 0; i < 4; ++i) {
    state.bootLock[static_cast<std::size_t>(i)] = bootLockBoxes_[static_cast<std::size_t>(i)]->isChecked() ? 1 : 0;
  }
  return state;
}

bool LockFuseDialog::ConfirmSafety(const LockFuseState& candidate) {
  const FuseLockInfo& info = Info();
  const FuseSafetyFinding finding = CheckFuseSafety(info, candidate, deviceIndex_);
  if (!finding.Any()) return true;
  QMessageBox box(this);
  box.setWindowModality(Qt::ApplicationModal);
  box.setWindowTitle(ToQt(GetMessageText(MessageId::kWarningCaption, language_)));
  box.setTextFormat(Qt::PlainText);
  box.setText(ToQt(FuseSafetyWarningText(info, finding, language_)));
  box.setIcon(QMessageBox::Question);
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

bool LockFuseDialog::TakeButtons(bool safetyCheck) {
  const LockFuseState candidate = ButtonsState();
  if (safetyCheck && !ConfirmSafety(candidate)) return false;
  working_ = candidate;
  return true;
}

// ---- the hexadecimal fields ----

void LockFuseDialog::UpdateByteFields() {
  const FuseLockInfo& info = Info();
  const LockFuseState state = ButtonsState();
  for (int byte = 0; byte < kFuseByteCount; ++byte) {
    QLineEdit* field = byteFields_[static_cast<std::size_t>(byte)];
    if (!HasFuseByte(info, byte)) {
      field->clear();
      field->setEnabled(false);
      continue;
    }
    field->setEnabled(true);
    const unsigned value = FuseWriteInstruction(info, byte, state)[3];
    field->setText(QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper());
  }
  UpdateFactoryChanges(state);
}

// The bits that differ from the chip's factory fuses, named on the line below the bytes and in
// bold on their buttons: what auto-program will change on a chip fresh from the factory.
void LockFuseDialog::UpdateFactoryChanges(const LockFuseState& state) {
  if (!factory_ || factoryChanges_ == nullptr) return;
  const FuseLockInfo& info = Info();
  const std::array<QString, kFuseByteCount> byteNames = {Text("low", "младший"), Text("high", "старший"),
                                                         Text("ext.", "расш.")};
  QStringList factoryBytes;
  for (int byte = 0; byte < kFuseByteCount; ++byte) {
    if (!HasFuseByte(info, byte)) continue;
    const unsigned value = FuseWriteInstruction(info, byte, *factory_)[3];
    factoryBytes << QStringLiteral("%1 %2").arg(byteNames[static_cast<std::size_t>(byte)],
                                                 QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper());
  }
  QStringList changes;
  for (int i = 0; i < kFuseButtonCount; ++i) {
    QPushButton* button = fuseButtons_[static_cast<std::size_t>(i)];
    const std::size_t bit = static_cast<std::size_t>(i);
    const bool placed = i < info.fuseCount && info.fuseNames[bit] != kEmptyFuseName;
    const bool differs = placed && state.fuse[bit] != factory_->fuse[bit];
    QFont font = button->font();
    if (font.bold() != differs) {
      font.setBold(differs);
      button->setFont(font);
    }
    if (!differs) continue;
    const QString name = ToQt(info.fuseNames[bit]);
    changes << (state.fuse[bit] != 0 ? Text("%1 programmed", "%1 запрограммирован")
                                     : Text("%1 unprogrammed", "%1 не запрограммирован"))
                   .arg(name);
  }
  const QString bytes = factoryBytes.join(QStringLiteral(", "));
  factoryChanges_->setText(
      changes.isEmpty()
          ? Text("As the chip leaves the factory (%1): auto-program leaves the fuses as they are.",
                 "Как у микросхемы с завода (%1): автопрограммирование не изменит фьюзы.")
                .arg(bytes)
          : Text("Changed from the factory fuses (%1): %2.", "Отличия от заводских фьюзов (%1): %2.")
                .arg(bytes, changes.join(QStringLiteral(", "))));
  factoryChanges_->setAccessibleName(factoryChanges_->text());
  KeepFactoryTextWhole();
}

void LockFuseDialog::KeepFactoryTextWhole() {
  if (factoryChanges_ == nullptr || !isVisible() || layout() == nullptr) return;
  layout()->activate();
  const int needed = layout()->totalHeightForWidth(width());
  if (needed > height()) {
    setMinimumHeight(needed);
    resize(width(), needed);
  }
}

void LockFuseDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  KeepFactoryTextWhole();
}

void LockFuseDialog::ApplyByteField(int byteIndex) {
  const FuseLockInfo& info = Info();
  if (byteIndex < 0 || byteIndex >= kFuseByteCount || !HasFuseByte(info, byteIndex)) return;
  const QString text = byteFields_[static_cast<std::size_t>(byteIndex)]->text().trimmed();
  bool ok = false;
  const unsigned value = text.toUInt(&ok, 16);
  if (!text.isEmpty() && ok && value <= 0xFF) {
    LockFuseState state = ButtonsState();
    SetFuseByte(info, byteIndex, static_cast<std::uint8_t>(value), state);
    for (int i = 0; i < kFuseButtonCount; ++i) {
      QPushButton* button = fuseButtons_[static_cast<std::size_t>(i)];
      if (!button->isEnabled()) continue;  // "_EMPTY_" and unused places keep what they hold
      SetPressed(button, state.fuse[static_cast<std::size_t>(i)] != 0);
    }
  }
  UpdateByteFields();  // what the buttons now make, also after an empty or partial entry
}

// ---- commands ----

void LockFuseDialog::SetBusy(bool busy) {
  busy_ = busy;
  if (busy) focusBeforeCommand_ = focusWidget();
  lockGroup_->setEnabled(!busy);
  fuseGroup_->setEnabled(!busy);
  UpdateCommandButtons();
  if (!busy && focusBeforeCommand_ && focusBeforeCommand_->isEnabled()) focusBeforeCommand_->setFocus();
}

void LockFuseDialog::Run(std::vector<std::pair<CommandId, CommandRequest>> commands,
                         std::function<void(const Outcome&)> finished) {
  if (busy_) return;
  QPointer<LockFuseDialog> self(this);
  // The commands run one after the other as one command of the window; the first that is not
  // done ends the run with its outcome.
  const bool started = mainWindow_.StartCommand(
      [commands = std::move(commands)](CommandContext& c) {
        Outcome outcome = Outcome::Done();
        for (const auto& [command, request] : commands) {
          outcome = vantor::RunCommand(Command(command), c, request);
          if (!outcome.ok()) break;
        }
        return outcome;
      },
      [self, finished = std::move(finished)](const Outcome& outcome) {
        if (!self) return;
        self->SetBusy(false);
        finished(outcome);
      });
  if (started) SetBusy(true);
}

void LockFuseDialog::ShowReadState(const LockFuseState& state, int descriptionIndex) {
  working_ = state;
  shown_ = working_;
  if (descriptionIndex >= 0) descriptionIndex_ = descriptionIndex;
  ShowLockFuseState();
}

void LockFuseDialog::OnProgram() {
  if (busy_ || !TakeButtons(true)) return;
  const LockFuseState state = working_;
  CommandRequest request;
  request.lockFuse = state;
  Run({{CommandId::kLockFuseProgram, request}}, [this, state](const Outcome& o) {
    if (!o.ok()) return;
    shown_ = state;
    shown_.valid = true;
    ShowLockFuseState();
  });
}

void LockFuseDialog::OnRead() {
  if (busy_) return;
  Run({{CommandId::kLockFuseRead, {}}}, [this](const Outcome& o) {
    if (o.ok()) ShowReadState(o.lockFuse->state, o.lockFuse->descriptionIndex);
  });
}

void LockFuseDialog::OnVerify() {
  if (busy_) return;
  TakeButtons(false);
  CommandRequest request;
  request.lockFuse = working_;
  Run({{CommandId::kLockFuseVerify, request}}, [](const Outcome&) {});  // the buttons stay as they are
}

void LockFuseDialog::OnChipErase() {
  if (busy_ || autoProgram_) return;
  // The erase, then (when it was done) the bits of the erased chip.
  Run({{CommandId::kChipErase, {}}, {CommandId::kLockFuseRead, {}}}, [this](const Outcome& o) {
    if (o.ok()) ShowReadState(o.lockFuse->state, o.lockFuse->descriptionIndex);
  });
}

void LockFuseDialog::OnSaveSettings() {
  if (busy_ || !autoProgram_) return;
  if (TakeButtons(true)) done(kResultSaveSettings);
}

void LockFuseDialog::CloseChecked() {
  if (busy_ || autoProgram_) return;
  if (TakeButtons(true)) accept();
}

void LockFuseDialog::reject() {
  if (busy_) return;  // the command reports into this dialog until it ends
  QDialog::reject();
}

void LockFuseDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
    QDialog::keyPressEvent(event);
    return;
  }
  event->accept();
  // A focused command button takes Enter as a press.
  const QWidget* focused = focusWidget();
  for (QPushButton* button : {program_, read_, verify_, chipErase_, saveSettings_, close_}) {
    if (button == focused) {
      if (button->isEnabled()) button->click();
      return;
    }
  }
  if (!autoProgram_) CloseChecked();
}

// ---- accessors ----

QRadioButton* LockFuseDialog::lockModeRadio(int mode) const {
  return mode >= 0 && mode < 4 ? lockRadios_[static_cast<std::size_t>(mode)] : nullptr;
}

QCheckBox* LockFuseDialog::bootLockBox(int index) const {
  return index >= 0 && index < 4 ? bootLockBoxes_[static_cast<std::size_t>(index)] : nullptr;
}

QPushButton* LockFuseDialog::fuseButton(int index) const {
  return index >= 0 && index < kFuseButtonCount ? fuseButtons_[static_cast<std::size_t>(index)] : nullptr;
}

QLineEdit* LockFuseDialog::fuseByteField(int byteIndex) const {
  return byteIndex >= 0 && byteIndex < kFuseByteCount ? byteFields_[static_cast<std::size_t>(byteIndex)] : nullptr;
}

QPushButton* LockFuseDialog::button(int controlId) const {
  switch (controlId) {
    case kProgramId: return program_;
    case kReadId: return read_;
    case kVerifyId: return verify_;
    case kChipEraseId: return chipErase_;
    case kSaveSettingsId: return saveSettings_;
    case kCloseId: return close_;
    default: return nullptr;
  }
}

}  // namespace vantor
