// The About box: the program's name and version, what it is and its notice, and OK. Its caption,
// name and version line come from the translation table (dialog_id::kAbout) in the language it
// is opened in.
#pragma once

#include <QDialog>

#include "core/localisation/Messages.h"

class QLabel;
class QPushButton;

namespace vantor {

// The program's version, as the build's project version gives it.
inline constexpr char kProgramVersion[] = "11.70";

class AboutDialog final : public QDialog {
  Q_OBJECT

 public:
  // Control ids of the texts.
  static constexpr int kNameId = 1104;     // "Vantor Software"
  static constexpr int kVersionId = 1107;  // "Version 11.70, December 2026"
  static constexpr int kNoticeId = 1127;   // what the program is, and its rights
  static constexpr int kOkId = 1;

  explicit AboutDialog(Language language, QWidget* parent = nullptr);

  // The notice in `language`: program, version, what it does, rights.
  static QString Notice(Language language);

  QLabel* nameLabel() const { return name_; }
  QLabel* versionLabel() const { return version_; }
  QLabel* noticeLabel() const { return notice_; }
  QPushButton* okButton() const { return ok_; }

 private:
  QLabel* name_ = nullptr;
  QLabel* version_ = nullptr;
  QLabel* notice_ = nullptr;
  QPushButton* ok_ = nullptr;
};

}  // namespace vantor
