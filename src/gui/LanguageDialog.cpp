#include "gui/LanguageDialog.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "gui/Translation.h"

namespace vantor {

LanguageDialog::LanguageDialog(Language current, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Language"));
  setProperty("dialogId", dialog_id::kLanguage);

  auto* group = new QGroupBox(QStringLiteral("Language"), this);
  english_ = new QRadioButton(QStringLiteral("English"), group);
  russian_ = new QRadioButton(QStringLiteral("Russian"), group);
  auto* choices = new QVBoxLayout(group);
  choices->addWidget(english_);
  choices->addWidget(russian_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  SetControlId(group, kGroupId);
  SetControlId(english_, kEnglishId);
  SetControlId(russian_, kRussianId);
  SetControlId(buttons->button(QDialogButtonBox::Ok), 1);
  SetControlId(buttons->button(QDialogButtonBox::Cancel), 2);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  TranslateDialog(this, dialog_id::kLanguage, current);
  (current == Language::Russian ? russian_ : english_)->setChecked(true);
  (current == Language::Russian ? russian_ : english_)->setFocus();
}

Language LanguageDialog::selectedLanguage() const {
  return russian_->isChecked() ? Language::Russian : Language::English;
}

}  // namespace vantor
