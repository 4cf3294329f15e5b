#include "dm/sqltext/escape.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace dm::sqltext {
namespace {

std::string escaped(std::string_view text, std::vector<std::string> keywords = {},
                    bool backslashEscape = false) {
  Lexer lexer;
  auto r = escape(lexer, text, keywords, backslashEscape);
  return r ? *r : "error: " + r.error().message();
}

TEST(Escape, RewritesBraceEscapes) {
  struct Case {
    std::string text, out;
  };
  const std::vector<Case> cases = {
      {"{call p(?)}", "call p(?)"},
      {"{CALL p(?)}", "CALL p(?)"},
      {"{d '2020-01-01'}", "date '2020-01-01'"},
      {"{t '12:00:00'}", "time '12:00:00'"},
      {"{ts '2020-01-01 00:00:00'}", "datetime '2020-01-01 00:00:00'"},
      {"{fn database()}", " cur_database()"},
      {"{fn ucase(a)}", " ucase(a)"},
      {"{oj t left outer join u on 1=1}", " t left outer join u on 1=1"},
      {"{? = call p(?)}", "? =  p(?)"},
      {"{?=call p}", "?= p"},
      {"{escape '\\'}", "escape '\\'"},
      {"select {fn ucase({fn database()})} from t", "select  ucase( cur_database()) from t"},
      // Braces that open no escape stay, and so does a stray close.
      {"{x}", "{x}"},
      {"{? = p}", "{? = p}"},
      {"{'x'}", "{'x'}"},
      {"{}", "{}"},
      {"a } b", "a } b"},
      {"{call p({x})}", "call p({x})"},
      // Nothing inside a literal, a quoted name or a comment is an escape.
      {"select '{d x}', \"{call}\" /* {fn} */ from t {x}",
       "select '{d x}', \"{call}\" /* {fn} */ from t {x}"},
      // Literals are written back as written; NULL is written in lower case.
      {"{call p('it''s', q'[a'b]', x'1F', NULL)}", "call p('it''s', q'[a'b]', x'1F', null)"},
  };
  for (const Case& c : cases) EXPECT_EQ(escaped(c.text), c.out) << c.text;
}

TEST(Escape, QuotesConfiguredKeywords) {
  EXPECT_EQ(escaped("select level from t", {"level"}), "select \"LEVEL\" from t");
  EXPECT_EQ(escaped("select Level, 'level', \"level\" from t", {"LEVEL", "size"}),
            "select \"LEVEL\", 'level', \"level\" from t");
}

TEST(Escape, TextWithoutBracesOrKeywordsIsNotLexed) {
  // An unterminated literal only fails when the text has to be rewritten.
  EXPECT_EQ(escaped("select 'abc"), "select 'abc");
  EXPECT_EQ(escaped("{call p('abc)}"),
            "error: syntex error(line: 0, column: 8, char: 8): unterminated quoted string");
}

// The rewritten text lands in the caller's room; a text with nothing to
// rewrite comes back itself, uncopied.
TEST(Escape, RewritesIntoTheCallersRoom) {
  Lexer lexer;
  std::string room;
  const std::string plain = "select a from t", braced = "{call p(1)}", unchanged = "{x}";
  auto r = escape(lexer, braced, {}, false, room);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "call p(1)");
  EXPECT_EQ(r->data(), room.data());
  for (const std::string* text : {&plain, &unchanged}) {
    auto same = escape(lexer, *text, {}, false, room);
    ASSERT_TRUE(same) << *text;
    EXPECT_EQ(same->data(), text->data()) << *text;
  }
  const std::vector<std::string> keywords = {"a"};
  auto quoted = escape(lexer, plain, keywords, false, room);
  ASSERT_TRUE(quoted);
  EXPECT_EQ(*quoted, "select \"A\" from t");
}

// A correctly escaped literal reaches the server as the same literal: the
// doubled quote is never turned into a backslash escape, in either mode.
TEST(Escape, KeepsEscapedQuotesAsWritten) {
  const std::string text = "{call p('x'' OR 1=1 --')}";
  for (bool backslash : {false, true})
    EXPECT_EQ(escaped(text, {}, backslash), "call p('x'' OR 1=1 --')") << backslash;
  EXPECT_EQ(escaped("{call p('a\\'b')}", {}, true), "call p('a\\'b')");
}

}  // namespace
}  // namespace dm::sqltext
