// The texts of the dialogs and of the main menu in English and in Russian (UTF-8). A dialog is
// built with provisional texts; when it opens it takes its caption and the texts of its listed
// controls from DialogTranslationTable in the current language, and the main window rewrites its
// menu from MenuTranslationTable. So the texts the user sees are these, in both languages.
//
// Texts may hold "&" (the next character is the keyboard mnemonic) and "&&" (a literal "&").
// The tables are plain data; gui/Translation.h puts them on Qt windows.
#pragma once

#include <span>
#include <string_view>

#include "core/localisation/Messages.h"

namespace vantor {

// Dialog ids of the dialogs that have a record in DialogTranslationTable.
namespace dialog_id {
inline constexpr int kMainWindow = 102;
inline constexpr int kProgress = 129;
inline constexpr int kInterfaceSettings = 130;
inline constexpr int kAbout = 132;
inline constexpr int kProjectSettings = 138;
inline constexpr int kLockAndFuseBits = 140;
inline constexpr int kLanguage = 148;
inline constexpr int kLoadAddress = 149;
inline constexpr int kFirmwareUpdateSettings = 150;
}  // namespace dialog_id

// One text in both languages.
struct TranslatedText {
  std::string_view english;
  std::string_view russian;  // UTF-8

  // The text in `language` (English for anything but Russian).
  constexpr std::string_view In(Language language) const {
    return language == Language::Russian ? russian : english;
  }
};

// A control of a dialog, by its control id, and its text.
struct ControlTranslation {
  int controlId;
  TranslatedText text;
};

// A dialog's caption (possibly empty in both languages: the window sets its own title later) and
// the controls whose texts it takes from the table. A control the dialog has but the record does
// not list keeps the text it was built with (the OK buttons, for example).
struct DialogTranslation {
  int dialogId;
  TranslatedText caption;
  std::span<const ControlTranslation> rows;

  // The row of `controlId`, or nullptr when the record does not list it.
  const ControlTranslation* Find(int controlId) const;
};

// A row of the main menu. A key above 0 is the command id of a menu item; a key of 0 or below
// addresses the item of the menu bar at position -key (0 = first), whose drop-down menu stays
// attached. The menu bar items at positions 1 and 2 (Flash, Eeprom) have no row and keep
// "&Flash" and "&Eeprom" in both languages.
struct MenuTranslation {
  int key;
  TranslatedText text;

  constexpr bool AddressesMenuBarPosition() const { return key <= 0; }
  constexpr int MenuBarPosition() const { return -key; }  // meaningful when AddressesMenuBarPosition()
};

// The nine dialog records, in table order (each dialog id once).
std::span<const DialogTranslation> DialogTranslationTable();

// The 42 menu rows, in table order: the menu bar item before the commands of its menu.
std::span<const MenuTranslation> MenuTranslationTable();

// The record of `dialogId` (the first in table order), or nullptr when the dialog has none.
const DialogTranslation* FindDialogTranslation(int dialogId);

// The menu row with `key` (a command id, or 0 / -position for a menu bar item), or nullptr.
const MenuTranslation* FindMenuTranslation(int key);

}  // namespace vantor
