// The Load, Reload, Save, Save As, Close and Load At commands of the Flash and Eeprom menus.
#pragma once

#include <optional>

namespace vantor {

class Session;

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
// and checksum as the command calls for. Reload sets session.lastOperationStatus: -1, and 0 once
// the file has loaded.
void RunImageMenuCommand(Session& session, bool eeprom, ImageCommand command);

inline void OnFlashLoad(Session& s) { RunImageMenuCommand(s, false, ImageCommand::kLoad); }
inline void OnFlashReload(Session& s) { RunImageMenuCommand(s, false, ImageCommand::kReload); }
inline void OnFlashSave(Session& s) { RunImageMenuCommand(s, false, ImageCommand::kSave); }
inline void OnFlashSaveAs(Session& s) { RunImageMenuCommand(s, false, ImageCommand::kSaveAs); }
inline void OnFlashClose(Session& s) { RunImageMenuCommand(s, false, ImageCommand::kClose); }
inline void OnFlashLoadAt(Session& s) { RunImageMenuCommand(s, false, ImageCommand::kLoadAt); }
inline void OnEepromLoad(Session& s) { RunImageMenuCommand(s, true, ImageCommand::kLoad); }
inline void OnEepromReload(Session& s) { RunImageMenuCommand(s, true, ImageCommand::kReload); }
inline void OnEepromSave(Session& s) { RunImageMenuCommand(s, true, ImageCommand::kSave); }
inline void OnEepromSaveAs(Session& s) { RunImageMenuCommand(s, true, ImageCommand::kSaveAs); }
inline void OnEepromClose(Session& s) { RunImageMenuCommand(s, true, ImageCommand::kClose); }
inline void OnEepromLoadAt(Session& s) { RunImageMenuCommand(s, true, ImageCommand::kLoadAt); }

}  // namespace vantor
