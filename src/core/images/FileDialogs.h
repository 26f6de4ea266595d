// The open and save dialogs of the images: default extension and the filters that decide which
// names the user picks.
#pragma once

#include "core/host/Host.h"

namespace vantor {

// Load and Load At.
FileDialogRequest ImageOpenDialog(bool eeprom);
// Save As (asks before overwriting).
FileDialogRequest ImageSaveDialog(bool eeprom);

}  // namespace vantor
