#include "cli/Options.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "cli/CliTexts.h"
#include "cli/StreamImages.h"
#include "common/OptionParser.h"

namespace vantor::cli {

std::string ParseOptions(int argc, char** argv, Options& o) {
  common::OptionParser parser;
  const auto store = [](std::optional<std::string>& target) {
    return [&target](const std::string& value) {
      target = value;
      return std::string();
    };
  };
  parser.AddValue("--port", [&o](const std::string& value) {
    if (!o.port) o.port = value;
    o.ports.push_back(value);
    return std::string();
  });
  parser.AddValue("--device", store(o.device));
  parser.AddValue("--project", store(o.project));
  parser.AddValue("--baud-code", [&o](const std::string& value) -> std::string {
    char* end = nullptr;
    const long code = std::strtol(value.c_str(), &end, 10);
    if (*end != '\0' || code < 0 || code > 4) return std::string(Text(CliText::kBaudCodeTakes, Language::English));
    o.baudCode = static_cast<int>(code);
    return {};
  });
  parser.AddValue("--lang", [&o](const std::string& value) -> std::string {
    if (value == "en") {
      o.language = Language::English;
    } else if (value == "ru") {
      o.language = Language::Russian;
    } else {
      return std::string(Text(CliText::kLangTakes, Language::English));
    }
    return {};
  });
  parser.AddValue("--record", store(o.record));
  parser.AddValue("--since", store(o.since));
  parser.AddValue("--serial", store(o.serial));
  parser.AddFlag("--failed", [&o] { o.failed = true; });
  parser.AddFlag("--csv", [&o] { o.csv = true; });
  parser.AddFlag("--summary", [&o] { o.summary = true; });
  parser.AddValue("--format", [&o](const std::string& value) -> std::string {
    if (!ParseFormatWord(value)) return std::string(Text(CliText::kFormatTakes, Language::English));
    o.format = value;
    return {};
  });
  parser.AddFlag("--verbose", [&o] { ++o.verbose; });
  parser.AddFlag("-v", [&o] { ++o.verbose; });
  parser.AddFlag("-vv", [&o] { o.verbose += 2; });
  parser.AddFlag("--quiet", [&o] { o.quiet = true; });
  parser.AddFlag("-q", [&o] { o.quiet = true; });
  parser.AddFlag("--version", [&o] { o.version = true; });
  parser.AddFlag("--force", [&o] { o.force = true; });
  parser.AddFlag("--no-verify", [&o] { o.noVerify = true; });
  // "--repeat" waits for the operator; "--repeat=auto" for each board's next chip.
  parser.AddOptionalValue("--repeat", [&o](const std::string& value) -> std::string {
    if (value.empty()) {
      o.repeat = RepeatMode::kOperator;
    } else if (value == "auto") {
      o.repeat = RepeatMode::kChipChange;
    } else {
      return std::string(Text(CliText::kRepeatTakes, Language::English));
    }
    return {};
  });
  parser.AddFlag("--yes", [&o] { o.answers = AnswerPolicy::Yes; });
  parser.AddFlag("--no", [&o] { o.answers = AnswerPolicy::No; });
  // "--help" anywhere before "--" asks for the usage text, whatever else the line holds.
  parser.AddHelp("--help");
  // The command decides what these mean: the EEPROM switch of "image" and the name list of
  // "devices".
  parser.AddKept("--eeprom", "--eeprom");
  parser.AddKept("--names", "--names");
  parser.AddKept("--probe", "--probe");  // of "ports"

  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  common::OptionParser::Result result = parser.Parse(args);
  if (result.help) {
    o.positional = {"help"};
    return {};
  }
  if (!result.error.empty()) return result.error;
  // "-h" is the usage text only where the command stands, before "--": after the command it is
  // an argument like any other ("read flash -h" saves to a file of that name), and after "--"
  // it is not an option at all.
  const auto marker = std::find(args.begin(), args.end(), std::string("--"));
  const auto afterMarker = static_cast<std::size_t>(marker == args.end() ? 0 : args.end() - marker - 1);
  if (result.positional.size() > afterMarker && result.positional.front() == "-h") result.positional.front() = "help";
  o.positional.insert(o.positional.end(), std::make_move_iterator(result.positional.begin()),
                      std::make_move_iterator(result.positional.end()));
  return {};
}

}  // namespace vantor::cli
