// Puts the texts of the translation tables (gui/DialogTranslation.h) on Qt windows.
//
// A dialog marks each control that the table may name with the dynamic property "controlId"
// (int), and the main window marks each menu action with "commandId" (int). A dialog is built
// with provisional texts and, once built, calls TranslateDialog with its dialog id; the main
// window calls it with dialog_id::kMainWindow at start-up and after each change of language,
// which also rewrites its menu bar.
//
//   auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
//   SetControlId(cancel, 2);
//   ...
//   TranslateDialog(this, dialog_id::kLoadAddress, language);
#pragma once

#include <QList>
#include <QString>

#include "core/localisation/Messages.h"
#include "gui/DialogTranslation.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace vantor {

inline constexpr char kControlIdProperty[] = "controlId";
inline constexpr char kCommandIdProperty[] = "commandId";

// Sets the "controlId" / "commandId" property.
void SetControlId(QWidget* control, int controlId);
void SetCommandId(QAction* action, int commandId);

// The first control of `window`'s own window (not inside a window parented to it) whose
// "controlId" is `controlId`, or nullptr.
QWidget* FindControl(QWidget* window, int controlId);

// A text as the user sees it: each mnemonic mark "&" dropped, "&&" read as "&". This is what a
// translated control gets as its accessible name.
QString VisibleText(const QString& text);

// Sets the window title of `dialog` to the record's caption in `language` (an empty caption
// empties the title), then the text of every control of the dialog whose "controlId" the record
// lists: a button's (push, check, radio, tool) text, a group box's title, a label's text; the
// accessible name of each follows its visible text. Controls inside other windows (dialogs
// parented to this one) are not touched, nor are controls the record does not list, which keep
// the text they were built with. Returns false, changing nothing, when the table has no record
// for `dialogId`.
//
// For dialog_id::kMainWindow it first translates the window's menu bar (its direct child
// QMenuBar, as QMainWindow and a layout's menu bar have it) with TranslateMenu; a main window
// without a menu bar gets an error box "Cannot translate menu." and the rest is still done.
bool TranslateDialog(QWidget* dialog, int dialogId, Language language);

// Applies the menu rows to a menu bar: a row with a command id sets the text of every action
// under the bar (in its menus and their submenus) whose "commandId" is that id (for a submenu,
// the id is read from its menuAction(), else from the QMenu); a row of position p sets the text
// of the bar's p-th action, whose menu stays attached. Every action that gets a text is enabled,
// so a caller that greys commands does so after translating.
void TranslateMenu(QMenuBar* menuBar, Language language);

// The same for a single menu (a freshly built drop-down menu): the command rows only.
void TranslateMenu(QMenu* menu, Language language);

// Gives every item of the menu bar, and of each of its menus, a keyboard mnemonic where its text
// has none: the first letter or digit not yet taken in the same menu ("Проект" -> "&Проект").
// Items that have one keep it. (The Russian texts come without marks.)
void GiveMnemonics(QMenuBar* menuBar);

// The mnemonic character of a menu or button text ('\0' when it has none): the character after
// a single '&' ("&&" is a literal '&').
QChar MnemonicOf(const QString& text);

// For tests of a dialog or of the main window: the rows of the record of `dialogId` that
// TranslateDialog cannot apply, because the dialog has no control with that id or only one of
// a kind that shows no text. Empty when every row lands.
QList<int> UntranslatedControls(QWidget* dialog, int dialogId);

// The menu rows that find nothing under `menuBar` (a command id no action carries, a position
// the bar does not have). Empty when every row lands.
QList<int> UnmatchedMenuKeys(QMenuBar* menuBar);

}  // namespace vantor
