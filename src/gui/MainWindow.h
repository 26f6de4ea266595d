// The main window: the device choice (group and device lists), the SPI period, the command
// buttons and the one-line status. The window draws and forwards; the selection logic, the
// commands and the project live in the Session it is given.
//
// Still to come here: the Flash and EEPROM areas with their hex views (the left-hand column is
// kept for them), the menus, and the remaining command buttons.
#pragma once

#include <QMainWindow>
#include <QString>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vantor {

class Session;

class CTamkoDlg final : public QMainWindow {
  Q_OBJECT

 public:
  explicit CTamkoDlg(Session& session, QWidget* parent = nullptr);
  ~CTamkoDlg() override;
  CTamkoDlg(const CTamkoDlg&) = delete;
  CTamkoDlg& operator=(const CTamkoDlg&) = delete;

  // The start-up steps the window has so far: report the program title, fill the device and SPI
  // period lists, show the project's device and apply it.
  void OnInitDialog();

  // Title ("<project>[*] - Vantor Program 11.70") and the enabled state of the commands.
  void RefreshMainWindow();
  void SetStatusText(const QString& text);

  Session& session() const { return session_; }

  QComboBox* groupList() const { return groupList_; }
  QComboBox* deviceList() const { return deviceList_; }
  QComboBox* spiPeriodList() const { return spiPeriodList_; }
  QLabel* statusLine() const { return statusLine_; }
  QPushButton* readSignatureButton() const { return readSignature_; }
  QPushButton* chipEraseButton() const { return chipErase_; }

 public slots:
  // Command buttons; each forwards to the core command of the same name.
  void OnReadSignature();
  void OnChipErase();

 private slots:
  void OnGroupChanged(int group);
  void OnDeviceChanged(int item);
  void OnSpiPeriodChanged(int index);

 private:
  QWidget* BuildDeviceColumn();
  QWidget* BuildStatusRow();
  // Make the widgets show what the selection holds, without answering their own change signals.
  void SyncDeviceLists();

  Session& session_;
  QWidget* memoryArea_ = nullptr;  // the Flash and EEPROM areas go here
  QGroupBox* deviceBox_ = nullptr;
  QComboBox* groupList_ = nullptr;
  QComboBox* deviceList_ = nullptr;
  QComboBox* spiPeriodList_ = nullptr;
  QLabel* statusLine_ = nullptr;
  QPushButton* readSignature_ = nullptr;
  QPushButton* chipErase_ = nullptr;
};

}  // namespace vantor
