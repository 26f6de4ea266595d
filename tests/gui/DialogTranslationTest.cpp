// The dialog and menu translation tables: which records and rows there are, quoted texts, the
// lookups, and the form of every text (mnemonics, one control per id, Russian shaped like English).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "gui/DialogTranslation.h"

namespace vantor {
namespace {

// ---- helpers ---------------------------------------------------------------------------------

// Why a text's "&" marks are not well formed, or "" when they are: "&&" is a literal "&", a
// single "&" must be followed by a letter or digit (the mnemonic), and a text has one mnemonic
// at most.
std::string MnemonicFault(std::string_view text) {
  int mnemonics = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (i + 1 == text.size()) return "ends in a single &";
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if (next == '&') {
      ++i;
      continue;
    }
    // A byte of 0xC2 or above starts a non-ASCII letter in UTF-8 (Cyrillic, for instance).
    if (std::isalnum(next) == 0 && next < 0xC2) return "& before '" + std::string(1, text[i + 1]) + "'";
    if (++mnemonics > 1) return "more than one mnemonic";
  }
  return "";
}

// The text as shown: mnemonic marks dropped, "&&" read as "&".
std::string Visible(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// The runs of decimal digits, in order ("Turbo 1 (fw v.10.14+)" -> 1, 10, 14).
std::vector<std::string> Numbers(std::string_view text) {
  std::vector<std::string> out;
  std::string run;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
      run += c;
    } else if (!run.empty()) {
      out.push_back(run);
      run.clear();
    }
  }
  if (!run.empty()) out.push_back(run);
  return out;
}

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    if (c < 0x80) length = 1;
    else if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c >= 0xE0 && c <= 0xEF) length = 3;
    else if (c >= 0xF0 && c <= 0xF4) length = 4;
    else return false;
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Every text of both tables with a name for failure messages: "dialog 138 control 2", "menu key -3".
void ForEachText(const std::function<void(const std::string& where, const TranslatedText&)>& visit) {
  for (const DialogTranslation& dialog : DialogTranslationTable()) {
    const std::string name = "dialog " + std::to_string(dialog.dialogId);
    visit(name + " caption", dialog.caption);
    for (const ControlTranslation& row : dialog.rows) visit(name + " control " + std::to_string(row.controlId), row.text);
  }
  for (const MenuTranslation& row : MenuTranslationTable()) visit("menu key " + std::to_string(row.key), row.text);
}

// ---- the helpers themselves ------------------------------------------------------------------

TEST(DialogTranslationHelpers, MnemonicCheckerTellsGoodFromBad) {
  struct Case {
    const char* text;
    bool good;
  };
  const Case cases[] = {
      {"&Open...", true},          {"Save &As...", true},      {"&Lock&&Fuse Bits...", true},
      {"R&&W", true},              {"no mark", true},          {"", true},
      {"&Файл", true},             {"ends with &", false},     {"& space", false},
      {"&One &Two", false},        {"&.", false},              {"a&&&", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MnemonicFault(c.text).empty(), c.good) << c.text;
  EXPECT_EQ(Visible("&Lock&&Fuse Bits..."), "Lock&Fuse Bits...");
  EXPECT_EQ(Numbers("Turbo 1 (fw v.10.14+ required)"), (std::vector<std::string>{"1", "10", "14"}));
  EXPECT_TRUE(IsValidUtf8("Отмена"));
  EXPECT_FALSE(IsValidUtf8(std::string_view("\xD0", 1)));
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));
}

// ---- dialog records --------------------------------------------------------------------------

TEST(DialogTranslationTable, NineRecordsInOrderWithTheirCaptionsAndRowCounts) {
  struct Expected {
    int dialogId;
    const char* english;
    const char* russian;
    std::size_t rows;
  };
  const Expected expected[] = {
      {138, "Project Settings", "Настройки проекта", 31},
      {130, "Interface Settings", "Настройки интерфейса", 7},
      {132, "About", "О программе", 3},
      {148, "Language", "Язык", 4},
      {102, "", "", 11},
      {129, "", "", 1},
      {140, "", "", 10},
      {149, "Load Address", "Загрузить по адресу", 4},
      {150, "Self-Program Settings", "Настройки обновления версии", 7},
  };
  const auto table = DialogTranslationTable();
  ASSERT_EQ(table.size(), std::size(expected));
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    EXPECT_EQ(table[i].dialogId, expected[i].dialogId);
    EXPECT_EQ(table[i].caption.english, expected[i].english);
    EXPECT_EQ(table[i].caption.russian, expected[i].russian);
    EXPECT_EQ(table[i].rows.size(), expected[i].rows);
  }
}

TEST(DialogTranslationTable, QuotedRows) {
  struct Row {
    int dialogId;
    int controlId;
    const char* english;
    const char* russian;
  };
  const Row rows[] = {
      {138, 3001, "Enable data polling", "Включить polling"},
      {138, 1060, "Reload", "Перезагр,"},
      {138, 1064, "Reload", "Перезагр."},
      {138, 2, "&Cancel", "Отмена"},
      {138, 3, "Configure...", "Настроить..."},
      {138, 1125, "Delays overriding", "Переопределение времени задержек"},
      {138, 1146, "Clock SPI", "Частота SPI"},
      {130, 10003, "Turbo 1 (fw v.10.14+ required)", "Турбо 1 (нужна fw v.10.14+)"},
      {130, 2, "Cancel", "Отмена"},
      {132, 1107, "Version 11.70, December 2026", "Версия 11.70, Декабрь 2026"},
      {132, 1105, "For Windows 7/8/10, 32 and 64 bit", "Для Windows 7/8/10, 32- и 64-бита"},
      {148, 1104, "Language", "Язык"},
      {148, 1126, "Russian/Русский", "Russian/Русский"},
      {102, 1009, "Program Flash", "Программир. Flash"},
      {102, 32779, "Blank check", "Проверка на чистоту"},
      {129, 2, "Cancel", "Отмена"},
      {140, 2, "Close without saving", "Выйти без сохранения"},
      {140, 1138, "A button is pressed if the fuse bit is programmed (0)",
       "Нажатая кнопка обозначает, что fuse бит запрограммирован (0)"},
      {149, 1130, "Hexadecimal", "Шестнадцатиричный"},
      {150, 1155, "-", "-"},
      {150, 1, "Update", "Обновить"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("dialog " + std::to_string(r.dialogId) + " control " + std::to_string(r.controlId));
    const DialogTranslation* dialog = FindDialogTranslation(r.dialogId);
    ASSERT_NE(dialog, nullptr);
    const ControlTranslation* row = dialog->Find(r.controlId);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text.In(Language::English), r.english);
    EXPECT_EQ(row->text.In(Language::Russian), r.russian);
  }
}

TEST(DialogTranslationTable, FirstAndLastRowOfEachRecord) {
  struct Ends {
    int dialogId;
    int first;
    int last;
  };
  const Ends ends[] = {{138, 3001, 1146}, {130, 1113, 2},  {132, 1104, 1105}, {148, 2, 1126}, {102, 1079, 32779},
                       {129, 2, 2},       {140, 1114, 1138}, {149, 2, 1130},  {150, 1153, 2}};
  for (const Ends& e : ends) {
    const DialogTranslation* dialog = FindDialogTranslation(e.dialogId);
    ASSERT_NE(dialog, nullptr) << e.dialogId;
    ASSERT_FALSE(dialog->rows.empty()) << e.dialogId;
    EXPECT_EQ(dialog->rows.front().controlId, e.first) << e.dialogId;
    EXPECT_EQ(dialog->rows.back().controlId, e.last) << e.dialogId;
  }
}

TEST(DialogTranslationTable, LookupsAnswerOnlyForWhatTheTableHolds) {
  for (int unknown : {0, 1, 101, 103, 131, 133, 151, -102, 10002}) {
    EXPECT_EQ(FindDialogTranslation(unknown), nullptr) << unknown;
  }
  for (const DialogTranslation& dialog : DialogTranslationTable()) {
    EXPECT_EQ(FindDialogTranslation(dialog.dialogId), &dialog) << dialog.dialogId;
  }
  // Controls a record does not list (the OK buttons, the About box's notice) have no row.
  EXPECT_EQ(FindDialogTranslation(dialog_id::kAbout)->Find(1), nullptr);
  EXPECT_EQ(FindDialogTranslation(dialog_id::kAbout)->Find(1127), nullptr);
  EXPECT_EQ(FindDialogTranslation(dialog_id::kProjectSettings)->Find(1), nullptr);
  EXPECT_EQ(FindDialogTranslation(dialog_id::kMainWindow)->Find(1057), nullptr);
  // The same control id means different controls in different dialogs.
  EXPECT_EQ(FindDialogTranslation(dialog_id::kAbout)->Find(1104)->text.english, "Vantor Software");
  EXPECT_EQ(FindDialogTranslation(dialog_id::kLanguage)->Find(1104)->text.english, "Language");
}

TEST(DialogTranslationTable, EachDialogAndEachControlOfADialogHasOneRecord) {
  std::set<int> dialogs;
  for (const DialogTranslation& dialog : DialogTranslationTable()) {
    EXPECT_TRUE(dialogs.insert(dialog.dialogId).second) << "dialog " << dialog.dialogId << " twice";
    std::set<int> controls;
    for (const ControlTranslation& row : dialog.rows) {
      EXPECT_TRUE(controls.insert(row.controlId).second)
          << "dialog " << dialog.dialogId << " lists control " << row.controlId << " twice";
      EXPECT_GT(row.controlId, 0) << "dialog " << dialog.dialogId;
    }
  }
}

// ---- menu rows -------------------------------------------------------------------------------

TEST(MenuTranslationTable, FortyTwoRowsWithTheMenuBarItemsInPlace) {
  const auto menu = MenuTranslationTable();
  ASSERT_EQ(menu.size(), 42u);
  // The menu bar items, where they stand in the table: Project, Settings, Advanced, Help.
  struct BarItem {
    std::size_t index;
    int position;
    const char* english;
    const char* russian;
  };
  const BarItem bar[] = {{0, 0, "&Project", "Проект"},
                         {28, 3, "&Settings", "Настройки"},
                         {33, 4, "&Advanced", "Дополнительно"},
                         {39, 5, "&Help", "Помощь"}};
  std::size_t barRows = 0;
  for (const MenuTranslation& row : menu) barRows += row.AddressesMenuBarPosition() ? 1 : 0;
  EXPECT_EQ(barRows, std::size(bar));
  for (const BarItem& b : bar) {
    SCOPED_TRACE(b.english);
    EXPECT_TRUE(menu[b.index].AddressesMenuBarPosition());
    EXPECT_EQ(menu[b.index].MenuBarPosition(), b.position);
    EXPECT_EQ(menu[b.index].text.english, b.english);
    EXPECT_EQ(menu[b.index].text.russian, b.russian);
  }
  // Flash and Eeprom (positions 1 and 2) keep the texts they were built with.
  EXPECT_EQ(FindMenuTranslation(-1), nullptr);
  EXPECT_EQ(FindMenuTranslation(-2), nullptr);
  EXPECT_EQ(menu.back().key, 16);
}

TEST(MenuTranslationTable, QuotedRows) {
  struct Row {
    int key;
    const char* english;
    const char* russian;
  };
  const Row rows[] = {
      {32784, "&New", "Новый"},
      {32800, "Recent Projects", "Проекты"},
      {1015, "Auto-&Program", "Автопрограммирование"},
      {32908, "Load A&t...", "Открыть по адресу..."},
      {32909, "Load &At...", "Открыть по адресу..."},
      {32790, "&Reload...", "Перезагрузить"},
      {32776, "Save", "Сохранить"},
      {1014, "&Read", "Прочитать"},
      {1016, "&Lock&&Fuse Bits...", "Lock/Fuse биты..."},
      {32907, "Select &Language...", "Язык/Language..."},
      {32910, "&Update firmware version...", "Обновить версию прошивки..."},
      {32789, "&Guide", "Справка"},
      {16, "&About", "О программе..."},
  };
  for (const Row& r : rows) {
    const MenuTranslation* row = FindMenuTranslation(r.key);
    ASSERT_NE(row, nullptr) << r.key;
    EXPECT_FALSE(row->AddressesMenuBarPosition()) << r.key;
    EXPECT_EQ(row->text.In(Language::English), r.english) << r.key;
    EXPECT_EQ(row->text.In(Language::Russian), r.russian) << r.key;
  }
  EXPECT_EQ(FindMenuTranslation(32801), nullptr);  // the recent projects themselves have no row
}

TEST(MenuTranslationTable, EachKeyOnce) {
  std::set<int> keys;
  for (const MenuTranslation& row : MenuTranslationTable()) {
    EXPECT_TRUE(keys.insert(row.key).second) << "key " << row.key << " twice";
    EXPECT_EQ(FindMenuTranslation(row.key), &row) << row.key;
  }
}

// ---- the form of every text ------------------------------------------------------------------

TEST(TranslationTexts, MnemonicsAreWellFormed) {
  ForEachText([](const std::string& where, const TranslatedText& text) {
    EXPECT_EQ(MnemonicFault(text.english), "") << where << " (English): " << text.english;
    EXPECT_EQ(MnemonicFault(text.russian), "") << where << " (Russian): " << text.russian;
  });
}

TEST(TranslationTexts, MenuBarMnemonicsAreDistinct) {
  // Alt+letter opens one menu: the four translated items and the Flash and Eeprom menus.
  std::set<char> letters = {'f', 'e'};
  for (const MenuTranslation& row : MenuTranslationTable()) {
    if (!row.AddressesMenuBarPosition()) continue;
    const std::size_t mark = row.text.english.find('&');
    ASSERT_NE(mark, std::string_view::npos) << row.text.english;
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(row.text.english[mark + 1])));
    EXPECT_TRUE(letters.insert(letter).second) << row.text.english;
  }
}

TEST(TranslationTexts, RussianHasTheShapeOfEnglish) {
  // Words that stay in Latin letters in the Russian texts.
  const char* const kKeptWords[] = {"flash", "eeprom", "spi", "sck", "fuse", "vantor", "windows", "polling"};
  ForEachText([&](const std::string& where, const TranslatedText& text) {
    SCOPED_TRACE(where);
    EXPECT_EQ(text.english.empty(), text.russian.empty());
    EXPECT_TRUE(IsValidUtf8(text.english));
    EXPECT_TRUE(IsValidUtf8(text.russian));
    for (std::string_view t : {text.english, text.russian}) {
      if (t.empty()) continue;
      EXPECT_NE(t.front(), ' ') << t;
      EXPECT_NE(t.back(), ' ') << t;
      EXPECT_TRUE(std::none_of(t.begin(), t.end(), [](char c) { return c == '\n' || c == '\t' || c == '\r'; })) << t;
    }
    EXPECT_EQ(Numbers(text.russian), Numbers(text.english)) << text.english << " / " << text.russian;
    const std::string english = Lower(Visible(text.english));
    const std::string russian = Lower(Visible(text.russian));
    for (const char* word : kKeptWords) {
      if (english.find(word) != std::string::npos) {
        EXPECT_NE(russian.find(word), std::string::npos) << word << ": " << text.english << " / " << text.russian;
      }
    }
  });
}

TEST(TranslationTexts, TextInPicksTheLanguage) {
  const TranslatedText text{"Cancel", "Отмена"};
  EXPECT_EQ(text.In(Language::English), "Cancel");
  EXPECT_EQ(text.In(Language::Russian), "Отмена");
  // Anything that is not Russian reads English.
  EXPECT_EQ(text.In(static_cast<Language>(7)), "Cancel");
}

}  // namespace
}  // namespace vantor
