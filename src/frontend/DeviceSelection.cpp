#include "frontend/DeviceSelection.h"

#include "core/devices/DeviceCatalogue.h"

namespace vantor {

void DeviceSelection::FillDevicesOfGroup(int group) {
  deviceItems_.clear();
  for (const DeviceInfo& d : DeviceCatalogue()) {
    if (d.group == group) deviceItems_.emplace_back(d.name);
  }
}

void DeviceSelection::FillDeviceLists() {
  groupSelection_ = 0;
  FillDevicesOfGroup(0);
  deviceSelection_ = 0;
  NotifyLists();
}

void DeviceSelection::ShowDevice(int row) {
  if (row < 0 || row >= kDeviceCount) return;
  const int group = Device(row).group;
  groupSelection_ = group;
  FillDevicesOfGroup(group);
  int rank = 0;
  for (int i = 0; i < row; ++i) {
    if (Device(i).group == group) ++rank;
  }
  deviceSelection_ = rank;
  NotifyLists();
}

int DeviceSelection::SelectedDeviceIndex() const {
  int count = 0;
  for (int i = 0; i < kDeviceCount; ++i) {
    if (Device(i).group != groupSelection_) continue;
    if (count == deviceSelection_) return i;
    ++count;
  }
  return -1;
}

void DeviceSelection::OnGroupChanged(int group) {
  groupSelection_ = group;
  FillDevicesOfGroup(group);
  // The group's first row becomes the project's device directly, without the modified mark.
  for (int i = 0; i < kDeviceCount; ++i) {
    if (Device(i).group == group) {
      if (binding_.deviceIndex != nullptr) *binding_.deviceIndex = i;
      break;
    }
  }
  deviceSelection_ = 0;
  NotifyLists();
  ApplyDeviceSelection();
}

void DeviceSelection::OnDeviceChanged(int item) {
  deviceSelection_ = item;
  ApplyDeviceSelection();
}

void DeviceSelection::ApplyDeviceSelection() {
  const int selected = SelectedDeviceIndex();
  if (selected >= 0 && binding_.deviceIndex != nullptr && selected != *binding_.deviceIndex) {
    *binding_.deviceIndex = selected;
    if (binding_.markProjectModified) binding_.markProjectModified();
  }
  const int current = binding_.deviceIndex != nullptr ? *binding_.deviceIndex : selected;
  calibrationEnabled_ = current >= 0 && current < kDeviceCount && Device(current).calibrationCount != 0;
  readSignatureEnabled_ = true;
  if (binding_.refreshMainWindow) binding_.refreshMainWindow();
  spiSelection_ = binding_.spiPeriod != nullptr ? *binding_.spiPeriod : kDefaultSpiPeriod;
  ShowDevice(current);
}

}  // namespace vantor
