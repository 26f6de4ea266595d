#include "gui/FileDialogs.h"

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

FileDialogRequest ProjectOpenDialog() {
  FileDialogRequest r;
  r.save = false;
  r.defaultExtension = "vn2";
  r.initialName = "Untitled";
  r.filters = {{"Vantor Projects", {"*.vn2"}}, {"Vantor Projects (*.vantor)", {"*.vantor"}}};
  return r;
}

FileDialogRequest ProjectSaveDialog() {
  FileDialogRequest r;
  r.save = true;
  r.defaultExtension = "vn2";
  r.initialName = "Untitled";
  r.filters = {{"Vantor Projects (*.vn2)", {"*.vn2"}}, {"Vantor Projects (*.vantor)", {"*.vantor"}}};
  return r;
}

FileDialogRequest FileDialogFor(const FileRequest& request) {
  switch (request.role) {
    case FileRole::kLoadImage: return ImageOpenDialog(request.eeprom);
    case FileRole::kSaveImage: return ImageSaveDialog(request.eeprom);
    case FileRole::kOpenProject: return ProjectOpenDialog();
    case FileRole::kSaveProject: return ProjectSaveDialog();
  }
  return ImageOpenDialog(request.eeprom);
}

}  // namespace vantor
