// Splitting the command line into tokens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/project/CommandLine.h"

namespace vantor {
namespace {

struct TokenCase {
  std::string line;
  std::vector<std::string> tokens;
};

class Tokenize : public ::testing::TestWithParam<TokenCase> {};

TEST_P(Tokenize, Splits) { EXPECT_EQ(TokenizeCommandLine(GetParam().line), GetParam().tokens) << GetParam().line; }

INSTANTIATE_TEST_SUITE_P(
    CommandLine, Tokenize,
    ::testing::Values(
        TokenCase{"", {}}, TokenCase{"   \t\n", {}}, TokenCase{"vantor", {"vantor"}},
        TokenCase{"vantor \"/home/me/my project.vn2\" -autoprogram",
                  {"vantor", "/home/me/my project.vn2", "-autoprogram"}},
        TokenCase{"  a\tb\n c  ", {"a", "b", "c"}},
        TokenCase{"vantor \"\" p.vn2", {"vantor"}},                // empty quotes end tokenising
        TokenCase{"vantor \"unterminated path", {"vantor"}},     // no closing quote: not taken
        TokenCase{"a\"b c", {"a\"b", "c"}},                        // a quote inside a token is text
        TokenCase{"\"a\"b", {"a", "b"}},                           // the closing quote ends the token
        TokenCase{"-autoprogram", {"-autoprogram"}}));

TEST(NextToken, LeavesTheCursorOnTheDelimiter) {
  std::string_view cursor = "abc def";
  std::string token;
  ASSERT_TRUE(NextToken(cursor, token));
  EXPECT_EQ(token, "abc");
  EXPECT_EQ(cursor, " def");
  ASSERT_TRUE(NextToken(cursor, token));
  EXPECT_EQ(token, "def");
  EXPECT_FALSE(NextToken(cursor, token));
}

}  // namespace
}  // namespace vantor
