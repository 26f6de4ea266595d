/*
 * Puts translation table rows onto live Qt widgets, keyed by the integer dynamic properties
 * "controlId" and "commandId". Dialog controls are found by walking child widgets that are not
 * windows of their own, and menu actions by walking a menu bar or menu and its submenus depth
 * first. Menu rows either address a menu bar item by position or every action carrying a command
 * id. UntranslatedControls and UnmatchedMenuKeys repeat the matching of the translating functions
 * to report rows that would land nowhere, and GiveMnemonicsIn adds '&' marks to menu texts that
 * lack one.
 */
#include "gui/Translation.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSet>
#include <QVariant>
#include <QWidget>

#include <optional>
#include <string_view>

namespace vantor {
namespace {

// The length is passed explicitly because a string_view need not be null-terminated.
QString ToQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A missing property or one that does not convert to int gives nullopt, so such an object never
// matches any id, not even 0.
std::optional<int> IdProperty(const QObject* object, const char* name) {
  const QVariant value = object->property(name);
  if (!value.isValid()) return std::nullopt;
  bool ok = false;
  const int id = value.toInt(&ok);
  return ok ? std::optional<int>(id) : std::nullopt;
}

// The controls of `parent`'s own window, at any depth; windows parented to it (dialogs, popup
// menus) and everything inside them are left out.
void CollectControls(const QWidget* parent, QList<QWidget*>& out) {
  for (QObject* child : parent->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    // Skipping windows also stops the recursion there, so controls of a dialog parented to this
    // widget are never collected.
    if (widget == nullptr || widget->isWindow()) continue;
    out.append(widget);
    CollectControls(widget, out);
  }
}

// Sets the text with the setter of the control's kind; false (and nothing changed) for a kind
// that shows no text of its own.
bool SetControlText(QWidget* control, const QString& text) {
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
    group->setTitle(text);
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    label->setText(text);
  } else {
    return false;
  }
  // The accessible name changes only on the branches that set a text; for other kinds the early
  // return leaves it as it was.
  control->setAccessibleName(VisibleText(text));
  return true;
}

bool TakesText(const QWidget* control) {
  return qobject_cast<const QAbstractButton*>(control) != nullptr || qobject_cast<const QGroupBox*>(control) != nullptr ||
         qobject_cast<const QLabel*>(control) != nullptr;
}

// Every action under a menu bar or menu: its own, then those of each submenu, depth first.
void CollectActions(const QWidget* menuOrBar, QList<QAction*>& out, QSet<const QWidget*>& seen) {
  // The seen set stops a menu reachable through several actions from being collected twice, and
  // stops endless recursion should menus reach each other in a loop.
  if (seen.contains(menuOrBar)) return;
  seen.insert(menuOrBar);
  for (QAction* action : menuOrBar->actions()) {
    out.append(action);
    if (QMenu* submenu = action->menu()) CollectActions(submenu, out, seen);
  }
}

QList<QAction*> ActionsUnder(const QWidget* menuOrBar) {
  QList<QAction*> actions;
  QSet<const QWidget*> seen;
  CollectActions(menuOrBar, actions, seen);
  return actions;
}

// A submenu may carry its command id on its menuAction() or on the QMenu itself.
std::optional<int> CommandIdOf(const QAction* action) {
  if (auto id = IdProperty(action, kCommandIdProperty)) return id;
  if (const QMenu* submenu = action->menu()) return IdProperty(submenu, kCommandIdProperty);
  return std::nullopt;
}

void SetMenuText(QAction* action, const MenuTranslation& row, Language language) {
  action->setText(ToQString(row.text.In(language)));
  action->setEnabled(true);
}

// The command rows applied to the actions under `menuOrBar`.
void TranslateCommands(const QWidget* menuOrBar, Language language) {
  const QList<QAction*> actions = ActionsUnder(menuOrBar);
  // Every action whose id matches gets the row's text, so a command that appears in two menus is
  // translated in both; if two rows share a key, the later row's text stays.
  for (const MenuTranslation& row : MenuTranslationTable()) {
    if (row.AddressesMenuBarPosition()) continue;
    for (QAction* action : actions) {
      // Comparing an optional with an int is false for nullopt, so actions that carry no id are
      // left alone.
      if (CommandIdOf(action) == row.key) SetMenuText(action, row, language);
    }
  }
}

}  // namespace

void SetControlId(QWidget* control, int controlId) { control->setProperty(kControlIdProperty, controlId); }

void SetCommandId(QAction* action, int commandId) { action->setProperty(kCommandIdProperty, commandId); }

QWidget* FindControl(QWidget* window, int controlId) {
  if (window == nullptr) return nullptr;
  QList<QWidget*> controls;
  CollectControls(window, controls);
  for (QWidget* control : controls) {
    if (IdProperty(control, kControlIdProperty) == controlId) return control;
  }
  return nullptr;
}

QString VisibleText(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    // "Save &As" becomes "Save As", and "A&&B" becomes "A&B" because the second '&' is appended
    // after the skip.
    if (text.at(i) == QLatin1Char('&') && i + 1 < text.size()) ++i;  // "&x" -> "x", "&&" -> "&"
    else if (text.at(i) == QLatin1Char('&')) continue;                 // a lone "&" at the end
    out.append(text.at(i));
  }
  return out;
}

bool TranslateDialog(QWidget* dialog, int dialogId, Language language) {
  if (dialog == nullptr) return false;
  // The menu bar is handled before the record lookup, so a main window still gets its menus
  // translated even when the table has no record for it.
  if (dialogId == dialog_id::kMainWindow) {
    // Only a direct child counts, so a menu bar inside a nested window is not taken for the main
    // window's.
    if (auto* menuBar = dialog->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly)) {
      TranslateMenu(menuBar, language);
    } else {
      QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("Cannot translate menu."),
                      QMessageBox::Ok);
      box.setWindowModality(Qt::ApplicationModal);
      box.exec();
    }
  }

  const DialogTranslation* record = FindDialogTranslation(dialogId);
  // By this point a main window's menu bar has already been rewritten, even though the function
  // returns false.
  if (record == nullptr) return false;
  dialog->setWindowTitle(ToQString(record->caption.In(language)));

  QList<QWidget*> controls;
  CollectControls(dialog, controls);
  for (QWidget* control : controls) {
    const std::optional<int> id = IdProperty(control, kControlIdProperty);
    if (!id) continue;
    // A listed control of a kind that shows no text makes SetControlText return false, and that
    // result is ignored.
    if (const ControlTranslation* row = record->Find(*id)) SetControlText(control, ToQString(row->text.In(language)));
  }
  return true;
}

void TranslateMenu(QMenuBar* menuBar, Language language) {
  if (menuBar == nullptr) return;
  const QList<QAction*> barItems = menuBar->actions();
  for (const MenuTranslation& row : MenuTranslationTable()) {
    // A position beyond the bar's item count is skipped here; UnmatchedMenuKeys reports such rows.
    if (row.AddressesMenuBarPosition() && row.MenuBarPosition() < barItems.size()) {
      SetMenuText(barItems.at(row.MenuBarPosition()), row, language);
    }
  }
  // Position rows run before command rows, so if a bar item also carries a matching commandId, the
  // command row's text is the one that stays.
  TranslateCommands(menuBar, language);
}

void TranslateMenu(QMenu* menu, Language language) {
  if (menu != nullptr) TranslateCommands(menu, language);
}

QChar MnemonicOf(const QString& text) {
  // The loop stops before the last character, so a trailing '&' yields no mnemonic; "A&&B &Cut"
  // gives 'C'.
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) continue;
    if (text[i + 1] == QLatin1Char('&')) {
      ++i;  // a literal '&'
      continue;
    }
    return text[i + 1];
  }
  return QChar();
}

namespace {

void GiveMnemonicsIn(const QWidget* menuOrBar) {
  QSet<QChar> taken;
  const QList<QAction*> items = menuOrBar->actions();
  // All existing marks in this menu are gathered before any new mark is added, so a new mark never
  // takes a letter that a later item already uses.
  for (const QAction* action : items) {
    if (const QChar mark = MnemonicOf(action->text()); !mark.isNull()) taken.insert(mark.toLower());
  }
  for (QAction* action : items) {
    if (action->isSeparator()) continue;
    const QString text = action->text();
    if (!text.isEmpty() && MnemonicOf(text).isNull()) {
      // With 'f' already taken, "File" becomes "F&ile"; the first character that is not a letter
      // or digit, or is already taken, is passed over.
      for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
          ++i;  // the second '&' of a literal one
          continue;
        }
        // Letters are compared in lower case, so 'F' and 'f' count as the same mnemonic.
        if (!text[i].isLetterOrNumber() || taken.contains(text[i].toLower())) continue;
        taken.insert(text[i].toLower());
        action->setText(text.left(i) + QLatin1Char('&') + text.mid(i));
        break;
      }
    }
    // Each submenu gets its own taken set in the recursive call, so marks must be unique only
    // within one menu level.
    if (const QMenu* submenu = action->menu()) GiveMnemonicsIn(submenu);
  }
}

}  // namespace

void GiveMnemonics(QMenuBar* menuBar) {
  if (menuBar != nullptr) GiveMnemonicsIn(menuBar);
}

QList<int> UntranslatedControls(QWidget* dialog, int dialogId) {
  QList<int> missing;
  const DialogTranslation* record = FindDialogTranslation(dialogId);
  if (record == nullptr || dialog == nullptr) return missing;
  QList<QWidget*> controls;
  CollectControls(dialog, controls);
  for (const ControlTranslation& row : record->rows) {
    bool lands = false;
    for (const QWidget* control : controls) {
      // A row lands only on a control that both has the id and is a kind SetControlText can write
      // to, the same test TranslateDialog relies on.
      if (IdProperty(control, kControlIdProperty) == row.controlId && TakesText(control)) lands = true;
    }
    if (!lands) missing.append(row.controlId);
  }
  return missing;
}

QList<int> UnmatchedMenuKeys(QMenuBar* menuBar) {
  QList<int> unmatched;
  // With no menu bar both lists are empty, so every menu row is reported as unmatched.
  const QList<QAction*> barItems = menuBar != nullptr ? menuBar->actions() : QList<QAction*>();
  const QList<QAction*> actions = menuBar != nullptr ? ActionsUnder(menuBar) : QList<QAction*>();
  for (const MenuTranslation& row : MenuTranslationTable()) {
    bool lands = false;
    if (row.AddressesMenuBarPosition()) {
      lands = row.MenuBarPosition() < barItems.size();
    } else {
      for (const QAction* action : actions) {
        if (CommandIdOf(action) == row.key) lands = true;
      }
    }
    if (!lands) unmatched.append(row.key);
  }
  return unmatched;
}

}  // namespace vantor
