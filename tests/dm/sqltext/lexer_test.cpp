#include "dm/sqltext/lexer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace dm::sqltext {
namespace {

// Tokens as "kind:value", blanks left out, so a table row reads at a glance.
std::string cut(std::string_view text, bool backslashEscape = false) {
  Lexer lexer;
  std::vector<LVal> tokens;
  auto r = lexer.lex(text, backslashEscape, tokens);
  if (!r) return "error: " + r.error().message();
  std::string out;
  std::int64_t position = 0;
  for (const LVal& t : tokens) {
    EXPECT_EQ(t.Position, ++position);
    if (t.Tp == kBlank) continue;
    if (!out.empty()) out += ' ';
    out += std::to_string(t.Tp) + ":" + std::string(t.Value());
  }
  return out;
}

TEST(Lexer, CutsEachKindOfToken) {
  struct Case {
    std::string text, tokens;
  };
  const std::vector<Case> cases = {
      {"select a_1#$ from t", "0:select 0:a_1#$ 0:from 0:t"},
      {"12 007 1.5 .5 1. 1e3 1.5E-2 .5e+1 2d 3F 1.d 0x1F 0X0a",
       "1:12 1:007 3:1.5 3:.5 3:1. 2:1e3 2:1.5E-2 2:.5e+1 2:2d 2:3F 2:1.d 5:0x1F 5:0X0a"},
      // An exponent without digits and "0x" without a digit end the number.
      {"1e 1.5e+ 0x 0xg", "1:1 0:e 3:1.5 0:e 0:+ 1:0 0:x 1:0 0:xg"},
      {"1..2", "3:1. 3:.2"},
      {"'it''s' 'a\\b' ''", "4:it's 4:a\\b 4:"},
      {"'line\nbreak'", "4:line\nbreak"},
      {"q'[it's ] x]' ]", "4:it's ] x 0:]"},
      {"\"a\"\"b\" \"{x}\"", "0:\"a\"\"b\" 0:\"{x}\""},
      {"b'0101' X'1F' x''", "0:b'0101' 0:X'1F' 0:x''"},
      {"a is null and b IS \t NULL and c not null",
       "0:a 0:is null 0:and 0:b 0:IS \t NULL 0:and 0:c 0:not null"},
      {"NULL null nullx (NULL)", "7:null 7:null 0:nullx 0:( 7:null 0:)"},
      // Words that only begin like IS or NOT are identifiers.
      {"this null notnull", "0:this 7:null 0:notnull"},
      {"a>=b<>c||d", "0:a 0:> 0:= 0:b 0:< 0:> 0:c 0:| 0:| 0:d"},
      {"`a` \\ @x", "0:` 0:a 0:` 0:\\ 0:@ 0:x"},
      // U+00E9 is an identifier character, U+4E2D stands alone.
      {"caf\xC3\xA9 \xE4\xB8\xAD", "0:caf\xC3\xA9 0:\xE4\xB8\xAD"},
      {"-- note\nx /* a /* b */ y", "0:x 0:y"},
  };
  for (const Case& c : cases) EXPECT_EQ(cut(c.text), c.tokens) << c.text;
}

TEST(Lexer, BlanksAndCommentsKeepTheirText) {
  Lexer lexer;
  std::vector<LVal> tokens;
  ASSERT_TRUE(lexer.lex("a  -- c\r\n/*x*/", false, tokens));
  std::vector<std::string> texts;
  for (const LVal& t : tokens) texts.emplace_back(t.Text);
  EXPECT_EQ(texts, (std::vector<std::string>{"a", " ", " ", "-- c", "\r", "\n", "/*x*/"}));
}

// Without backslash escapes a backslash is content; with them it takes the
// next character, a quote included, into the literal.
TEST(Lexer, BackslashEscapesFollowTheServerMode) {
  EXPECT_EQ(cut("'x\\' or 1=1 --'"), "4:x\\ 0:or 1:1 0:= 1:1");
  EXPECT_EQ(cut("'x\\' or 1=1 --'", true), "4:x\\' or 1=1 --");
  EXPECT_EQ(cut("'x'' OR 1=1 --'", true), "4:x' OR 1=1 --");
  Lexer lexer;
  std::vector<LVal> tokens;
  ASSERT_TRUE(lexer.lex("'a\\nb' 'ab'", true, tokens));
  EXPECT_FALSE(tokens[0].exact);
  EXPECT_TRUE(tokens[2].exact);
}

TEST(Lexer, ErrorsNameTheReasonAndPlace) {
  struct Case {
    std::string text, error;
  };
  const std::vector<Case> cases = {
      {"select 'abc", "syntex error(line: 0, column: 7, char: 7): unterminated quoted string"},
      {"a\nb\r\nc /* x", "syntex error(line: 2, column: 2, char: 7): unterminated /* comment"},
      {"\"abc", "syntex error(line: 0, column: 0, char: 0): unterminated quoted identifier"},
      {"b'01", "syntex error(line: 0, column: 0, char: 0): unterminated binary string literal"},
      {"x'01", "syntex error(line: 0, column: 0, char: 0): unterminated hexadecimal integer"},
      {"q'[abc]", "syntex error(line: 0, column: 0, char: 0): unterminated q2 string"},
      // A backslash at the very end escapes nothing.
      {"'a\\'", "syntex error(line: 0, column: 0, char: 0): unterminated quoted string"},
      {"a\vb", "Error: could not match input"},
      {"a\xE2\x80\xA8", "Error: could not match input"},
  };
  for (const Case& c : cases) {
    Lexer lexer;
    std::vector<LVal> tokens;
    auto r = lexer.lex(c.text, true, tokens);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message(), c.error) << c.text;
  }
}

TEST(Lexer, IsReusedAfterAnError) {
  Lexer lexer;
  std::vector<LVal> tokens;
  ASSERT_FALSE(lexer.lex("'open", false, tokens));
  ASSERT_TRUE(lexer.lex("x 1", false, tokens));
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[2].Tp, kInteger);
}

TEST(Lexer, InvalidUtf8BytesStandAlone) {
  // A lone continuation byte and a truncated sequence are single bytes that
  // no identifier takes in.
  EXPECT_EQ(cut("a\x80z \xC3"), "0:a 0:\x80 0:z 0:\xC3");
}

}  // namespace
}  // namespace dm::sqltext
