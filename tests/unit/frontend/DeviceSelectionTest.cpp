// The group and device lists of the main window as logic: what they show, what they store in
// the project, and when the project becomes modified.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/devices/DeviceCatalogue.h"
#include "frontend/DeviceSelection.h"

namespace vantor {
namespace {

// Fixture that wires a DeviceSelection to fields standing in for the project: pointers to the
// device index and SPI period, a callback that sets the modified mark, and a refresh callback that
// logs the mark as it is at each refresh, so tests can tell whether a refresh ever showed a stale
// mark.
class DeviceSelectionTest : public ::testing::Test {
 protected:
  DeviceSelectionTest()
      : selection_(DeviceSelection::Binding{&deviceIndex_, &spiPeriod_, [this] { modified_ = true; },
                                            [this] { refreshes_.push_back(modified_); }}) {
    // Counts every time the selection reports new list contents; the fill test only needs at least
    // one.
    selection_.listsChanged = [this] { ++listChanges_; };
  }

  int deviceIndex_ = kDefaultDeviceIndex;
  bool modified_ = false;
  int spiPeriod_ = 6;
  std::vector<bool> refreshes_;  // the modified mark at each main window refresh
  int listChanges_ = 0;
  // Declared last, so every field it points to or its callbacks read is already initialized when
  // its constructor runs.
  DeviceSelection selection_;
};

// After a plain fill, group 0 is shown, and it holds only AT86RF401, selected as row 0.
TEST_F(DeviceSelectionTest, FillStartsWithTheFirstGroup) {
  selection_.FillDeviceLists();
  EXPECT_EQ(selection_.groupSelection(), 0);
  EXPECT_EQ(selection_.deviceItems(), std::vector<std::string>{"AT86RF401"});
  EXPECT_EQ(selection_.deviceSelection(), 0);
  EXPECT_GE(listChanges_, 1);
  EXPECT_EQ(deviceIndex_, kDefaultDeviceIndex);  // filling alone does not choose a device
}

TEST_F(DeviceSelectionTest, GroupAt86HasOneEntry) {
  // Group 0 has one row, so choosing it selects that row and makes it the project device.
  selection_.ShowDevice(kDefaultDeviceIndex);
  selection_.OnGroupChanged(0);
  EXPECT_EQ(selection_.deviceItems(), std::vector<std::string>{"AT86RF401"});
  EXPECT_EQ(deviceIndex_, FindDeviceByName("AT86RF401"));
  EXPECT_EQ(selection_.SelectedDeviceIndex(), deviceIndex_);
}

// Group 1 starts with AT89S2051, which becomes the project device. A group change alone must leave
// the project unmodified, in the stored mark and in every refresh.
TEST_F(DeviceSelectionTest, GroupChangeSelectsTheFirstRowWithoutModifying) {
  selection_.ShowDevice(kDefaultDeviceIndex);
  selection_.OnGroupChanged(1);
  EXPECT_EQ(Device(deviceIndex_).name, "AT89S2051");
  EXPECT_EQ(selection_.deviceSelection(), 0);
  EXPECT_EQ(selection_.deviceItems(),
            (std::vector<std::string>{"AT89S2051", "AT89S4051", "AT89S51", "AT89S52", "AT89S8253"}));
  EXPECT_FALSE(modified_);
  for (bool mark : refreshes_) EXPECT_FALSE(mark);
}

// Group 3 is shown first without modifying the project. The refresh log is then cleared so that
// only the refreshes caused by the device change are checked.
TEST_F(DeviceSelectionTest, DeviceChangeModifiesOnce) {
  selection_.ShowDevice(kDefaultDeviceIndex);
  selection_.OnGroupChanged(3);
  ASSERT_FALSE(modified_);
  refreshes_.clear();

  // Row 20 of group 3 is ATtiny1634, the same position the ShowDevice table below expects.
  selection_.OnDeviceChanged(20);
  EXPECT_EQ(Device(deviceIndex_).name, "ATtiny1634");
  EXPECT_TRUE(modified_);
  ASSERT_FALSE(refreshes_.empty());
  EXPECT_TRUE(refreshes_.front());  // the first refresh already shows the mark

  // A second change keeps the mark; nothing switches it off or sets it anew.
  selection_.OnDeviceChanged(5);
  // Row 5 of the same group.
  EXPECT_EQ(Device(deviceIndex_).name, "ATtiny261A");
  EXPECT_TRUE(modified_);
}

// Re-choosing the row already shown counts as no change, so neither the index nor the mark moves.
TEST_F(DeviceSelectionTest, ChoosingTheShownDeviceAgainDoesNotModify) {
  selection_.ShowDevice(kDefaultDeviceIndex);
  selection_.OnDeviceChanged(selection_.deviceSelection());
  EXPECT_EQ(deviceIndex_, kDefaultDeviceIndex);
  EXPECT_FALSE(modified_);
}

// A catalogue name with the group index and the row within that group where ShowDevice must put
// it.
struct ShownPosition {
  std::string_view name;
  int group;
  int position;
};

// For example, ATtiny1634 must land in group 3 at row 20, and that row's text must be the name
// itself.
TEST_F(DeviceSelectionTest, ShowDevicePlacesTheRowInItsGroup) {
  for (const ShownPosition& c : {ShownPosition{"ATtiny1634", 3, 20}, ShownPosition{"ATmega32/32A", 5, 0},
                                 ShownPosition{"ATtiny13/13A", 3, 0}, ShownPosition{"ATA6603/6613", 6, 1},
                                 ShownPosition{"AT90USB128x", 2, 10}, ShownPosition{"ATmega169A/169PA", 4, 16}}) {
    selection_.ShowDevice(FindDeviceByName(c.name));
    EXPECT_EQ(selection_.groupSelection(), c.group) << c.name;
    EXPECT_EQ(selection_.deviceSelection(), c.position) << c.name;
    EXPECT_EQ(selection_.deviceItems().at(static_cast<std::size_t>(c.position)), c.name);
  }
}

// Shows each catalogue row in turn and reads it back through the two list selections.
TEST_F(DeviceSelectionTest, EveryRowRoundTripsThroughTheLists) {
  for (int row = 0; row < kDeviceCount; ++row) {
    selection_.ShowDevice(row);
    EXPECT_EQ(selection_.SelectedDeviceIndex(), row) << Device(row).name;
  }
}

// Applying each row writes it to the project. The calibration item is on exactly when the device
// has calibration values, the signature item is always on, and the SPI list shows the project's
// period (6 here).
TEST_F(DeviceSelectionTest, CalibrationItemFollowsTheDevice) {
  for (int row = 0; row < kDeviceCount; ++row) {
    selection_.ShowDevice(row);
    selection_.ApplyDeviceSelection();
    EXPECT_EQ(deviceIndex_, row);
    EXPECT_EQ(selection_.calibrationEnabled(), Device(row).calibrationCount != 0) << Device(row).name;
    EXPECT_TRUE(selection_.readSignatureEnabled());
    EXPECT_EQ(selection_.spiSelection(), spiPeriod_);
  }
  // Two devices are checked by name for having calibration off.
  selection_.ShowDevice(FindDeviceByName("AT89S52"));
  selection_.ApplyDeviceSelection();
  EXPECT_FALSE(selection_.calibrationEnabled());
  selection_.ShowDevice(FindDeviceByName("AT86RF401"));
  selection_.ApplyDeviceSelection();
  EXPECT_FALSE(selection_.calibrationEnabled());
}

// The project index is changed directly. After ShowDevice and Apply, the lists must point at that
// device, which sits in group 5.
TEST_F(DeviceSelectionTest, ApplyEndsWithTheListsShowingTheProjectDevice) {
  selection_.ShowDevice(kDefaultDeviceIndex);
  // The project's device changes behind the lists' back (a project was loaded).
  deviceIndex_ = FindDeviceByName("ATmega2560/2561");
  selection_.ShowDevice(deviceIndex_);
  selection_.ApplyDeviceSelection();
  EXPECT_EQ(selection_.SelectedDeviceIndex(), deviceIndex_);
  EXPECT_EQ(selection_.groupSelection(), 5);
}

// Indices -1 and kDeviceCount name no catalogue row, and row 99 is past the end of the shown
// group. Each is ignored, with no selection change and no modification.
TEST_F(DeviceSelectionTest, OutOfRangeChoicesChangeNothing) {
  selection_.ShowDevice(kDefaultDeviceIndex);
  selection_.ShowDevice(-1);
  selection_.ShowDevice(kDeviceCount);
  EXPECT_EQ(selection_.SelectedDeviceIndex(), kDefaultDeviceIndex);
  selection_.OnDeviceChanged(99);  // no such item in the group
  EXPECT_EQ(deviceIndex_, kDefaultDeviceIndex);
  EXPECT_FALSE(modified_);
  EXPECT_EQ(selection_.SelectedDeviceIndex(), kDefaultDeviceIndex);
}

// Project indices 500 and -7 are applied before any fill, and calibration must stay off for both.
TEST_F(DeviceSelectionTest, GarbageProjectDeviceBeforeTheListsAreFilled) {
  // A device index that names no row must not be used to look a row up.
  deviceIndex_ = 500;
  selection_.ApplyDeviceSelection();
  EXPECT_FALSE(selection_.calibrationEnabled());
  deviceIndex_ = -7;
  selection_.ApplyDeviceSelection();
  EXPECT_FALSE(selection_.calibrationEnabled());
}

}  // namespace
}  // namespace vantor
