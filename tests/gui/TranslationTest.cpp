// Dialog and menu translation on Qt windows: captions and control texts by "controlId", menu
// items by "commandId" and menu bar position, accessible names, going to Russian and back, and
// the checks a dialog's own test uses to see that every row lands.
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

#include "GuiTestSupport.h"
#include "gui/DialogTranslation.h"
#include "gui/Translation.h"

using vantor::FindDialogTranslation;
using vantor::FindMenuTranslation;
using vantor::Language;
using vantor::SetCommandId;
using vantor::SetControlId;
using vantor::TranslateDialog;
using vantor::TranslateMenu;
namespace dialog_id = vantor::dialog_id;

namespace {

QString Qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString RowText(int dialogId, int controlId, Language language) {
  return Qs(FindDialogTranslation(dialogId)->Find(controlId)->text.In(language));
}

QString MenuText(int key, Language language) { return Qs(FindMenuTranslation(key)->text.In(language)); }

// A small project-settings-like dialog (138) with a control of each kind, nested ones, one the
// table does not list (OK), one of a kind that shows no text (a line edit marked 1146) and a
// dialog parented to it whose control carries an id of the same record.
struct SettingsDialog {
  SettingsDialog() {
    dialog.setWindowTitle(QStringLiteral("provisional"));
    auto* layout = new QVBoxLayout(&dialog);
    polling = new QCheckBox(QStringLiteral("x3001"), &dialog);
    SetControlId(polling, 3001);
    sck = new QGroupBox(QStringLiteral("x1117"), &dialog);
    auto* inGroup = new QVBoxLayout(sck);
    deviceLabel = new QLabel(QStringLiteral("x1126"), sck);
    SetControlId(deviceLabel, 1126);
    configure = new QPushButton(QStringLiteral("x3"), sck);
    SetControlId(configure, 3);
    inGroup->addWidget(deviceLabel);
    inGroup->addWidget(configure);
    SetControlId(sck, 1117);
    ok = new QPushButton(QStringLiteral("OK"), &dialog);
    SetControlId(ok, 1);
    cancel = new QPushButton(QStringLiteral("x2"), &dialog);
    SetControlId(cancel, 2);
    spiEdit = new QLineEdit(QStringLiteral("500 kHz"), &dialog);
    SetControlId(spiEdit, 1146);
    unmarked = new QPushButton(QStringLiteral("no id"), &dialog);
    for (QWidget* w : QList<QWidget*>{polling, sck, ok, cancel, spiEdit, unmarked}) layout->addWidget(w);

    inner = new QDialog(&dialog);
    innerCheck = new QCheckBox(QStringLiteral("inner"), inner);
    SetControlId(innerCheck, 3002);
  }

  // Every text the translation may touch, with the accessible names, to compare whole states.
  QMap<QString, QString> Snapshot() const {
    return {{"title", dialog.windowTitle()},
            {"3001", polling->text()},
            {"3001a", polling->accessibleName()},
            {"1117", sck->title()},
            {"1117a", sck->accessibleName()},
            {"1126", deviceLabel->text()},
            {"1126a", deviceLabel->accessibleName()},
            {"3", configure->text()},
            {"3a", configure->accessibleName()},
            {"1", ok->text()},
            {"1a", ok->accessibleName()},
            {"2", cancel->text()},
            {"2a", cancel->accessibleName()},
            {"1146", spiEdit->text()},
            {"none", unmarked->text()},
            {"inner", innerCheck->text()}};
  }

  QDialog dialog;
  QCheckBox* polling;
  QGroupBox* sck;
  QLabel* deviceLabel;
  QPushButton* configure;
  QPushButton* ok;
  QPushButton* cancel;
  QLineEdit* spiEdit;
  QPushButton* unmarked;
  QDialog* inner;
  QCheckBox* innerCheck;
};

// The main menu as the main window builds it: six menus, every command marked with its id,
// separators, the recent-projects submenu, and one unmarked action.
struct MainMenu {
  explicit MainMenu(QMenuBar* menuBar) : bar(menuBar) {
    QMenu* project = Menu("&Project", {32784, 32780, 32783, 32781, 32782, 32792, 0, 1015});
    recent = project->addMenu(QStringLiteral("x32800"));
    SetCommandId(recent->menuAction(), 32800);
    recent->addAction(QStringLiteral("1 /tmp/a.tpr"));
    project->addSeparator();
    Add(project, 1056);
    Menu("&Flash", {1006, 32908, 32790, 32776, 32774, 32771, 0, 1009, 1010, 1013});
    Menu("&Eeprom", {1007, 32909, 32791, 32772, 32775, 32773, 0, 1011, 1012, 1014});
    Menu("&Settings", {32795, 1016, 32785, 0, 32907});
    QMenu* advanced = Menu("&Advanced", {32779, 32777, 32904, 32901, 0, 32910});
    unmarked = advanced->addAction(QStringLiteral("Unmarked"));
    Menu("&Help", {32789, 16});
  }

  QMenu* Menu(const char* title, std::initializer_list<int> ids) {
    QMenu* menu = bar->addMenu(QString::fromLatin1(title));
    for (int id : ids) {
      if (id == 0) menu->addSeparator();
      else Add(menu, id);
    }
    return menu;
  }

  void Add(QMenu* menu, int id) {
    QAction* action = menu->addAction(QStringLiteral("x%1").arg(id));
    SetCommandId(action, id);
    byId[id] = action;
  }

  QMenuBar* bar;
  QMenu* recent = nullptr;
  QAction* unmarked = nullptr;
  QMap<int, QAction*> byId;
};

QStringList BarTexts(const QMenuBar& bar) {
  QStringList texts;
  for (const QAction* a : bar.actions()) texts << a->text();
  return texts;
}

}  // namespace

class TranslationTest : public QObject {
  Q_OBJECT

 private slots:
  void visibleTextDropsMnemonicMarks_data();
  void visibleTextDropsMnemonicMarks();
  void dialogTakesTheTextsOfItsRecord_data();
  void dialogTakesTheTextsOfItsRecord();
  void russianAndBackLeavesExactlyTheEnglishTexts();
  void dialogWithoutARecordIsLeftAsItIs();
  void emptyCaptionEmptiesTheTitle();
  void languageDialogRadioButtonsInsideTheirGroup();
  void untranslatedControlsNamesRowsThatDoNotLand();
  void findControlStaysInItsOwnWindow();
  void menuTakesTheTextsOfTheTable_data();
  void menuTakesTheTextsOfTheTable();
  void menuRussianAndBackLeavesExactlyTheEnglishTexts();
  void menuTranslationEnablesItemsAndLeavesOthersAlone();
  void submenuCommandIdOnTheMenuItself();
  void singleMenuTakesItsCommandRows();
  void unmatchedMenuKeysNamesRowsThatDoNotLand();
  void mainWindowTranslatesItsMenuAndControls();
  void mainWindowWithoutMenuSaysSoAndStillTranslates();
};

void TranslationTest::visibleTextDropsMnemonicMarks_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("visible");
  QTest::newRow("leading") << "&Cancel" << "Cancel";
  QTest::newRow("inside") << "Save &As..." << "Save As...";
  QTest::newRow("literal") << "&Lock&&Fuse Bits..." << "Lock&Fuse Bits...";
  QTest::newRow("plain") << "Clock SPI" << "Clock SPI";
  QTest::newRow("cyrillic") << QString::fromUtf8("&Отмена") << QString::fromUtf8("Отмена");
  QTest::newRow("trailing") << "A&" << "A";
  QTest::newRow("empty") << "" << "";
}

void TranslationTest::visibleTextDropsMnemonicMarks() {
  QFETCH(QString, text);
  QFETCH(QString, visible);
  QCOMPARE(vantor::VisibleText(text), visible);
}

void TranslationTest::dialogTakesTheTextsOfItsRecord_data() {
  QTest::addColumn<Language>("language");
  QTest::newRow("English") << Language::English;
  QTest::newRow("Russian") << Language::Russian;
}

void TranslationTest::dialogTakesTheTextsOfItsRecord() {
  QFETCH(Language, language);
  SettingsDialog d;
  QVERIFY(TranslateDialog(&d.dialog, dialog_id::kProjectSettings, language));

  const bool russian = language == Language::Russian;
  QCOMPARE(d.dialog.windowTitle(), russian ? QString::fromUtf8("Настройки проекта") : QStringLiteral("Project Settings"));
  QCOMPARE(d.polling->text(), russian ? QString::fromUtf8("Включить polling") : QStringLiteral("Enable data polling"));
  QCOMPARE(d.sck->title(), RowText(138, 1117, language));
  QCOMPARE(d.deviceLabel->text(), russian ? QString::fromUtf8("Микросхема:") : QStringLiteral("Device:"));
  QCOMPARE(d.configure->text(), RowText(138, 3, language));
  QCOMPARE(d.cancel->text(), russian ? QString::fromUtf8("Отмена") : QStringLiteral("&Cancel"));
  // The accessible name is the visible text.
  QCOMPARE(d.cancel->accessibleName(), russian ? QString::fromUtf8("Отмена") : QStringLiteral("Cancel"));
  QCOMPARE(d.sck->accessibleName(), d.sck->title());
  QCOMPARE(d.deviceLabel->accessibleName(), d.deviceLabel->text());
  // Not listed, not a kind with a text, not marked, or in another window: as built.
  QCOMPARE(d.ok->text(), QStringLiteral("OK"));
  QCOMPARE(d.spiEdit->text(), QStringLiteral("500 kHz"));
  QCOMPARE(d.unmarked->text(), QStringLiteral("no id"));
  QCOMPARE(d.innerCheck->text(), QStringLiteral("inner"));
}

void TranslationTest::russianAndBackLeavesExactlyTheEnglishTexts() {
  SettingsDialog fresh;
  SettingsDialog d;
  const auto built = d.Snapshot();
  QVERIFY(TranslateDialog(&d.dialog, dialog_id::kProjectSettings, Language::English));
  const auto english = d.Snapshot();
  QVERIFY(english != built);

  QVERIFY(TranslateDialog(&d.dialog, dialog_id::kProjectSettings, Language::Russian));
  const auto russian = d.Snapshot();
  for (const char* key : {"title", "3001", "1117", "1126", "3", "2", "2a"}) QVERIFY2(russian[key] != english[key], key);

  QVERIFY(TranslateDialog(&d.dialog, dialog_id::kProjectSettings, Language::English));
  QCOMPARE(d.Snapshot(), english);
  // The same as a dialog translated to English once.
  QVERIFY(TranslateDialog(&fresh.dialog, dialog_id::kProjectSettings, Language::English));
  QCOMPARE(fresh.Snapshot(), english);
}

void TranslationTest::dialogWithoutARecordIsLeftAsItIs() {
  SettingsDialog d;
  const auto built = d.Snapshot();
  for (int id : {0, 101, 131, 999}) {
    QVERIFY(!TranslateDialog(&d.dialog, id, Language::Russian));
    QCOMPARE(d.Snapshot(), built);
  }
  QVERIFY(!TranslateDialog(nullptr, dialog_id::kAbout, Language::English));
}

void TranslationTest::emptyCaptionEmptiesTheTitle() {
  QDialog progress;
  progress.setWindowTitle(QStringLiteral("Program"));
  auto* cancel = new QPushButton(QStringLiteral("x"), &progress);
  SetControlId(cancel, 2);
  QVERIFY(TranslateDialog(&progress, dialog_id::kProgress, Language::Russian));
  QCOMPARE(progress.windowTitle(), QString());
  QCOMPARE(cancel->text(), QString::fromUtf8("Отмена"));
}

void TranslationTest::languageDialogRadioButtonsInsideTheirGroup() {
  QDialog dialog;
  auto* group = new QGroupBox(QStringLiteral("x"), &dialog);
  SetControlId(group, 1104);
  auto* english = new QRadioButton(QStringLiteral("English"), group);
  SetControlId(english, 1125);
  auto* russian = new QRadioButton(QStringLiteral("Russian"), group);
  SetControlId(russian, 1126);
  russian->setChecked(true);
  QVERIFY(TranslateDialog(&dialog, dialog_id::kLanguage, Language::Russian));
  QCOMPARE(dialog.windowTitle(), QString::fromUtf8("Язык"));
  QCOMPARE(group->title(), QString::fromUtf8("Язык"));
  QCOMPARE(english->text(), QString::fromUtf8("English/Английский"));
  QCOMPARE(russian->text(), QString::fromUtf8("Russian/Русский"));
  QCOMPARE(russian->accessibleName(), russian->text());
  QVERIFY(russian->isChecked());  // texts only, the choice stays
}

void TranslationTest::untranslatedControlsNamesRowsThatDoNotLand() {
  SettingsDialog d;
  const QList<int> missing = vantor::UntranslatedControls(&d.dialog, dialog_id::kProjectSettings);
  // Rows whose controls are there and take a text: not listed.
  for (int present : {3001, 1117, 1126, 3, 2}) QVERIFY2(!missing.contains(present), qPrintable(QString::number(present)));
  // The line edit takes no text, 3002 lives in another window, and the other rows have no control.
  QVERIFY(missing.contains(1146));
  QVERIFY(missing.contains(3002));
  QCOMPARE(missing.size(), 31 - 5);

  QDialog complete;
  for (const auto& row : FindDialogTranslation(dialog_id::kLoadAddress)->rows) {
    SetControlId(new QPushButton(QStringLiteral("x"), &complete), row.controlId);
  }
  QCOMPARE(vantor::UntranslatedControls(&complete, dialog_id::kLoadAddress), QList<int>());
  QCOMPARE(vantor::UntranslatedControls(&complete, 999), QList<int>());
}

void TranslationTest::findControlStaysInItsOwnWindow() {
  SettingsDialog d;
  QCOMPARE(vantor::FindControl(&d.dialog, 1126), d.deviceLabel);  // nested in a group box
  QCOMPARE(vantor::FindControl(&d.dialog, 3002), nullptr);        // in the inner dialog
  QCOMPARE(vantor::FindControl(d.inner, 3002), d.innerCheck);
  QCOMPARE(vantor::FindControl(&d.dialog, 4242), nullptr);
}

void TranslationTest::menuTakesTheTextsOfTheTable_data() {
  QTest::addColumn<Language>("language");
  QTest::addColumn<QStringList>("bar");
  QTest::newRow("English") << Language::English
                           << QStringList{"&Project", "&Flash", "&Eeprom", "&Settings", "&Advanced", "&Help"};
  QTest::newRow("Russian") << Language::Russian
                           << QStringList{QString::fromUtf8("Проект"), "&Flash", "&Eeprom", QString::fromUtf8("Настройки"),
                                          QString::fromUtf8("Дополнительно"), QString::fromUtf8("Помощь")};
}

void TranslationTest::menuTakesTheTextsOfTheTable() {
  QFETCH(Language, language);
  QFETCH(QStringList, bar);
  QMenuBar menuBar;
  MainMenu menu(&menuBar);
  TranslateMenu(&menuBar, language);
  QCOMPARE(BarTexts(menuBar), bar);
  // Every command row, on its action; the submenu's title is its action's text.
  for (auto it = menu.byId.cbegin(); it != menu.byId.cend(); ++it) {
    QCOMPARE(it.value()->text(), MenuText(it.key(), language));
  }
  QCOMPARE(menu.recent->title(), MenuText(32800, language));
  // The menus stay attached to the bar items that were renamed.
  QCOMPARE(menuBar.actions().at(5)->menu()->actions().at(1), menu.byId[16]);
}

void TranslationTest::menuRussianAndBackLeavesExactlyTheEnglishTexts() {
  auto textsOf = [](QMenuBar& bar) {
    QStringList texts = BarTexts(bar);
    for (QAction* item : bar.actions()) {
      for (QAction* a : item->menu()->actions()) {
        texts << a->text();
        if (a->menu() != nullptr) {
          for (QAction* sub : a->menu()->actions()) texts << sub->text();
        }
      }
    }
    return texts;
  };
  QMenuBar once;
  MainMenu onceMenu(&once);
  TranslateMenu(&once, Language::English);
  QMenuBar twice;
  MainMenu twiceMenu(&twice);
  TranslateMenu(&twice, Language::English);
  TranslateMenu(&twice, Language::Russian);
  QVERIFY(textsOf(twice) != textsOf(once));
  TranslateMenu(&twice, Language::English);
  QCOMPARE(textsOf(twice), textsOf(once));
}

void TranslationTest::menuTranslationEnablesItemsAndLeavesOthersAlone() {
  QMenuBar menuBar;
  MainMenu menu(&menuBar);
  menu.byId[32904]->setEnabled(false);
  menuBar.actions().at(0)->setEnabled(false);
  menu.unmarked->setEnabled(false);
  TranslateMenu(&menuBar, Language::Russian);
  QVERIFY(menu.byId[32904]->isEnabled());
  QVERIFY(menuBar.actions().at(0)->isEnabled());
  QVERIFY(!menu.unmarked->isEnabled());
  QCOMPARE(menu.unmarked->text(), QStringLiteral("Unmarked"));
  QCOMPARE(menu.recent->actions().at(0)->text(), QStringLiteral("1 /tmp/a.tpr"));
  for (QAction* a : menuBar.actions().at(0)->menu()->actions()) {
    if (a->isSeparator()) QVERIFY(a->text().isEmpty());
  }
}

void TranslationTest::submenuCommandIdOnTheMenuItself() {
  QMenuBar menuBar;
  QMenu* project = menuBar.addMenu(QStringLiteral("P"));
  QMenu* recent = project->addMenu(QStringLiteral("x"));
  recent->setProperty(vantor::kCommandIdProperty, 32800);
  TranslateMenu(&menuBar, Language::Russian);
  QCOMPARE(recent->title(), QString::fromUtf8("Проекты"));
}

void TranslationTest::singleMenuTakesItsCommandRows() {
  QMenu project;
  QAction* open = project.addAction(QStringLiteral("x"));
  SetCommandId(open, 32780);
  QMenu* recent = project.addMenu(QStringLiteral("x"));
  SetCommandId(recent->menuAction(), 32800);
  const QString title = project.title();
  TranslateMenu(&project, Language::Russian);
  QCOMPARE(open->text(), QString::fromUtf8("Открыть..."));
  QCOMPARE(recent->title(), QString::fromUtf8("Проекты"));
  QCOMPARE(project.title(), title);  // position rows belong to the menu bar
}

void TranslationTest::unmatchedMenuKeysNamesRowsThatDoNotLand() {
  QMenuBar full;
  MainMenu fullMenu(&full);
  QCOMPARE(vantor::UnmatchedMenuKeys(&full), QList<int>());

  // Without its Help menu (position 5) and without "Save" in the Flash menu.
  QMenuBar partial;
  MainMenu partialMenu(&partial);
  delete partialMenu.byId.take(32776);
  QAction* help = partial.actions().at(5);
  partial.removeAction(help);
  QCOMPARE(vantor::UnmatchedMenuKeys(&partial), (QList<int>{32776, -5, 32789, 16}));
}

void TranslationTest::mainWindowTranslatesItsMenuAndControls() {
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("[Unspecified] - Vantor Program 11.70"));
  MainMenu menu(window.menuBar());
  auto* central = new QWidget(&window);
  auto* device = new QGroupBox(QStringLiteral("Device"), central);
  SetControlId(device, 1079);
  auto* programFlash = new QPushButton(QStringLiteral("Program Flash"), device);
  SetControlId(programFlash, 1009);
  window.setCentralWidget(central);

  QVERIFY(TranslateDialog(&window, dialog_id::kMainWindow, Language::Russian));
  QCOMPARE(window.windowTitle(), QString());  // the window sets its own title afterwards
  QCOMPARE(device->title(), QString::fromUtf8("Микросхема"));
  QCOMPARE(programFlash->text(), QString::fromUtf8("Программир. Flash"));
  QCOMPARE(window.menuBar()->actions().at(0)->text(), QString::fromUtf8("Проект"));
  QCOMPARE(window.menuBar()->actions().at(1)->text(), QStringLiteral("&Flash"));
  QCOMPARE(menu.byId[1009]->text(), QString::fromUtf8("Программировать"));  // menu item and button differ
}

void TranslationTest::mainWindowWithoutMenuSaysSoAndStillTranslates() {
  QWidget window;
  auto* erase = new QPushButton(QStringLiteral("x"), &window);
  SetControlId(erase, 1008);
  QString seenText;
  QString seenTitle;
  auto watch = vantor::test::WhenModal<QMessageBox>([&](QMessageBox* box) {
    seenText = box->text();
    seenTitle = box->windowTitle();
    box->button(QMessageBox::Ok)->click();
  });
  QVERIFY(TranslateDialog(&window, dialog_id::kMainWindow, Language::English));
  QCOMPARE(seenText, QStringLiteral("Cannot translate menu."));
  QCOMPARE(seenTitle, QStringLiteral("Error"));
  QCOMPARE(erase->text(), QStringLiteral("Chip erase"));

  // Other dialogs never look for a menu.
  bool boxShown = false;
  auto closeAny = vantor::test::WhenModal<QMessageBox>(
      [&](QMessageBox* box) {
        boxShown = true;
        box->close();
      },
      nullptr, 500);
  QWidget plain;
  QVERIFY(TranslateDialog(&plain, dialog_id::kAbout, Language::English));
  QVERIFY(!boxShown);
}

QTEST_MAIN(TranslationTest)
#include "TranslationTest.moc"
