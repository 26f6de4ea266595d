#include "support/SerialProject.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/devices/DeviceCatalogue.h"
#include "core/images/ImageFiles.h"
#include "core/images/IntelHex.h"
#include "support/BoardFixture.h"
#include "support/ScriptedHost.h"

namespace vantor::test {

SerialProject MakeSerialProject(const TempDir& dir, Workspace& workspace) {
  SerialProject p;
  p.image = Pattern(1024);
  p.image[kSerialAddress - 3] = 0x00;
  p.image[kSerialAddress - 2] = 0x00;
  p.image[kSerialAddress - 1] = 0x01;
  p.image[kSerialAddress] = 0xFE;
  p.file = dir.File("serial-flash.hex");
  std::string text;
  EncodeIntelHex(p.image, text);
  std::ofstream(p.file, std::ios::binary) << text;
  ScriptedHost host;
  Reporter reporter(host, Language::English);
  EXPECT_TRUE(LoadImageFile(reporter, workspace.flash, p.file));
  ProjectSettings& s = workspace.project;
  s.deviceIndex = FindDeviceByName("ATmega8/8A");
  s.resetStrobeLength = 0;
  s.autoFlashProgram = true;
  s.autoFlashVerify = true;
  s.autoIncrementFlash = true;
  s.autoIncAddressFlash = kSerialAddress;
  return p;
}

}  // namespace vantor::test
