// The command-line grammar vantor-cli, vantor and tamko-sim share:
//
//   --name VALUE, --name=VALUE   an option with a value; a value that begins with '-' is written
//                                with '=' (--name=-x), since "--name -x" reads -x as an option
//                                ("-" alone and negative numbers are values)
//   --name                       an option without one (a flag)
//   --name, --name=VALUE         an option whose value is optional: only the '=' form gives one,
//                                so that "--name WORD" leaves WORD a positional
//   --                           ends the options: everything after it is positional
//   anything else                positional, kept in order wherever it stands; this includes
//                                words with a single dash ("-autoprogram", "-" alone)
//
// A program can also keep named long options among its positionals ("--eeprom" of
// "vantor-cli image info FILE --eeprom"), and name help words that win over everything else.
//
// The parser is a single pass of its own: this grammar (single-dash words as positionals, values
// never taken from words that look like options, options anywhere among the words) is the command
// lines' promise, and general-purpose parsers read several of these lines differently.
//
// Problems, in this order: the first malformed option on the line ("unknown option --x",
// "--yes takes no value", "--port needs a value" for an empty "--port="), then, in the options'
// order, a missing value ("--port needs a value") or what a value's handler objects to.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vantor::common {

class OptionParser {
 public:
  // Checks and takes an option's value (never empty); returns a problem, or empty when taken.
  using ValueHandler = std::function<std::string(const std::string& value)>;
  using FlagHandler = std::function<void()>;

  struct Result {
    std::string error;                    // empty when the line was understood
    bool help = false;                    // a help word came before "--" (nothing else was read)
    std::vector<std::string> positional;  // in the order given
  };

  // `name` is the whole option, "--port". The same option may be given more than once; its
  // handler then runs each time, in order.
  void AddValue(std::string name, ValueHandler take);
  // An option that stands alone or as "--name=VALUE"; `take` gets "" when it stands alone.
  void AddOptionalValue(std::string name, ValueHandler take);
  // A long option ("--yes") or an exact single-dash word ("-h").
  void AddFlag(std::string name, FlagHandler set);
  // A long option that stands among the positionals as `keptAs`, in its place.
  void AddKept(std::string name, std::string keptAs);
  // Words asking for the usage text ("--help", "-h"). Anywhere before "--", they end the reading:
  // the result has `help` set and nothing else, whatever else the line holds.
  void AddHelp(std::string name);

  // `args` without the program's name.
  Result Parse(const std::vector<std::string>& args) const;

 private:
  struct Value {
    std::string name;
    ValueHandler take;
  };
  struct Flag {
    std::string name;
    FlagHandler set;
  };
  struct Kept {
    std::string name;
    std::string keptAs;
  };

  const Value* FindValue(const std::string& name) const;
  const Value* FindOptional(const std::string& name) const;
  const Flag* FindFlag(const std::string& name) const;
  const Kept* FindKept(const std::string& name) const;
  bool IsHelp(const std::string& word) const;

  std::vector<Value> values_;
  std::vector<Value> optionals_;
  std::vector<Flag> flags_;
  std::vector<Kept> kept_;
  std::vector<std::string> help_;
};

}  // namespace vantor::common
