// The About box: its texts in both languages from the translation table, the notice, the
// version agreeing with the build's project version, keyboard and accessible names.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include "GuiTestSupport.h"
#include "core/localisation/Messages.h"
#include "gui/AboutDialog.h"
#include "gui/DialogTranslation.h"
#include "gui/Translation.h"

using vantor::AboutDialog;
using vantor::Language;

namespace {

// Converts with an explicit length, so the view needs no terminating null; the table texts are
// UTF-8 and are compared as QString.
QString Qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// "11.70" from the top-level CMakeLists.txt's project(... VERSION 11.70 ...).
QString ProjectVersion() {
  // VANTOR_SOURCE_DIR is a string-literal macro joined to the file name at compile time. A file
  // that cannot be opened gives an empty string, which versionAgreesWithTheBuild reports as a
  // failure.
  QFile file(QStringLiteral(VANTOR_SOURCE_DIR "/CMakeLists.txt"));
  if (!file.open(QIODevice::ReadOnly)) return QString();
  // Capture group 1 is the run of digits and dots after VERSION. When nothing matches, captured(1)
  // is empty, just as for an unreadable file.
  static const QRegularExpression kProject(QStringLiteral("project\\(\\s*Vantor\\s+VERSION\\s+([0-9.]+)"));
  return kProject.match(QString::fromUtf8(file.readAll())).captured(1);
}

}  // namespace

class AboutDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void showsTheTableTextsAndTheNotice_data();
  void showsTheTableTextsAndTheNotice();
  void versionAgreesWithTheBuild();
  void everyTextHasItsAccessibleName();
  void closesFromTheKeyboard_data();
  void closesFromTheKeyboard();
  void showsTheApplicationIconWhenThereIsOne();
};

// Each row pairs a language with the exact texts expected in it; the test fetches the columns by
// these names.
void AboutDialogTest::showsTheTableTextsAndTheNotice_data() {
  QTest::addColumn<Language>("language");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("version");
  QTest::addColumn<QString>("rights");
  QTest::newRow("English") << Language::English << "About" << "Vantor Software" << "Version 11.70, December 2026"
                           << "All rights reserved.";
  QTest::newRow("Russian") << Language::Russian << QString::fromUtf8("О программе")
                           << QString::fromUtf8("Программа Vantor") << QString::fromUtf8("Версия 11.70, Декабрь 2026")
                           << QString::fromUtf8("Все права защищены.");
}

void AboutDialogTest::showsTheTableTextsAndTheNotice() {
  QFETCH(Language, language);
  QFETCH(QString, caption);
  QFETCH(QString, name);
  QFETCH(QString, version);
  QFETCH(QString, rights);
  AboutDialog box(language);
  QCOMPARE(box.windowTitle(), caption);
  QCOMPARE(box.nameLabel()->text(), name);
  QCOMPARE(box.versionLabel()->text(), version);
  const QString notice = box.noticeLabel()->text();
  // The trailing space after 11.70 keeps a longer number such as "11.700" from passing.
  QVERIFY2(notice.startsWith(QStringLiteral("Vantor 11.70 ")), qPrintable(notice));
  QVERIFY2(notice.endsWith(rights), qPrintable(notice));
  for (const char* word : {"AVR", "AT89S", "Tamko", "Flash", "EEPROM"}) {
    QVERIFY2(notice.contains(QLatin1String(word)), word);
  }
  // Every table row the box has a control for is applied; the platform line is not shown.
  QCOMPARE(vantor::UntranslatedControls(&box, vantor::dialog_id::kAbout), QList<int>{1105});
  // Every label is checked, including any the table rows do not cover, so a platform name cannot
  // appear anywhere in the box.
  for (const QLabel* label : box.findChildren<QLabel*>()) {
    QVERIFY2(!label->text().contains(QStringLiteral("Windows")), qPrintable(label->text()));
  }
}

void AboutDialogTest::versionAgreesWithTheBuild() {
  const QString project = ProjectVersion();
  QVERIFY2(!project.isEmpty(), "no project version in CMakeLists.txt");
  // The program's version constant must equal the number in CMakeLists.txt itself, not only the
  // texts built from it.
  QCOMPARE(QString::fromLatin1(vantor::kProgramVersion), project);
  // The texts that name the version carry the same one.
  const auto* row = vantor::FindDialogTranslation(vantor::dialog_id::kAbout)->Find(AboutDialog::kVersionId);
  QVERIFY(Qs(row->text.english).contains(project));
  QVERIFY(Qs(row->text.russian).contains(project));
  for (Language language : {Language::English, Language::Russian}) {
    // The program title must end with the version in both languages, and so must the notice.
    QVERIFY(Qs(vantor::GetMessageText(vantor::MessageId::kProgramTitle, language)).endsWith(project));
    QVERIFY(AboutDialog::Notice(language).contains(project));
  }
}

void AboutDialogTest::everyTextHasItsAccessibleName() {
  AboutDialog box(Language::Russian);
  // The box is in Russian so that non-ASCII label texts are checked too. Each label's accessible
  // name must equal its shown text.
  for (QLabel* label : {box.nameLabel(), box.versionLabel(), box.noticeLabel()}) {
    QCOMPARE(label->accessibleName(), label->text());
  }
  QVERIFY(!box.okButton()->accessibleName().isEmpty());
  // The OK button's name must not be empty, and it must equal the button text as passed through
  // VisibleText.
  QCOMPARE(box.okButton()->accessibleName(), vantor::VisibleText(box.okButton()->text()));
}

void AboutDialogTest::closesFromTheKeyboard_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("result");
  // The keys and dialog results are stored as ints and cast back to Qt::Key when the key is sent.
  QTest::newRow("Enter presses OK") << int(Qt::Key_Return) << int(QDialog::Accepted);
  QTest::newRow("Space on the focused OK") << int(Qt::Key_Space) << int(QDialog::Accepted);
  QTest::newRow("Escape") << int(Qt::Key_Escape) << int(QDialog::Rejected);
}

void AboutDialogTest::closesFromTheKeyboard() {
  QFETCH(int, key);
  QFETCH(int, result);
  AboutDialog box(Language::English);
  bool acted = false;
  QWidget* focused = nullptr;
  // The watch, held in `watch` for the whole test, acts once the modal box is shown. It sends the
  // key while exec() is blocking.
  auto watch = vantor::test::WhenModal<AboutDialog>([&](AboutDialog* shown) {
    acted = true;
    // The dialog's own focus child: the window system may not have activated the box yet.
    focused = shown->focusWidget();
    QTest::keyClick(focused != nullptr ? focused : shown, static_cast<Qt::Key>(key));
  });
  // exec() returns Accepted for Return and Space, and Rejected for Escape, as each data row
  // expects.
  QCOMPARE(box.exec(), result);
  // `acted` proves the key was sent from inside the shown box, so exec() did not return some other
  // way.
  QVERIFY(acted);
  QCOMPARE(focused, box.okButton());  // the box opens with OK focused
}

void AboutDialogTest::showsTheApplicationIconWhenThereIsOne() {
  auto pictures = [](const AboutDialog& box) {
    int count = 0;
    // Counts only labels with a non-null pixmap, so text labels add nothing.
    for (const QLabel* label : box.findChildren<QLabel*>()) count += label->pixmap().isNull() ? 0 : 1;
    return count;
  };
  {
    AboutDialog box(Language::English);
    // Before any window icon is set, no label of the box may show a picture.
    QCOMPARE(pictures(box), 0);
  }
  // A plain 32×32 pixmap is enough to serve as the application icon. A box built after it is set
  // must show exactly one picture.
  QPixmap icon(32, 32);
  icon.fill(Qt::darkBlue);
  QApplication::setWindowIcon(QIcon(icon));
  AboutDialog box(Language::English);
  QCOMPARE(pictures(box), 1);
  // Clears the application-wide icon again so it does not carry over to other code in this run.
  QApplication::setWindowIcon(QIcon());
}

// Creates the QApplication and runs each private slot, including every data row.
QTEST_MAIN(AboutDialogTest)
#include "AboutDialogTest.moc"
