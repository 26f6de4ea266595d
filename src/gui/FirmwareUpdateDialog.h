// "Self-Program Settings" (dialog 150): before the board's firmware is replaced, the version the
// board runs now and the version it will run, with Update and Cancel.
#pragma once

#include <QDialog>
#include <QString>

#include "core/localisation/Messages.h"

class QLabel;
class QPushButton;

namespace vantor {

class FirmwareUpdateDialog final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kGroupId = 1153;
  static constexpr int kCurrentVersionId = 1155;
  static constexpr int kNewVersionId = 1157;

  // exec() is Accepted for "Update".
  FirmwareUpdateDialog(const QString& currentVersion, const QString& newVersion, Language language,
                       QWidget* parent = nullptr);

  QLabel* currentVersionLabel() const { return current_; }
  QLabel* newVersionLabel() const { return new_; }
  QPushButton* updateButton() const { return update_; }

 private:
  QLabel* current_ = nullptr;
  QLabel* new_ = nullptr;
  QPushButton* update_ = nullptr;
};

}  // namespace vantor
