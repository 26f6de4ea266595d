#include "core/images/FileDialogs.h"

namespace vantor {

namespace {

const FileFilter kHex{"HEX Files", {"*.hex"}};
const FileFilter kEep{"EEP Files", {"*.eep"}};
const FileFilter kBin{"BIN Files", {"*.bin"}};
const FileFilter kAll{"All Files", {"*.*"}};

}  // namespace

FileDialogRequest ImageOpenDialog(bool eeprom) {
  FileDialogRequest r;
  r.save = false;
  r.defaultExtension = eeprom ? "EEP" : "HEX";
  r.initialName = "Untitled";
  r.filters = eeprom ? std::vector<FileFilter>{kEep, kHex, kBin, kAll} : std::vector<FileFilter>{kHex, kBin, kAll};
  return r;
}

FileDialogRequest ImageSaveDialog(bool eeprom) {
  FileDialogRequest r;
  r.save = true;
  r.defaultExtension = eeprom ? "EEP" : "HEX";
  r.initialName = "Untitled";
  r.filters = eeprom ? std::vector<FileFilter>{kEep, kHex, kBin, kAll}
                     : std::vector<FileFilter>{kHex, kEep, kBin, kAll};
  return r;
}

}  // namespace vantor
