#include "gui/AboutDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/DialogTranslation.h"
#include "gui/Translation.h"

namespace vantor {
namespace {

QLabel* CentredLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignHCenter);
  return label;
}

}  // namespace

QString AboutDialog::Notice(Language language) {
  const char* text =
      language == Language::Russian
          ? "Vantor %1 программирует микроконтроллеры AVR и AT89S через внутрисхемный программатор Tamko, "
            "подключённый к последовательному порту: записывает, читает и проверяет их память Flash и EEPROM, "
            "биты защиты и fuse-биты.\n\nВсе права защищены."
          : "Vantor %1 programs AVR and AT89S microcontrollers through a Tamko in-system programmer board on a "
            "serial port: it writes, reads and verifies their Flash and EEPROM memories and their lock and fuse "
            "bits.\n\nAll rights reserved.";
  return QString::fromUtf8(text).arg(QString::fromLatin1(kProgramVersion));
}

AboutDialog::AboutDialog(Language language, QWidget* parent) : QDialog(parent) {
  setWindowModality(Qt::ApplicationModal);
  auto* layout = new QVBoxLayout(this);

  // The program's icon across the top, when the application has one.
  const QIcon icon = QApplication::windowIcon();
  if (!icon.isNull()) {
    auto* picture = new QLabel(this);
    const int side = fontMetrics().height() * 4;
    picture->setPixmap(icon.pixmap(QSize(side, side)));
    picture->setAlignment(Qt::AlignHCenter);
    picture->setAccessibleName(QStringLiteral("Vantor"));
    layout->addWidget(picture);
  }

  // Provisional texts; the translation below puts the table's texts in.
  auto* frame = new QGroupBox(this);
  auto* inFrame = new QVBoxLayout(frame);
  name_ = CentredLabel(QStringLiteral("Vantor"), frame);
  QFont nameFont = name_->font();
  nameFont.setBold(true);
  nameFont.setPointSizeF(nameFont.pointSizeF() * 1.25);
  name_->setFont(nameFont);
  SetControlId(name_, kNameId);
  version_ = CentredLabel(QString::fromLatin1(kProgramVersion), frame);
  SetControlId(version_, kVersionId);
  // The table's platform line (control 1105) does not describe the platforms this program runs
  // on, so the box has no control 1105 and that row is passed over.
  inFrame->addWidget(name_);
  inFrame->addWidget(version_);
  layout->addWidget(frame);

  notice_ = new QLabel(Notice(language), this);
  notice_->setTextFormat(Qt::PlainText);
  notice_->setWordWrap(true);
  notice_->setMinimumWidth(notice_->fontMetrics().averageCharWidth() * 50);
  notice_->setAccessibleName(notice_->text());
  SetControlId(notice_, kNoticeId);
  layout->addWidget(notice_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setDefault(true);
  ok_->setAccessibleName(VisibleText(ok_->text()));
  SetControlId(ok_, kOkId);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  TranslateDialog(this, dialog_id::kAbout, language);
  ok_->setFocus();
}

}  // namespace vantor
