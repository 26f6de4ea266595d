#include "gui/LoadAddressDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/Translation.h"

namespace vantor {

LoadAddressDialog::LoadAddressDialog(const QString& initialText, QWidget* parent, Language language) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Load Address"));
  setWindowModality(Qt::ApplicationModal);

  auto* caption = new QLabel(QStringLiteral("Start address"), this);
  address_ = new QLineEdit(this);
  address_->setMaxLength(kMaxAddressCharacters);
  address_->setText(initialText);  // longer text is cut to the edit's limit
  caption->setBuddy(address_);

  decimal_ = new QRadioButton(QStringLiteral("Decimal"), this);
  hexadecimal_ = new QRadioButton(QStringLiteral("Hexadecimal"), this);
  hexadecimal_->setChecked(true);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  SetControlId(caption, 1131);
  SetControlId(decimal_, 1129);
  SetControlId(hexadecimal_, 1130);
  SetControlId(buttons->button(QDialogButtonBox::Cancel), 2);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* grid = new QGridLayout;
  grid->addWidget(caption, 0, 0);
  grid->addWidget(address_, 0, 1);
  grid->addWidget(decimal_, 1, 1);
  grid->addWidget(hexadecimal_, 2, 1);
  grid->setColumnStretch(1, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // a small dialog that does not resize

  address_->selectAll();
  address_->setFocus();
  TranslateDialog(this, dialog_id::kLoadAddress, language);
}

LoadAddressInput LoadAddressDialog::input() const {
  return LoadAddressInput{address_->text().toStdString(), decimal_->isChecked()};
}

}  // namespace vantor
