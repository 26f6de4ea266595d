#include "gui/FileDialogs.h"

namespace vantor {

namespace {

const FileFilter kHex{"HEX Files", {"*.hex"}};
const FileFilter kEep{"EEP Files", {"*.eep"}};
const FileFilter kBin{"BIN Files", {"*.bin"}};
const FileFilter kElf{"ELF Files", {"*.elf"}};
const FileFilter kSrec{"S-record Files", {"*.srec", "*.s19", "*.s28", "*.s37"}};
const FileFilter kAll{"All Files", {"*.*"}};

}  // namespace

FileDialogRequest ImageOpenDialog(bool eeprom) {
  FileDialogRequest r;
  r.save = false;
  r.defaultExtension = eeprom ? "EEP" : "HEX";
  r.initialName = "Untitled";
  // Every format a load reads: an ELF program's Flash or EEPROM section, S-records too.
  r.filters = eeprom ? std::vector<FileFilter>{kEep, kHex, kElf, kSrec, kBin, kAll}
                     : std::vector<FileFilter>{kHex, kElf, kSrec, kBin, kAll};
  return r;
}

FileDialogRequest ImageSaveDialog(bool eeprom) {
  FileDialogRequest r;
  r.save = true;
  r.defaultExtension = eeprom ? "EEP" : "HEX";
  r.initialName = "Untitled";
  // Every format a save writes (an ELF program is not written).
  r.filters = eeprom ? std::vector<FileFilter>{kEep, kHex, kSrec, kBin, kAll}
                     : std::vector<FileFilter>{kHex, kEep, kSrec, kBin, kAll};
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
