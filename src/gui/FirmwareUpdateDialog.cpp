#include "gui/FirmwareUpdateDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/Translation.h"

namespace vantor {

FirmwareUpdateDialog::FirmwareUpdateDialog(const QString& currentVersion, const QString& newVersion,
                                           Language language, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Self-Program Settings"));
  setProperty("dialogId", dialog_id::kFirmwareUpdateSettings);

  auto* group = new QGroupBox(QStringLiteral("Firmware version information"), this);
  auto* currentCaption = new QLabel(QStringLiteral("Current version"), group);
  auto* newCaption = new QLabel(QStringLiteral("New version"), group);
  current_ = new QLabel(QStringLiteral("-"), group);
  new_ = new QLabel(QStringLiteral("-"), group);
  for (QLabel* value : {current_, new_}) {
    value->setTextFormat(Qt::PlainText);  // a board's or a file's text, never markup
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  }
  auto* form = new QFormLayout(group);
  form->addRow(currentCaption, current_);
  form->addRow(newCaption, new_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  update_ = buttons->button(QDialogButtonBox::Ok);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  SetControlId(group, kGroupId);
  SetControlId(currentCaption, 1154);
  SetControlId(newCaption, 1156);
  SetControlId(current_, kCurrentVersionId);
  SetControlId(new_, kNewVersionId);
  SetControlId(update_, 1);
  SetControlId(buttons->button(QDialogButtonBox::Cancel), 2);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  TranslateDialog(this, dialog_id::kFirmwareUpdateSettings, language);
  // The versions come after the translation, which sets both fields to "-".
  current_->setText(currentVersion);
  new_->setText(newVersion);
  current_->setAccessibleName(currentVersion);
  new_->setAccessibleName(newVersion);
  update_->setFocus();
}

}  // namespace vantor
