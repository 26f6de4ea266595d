// The board settings dialogs: what they open with, what OK stores in the connection and the
// settings file, that Cancel stores nothing, "Search board" against simulated boards on real
// pseudo-terminals (the dialog keeps running meanwhile), the simulated-board entry, the delay
// ranges of the advanced dialog and the ids the translation helper relies on.
//
// Run with --show-board-dialog or --show-board-advanced-dialog to show a dialog on the screen
// instead (for screenshots).
#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtTest>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "core/project/SettingsStore.h"
#include "gui/BoardSettingsDialog.h"
#include "sim/Simulator.h"
#include "support/TempDir.h"

using vantor::AdvancedBoardSettingsDialog;
using vantor::BoardSettingsDialog;
using vantor::ConnectionParameters;
using vantor::FoundPort;
using vantor::Language;
using vantor::SettingsStore;
using vantor::test::TempDir;
using vantor::test::WhenModal;

namespace {

// Used as the chip for the simulated-board entry. The entry's port is "sim:" followed by this
// name, e.g. "sim:ATmega8/8A".
constexpr const char* kSimDevice = "ATmega8/8A";
// The first port SomePorts returns. A dialog that opens with nothing chosen shows this path.
const QString kById = QStringLiteral("/dev/serial/by-id/usb-Maker_Adapter_A1-if00-port0");

// The ports the dialog is given in most tests, in the order the port search returns them.
std::vector<FoundPort> SomePorts() {
  // Rows 0–2 are the by-id port, the USB serial port and the UART. With a chip name the dialog
  // adds the simulated board as row 3; the row numbers in the tests rely on this order.
  return {{kById.toStdString(), "-> /dev/ttyUSB0"}, {"/dev/ttyACM0", "USB serial"}, {"/dev/ttyS0", "serial port"}};
}

// The default configuration is the board the search should find.
tamko::sim::BoardConfig Working() { return {}; }
tamko::sim::BoardConfig Silent() {
  tamko::sim::BoardConfig config;
  // The port the search tests treat as silent, which costs a whole time-out to probe.
  config.silentAfterByte = 0;
  return config;
}
tamko::sim::BoardConfig WithoutFirmware() {
  tamko::sim::BoardConfig config;
  // The port the search tests treat as a board without firmware.
  config.identifyAnswer = '-';
  return config;
}

// What a fresh store reads from the settings file.
struct Stored {
  // The fields hold whatever a fresh store read, with the sentinel defaults where a key is
  // missing.
  int com;
  QString port;
  int highSpeed;
  std::array<int, 4> delays;
};
Stored ReadBack(const std::string& path) {
  // A new store reads the file on disk, so this shows what was written, not what the shared store
  // holds in memory. The defaults -99 and "-" mark a missing key; e.g. delays[0] == -99 means
  // Special1 was never written.
  const SettingsStore store(path);
  return {store.GetInt("Connect", "COM", -99), QString::fromStdString(store.GetString("Connect", "Port", "-")),
          store.GetInt("Connect", "HighSpeed", -99),
          {store.GetInt("Connect", "Special1", -99), store.GetInt("Connect", "Special2", -99),
           store.GetInt("Connect", "Special3", -99), store.GetInt("Connect", "Special4", -99)}};
}

// The field is changed by key events rather than setText, so the dialog sees typing as a user
// would. An empty `text` leaves the field empty after the Backspace.
void ReplaceText(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
}

// A radio button takes a click on its circle or its text, not on the empty rest of its row.
void ClickRadio(QRadioButton* button) {
  QStyleOptionButton option;
  option.initFrom(button);
  // Asks the style for the clickable area, then clicks its centre, so the click lands on the
  // circle or text.
  const QRect area = button->style()->subElementRect(QStyle::SE_RadioButtonClickRect, &option, button);
  QTest::mouseClick(button, Qt::LeftButton, {}, area.center());
}

int SelectedRow(const QListWidget* list) {
  const auto selected = list->selectedItems();
  // Gives -1 when no row is selected, and also when more than one is.
  return selected.size() == 1 ? list->row(selected.front()) : -1;
}

// Returns -1 when no baud button is checked, -2 when more than one is, otherwise the code of the
// one that is.
int CheckedCode(const BoardSettingsDialog& dialog) {
  int checked = -1;
  for (int code = 0; code < BoardSettingsDialog::kBaudButtonCount; ++code) {
    if (dialog.baudButton(code)->isChecked()) {
      if (checked != -1) return -2;  // two at once
      checked = code;
    }
  }
  return checked;
}

// Returns null both when no child carries the id and when two do, so a duplicate id fails just as
// a missing one would.
QWidget* ChildWithControlId(QWidget* dialog, int id) {
  QWidget* found = nullptr;
  for (QWidget* child : dialog->findChildren<QWidget*>()) {
    const QVariant value = child->property("controlId");
    if (value.isValid() && value.toInt() == id) {
      if (found != nullptr) return nullptr;  // ids are unique in a dialog
      found = child;
    }
  }
  return found;
}

}  // namespace

class BoardDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void opensOnTheConnection_data();
  void opensOnTheConnection();
  void okStoresTheChoice_data();
  void okStoresTheChoice();
  void cancelStoresNothing();
  void settingsThatCannotBeSavedAreSaidSo();
  void theListFollowsTheKeyboardAndTheTypedPath();
  void simulatedBoardEntryNamesTheWindowsChip();
  void commandRereadsTheStoredPort();
  void carriesTheIdsForTranslation();
  void translatesItselfIntoRussian();

  void searchFindsTheBoardAmongSilentPortsWhileTheDialogRuns();
  void searchWithoutAnAnsweringBoardSaysSo();
  void stoppingASearchReturnsAtOnceAndDropsItsResult();

  void advancedOpensWithTheDelays();
  void advancedTakesOnlyIntegersFrom0To1000_data();
  void advancedTakesOnlyIntegersFrom0To1000();
  void advancedCancelStoresNothing();
  void advancedCommandRereadsTheDelaysEvenOnCancel();
  void advancedCarriesTheIdsForTranslation();

 private:
  // The dialog is built on the fixture's connection and shared store. It takes searchTimeout_ at
  // construction, so a test that changes the time-out must do so before calling this.
  std::unique_ptr<BoardSettingsDialog> Dialog(std::vector<FoundPort> ports = SomePorts(), const std::string& device = kSimDevice) {
    auto dialog = std::make_unique<BoardSettingsDialog>(connection_, *settings_, device, Language::English, std::move(ports));
    dialog->setSearchTiming(0.0, searchTimeout_);
    return dialog;
  }
  // A board that fails to start ends the run through qFatal. Kept in boards_, it lives until
  // cleanup(); its slave path is the port the dialog opens.
  std::string StartBoard(const tamko::sim::BoardConfig& config) {
    auto board = std::make_unique<tamko::sim::PtyBoard>(config);
    if (!board->Start()) qFatal("simulated board: %s", board->LastError().c_str());
    boards_.push_back(std::move(board));
    return boards_.back()->SlavePath();
  }

  // A fresh temporary folder per test; the settings file lives in it.
  std::unique_ptr<TempDir> dir_;
  std::string settingsPath_;
  // The store the dialogs read and write; ReadBack opens a second store on the same file to see
  // what reached the disk.
  std::unique_ptr<SettingsStore> settings_;
  // The in-memory connection the dialogs edit. Tests compare it with what was stored.
  ConnectionParameters connection_;
  // The simulated boards a test started, in start order; tests index it, e.g. boards_[0].
  std::vector<std::unique_ptr<tamko::sim::PtyBoard>> boards_;
  // A simulated board answers within microseconds; a silent port costs the whole time-out.
  std::chrono::milliseconds searchTimeout_{1000};
};

// Runs before each test, so no test sees another's file, store or connection values.
void BoardDialogTest::init() {
  dir_ = std::make_unique<TempDir>();
  settingsPath_ = dir_->File("vantor.ini");
  settings_ = std::make_unique<SettingsStore>(settingsPath_);
  connection_ = ConnectionParameters{};
}

// The boards go first, then the store, then the folder the store writes into.
void BoardDialogTest::cleanup() {
  boards_.clear();
  settings_.reset();
  dir_.reset();
}

// ---- BoardSettingsDialog -----------------------------------------------------------------------------

void BoardDialogTest::opensOnTheConnection_data() {
  // Columns give the connection the dialog opens on and what it should show; QTEST compares
  // against them by name.
  QTest::addColumn<int>("com");
  QTest::addColumn<QString>("path");
  QTest::addColumn<int>("baud");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<int>("row");      // selected row of the port list, -1 none
  QTest::addColumn<int>("checked");  // checked baud code, -1 none

  // With no COM and no path, row 0 (the by-id port) is selected and baud code 0 is checked.
  QTest::newRow("nothing chosen offers the first port") << 0 << "" << 0 << kById << 0 << 0;
  // COM 1 is shown as /dev/ttyS0, row 2 of SomePorts.
  QTest::newRow("COM 1 is the first UART") << 1 << "" << 1 << "/dev/ttyS0" << 2 << 1;
  // COM 17 becomes /dev/ttyS16, which is not in the list, so no row is selected but the path is
  // still shown.
  QTest::newRow("COM 17 has no entry") << 17 << "" << 2 << "/dev/ttyS16" << -1 << 2;
  // The path /dev/ttyACM0 is shown and selects row 1, although COM 3 would name /dev/ttyS2.
  QTest::newRow("a path wins over COM") << 3 << "/dev/ttyACM0" << 3 << "/dev/ttyACM0" << 1 << 3;
  // A path missing from the list is shown as it is, with no row selected.
  QTest::newRow("a path not found here") << 0 << "/dev/ttyUSB9" << 0 << "/dev/ttyUSB9" << -1 << 0;
  // The simulated board's path selects the added row 3.
  QTest::newRow("the simulated board") << 0 << "sim:ATmega8/8A" << 0 << "sim:ATmega8/8A" << 3 << 0;
  // A "sim:" path for another chip matches no row.
  QTest::newRow("another chip's simulated board") << 0 << "sim:ATtiny13" << 0 << "sim:ATtiny13" << -1 << 0;
  // Baud code 4 has no button here, so none is checked.
  QTest::newRow("921600 has no button") << 0 << "/dev/ttyS0" << 4 << "/dev/ttyS0" << 2 << -1;
}

void BoardDialogTest::opensOnTheConnection() {
  QFETCH(int, com);
  QFETCH(QString, path);
  QFETCH(int, baud);
  connection_.comPort = com;
  connection_.portPath = path.toStdString();
  connection_.baudCode = baud;

  auto dialog = Dialog();

  // QTEST compares each value with the named column of the current data row.
  QTEST(dialog->portEdit()->text(), "shown");
  QTEST(SelectedRow(dialog->portList()), "row");
  QTEST(CheckedCode(*dialog), "checked");
  // Opening the dialog starts no search, and the progress bar stays hidden.
  QVERIFY(!dialog->searching());
  QVERIFY(dialog->searchProgress()->isHidden());
}

void BoardDialogTest::okStoresTheChoice_data() {
  QTest::addColumn<int>("com");
  QTest::addColumn<QString>("path");
  QTest::addColumn<int>("baud");
  // The last three columns are what OK must leave in both the connection and the settings file.
  QTest::addColumn<int>("chooseRow");   // -1: leave the list alone
  QTest::addColumn<QString>("type");    // typed into the port field; null: nothing typed
  QTest::addColumn<int>("clickBaud");   // -1: no click
  QTest::addColumn<int>("storedCom");
  QTest::addColumn<QString>("storedPort");
  QTest::addColumn<int>("storedBaud");

  // Pressing OK at once still writes the path of COM 17, /dev/ttyS16, beside COM 17.
  QTest::newRow("OK at once keeps COM 17") << 17 << "" << 1 << -1 << QString() << -1 << 17 << "/dev/ttyS16" << 1;
  // A stored baud code of 4 has no button, so OK stores 0.
  QTest::newRow("code 4 becomes 0") << 0 << "/dev/ttyACM0" << 4 << -1 << QString() << -1 << 0 << "/dev/ttyACM0" << 0;
  // Choosing row 1, a USB port, clears COM to 0.
  QTest::newRow("a USB port and Turbo 1") << 2 << "" << 0 << 1 << QString() << 2 << 0 << "/dev/ttyACM0" << 2;
  // Choosing row 2, /dev/ttyS0, stores COM 1 beside the path.
  QTest::newRow("a UART keeps its COM number") << 0 << "" << 3 << 2 << QString() << -1 << 1 << "/dev/ttyS0" << 3;
  QTest::newRow("a by-id name") << 1 << "" << 0 << 0 << QString() << 1 << 0 << kById << 1;
  // Spaces around a typed path are trimmed before storing.
  QTest::newRow("a typed path") << 0 << "" << 0 << -1 << " /dev/ttyUSB5 " << 3 << 0 << "/dev/ttyUSB5" << 3;
  // A typed /dev/ttyS4 stores COM 5 and replaces the earlier path.
  QTest::newRow("a typed UART") << 0 << "/dev/ttyACM0" << 0 << -1 << "/dev/ttyS4" << -1 << 5 << "/dev/ttyS4" << 0;
  // A cleared field stores no port: COM 0 and an empty path. The baud code 2 is kept.
  QTest::newRow("an empty field is no port") << 3 << "" << 2 << -1 << "" << -1 << 0 << "" << 2;
  // The simulated-board row stores its "sim:" path and COM 0.
  QTest::newRow("the simulated board") << 1 << "" << 0 << 3 << QString() << 0 << 0 << "sim:ATmega8/8A" << 0;
}

void BoardDialogTest::okStoresTheChoice() {
  QFETCH(int, com);
  QFETCH(QString, path);
  QFETCH(int, baud);
  QFETCH(int, chooseRow);
  QFETCH(QString, type);
  QFETCH(int, clickBaud);
  QFETCH(int, storedCom);
  QFETCH(QString, storedPort);
  QFETCH(int, storedBaud);
  connection_.comPort = com;
  connection_.portPath = path.toStdString();
  connection_.baudCode = baud;
  // Delays 1–4 make it visible later that this dialog left them alone, e.g. postSendDelay stays 4.
  connection_.delays = {1, 2, 3, 4};

  auto dialog = Dialog();
  dialog->show();
  if (chooseRow >= 0) {
    QListWidget* list = dialog->portList();
    // Clicks the centre of the item's rectangle in the viewport, as a user would.
    const QRect rect = list->visualItemRect(list->item(chooseRow));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
  }
  // A null QString means type nothing. An empty but non-null one still clears the field through
  // ReplaceText.
  if (!type.isNull()) ReplaceText(dialog->portEdit(), type);
  if (clickBaud >= 0) ClickRadio(dialog->baudButton(clickBaud));
  QTest::mouseClick(dialog->okButton(), Qt::LeftButton);

  QCOMPARE(dialog->result(), int(QDialog::Accepted));
  QCOMPARE(connection_.comPort, storedCom);
  QCOMPARE(QString::fromStdString(connection_.portPath), storedPort);
  QCOMPARE(connection_.baudCode, storedBaud);
  const Stored stored = ReadBack(settingsPath_);
  QCOMPARE(stored.com, storedCom);
  QCOMPARE(stored.port, storedPort);
  QCOMPARE(stored.highSpeed, storedBaud);
  // The delays are the advanced dialog's: this one neither changes nor writes them.
  QCOMPARE(connection_.delays.postSendDelay, 4);
  // -99 is ReadBack's default, so Special1 was never written.
  QCOMPARE(stored.delays[0], -99);
}

void BoardDialogTest::settingsThatCannotBeSavedAreSaidSo() {
  // A folder where the settings file should be: it cannot be read, so it is not overwritten.
  std::filesystem::create_directories(settingsPath_);
  connection_.portPath = "/dev/ttyUSB0";
  auto dialog = Dialog();
  dialog->show();
  QString seen;
  // Records the message box's text and dismisses it. The dialog is given as the box's parent.
  auto watch = WhenModal<QMessageBox>([&](QMessageBox* box) {
    seen = box->text();
    box->accept();
  }, dialog.get());
  QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
  // The dialog still closes as accepted, and the connection keeps the choice in memory.
  QCOMPARE(dialog->result(), int(QDialog::Accepted));
  QCOMPARE(seen, QStringLiteral("The settings were not saved: cannot read '%1': Is a directory\n"
                                "They apply until the program ends.")
                     .arg(QString::fromStdString(settingsPath_)));
  QCOMPARE(QString::fromStdString(connection_.portPath), QStringLiteral("/dev/ttyUSB0"));
}

void BoardDialogTest::cancelStoresNothing() {
  // Checks both the Cancel button and Escape. Each pass resets the connection and builds a new
  // dialog.
  for (const bool byEscape : {false, true}) {
    connection_.comPort = 4;
    connection_.portPath = "";
    connection_.baudCode = 1;
    auto dialog = Dialog();
    dialog->show();
    // Waits for the window to be exposed before the clicks and the Escape key are sent to it.
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    dialog->portList()->setCurrentRow(1);
    ClickRadio(dialog->baudButton(3));
    // Shows that the dialog really holds a changed choice before it is thrown away.
    QCOMPARE(dialog->port(), QStringLiteral("/dev/ttyACM0"));
    if (byEscape) {
      QTest::keyClick(dialog.get(), Qt::Key_Escape);
    } else {
      QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    }
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QVERIFY(dialog->isHidden());
    QCOMPARE(connection_.comPort, 4);
    QCOMPARE(connection_.portPath, std::string());
    QCOMPARE(connection_.baudCode, 1);
    // Cancel creates no settings file at all.
    QVERIFY(!std::filesystem::exists(settingsPath_));
  }
}

void BoardDialogTest::theListFollowsTheKeyboardAndTheTypedPath() {
  auto dialog = Dialog();
  dialog->show();
  QListWidget* list = dialog->portList();
  list->setFocus();
  // Down moves the selection from row 0 to row 1, /dev/ttyACM0. End then goes to the last row, the
  // simulated board.
  QTest::keyClick(list, Qt::Key_Down);
  QCOMPARE(dialog->port(), QStringLiteral("/dev/ttyACM0"));
  QTest::keyClick(list, Qt::Key_End);
  QCOMPARE(dialog->port(), QStringLiteral("sim:ATmega8/8A"));

  ReplaceText(dialog->portEdit(), QStringLiteral("/dev/ttyS0"));
  // Typing a path that is in the list selects its row.
  QCOMPARE(SelectedRow(list), 2);
  QTest::keyClick(dialog->portEdit(), Qt::Key_Backspace);  // "/dev/ttyS": no such entry
  QCOMPARE(SelectedRow(list), -1);
  QCOMPARE(dialog->port(), QStringLiteral("/dev/ttyS"));  // what is typed stays as typed
}

void BoardDialogTest::simulatedBoardEntryNamesTheWindowsChip() {
  {
    // The added entry names the chip passed in, and choosing it gives that chip's "sim:" path.
    auto dialog = Dialog(SomePorts(), "ATtiny2313/2313A");
    QListWidget* list = dialog->portList();
    QCOMPARE(list->count(), 4);
    QCOMPARE(list->item(3)->text(), QStringLiteral("Simulated board (ATtiny2313/2313A)"));
    list->setCurrentRow(3);
    QCOMPARE(dialog->port(), QStringLiteral("sim:ATtiny2313/2313A"));
  }
  {
    // An empty chip name adds no entry, leaving the three ports.
    auto dialog = Dialog(SomePorts(), "");  // no chip to offer: no entry
    QCOMPARE(dialog->portList()->count(), 3);
  }
  {
    // With no ports, the list holds only the simulated board. It is not selected, so port() is
    // empty and the status text explains the situation.
    auto dialog = Dialog({}, kSimDevice);  // no port on this machine: the simulated board is first
    QCOMPARE(dialog->portList()->count(), 1);
    QCOMPARE(dialog->port(), QString());
    QVERIFY(!dialog->searchStatus()->text().isEmpty());
  }
}

void BoardDialogTest::commandRereadsTheStoredPort() {
  {
    // The writer is scoped so its values are on disk before the shared store reloads them.
    SettingsStore writer(settingsPath_);
    QVERIFY(writer.WriteInt("Connect", "COM", 3));
    QVERIFY(writer.WriteString("Connect", "Port", ""));
    QVERIFY(writer.WriteInt("Connect", "HighSpeed", 2));
  }
  settings_->Reload();
  // What the window holds in memory is dropped for what the store holds.
  connection_.comPort = 5;
  connection_.portPath = "/dev/ttyUSB1";
  connection_.baudCode = 1;
  connection_.delays = {7, 7, 7, 7};

  QString shown;
  int checked = -9;
  auto watch = WhenModal<BoardSettingsDialog>([&](BoardSettingsDialog* dialog) {
    shown = dialog->portEdit()->text();
    checked = CheckedCode(*dialog);
    dialog->reject();
  });
  // Edit returns false on reject. The dialog still opened on the stored COM 3, shown as
  // /dev/ttyS2, with baud 2. The connection took the stored port values, but the delays of 7 were
  // left untouched.
  QVERIFY(!BoardSettingsDialog::Edit(nullptr, connection_, *settings_, kSimDevice, Language::English));
  QCOMPARE(shown, QStringLiteral("/dev/ttyS2"));
  QCOMPARE(checked, 2);
  QCOMPARE(connection_.comPort, 3);
  QCOMPARE(connection_.portPath, std::string());
  QCOMPARE(connection_.baudCode, 2);
  QCOMPARE(connection_.delays.preReadDelay, 7);

  // The second Edit is accepted with the simulated board and baud 1. COM becomes 0, and both the
  // path and the baud are written to the file.
  auto choose = WhenModal<BoardSettingsDialog>([&](BoardSettingsDialog* dialog) {
    dialog->portEdit()->setText(QStringLiteral("sim:ATmega8/8A"));
    dialog->baudButton(1)->setChecked(true);
    dialog->accept();
  });
  QVERIFY(BoardSettingsDialog::Edit(nullptr, connection_, *settings_, kSimDevice, Language::English));
  QCOMPARE(connection_.portPath, std::string("sim:ATmega8/8A"));
  QCOMPARE(connection_.comPort, 0);
  QCOMPARE(ReadBack(settingsPath_).port, QStringLiteral("sim:ATmega8/8A"));
  QCOMPARE(ReadBack(settingsPath_).highSpeed, 1);
}

void BoardDialogTest::carriesTheIdsForTranslation() {
  auto dialog = Dialog();
  // The translation helper finds the dialog by this id and its controls by their "controlId"
  // property. Each control's accessible name is the English table text.
  QCOMPARE(dialog->property("dialogId").toInt(), 130);
  QCOMPARE(dialog->windowTitle(), QStringLiteral("Interface Settings"));
  const struct {
    int id;
    const char* text;
  } controls[] = {{1113, "Communication port"},
                  {1114, "Baud rate"},
                  {10001, "Low speed"},
                  {10002, "Standard speed"},
                  {10003, "Turbo 1 (fw v.10.14+ required)"},
                  {10004, "Turbo 2 (fw v.10.14+ required)"},
                  {1, "OK"},
                  {2, "Cancel"}};
  for (const auto& control : controls) {
    QWidget* widget = ChildWithControlId(dialog.get(), control.id);
    QVERIFY2(widget != nullptr, qPrintable(QString::number(control.id)));
    QCOMPARE(widget->accessibleName(), QString::fromUtf8(control.text));
  }
  // Id 1114 is the group box that holds the baud buttons. 10001 + code is the button for that
  // code, so 10003 is code 2. No 10005 exists because code 4 has no button.
  QCOMPARE(ChildWithControlId(dialog.get(), 1114), dialog->baudButton(0)->parentWidget());
  QCOMPARE(ChildWithControlId(dialog.get(), 10001 + 2), static_cast<QWidget*>(dialog->baudButton(2)));
  QVERIFY(ChildWithControlId(dialog.get(), 10005) == nullptr);  // 921600 cannot be chosen here
  // Every control a user reaches has a name to be read out.
  for (QWidget* child : dialog->findChildren<QWidget*>()) {
    // Controls that cannot take focus, and labels, need no name of their own.
    if (child->focusPolicy() == Qt::NoFocus || qobject_cast<QLabel*>(child) != nullptr) continue;
    // A list's viewport is named through its list.
    if (child->parentWidget() != nullptr && qobject_cast<QAbstractScrollArea*>(child->parentWidget()) != nullptr)
      continue;  // a list's viewport: the list has the name
    QVERIFY2(!child->accessibleName().isEmpty(), child->metaObject()->className());
  }
}

void BoardDialogTest::translatesItselfIntoRussian() {
  // A dialog built in Russian translates its texts as it is constructed.
  BoardSettingsDialog dialog(connection_, *settings_, kSimDevice, Language::Russian, SomePorts());
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Настройки интерфейса"));
  QCOMPARE(dialog.baudButton(2)->text(), QStringLiteral("Турбо 1 (нужна fw v.10.14+)"));
  QCOMPARE(dialog.baudButton(2)->accessibleName(), dialog.baudButton(2)->text());
  QCOMPARE(static_cast<QGroupBox*>(ChildWithControlId(&dialog, 1113))->title(), QStringLiteral("Коммуникационный порт"));
  QCOMPARE(dialog.cancelButton()->text(), QStringLiteral("Отмена"));
  // What the table does not list is in Russian too.
  QCOMPARE(dialog.searchButton()->accessibleName(), QStringLiteral("Поиск платы"));
  // The simulated-board entry is built by the dialog, not taken from the table, and it is still in
  // Russian.
  QCOMPARE(dialog.portList()->item(3)->text(), QStringLiteral("Симулятор платы (ATmega8/8A)"));
  // Translating does not change what is chosen.
  QCOMPARE(dialog.port(), kById);
}

// A silent port first, a board without firmware next, the working board last: the search runs
// off the dialog's thread (a timer keeps ticking and the dialog keeps answering), shows that it
// is busy, and ends on the working board's port.
void BoardDialogTest::searchFindsTheBoardAmongSilentPortsWhileTheDialogRuns() {
  // The order silent, then no firmware, then working forces the search to sit through a time-out
  // and skip a board before it finds one.
  const std::string silent = StartBoard(Silent());
  const std::string bare = StartBoard(WithoutFirmware());
  const std::string working = StartBoard(Working());
  connection_.portPath = silent;
  auto dialog = Dialog({{silent, "pseudo-terminal"}, {bare, "pseudo-terminal"}, {working, "pseudo-terminal"}});
  dialog->show();
  // The spy records each searchFinished emission and its arguments.
  QSignalSpy finished(dialog.get(), &BoardSettingsDialog::searchFinished);

  int ticks = 0;
  QTimer ticker;
  connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  // A 20 ms timer counts event-loop turns while the search runs.
  ticker.start(20);
  QElapsedTimer clock;
  clock.start();
  QTest::mouseClick(dialog->searchButton(), Qt::LeftButton);
  // How long the click took to return, which starts the search.
  const qint64 clickMs = clock.elapsed();

  QVERIFY(dialog->searching());
  QVERIFY(!dialog->searchButton()->isEnabled());
  QVERIFY(dialog->searchProgress()->isVisible());
  QVERIFY(dialog->stopSearchButton()->isVisible());
  // While the silent port is being asked, the dialog still takes input.
  ClickRadio(dialog->baudButton(2));
  QVERIFY(dialog->baudButton(2)->isChecked());

  // Waits up to 20 s for the search to end.
  QVERIFY(finished.wait(20000));
  const qint64 searchMs = clock.elapsed();
  // The first argument of the first emission is the port found.
  QCOMPARE(finished.first().first().toString(), QString::fromStdString(working));
  QCOMPARE(dialog->port(), QString::fromStdString(working));
  // In this three-port list the working board is row 2.
  QCOMPARE(SelectedRow(dialog->portList()), 2);
  QVERIFY(dialog->searchStatus()->text().contains(QString::fromStdString(working)));
  QVERIFY(!dialog->searching());
  QVERIFY(dialog->searchButton()->isEnabled());
  QVERIFY(dialog->searchProgress()->isHidden());
  // The click came back at once although the search took at least the silent port's time-out,
  // and the timer kept ticking all the while (every 20 ms; a third of them is plenty on a busy machine).
  QVERIFY2(searchMs >= searchTimeout_.count(), qPrintable(QString::number(searchMs)));
  QVERIFY2(clickMs * 4 < searchMs, qPrintable(QStringLiteral("%1 of %2 ms").arg(clickMs).arg(searchMs)));
  QVERIFY2(ticks * 20 * 3 >= searchMs, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(searchMs)));

  // OK stores the port the search found, both in the connection and on disk.
  QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
  QCOMPARE(connection_.portPath, working);
  QCOMPARE(ReadBack(settingsPath_).port, QString::fromStdString(working));
}

void BoardDialogTest::searchWithoutAnAnsweringBoardSaysSo() {
  const std::string silent = StartBoard(Silent());
  const std::string bare = StartBoard(WithoutFirmware());
  // The chosen path is not among the searched ports, so it must survive a search that finds
  // nothing.
  connection_.portPath = "/dev/ttyUSB3";
  auto dialog = Dialog({{silent, "pseudo-terminal"}, {bare, "pseudo-terminal"}});
  dialog->show();
  QSignalSpy finished(dialog.get(), &BoardSettingsDialog::searchFinished);
  dialog->startSearch();
  QVERIFY(finished.wait(20000));
  // An empty string as the argument means no board answered.
  QCOMPARE(finished.first().first().toString(), QString());
  QCOMPARE(dialog->port(), QStringLiteral("/dev/ttyUSB3"));  // the choice stays
  QVERIFY2(dialog->searchStatus()->text().contains(QString::fromStdString(bare)),
           qPrintable(dialog->searchStatus()->text()));  // names the board that has no firmware

  // A dialog with no ports finishes its search at once, so searching() is already false. The
  // status text counts the simulated board as a choice.
  auto empty = Dialog({}, kSimDevice);
  empty->startSearch();
  QVERIFY(!empty->searching());
  // No serial port to ask, but the simulated board counts: it is there to choose.
  QVERIFY2(empty->searchStatus()->text().contains(QStringLiteral("simulated board is in the list")),
           qPrintable(empty->searchStatus()->text()));
}

// Stopping does not wait for the port being asked: the dialog is free at once, and what that
// probe finds later is not taken. A dialog that goes while its search runs leaves nothing behind.
void BoardDialogTest::stoppingASearchReturnsAtOnceAndDropsItsResult() {
  // Set before Dialog() so this dialog gets 1500 ms. Stopping must then take under 500 ms, a third
  // of it.
  searchTimeout_ = std::chrono::milliseconds(1500);
  const std::string silent = StartBoard(Silent());
  const std::string working = StartBoard(Working());
  connection_.portPath = "/dev/ttyACM0";
  auto dialog = Dialog({{silent, "pseudo-terminal"}, {working, "pseudo-terminal"}});
  dialog->show();
  QSignalSpy finished(dialog.get(), &BoardSettingsDialog::searchFinished);
  QTest::mouseClick(dialog->searchButton(), Qt::LeftButton);
  QVERIFY(dialog->searching());
  // Retries until the silent board has received bytes, so Stop comes in the middle of a probe.
  QTRY_VERIFY(!boards_[0]->HostBytes().empty());  // the silent port is being asked

  QElapsedTimer clock;
  clock.start();
  QTest::mouseClick(dialog->stopSearchButton(), Qt::LeftButton);
  const qint64 stopMs = clock.elapsed();
  QVERIFY2(stopMs * 3 < searchTimeout_.count(), qPrintable(QString::number(stopMs)));
  QVERIFY(!dialog->searching());
  QVERIFY(dialog->searchButton()->isEnabled());
  QVERIFY(dialog->searchProgress()->isHidden());

  // Once the abandoned probe has ended, nothing it found was taken.
  QTRY_VERIFY_WITH_TIMEOUT(BoardSettingsDialog::StoppedSearchesStillProbing() == 0, 10000);
  QCOMPARE(finished.count(), 0);
  QCOMPARE(dialog->port(), QStringLiteral("/dev/ttyACM0"));
  // The working board received nothing, so the search stopped after the silent port.
  QVERIFY(boards_[1]->HostBytes().empty());  // the search did not go on to the next port

  // A dialog closed (and gone) during a search.
  auto closing = Dialog({{silent, "pseudo-terminal"}, {working, "pseudo-terminal"}});
  closing->show();
  closing->startSearch();
  clock.restart();
  QTest::mouseClick(closing->cancelButton(), Qt::LeftButton);
  closing.reset();
  QVERIFY2(clock.elapsed() * 3 < searchTimeout_.count(), qPrintable(QString::number(clock.elapsed())));
  QVERIFY(!std::filesystem::exists(settingsPath_));
}

// ---- AdvancedBoardSettingsDialog --------------------------------------------------------------------------

void BoardDialogTest::advancedOpensWithTheDelays() {
  // The edits 0–3 show the pre-read, page read, page write and post-send delays, in that order.
  connection_.delays = {0, 25, 1000, 7};
  AdvancedBoardSettingsDialog dialog(connection_, *settings_);
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Advanced Board Settings"));
  const char* shown[] = {"0", "25", "1000", "7"};
  for (int i = 0; i < AdvancedBoardSettingsDialog::kDelayCount; ++i) QCOMPARE(dialog.delayEdit(i)->text(), QString(shown[i]));
}

void BoardDialogTest::advancedTakesOnlyIntegersFrom0To1000_data() {
  QTest::addColumn<int>("edit");
  QTest::addColumn<QString>("text");
  // An empty prompt means the text is accepted and `value` is stored for that edit.
  QTest::addColumn<QString>("prompt");  // empty: accepted
  QTest::addColumn<int>("value");

  const QString range = QStringLiteral("Enter an integer between 0 and 1000.");
  const QString integer = QStringLiteral("Enter an integer.");
  // 1000 and 0 are the accepted bounds. Spaces are trimmed and a plus sign is allowed.
  QTest::newRow("1000 pre-read") << 0 << "1000" << "" << 1000;
  QTest::newRow("0 page read") << 1 << "0" << "" << 0;
  QTest::newRow("spaces around") << 2 << " 12 " << "" << 12;
  QTest::newRow("plus sign") << 3 << "+9" << "" << 9;
  // A number out of range gets the range prompt, including one too large for int. Text that is not
  // a whole number, including empty text, a unit or a fraction, gets the integer prompt.
  QTest::newRow("1001 pre-read") << 0 << "1001" << range << 0;
  QTest::newRow("-1 post-send") << 3 << "-1" << range << 0;
  QTest::newRow("beyond int") << 1 << "99999999999" << range << 0;
  QTest::newRow("letters") << 2 << "abc" << integer << 0;
  QTest::newRow("empty") << 1 << "" << integer << 0;
  QTest::newRow("unit typed") << 3 << "12ms" << integer << 0;
  QTest::newRow("fraction") << 0 << "1.5" << integer << 0;
}

void BoardDialogTest::advancedTakesOnlyIntegersFrom0To1000() {
  QFETCH(int, edit);
  QFETCH(QString, text);
  QFETCH(QString, prompt);
  QFETCH(int, value);
  connection_.delays = {1, 2, 3, 4};
  AdvancedBoardSettingsDialog dialog(connection_, *settings_);
  dialog.show();
  // Every edit is set to 5 first, so only the edit under test can be rejected or change the
  // result.
  for (int i = 0; i < AdvancedBoardSettingsDialog::kDelayCount; ++i) dialog.delayEdit(i)->setText(QStringLiteral("5"));
  dialog.delayEdit(edit)->setText(text);

  QString seen;
  // Records the prompt and dismisses it; with no box shown, `seen` stays empty.
  auto watch = WhenModal<QMessageBox>([&](QMessageBox* box) {
    seen = box->text();
    box->accept();
  }, &dialog);
  QTest::mouseClick(dialog.okButton(), Qt::LeftButton);

  QCOMPARE(seen, prompt);
  // After a prompt the dialog stays open and focuses the edit in question. Nothing is applied, and
  // no file is written.
  if (!prompt.isEmpty()) {
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.focusWidget(), static_cast<QWidget*>(dialog.delayEdit(edit)));
    QCOMPARE(connection_.delays.preReadDelay, 1);
    QCOMPARE(connection_.delays.postSendDelay, 4);
    QVERIFY(!std::filesystem::exists(settingsPath_));
    return;
  }
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  // The other three edits keep 5. E.g. edit 2 with " 12 " gives {5, 5, 12, 5}.
  std::array<int, 4> expected{5, 5, 5, 5};
  expected[static_cast<std::size_t>(edit)] = value;
  const vantor::BoardDelays& d = connection_.delays;
  QCOMPARE((std::array<int, 4>{d.preReadDelay, d.pageReadDelay, d.pageWriteDelay, d.postSendDelay}), expected);
  QCOMPARE(ReadBack(settingsPath_).delays, expected);
  // -99 shows COM was not written, since the advanced dialog stores only the delays.
  QCOMPARE(ReadBack(settingsPath_).com, -99);  // the port is the other dialog's
}

void BoardDialogTest::advancedCancelStoresNothing() {
  connection_.delays = {1, 2, 3, 4};
  AdvancedBoardSettingsDialog dialog(connection_, *settings_);
  dialog.show();
  dialog.delayEdit(2)->setText(QStringLiteral("500"));
  QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
  QCOMPARE(dialog.result(), int(QDialog::Rejected));
  QCOMPARE(connection_.delays.pageWriteDelay, 3);
  QVERIFY(!std::filesystem::exists(settingsPath_));
}

void BoardDialogTest::advancedCommandRereadsTheDelaysEvenOnCancel() {
  {
    SettingsStore writer(settingsPath_);
    // Several keys are written in one update, including a COM the advanced command must not touch.
    QVERIFY(writer.Update([](vantor::IniFile& ini) {
      ini.WriteInt("Connect", "Special1", 10);
      ini.WriteInt("Connect", "Special2", 20);
      ini.WriteInt("Connect", "Special3", 30);
      ini.WriteInt("Connect", "Special4", 40);
      ini.WriteInt("Connect", "COM", 2);
    }));
  }
  connection_.delays = {1, 2, 3, 4};
  connection_.comPort = 9;

  QStringList shown;
  auto cancel = WhenModal<AdvancedBoardSettingsDialog>([&](AdvancedBoardSettingsDialog* dialog) {
    for (int i = 0; i < AdvancedBoardSettingsDialog::kDelayCount; ++i) shown << dialog->delayEdit(i)->text();
    dialog->delayEdit(0)->setText(QStringLiteral("999"));
    dialog->reject();
  });
  // Even when cancelled, the command re-reads the delays from the store, giving 10–40 rather than
  // 1–4. The connection's COM 9 stays.
  QVERIFY(!AdvancedBoardSettingsDialog::Edit(nullptr, connection_, *settings_));
  QCOMPARE(shown, (QStringList{"10", "20", "30", "40"}));
  QCOMPARE(connection_.delays.preReadDelay, 10);  // re-read from the store, not the 999 typed
  QCOMPARE(connection_.delays.postSendDelay, 40);
  QCOMPARE(connection_.comPort, 9);  // the port is not this command's

  auto ok = WhenModal<AdvancedBoardSettingsDialog>([&](AdvancedBoardSettingsDialog* dialog) {
    dialog->delayEdit(3)->setText(QStringLiteral("1000"));
    dialog->accept();
  });
  // Accepting stores the one changed delay beside the re-read ones. The COM already in the file is
  // kept.
  QVERIFY(AdvancedBoardSettingsDialog::Edit(nullptr, connection_, *settings_));
  QCOMPARE(connection_.delays.postSendDelay, 1000);
  QCOMPARE(ReadBack(settingsPath_).delays, (std::array<int, 4>{10, 20, 30, 1000}));
  QCOMPARE(ReadBack(settingsPath_).com, 2);
}

void BoardDialogTest::advancedCarriesTheIdsForTranslation() {
  AdvancedBoardSettingsDialog dialog(connection_, *settings_);
  // Edits 0–3 carry the ids 1076–1079 in order.
  QCOMPARE(dialog.property("dialogId").toInt(), 139);
  const char* names[] = {"Pre-read delay", "Page read delay", "Page write delay", "Post-send delay"};
  for (int i = 0; i < AdvancedBoardSettingsDialog::kDelayCount; ++i) {
    QCOMPARE(ChildWithControlId(&dialog, 1076 + i), static_cast<QWidget*>(dialog.delayEdit(i)));
    QCOMPARE(dialog.delayEdit(i)->accessibleName(), QString::fromUtf8(names[i]));
  }
  QCOMPARE(ChildWithControlId(&dialog, 1), static_cast<QWidget*>(dialog.okButton()));
  QCOMPARE(ChildWithControlId(&dialog, 2), static_cast<QWidget*>(dialog.cancelButton()));
  QVERIFY(dialog.findChild<QLabel*>() != nullptr);
  bool warningShown = false;
  // At least one label must begin with "WARNING:".
  for (QLabel* label : dialog.findChildren<QLabel*>()) warningShown |= label->text().startsWith("WARNING:");
  QVERIFY(warningShown);
}

// ---- showing a dialog for a screenshot -----------------------------------------------------

namespace {

// The board settings as the program would open them: the ports this machine has, followed by
// two simulated boards on pseudo-terminals (one silent), searched at once so the picture shows
// the search's answer. Or the advanced dialog with a few delays.
int ShowForScreenshot(bool advanced) {
  // The settings go to a temporary folder, so a screenshot run leaves no file behind. The dialog
  // stays up until the application quits.
  TempDir dir;
  SettingsStore settings(dir.File("vantor.ini"));
  ConnectionParameters connection;
  connection.baudCode = 1;
  connection.delays = {0, 5, 10, 0};
  if (advanced) {
    AdvancedBoardSettingsDialog dialog(connection, settings);
    dialog.show();
    return QApplication::exec();
  }
  tamko::sim::PtyBoard silent(Silent());
  tamko::sim::PtyBoard working(Working());
  // Exits with 1 when either pseudo-terminal board cannot start.
  if (!silent.Start() || !working.Start()) return 1;
  // This machine's real ports come first, followed by the silent and the working simulated board.
  std::vector<FoundPort> ports = vantor::FindSerialPorts();
  ports.push_back({silent.SlavePath(), "pseudo-terminal"});
  ports.push_back({working.SlavePath(), "pseudo-terminal"});
  BoardSettingsDialog dialog(connection, settings, kSimDevice, Language::English, ports);
  dialog.show();
  dialog.startSearch();
  return QApplication::exec();
}

}  // namespace

// Its own main instead of QTEST_MAIN, so the two flags can show a dialog instead of running the
// tests.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList arguments = QApplication::arguments();
  if (arguments.contains(QStringLiteral("--show-board-dialog"))) return ShowForScreenshot(false);
  if (arguments.contains(QStringLiteral("--show-board-advanced-dialog"))) return ShowForScreenshot(true);
  BoardDialogTest test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "BoardSettingsDialogTest.moc"
