// "Load Address": where a second file goes into an image. The user types the start address (at
// most six characters) and says whether it is decimal or hexadecimal; the core converts it.
#pragma once

#include <QDialog>

#include "core/host/Host.h"
#include "core/localisation/Messages.h"

class QLineEdit;
class QRadioButton;

namespace vantor {

class LoadAddressDialog final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMaxAddressCharacters = 6;

  // Opens with `initialText` in the edit and "Hexadecimal" chosen.
  explicit LoadAddressDialog(const QString& initialText, QWidget* parent = nullptr,
                           Language language = Language::English);

  // The edit text and the radio choice as they stand.
  LoadAddressInput input() const;

  QLineEdit* addressEdit() const { return address_; }
  QRadioButton* decimalButton() const { return decimal_; }
  QRadioButton* hexadecimalButton() const { return hexadecimal_; }

 private:
  QLineEdit* address_ = nullptr;
  QRadioButton* decimal_ = nullptr;
  QRadioButton* hexadecimal_ = nullptr;
};

}  // namespace vantor
