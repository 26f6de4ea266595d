// The command-line grammar on any words (the input split at NUL bytes): no crash, no leak, no
// undefined behaviour, and what it hands back keeps the grammar's promises: a value is never
// empty, everything after "--" comes back as it stands, and a line it understood gives back
// every word it did not take as an option.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "StreamFeed.h"
#include "common/OptionParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vantor::fuzz::Require;
  std::vector<std::string> args;
  std::string word;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  if (size > 0) args.push_back(word);

  // The options of vantor-cli, in the forms the grammar knows.
  std::size_t taken = 0;  // values and flags handed to the program
  vantor::common::OptionParser parser;
  for (const char* name : {"--port", "--device", "--project", "--baud-code", "--lang", "--record", "--format"}) {
    parser.AddValue(name, [&taken](const std::string& value) -> std::string {
      Require(!value.empty(), "a value handed to the program is never empty");
      ++taken;
      return value == "refused" ? "the value is refused" : "";
    });
  }
  for (const char* name : {"--verbose", "-v", "-vv", "--quiet", "-q", "--version", "--force", "--yes", "--no"}) {
    parser.AddFlag(name, [&taken] { ++taken; });
  }
  parser.AddKept("--eeprom", "--eeprom");
  parser.AddKept("--names", "names");
  parser.AddHelp("--help");
  parser.AddHelp("-h");

  const vantor::common::OptionParser::Result result = parser.Parse(args);
  if (!result.error.empty() || result.help) return 0;
  const auto marker = std::find(args.begin(), args.end(), std::string("--"));
  const std::size_t before = static_cast<std::size_t>(marker - args.begin());
  const std::size_t after = marker == args.end() ? 0 : args.size() - before - 1;
  Require(result.positional.size() >= after, "the words after \"--\" come back");
  Require(std::equal(result.positional.end() - static_cast<std::ptrdiff_t>(after), result.positional.end(),
                     args.end() - static_cast<std::ptrdiff_t>(after)),
          "the words after \"--\" come back as they stand, in order");
  const std::size_t positionalBefore = result.positional.size() - after;
  // Each word before "--" is an option, a value of one, or a positional; "--name=value" is one
  // word for two things, so the positionals and what was taken cannot outnumber the words.
  Require(positionalBefore + taken <= before, "no word before \"--\" is handed back twice");
  for (std::size_t i = 0; i < positionalBefore; ++i) {
    const std::string& p = result.positional[i];
    Require(p.rfind("--", 0) != 0 || p == "--eeprom", "no long option comes back as a positional but a kept one");
  }
  return 0;
}
