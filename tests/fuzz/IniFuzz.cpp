// The INI layer on any text: no crash, no leak, no undefined behaviour; the text reads back as it
// was; a written key is found, in the layer and in its text read again, and leaves the keys it
// did not touch as they were.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "StreamFeed.h"
#include "core/project/IniFile.h"

namespace {

struct Key {
  std::string_view section;
  std::string_view key;
};

// Keys a project or settings file holds, and two it does not.
constexpr Key kLookedAt[] = {{"Files", "Flash"}, {"Files", "Eeprom"}, {"Settings", "DeviceNo"},
                             {"Port", "Name"},   {"fuzz", "key"},     {"", ""}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vantor::fuzz::Require;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vantor::IniFile ini;
  Require(ini.Parse(text), "a text within the limit is read");
  Require(ini.Text() == text, "an unchanged text is written as it was read");

  std::optional<std::string> before[std::size(kLookedAt)];
  for (std::size_t i = 0; i < std::size(kLookedAt); ++i) {
    before[i] = ini.Find(kLookedAt[i].section, kLookedAt[i].key);
    (void)ini.GetInt(kLookedAt[i].section, kLookedAt[i].key, 7);
    (void)ini.GetString(kLookedAt[i].section, kLookedAt[i].key, "none", 8);
  }

  // A key in a section the text may hold, and one in a section of its own.
  ini.WriteString("Files", "Written", "a value");
  ini.WriteInt("Fuzz Written", "Number", -42);
  const auto holdsWrites = [&](const vantor::IniFile& f, const char* where) {
    Require(f.Find("files", "WRITTEN") == std::optional<std::string>("a value"), where);
    Require(f.GetInt("fuzz written", "number", 0) == -42, where);
    for (std::size_t i = 0; i < std::size(kLookedAt); ++i) {
      Require(f.Find(kLookedAt[i].section, kLookedAt[i].key) == before[i], where);
    }
  };
  holdsWrites(ini, "written keys are found and the others stay as they were");

  vantor::IniFile again;
  Require(again.Parse(ini.Text()), "a written text is read");
  holdsWrites(again, "a written text read again holds the written keys and the others as they were");
  return 0;
}
