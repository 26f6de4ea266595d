/*
 * Holds the English and Russian texts of the dialogs and the main menu as constant tables, with
 * lookups over them. Each dialog record pairs a dialog id with its caption pair and a row table
 * keyed by control id; menu rows are keyed by menu bar position or command id. A dialog's rows are
 * reached through FindDialogTranslation and then DialogTranslation::Find, because control ids only
 * mean something within one dialog. All lookups are linear scans that return the first match or
 * nullptr, and nothing here changes after the program starts.
 */
#include "gui/DialogTranslation.h"

namespace vantor {
namespace {

// Project settings (138): the check boxes, the buttons and group boxes of its pages, the page
// names, Cancel and the captions of the delay and SPI fields.
constexpr ControlTranslation kProjectSettingsRows[] = {
    {3001, {"Enable data polling", "Включить polling"}},
    {3002, {"Auto check signature", "Проверять сигнатуру"}},
    {3003, {"Disable skipping over FFs", "Запрет пропуска байт FF"}},
    {1063, {"Erase Chip", "Стереть"}},
    {1069, {"Blank Check", "Проверить"}},
    {1060, {"Reload", "Перезагр,"}},
    {1061, {"Program", "Запрогр."}},
    {1062, {"Verify", "Проверить"}},
    {1064, {"Reload", "Перезагр."}},
    {1065, {"Program", "Запрогр."}},
    {1066, {"Verify", "Проверить"}},
    {1117, {"SCK Settings", "Настройка SCK"}},
    {1116, {"Programming Settings", "Настройки программирования"}},
    {1119, {"Autoprogram Settings", "Настройки автопрограммирования"}},
    {1120, {"General", "Основные"}},
    {1121, {"Flash", "Flash"}},
    {1122, {"Eeprom", "Eeprom"}},
    {2, {"&Cancel", "Отмена"}},
    {1124, {"Autoincrement", "Автоинкремент"}},
    {1118, {"Reset strobe length", "Длина импульса сброса"}},
    {1123, {"Lock and Fuse Bits", "Биты защиты и Fuse-биты"}},
    {1144, {"Autoprogram", "Автопрограммировать"}},
    {1151, {"Fuses first operation", "Fuses первой операцией"}},
    {3, {"Configure...", "Настроить..."}},
    {1126, {"Device:", "Микросхема:"}},
    {1125, {"Delays overriding", "Переопределение времени задержек"}},
    {1140, {"Flash BYTE", "Flash, байт"}},
    {1141, {"Flash PAGE", "Flash, страница"}},
    {1147, {"Eeprom BYTE", "Eeprom, байт"}},
    {1149, {"Eeprom PAGE", "Eeprom, страница"}},
    {1146, {"Clock SPI", "Частота SPI"}},
};

// Board interface settings (130): port and baud rate.
constexpr ControlTranslation kInterfaceSettingsRows[] = {
    {1113, {"Communication port", "Коммуникационный порт"}},
    {1114, {"Baud rate", "Скорость обмена"}},
    {10001, {"Low speed", "Низкая скорость"}},
    {10002, {"Standard speed", "Стандартная скорость"}},
    {10003, {"Turbo 1 (fw v.10.14+ required)", "Турбо 1 (нужна fw v.10.14+)"}},
    {10004, {"Turbo 2 (fw v.10.14+ required)", "Турбо 2 (нужна fw v.10.14+)"}},
    {2, {"Cancel", "Отмена"}},
};

// About box (132).
constexpr ControlTranslation kAboutRows[] = {
    {1104, {"Vantor Software", "Программа Vantor"}},
    {1107, {"Version 11.70, December 2026", "Версия 11.70, Декабрь 2026"}},
    {1105, {"For Windows 7/8/10, 32 and 64 bit", "Для Windows 7/8/10, 32- и 64-бита"}},
};

// Language choice (148): the two radio buttons inside the group box 1104.
constexpr ControlTranslation kLanguageRows[] = {
    {2, {"Cancel", "Отмена"}},
    {1104, {"Language", "Язык"}},
    {1125, {"English/Английский", "English/Английский"}},
    {1126, {"Russian/Русский", "Russian/Русский"}},
};

// Main window (102): the device frame and the command buttons. Its caption is empty; the window
// sets its title itself afterwards.
constexpr ControlTranslation kMainWindowRows[] = {
    {1079, {"Device", "Микросхема"}},
    {1009, {"Program Flash", "Программир. Flash"}},
    {1013, {"Read Flash", "Чтение Flash"}},
    {1010, {"Verify Flash", "Проверка Flash"}},
    {1011, {"Program Eeprom", "Программир. Eeprom"}},
    {1014, {"Read Eeprom", "Чтение Eeprom"}},
    {1012, {"Verify Eeprom", "Проверка Eeprom"}},
    {1015, {"Autoprogram", "Автопрограммирование"}},
    {1103, {"Read signature", "Чтение сигнатуры"}},
    {1008, {"Chip erase", "Стирание микросхемы"}},
    {32779, {"Blank check", "Проверка на чистоту"}},
};

// Progress dialog (129).
constexpr ControlTranslation kProgressRows[] = {
    {2, {"Cancel", "Отмена"}},
};

// Lock and fuse bits (140).
constexpr ControlTranslation kLockAndFuseBitsRows[] = {
    {1114, {"Lock Bits", "Биты защиты"}},
    {1115, {"Fuse Bits", "Fuse биты"}},
    {1134, {"Boot Lock Bits", "Boot Lock биты"}},
    {1132, {"Program", "Программировать"}},
    {3, {"Read", "Прочитать"}},
    {4, {"Verify", "Проверить"}},
    {5, {"Chip Erase", "Стереть микросхему"}},
    {2, {"Close without saving", "Выйти без сохранения"}},
    {1160, {"Close and save settings", "Сохранить и выйти"}},
    {1138,
     {"A button is pressed if the fuse bit is programmed (0)",
      "Нажатая кнопка обозначает, что fuse бит запрограммирован (0)"}},
};

// Load Address (149).
constexpr ControlTranslation kLoadAddressRows[] = {
    {2, {"Cancel", "Отмена"}},
    {1131, {"Start address", "Начальный адрес"}},
    {1129, {"Decimal", "Десятичный"}},
    {1130, {"Hexadecimal", "Шестнадцатиричный"}},
};

// Board firmware update (150): the two version fields read "-" until the versions are known.
constexpr ControlTranslation kFirmwareUpdateSettingsRows[] = {
    {1153, {"Firmware version information", "Информация о версии firmware"}},
    {1154, {"Current version", "Текущая версия"}},
    {1156, {"New version", "Новая версия"}},
    {1155, {"-", "-"}},
    {1157, {"-", "-"}},
    {1, {"Update", "Обновить"}},
    {2, {"Cancel", "Отмена"}},
};

// Ties each dialog id to its caption pair and its rows. Control ids repeat across row tables: id 2
// appears in seven of them with different texts ("&Cancel", "Cancel", "Close without saving"), so
// the dialog must be chosen first. A dialog id missing here, such as 139 for the advanced board
// settings, gets no translation. The dialog ids are checked in order, and the first equal one
// wins.
constexpr DialogTranslation kDialogs[] = {
    {dialog_id::kProjectSettings, {"Project Settings", "Настройки проекта"}, kProjectSettingsRows},
    {dialog_id::kInterfaceSettings, {"Interface Settings", "Настройки интерфейса"}, kInterfaceSettingsRows},
    {dialog_id::kAbout, {"About", "О программе"}, kAboutRows},
    {dialog_id::kLanguage, {"Language", "Язык"}, kLanguageRows},
    {dialog_id::kMainWindow, {"", ""}, kMainWindowRows},
    {dialog_id::kProgress, {"", ""}, kProgressRows},
    {dialog_id::kLockAndFuseBits, {"", ""}, kLockAndFuseBitsRows},
    {dialog_id::kLoadAddress, {"Load Address", "Загрузить по адресу"}, kLoadAddressRows},
    {dialog_id::kFirmwareUpdateSettings, {"Self-Program Settings", "Настройки обновления версии"},
     kFirmwareUpdateSettingsRows},
};

// The main menu: each menu bar item (by position), then the commands of its menu (by command id).
// The Flash and Eeprom menus (positions 1 and 2) have no row of their own.
constexpr MenuTranslation kMenu[] = {
    {0, {"&Project", "Проект"}},
    {32784, {"&New", "Новый"}},
    {32780, {"&Open...", "Открыть..."}},
    {32783, {"&Reload", "Перезагрузить"}},
    {32781, {"&Save", "Сохранить"}},
    {32782, {"Save &As...", "Сохранить как..."}},
    {32792, {"&Close", "Закрыть"}},
    {1015, {"Auto-&Program", "Автопрограммирование"}},
    {32800, {"Recent Projects", "Проекты"}},
    {1056, {"&Exit", "Выход"}},
    {1006, {"&Load...", "Открыть..."}},
    {32908, {"Load A&t...", "Открыть по адресу..."}},
    {32790, {"&Reload...", "Перезагрузить"}},
    {32776, {"Save", "Сохранить"}},
    {32774, {"Save &As...", "Сохранить как..."}},
    {32771, {"Close", "Закрыть"}},
    {1009, {"&Program", "Программировать"}},
    {1010, {"&Verify", "Проверить"}},
    {1013, {"&Read", "Прочитать"}},
    {1007, {"&Load...", "Открыть..."}},
    {32909, {"Load &At...", "Открыть по адресу..."}},
    {32791, {"&Reload...", "Перезагрузить"}},
    {32772, {"Save", "Сохранить"}},
    {32775, {"Save &As...", "Сохранить как..."}},
    {32773, {"Close", "Закрыть"}},
    {1011, {"&Program", "Программировать"}},
    {1012, {"&Verify", "Проверить"}},
    {1014, {"&Read", "Прочитать"}},
    {-3, {"&Settings", "Настройки"}},
    {32795, {"&Project Settings...", "Настройки проекта..."}},
    {1016, {"&Lock&&Fuse Bits...", "Lock/Fuse биты..."}},
    {32785, {"&Interface Settings...", "Настройки интерфейса..."}},
    {32907, {"Select &Language...", "Язык/Language..."}},
    {-4, {"&Advanced", "Дополнительно"}},
    {32779, {"&Empty Check...", "Проверка на чистоту..."}},
    {32777, {"&Read Signature...", "Чтение сигнатуры..."}},
    {32904, {"Read &Calibration Bytes...", "Чтение калибровочных байтов..."}},
    {32901, {"&Programmer Info...", "Информация о программаторе..."}},
    {32910, {"&Update firmware version...", "Обновить версию прошивки..."}},
    {-5, {"&Help", "Помощь"}},
    {32789, {"&Guide", "Справка"}},
    {16, {"&About", "О программе..."}},
};

}  // namespace

// Scans this dialog's rows in table order and returns the first row with an equal control id. For
// example, the interface settings record (130) with id 10003, which is the baud button of code 2
// (10001 + 2), yields "Turbo 1 (fw v.10.14+ required)". Ids repeated within one table would only
// ever reach their first row.
const ControlTranslation* DialogTranslation::Find(int controlId) const {
  for (const ControlTranslation& row : rows) {
    if (row.controlId == controlId) return &row;
  }
  // Returns nullptr when the dialog lists no text for this control, so callers must check before
  // use.
  return nullptr;
}

// The span views the static array without copying it, so it stays valid for the whole run of the
// program.
std::span<const DialogTranslation> DialogTranslationTable() { return kDialogs; }

// The span views the menu table as it stands, with bar items and command rows mixed in table
// order; callers that walk it see each bar item's row just before the rows of its commands.
std::span<const MenuTranslation> MenuTranslationTable() { return kMenu; }

// A linear search by dialog id. An unlisted id returns nullptr; dialog 139, for instance, has no
// record and so stays in English.
const DialogTranslation* FindDialogTranslation(int dialogId) {
  for (const DialogTranslation& dialog : kDialogs) {
    if (dialog.dialogId == dialogId) return &dialog;
  }
  return nullptr;
}

// The keys 0, -3, -4 and -5 are the menu bar items; the other keys are command ids. Numbers such
// as 1009 or 1015 also appear as control ids in the main window rows, but that table is separate,
// so they never collide here. A key without a row returns nullptr, which is the case for bar
// positions 1 and 2.
const MenuTranslation* FindMenuTranslation(int key) {
  for (const MenuTranslation& row : kMenu) {
    if (row.key == key) return &row;
  }
  return nullptr;
}

}  // namespace vantor
