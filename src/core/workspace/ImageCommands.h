// The Load, Reload, Save, Save As, Close and Load At commands on the Flash or EEPROM image. The
// file to load from or save to is asked of the Host (FileRole kLoadImage / kSaveImage); the images
// change through the workspace.
#pragma once

#include "core/host/Outcome.h"
#include "core/host/Reporter.h"
#include "core/workspace/Workspace.h"

namespace vantor {

enum class ImageCommand { kLoad, kReload, kSave, kSaveAs, kClose, kLoadAt };

// Runs one command on the Flash (eeprom false) or EEPROM image and reports the image's length
// and checksum as the command calls for. Done when the command did what it was asked (a file
// chooser that was cancelled: cancelled; a file that could not be read or written: failed).
Outcome RunImageCommand(Workspace& workspace, const Reporter& reporter, bool eeprom, ImageCommand command);

}  // namespace vantor
