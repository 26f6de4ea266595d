// The shared command-line grammar: argument vectors and what a program gets from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/OptionParser.h"

namespace vantor::common {
namespace {

// What a program built on the parser saw: its handlers' calls in order, the positionals, the
// problem and the help request.
struct Seen {
  // Each entry is "name=value" for a value handler or the bare name for a flag, so the tables can
  // check order across interleaved options as plain strings.
  std::vector<std::string> calls;
  std::vector<std::string> positional;
  std::string error;
  bool help = false;
};

// A program with two options that take values (one of them checks its value), one whose value is
// optional, two flags, a
// single-dash flag, two kept options and help words.
Seen ParseForTestProgram(const std::vector<std::string>& args) {
  // The handlers capture seen by reference, and they only run inside Parse, before seen is copied
  // out.
  Seen seen;
  OptionParser parser;
  // An empty string from a value handler accepts the value; a non-empty one becomes the result's
  // error, as the --count handler below shows.
  parser.AddValue("--port", [&](const std::string& v) {
    seen.calls.push_back("port=" + v);
    return std::string();
  });
  parser.AddValue("--count", [&](const std::string& v) -> std::string {
    // Only digits and '-' are allowed, so "-12" passes and "x" objects. An objecting call returns
    // before recording anything, so calls only holds accepted values.
    if (v.find_first_not_of("-0123456789") != std::string::npos) return "--count takes a number";
    seen.calls.push_back("count=" + v);
    return {};
  });
  // Called with an empty string when the option stands alone. The "=auto" form is the only way to
  // give the value, since "--again auto" leaves "auto" as a positional. "--again=" is refused by
  // the parser itself ("needs a value") before this handler could see it.
  parser.AddOptionalValue("--again", [&](const std::string& v) -> std::string {
    if (!v.empty() && v != "auto") return "--again takes auto";
    seen.calls.push_back("again=" + v);
    return {};
  });
  parser.AddFlag("--yes", [&] { seen.calls.push_back("yes"); });
  parser.AddFlag("--no", [&] { seen.calls.push_back("no"); });
  parser.AddFlag("-v", [&] { seen.calls.push_back("v"); });
  // The second argument is what lands among the positionals, in the kept word's place: "--eeprom"
  // stays "--eeprom", while "--manual" becomes "manual".
  parser.AddKept("--eeprom", "--eeprom");
  parser.AddKept("--manual", "manual");
  // A help word anywhere before "--" sets result.help and clears any error, even one from an
  // earlier unknown option or missing value.
  parser.AddHelp("--help");
  parser.AddHelp("-h");
  OptionParser::Result result = parser.Parse(args);
  seen.positional = result.positional;
  seen.error = result.error;
  seen.help = result.help;
  return seen;
}

using Words = std::vector<std::string>;

// One table row: a line of words and what the test program must get from it.
struct Case {
  const char* name;
  Words args;
  std::string error;    // empty: understood
  Words calls;          // handler calls, in order (checked when understood)
  Words positional;     // (checked when understood)
  bool help = false;
};

// Lets gtest print a failing parameter by its case name rather than as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class OptionParserTable : public ::testing::TestWithParam<Case> {};

TEST_P(OptionParserTable, GivesWhatTheLineSays) {
  const Case& c = GetParam();
  const Seen seen = ParseForTestProgram(c.args);
  EXPECT_EQ(seen.error, c.error);
  EXPECT_EQ(seen.help, c.help);
  // When the line is refused or asks for help, the rows leave calls and positionals empty, and
  // they are not compared.
  if (!c.error.empty() || c.help) return;
  EXPECT_EQ(seen.calls, c.calls);
  EXPECT_EQ(seen.positional, c.positional);
}

// The rows are grouped by topic. Each name becomes a test name through the generator at the
// suite's instantiation, so the names must be unique and made only of letters, digits and
// underscores.
const Case kCases[] = {
    // values
    {"nothing", {}, "", {}, {}},
    {"value_as_next_word", {"--port", "a"}, "", {"port=a"}, {}},
    {"value_after_equals", {"--port=a"}, "", {"port=a"}, {}},
    {"value_holding_equals", {"--port=a=b"}, "", {"port=a=b"}, {}},
    {"value_with_comma_and_brackets_is_one_value", {"--port", "[a,b]"}, "", {"port=[a,b]"}, {}},
    {"dash_value_after_equals", {"--port=-x"}, "", {"port=-x"}, {}},
    {"lone_dash_is_a_value", {"--port", "-"}, "", {"port=-"}, {}},
    {"negative_number_is_a_value", {"--count", "-12"}, "", {"count=-12"}, {}},
    {"each_repeat_is_taken_in_order", {"--port", "a", "--port=b"}, "", {"port=a", "port=b"}, {}},
    {"handler_objects", {"--count", "x"}, "--count takes a number", {}, {}},
    {"first_objection_in_line_order", {"--count", "1", "--count", "y", "--count", "z"}, "--count takes a number", {}, {}},
    // missing values
    {"missing_at_the_end", {"--port"}, "--port needs a value", {}, {}},
    {"empty_after_equals", {"--port=", "a"}, "--port needs a value", {}, {}},
    {"empty_word", {"--port", ""}, "--port needs a value", {}, {}},
    {"option_word_is_not_a_value", {"--port", "--yes"}, "--port needs a value", {}, {}},
    {"dash_word_is_not_a_value", {"--port", "-x"}, "--port needs a value", {}, {}},
    {"end_of_options_is_not_a_value", {"--port", "--", "x"}, "--port needs a value", {}, {}},
    // flags
    {"flags_in_line_order", {"--yes", "--no", "--yes"}, "", {"yes", "no", "yes"}, {}},
    {"flags_and_values_interleaved", {"--no", "--port", "p", "--yes"}, "", {"no", "port=p", "yes"}, {}},
    {"flag_takes_no_value", {"--yes=1"}, "--yes takes no value", {}, {}},
    {"flag_leaves_the_next_word", {"--yes", "word"}, "", {"yes"}, {"word"}},
    {"single_dash_flag", {"a", "-v"}, "", {"v"}, {"a"}},
    // an optional value
    {"optional_alone", {"--again"}, "", {"again="}, {}},
    {"optional_with_value", {"--again=auto"}, "", {"again=auto"}, {}},
    {"optional_leaves_the_next_word", {"--again", "auto"}, "", {"again="}, {"auto"}},
    {"optional_objects", {"--again=yes"}, "--again takes auto", {}, {}},
    {"optional_empty_after_equals", {"--again="}, "--again needs a value", {}, {}},
    {"optional_after_end_is_positional", {"--", "--again"}, "", {}, {"--again"}},
    // unknown options
    {"unknown", {"--frobnicate", "x"}, "unknown option --frobnicate", {}, {}},
    {"unknown_with_value", {"--frobnicate=3"}, "unknown option --frobnicate", {}, {}},
    {"no_abbreviations", {"--por", "a"}, "unknown option --por", {}, {}},
    {"case_matters", {"--PORT", "a"}, "unknown option --PORT", {}, {}},
    {"three_dashes", {"---port", "a"}, "unknown option ---port", {}, {}},
    {"malformed_before_objections", {"--count", "x", "--bogus"}, "unknown option --bogus", {}, {}},
    // positionals
    {"positionals_anywhere_in_order", {"a", "--port", "p", "b", "--yes", "c"}, "", {"port=p", "yes"}, {"a", "b", "c"}},
    {"single_dash_words", {"project.vn2", "-autoprogram"}, "", {}, {"project.vn2", "-autoprogram"}},
    {"single_dash_word_first", {"-quietautoprogram", "p"}, "", {}, {"-quietautoprogram", "p"}},
    {"single_dash_word_any_case", {"-AutoProgram"}, "", {}, {"-AutoProgram"}},
    {"single_dash_flag_only_exactly", {"-vv", "-verbose", "-v=1"}, "", {}, {"-vv", "-verbose", "-v=1"}},
    {"lone_dash", {"-"}, "", {}, {"-"}},
    {"empty_and_spaced_words", {"", "a b"}, "", {}, {"", "a b"}},
    {"kept_options_in_place", {"image", "info", "--eeprom", "f.hex", "--manual"}, "", {},
     {"image", "info", "--eeprom", "f.hex", "manual"}},
    {"kept_option_takes_no_value", {"--eeprom=1"}, "--eeprom takes no value", {}, {}},
    // end of options
    {"after_end_all_positional", {"a", "--", "--port", "x", "--bogus", "-v", "--help"}, "", {}, {"a", "--port", "x", "--bogus", "-v", "--help"}},
    {"second_end_marker_is_positional", {"--", "--"}, "", {}, {"--"}},
    {"options_before_end", {"--port", "p", "--", "--yes"}, "", {"port=p"}, {"--yes"}},
    // help
    {"help", {"--help"}, "", {}, {}, true},
    {"short_help", {"x", "-h"}, "", {}, {}, true},
    {"help_wins_over_problems", {"--bogus", "--port", "--help"}, "", {}, {}, true},
    {"help_word_is_not_a_value", {"--port", "-h"}, "", {}, {}, true},
    {"single_dash_help_only_exactly", {"-help"}, "", {}, {"-help"}},
    {"help_with_value", {"--help=1"}, "--help takes no value", {}, {}},
};

// The lambda names each instance after its row, so a failure reads as, for example,
// Lines/OptionParserTable.GivesWhatTheLineSays/lone_dash.
INSTANTIATE_TEST_SUITE_P(Lines, OptionParserTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// The parser holds no state from one line to the next.
TEST(OptionParser, ParsesLineAfterLine) {
  // Counts handler calls across all three lines: one each for "a" and "b", and none for the bare
  // "--port", which fails before its handler runs, giving 2.
  int ports = 0;
  OptionParser parser;
  parser.AddValue("--port", [&](const std::string&) {
    ++ports;
    return std::string();
  });
  // "a" is taken as the value, so only "x" is left. The next line then yields just "y", with
  // nothing carried over from this one.
  EXPECT_EQ(parser.Parse({"--port", "a", "x"}).positional, Words{"x"});
  EXPECT_EQ(parser.Parse({"y", "--port=b"}).positional, Words{"y"});
  EXPECT_EQ(parser.Parse({"--port"}).error, "--port needs a value");
  EXPECT_EQ(ports, 2);
}

}  // namespace
}  // namespace vantor::common
