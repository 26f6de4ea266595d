// The window's file dialogs: which names each one offers (its filters), the extension a name
// without one gets, and the name it starts with. The core asks for a file by its role
// (FileRequest); this is how the window asks the user for it.
#pragma once

#include <string>
#include <vector>

#include "core/host/Host.h"

namespace vantor {

// One filter line of a file dialog: caption and patterns ("HEX Files", {"*.hex"}).
struct FileFilter {
  std::string caption;
  std::vector<std::string> patterns;
};

struct FileDialogRequest {
  bool save = false;               // save dialogs ask before overwriting
  std::string defaultExtension;    // "HEX", "EEP", "vn2"
  std::string initialName = "Untitled";
  std::vector<FileFilter> filters;
};

// The image dialogs: Load and Load At, and Save As (which asks before overwriting).
FileDialogRequest ImageOpenDialog(bool eeprom);
FileDialogRequest ImageSaveDialog(bool eeprom);
// The project dialogs.
FileDialogRequest ProjectOpenDialog();
FileDialogRequest ProjectSaveDialog();

// The dialog for a file the core asks for.
FileDialogRequest FileDialogFor(const FileRequest& request);

}  // namespace vantor
