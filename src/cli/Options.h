// What vantor-cli takes on its command line: the options before (or among) the command, and the
// command with its arguments as positionals.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/ConsoleHost.h"
#include "core/localisation/Messages.h"

namespace vantor::cli {

// How a station with --repeat goes on after a chip: not at all, when the operator presses Enter
// after each round, or on each board as soon as its chip was replaced.
enum class RepeatMode { kOnce, kOperator, kChipChange };

struct Options {
  std::optional<std::string> port;  // the first --port
  std::vector<std::string> ports;   // every --port, in order (several: one board each)
  RepeatMode repeat = RepeatMode::kOnce;
  std::optional<int> baudCode;
  std::optional<std::string> device;
  std::optional<std::string> project;
  AnswerPolicy answers = AnswerPolicy::Ask;
  std::optional<Language> language;
  bool force = false;                 // write whatever chip answers (no signature check)
  bool noVerify = false;              // program without reading the chip back
  std::optional<std::string> record;  // the production record file
  // The "records" command's questions: chips since a time, with a serial number, only failed
  // ones; as CSV; counted instead of listed. The command checks the values.
  std::optional<std::string> since;
  std::optional<std::string> serial;
  bool failed = false;
  bool csv = false;
  bool summary = false;
  int verbose = 0;                    // -v: connection steps; -vv: every frame as well
  bool quiet = false;                 // no notices, hints or progress
  bool version = false;               // print the version and end
  std::optional<std::string> format;  // hex, eep, srec, elf or bin: the format of an image file or '-'
  // The command and its arguments, in order. "--help" stands here as "help" and "--eeprom" as
  // itself (an argument of "image"), "--names" as itself (of "devices"); single-dash words
  // (-autoprogram, and '-' for standard input or output) are kept as they are.
  std::vector<std::string> positional;
};

// `argv[0]` is the program. Returns an error text, or empty on success.
std::string ParseOptions(int argc, char** argv, Options& o);

}  // namespace vantor::cli
