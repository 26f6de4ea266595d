// vantor-cli's options on the shared grammar: argument vectors and the Options they give.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/Options.h"

namespace vantor::cli {
namespace {

using Words = std::vector<std::string>;

// ParseOptions on "vantor-cli ARGS...".
std::string Parse(const Words& args, Options& o) {
  std::vector<std::string> storage{"vantor-cli"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  return ParseOptions(static_cast<int>(storage.size()), argv.data(), o);
}

struct Accepted {
  const char* name;
  Words args;  // without the program's name
  std::optional<std::string> port;
  std::optional<int> baudCode;
  std::optional<std::string> device;
  std::optional<std::string> project;
  AnswerPolicy answers;
  std::optional<Language> language;
  Words positional;
};

void PrintTo(const Accepted& c, std::ostream* os) { *os << c.name; }

class CliOptionsAccepted : public ::testing::TestWithParam<Accepted> {};

TEST_P(CliOptionsAccepted, ReadsTheLine) {
  const Accepted& c = GetParam();
  Options o;
  ASSERT_EQ(Parse(c.args, o), "");
  EXPECT_EQ(o.port, c.port);
  EXPECT_EQ(o.baudCode, c.baudCode);
  EXPECT_EQ(o.device, c.device);
  EXPECT_EQ(o.project, c.project);
  EXPECT_EQ(o.answers, c.answers);
  EXPECT_EQ(o.language, c.language);
  EXPECT_EQ(o.positional, c.positional);
}

constexpr auto kAsk = AnswerPolicy::Ask;
const std::nullopt_t none = std::nullopt;

const Accepted kAccepted[] = {
    {"nothing", {}, none, none, none, none, kAsk, none, {}},
    {"port_and_command", {"--port", "/dev/ttyUSB0", "signature"}, "/dev/ttyUSB0", none, none, none, kAsk, none,
     {"signature"}},
    {"values_after_equals", {"--port=sim:ATmega8/8A", "--device=ATmega8", "--project=p.vn2", "erase"},
     "sim:ATmega8/8A", none, "ATmega8", "p.vn2", kAsk, none, {"erase"}},
    {"options_after_the_command", {"program", "flash", "f.hex", "--port", "p"}, "p", none, none, none, kAsk, none,
     {"program", "flash", "f.hex"}},
    {"baud_code_last_wins", {"--baud-code", "4", "--baud-code=0"}, none, 0, none, none, kAsk, none, {}},
    {"language", {"--lang", "ru"}, none, none, none, none, kAsk, Language::Russian, {}},
    {"language_last_wins", {"--lang=ru", "--lang", "en"}, none, none, none, none, kAsk, Language::English, {}},
    {"yes", {"--yes", "update-firmware"}, none, none, none, none, AnswerPolicy::Yes, none, {"update-firmware"}},
    {"last_answer_wins", {"--yes", "--no"}, none, none, none, none, AnswerPolicy::No, none, {}},
    {"unattended_run", {"--port", "sim:ATmega8/8A", "demo.vn2", "-autoprogram"}, "sim:ATmega8/8A", none, none, none,
     kAsk, none, {"demo.vn2", "-autoprogram"}},
    {"quiet_switch_first", {"-quietautoprogram", "demo.vn2"}, none, none, none, none, kAsk, none,
     {"-quietautoprogram", "demo.vn2"}},
    {"switch_in_another_case_is_left_to_the_command", {"demo.vn2", "-AutoProgram"}, none, none, none, none, kAsk,
     none, {"demo.vn2", "-AutoProgram"}},
    {"eeprom_stays_with_image", {"image", "info", "f.eep", "--eeprom"}, none, none, none, none, kAsk, none,
     {"image", "info", "f.eep", "--eeprom"}},
    {"help_anywhere_is_only_help", {"devices", "--help"}, none, none, none, none, kAsk, none, {"help"}},
    {"short_help_as_the_command_is_help", {"-h"}, none, none, none, none, kAsk, none, {"help"}},
    {"short_help_after_the_command_is_an_argument", {"read", "flash", "-h"}, none, none, none, none, kAsk, none,
     {"read", "flash", "-h"}},
    {"help_after_the_end_of_options_is_an_argument", {"read", "flash", "--", "--help"}, none, none, none, none, kAsk,
     none, {"read", "flash", "--help"}},
    {"end_of_options", {"--port", "p", "--", "--port", "-autoprogram"}, "p", none, none, none, kAsk, none,
     {"--port", "-autoprogram"}},
};

INSTANTIATE_TEST_SUITE_P(Lines, CliOptionsAccepted, ::testing::ValuesIn(kAccepted),
                         [](const ::testing::TestParamInfo<Accepted>& p) { return std::string(p.param.name); });

struct Refused {
  const char* name;
  Words args;
  const char* error;
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class CliOptionsRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(CliOptionsRefused, SaysWhy) {
  Options o;
  EXPECT_EQ(Parse(GetParam().args, o), GetParam().error);
}

const Refused kRefused[] = {
    {"baud_code_out_of_range", {"--baud-code", "7", "signature"}, "--baud-code takes 0..4"},
    {"baud_code_negative", {"--baud-code", "-1"}, "--baud-code takes 0..4"},
    {"baud_code_not_a_number", {"--baud-code", "1x"}, "--baud-code takes 0..4"},
    {"unknown_language", {"--lang", "de"}, "--lang takes en or ru"},
    {"unknown_option", {"--frobnicate", "signature"}, "unknown option --frobnicate"},
    {"unknown_option_with_value", {"--baud=3"}, "unknown option --baud"},
    {"missing_value", {"signature", "--port"}, "--port needs a value"},
    {"empty_value", {"--device=", "signature"}, "--device needs a value"},
    {"option_is_not_a_value", {"--project", "--yes"}, "--project needs a value"},
    {"answer_with_a_value", {"--yes=1"}, "--yes takes no value"},
};

INSTANTIATE_TEST_SUITE_P(Lines, CliOptionsRefused, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<Refused>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vantor::cli
