// The Load, Reload, Save, Save As, Close and Load At commands of the Flash and Eeprom menus. The
// file choosers are the Host's; the images change through the workspace.
#pragma once

#include <optional>

#include "core/host/Reporter.h"
#include "core/workspace/Workspace.h"

namespace vantor {

enum class ImageCommand { kLoad, kReload, kSave, kSaveAs, kClose, kLoadAt };

struct ImageMenuItem {
  bool eeprom = false;
  ImageCommand command = ImageCommand::kLoad;
};

// The menu item ids: Flash 1006 / 32790 / 32776 / 32774 / 32771 / 32908, Eeprom 1007 / 32791 /
// 32772 / 32775 / 32773 / 32909.
int ImageMenuId(bool eeprom, ImageCommand command);
std::optional<ImageMenuItem> ImageMenuItemForId(int menuId);

// Runs one command on the Flash (eeprom false) or EEPROM image and reports the image's length
// and checksum as the command calls for. True when the command did what it was asked (for
// Reload: the image was loaded again).
bool RunImageMenuCommand(Workspace& workspace, const Reporter& reporter, bool eeprom, ImageCommand command);

// Reload, as the auto-program sequence runs it.
inline bool OnImageReload(Workspace& w, const Reporter& r, bool eeprom) {
  return RunImageMenuCommand(w, r, eeprom, ImageCommand::kReload);
}

}  // namespace vantor
