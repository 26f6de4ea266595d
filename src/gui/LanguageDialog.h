// "Language" (dialog 148): English or Russian for the window, its menu, the dialogs and the
// messages. The dialog only chooses; the window applies the choice on OK.
#pragma once

#include <QDialog>

#include "core/localisation/Messages.h"

class QRadioButton;

namespace vantor {

class LanguageDialog final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kGroupId = 1104;
  static constexpr int kEnglishId = 1125;  // + the language: 1125 English, 1126 Russian
  static constexpr int kRussianId = 1126;

  // Opens translated into `current`, with its radio button chosen.
  explicit LanguageDialog(Language current, QWidget* parent = nullptr);

  // The language the radio buttons choose (Russian when "Russian" is chosen, else English).
  Language selectedLanguage() const;

  QRadioButton* englishButton() const { return english_; }
  QRadioButton* russianButton() const { return russian_; }

 private:
  QRadioButton* english_ = nullptr;
  QRadioButton* russian_ = nullptr;
};

}  // namespace vantor
