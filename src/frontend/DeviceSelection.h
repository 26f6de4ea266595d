// The two drop-down lists of the main window (device group, device) as logic the windows bind
// to. The lists and the project's device index always agree: every path that changes one ends
// with ShowDevice(project device index). A front end's business: the core is handed the row.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vantor {

class DeviceSelection {
 public:
  // What the selection changes outside itself.
  struct Binding {
    int* deviceIndex = nullptr;       // the project's device index
    const int* spiPeriod = nullptr;   // the project's SPI period index
    std::function<void()> markProjectModified;  // the user chose another device
    std::function<void()> refreshMainWindow;
  };

  explicit DeviceSelection(Binding binding) : binding_(std::move(binding)) {}

  // What the lists show.
  int groupSelection() const { return groupSelection_; }
  const std::vector<std::string>& deviceItems() const { return deviceItems_; }
  int deviceSelection() const { return deviceSelection_; }
  bool calibrationEnabled() const { return calibrationEnabled_; }   // menu item 32904
  bool readSignatureEnabled() const { return readSignatureEnabled_; }
  int spiSelection() const { return spiSelection_; }

  void FillDeviceLists();
  void ShowDevice(int row);
  int SelectedDeviceIndex() const;
  void OnGroupChanged(int group);   // the group list's selection became `group`
  void OnDeviceChanged(int item);   // the device list's selection became `item`
  void ApplyDeviceSelection();

  // Called after the lists changed (the window refills its widgets).
  std::function<void()> listsChanged;

 private:
  void FillDevicesOfGroup(int group);
  void NotifyLists() { if (listsChanged) listsChanged(); }

  Binding binding_;
  int groupSelection_ = -1;
  std::vector<std::string> deviceItems_;
  int deviceSelection_ = -1;
  bool calibrationEnabled_ = false;
  bool readSignatureEnabled_ = false;
  int spiSelection_ = -1;
};

}  // namespace vantor
