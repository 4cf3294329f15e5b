/*
 * Checks two escapers in sqldb with table-driven cases. escape_controls rewrites control
 * characters as visible escapes, and its LineFeeds argument decides whether line feeds survive.
 * field_escaped, and append_field_escaped, which writes onto existing text, escape tab, line feed,
 * carriage return, backslash and NUL.
 */
#include "sqldb/text_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace sqldb {
namespace {

TEST(EscapeControlsTest, EveryControlCharacterBecomesAnEscape) {
  struct Case {
    std::string in;
    std::string kept;     // LineFeeds::keep
    std::string escaped;  // LineFeeds::escape
  };
  // Tab and backslash pass escape_controls unchanged, while a line feed is kept only in keep mode.
  // A lone two-byte lead byte with nothing after it also passes unchanged.
  const Case cases[] = {
      {"plain 文字 text", "plain 文字 text", "plain 文字 text"},
      {"a\tb\\c", "a\tb\\c", "a\tb\\c"},
      {"line\n2024/01/01 00:00:00 forged", "line\n2024/01/01 00:00:00 forged",
       "line\\n2024/01/01 00:00:00 forged"},
      {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {"over\rwrite\b\x7f", "over\\rwrite\\x08\\x7f", "over\\rwrite\\x08\\x7f"},
      {std::string("nul\0end", 7), "nul\\x00end", "nul\\x00end"},
      // C1 controls in UTF-8 (CSI is U+009B); other two-byte characters pass.
      {"\xc2\x9b"
       "2J \xc2\xa0 \xc3\xa9",
       "\\u009b2J \xc2\xa0 \xc3\xa9", "\\u009b2J \xc2\xa0 \xc3\xa9"},
      {"\xc2", "\xc2", "\xc2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_controls(c.in, LineFeeds::keep), c.kept) << c.in;
    EXPECT_EQ(escape_controls(c.in, LineFeeds::escape), c.escaped) << c.in;
  }
}

TEST(FieldEscapeTest, SplittersAndBackslashesAreEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"t_user", "t_user"},
      {"a\tb\nc\rd\\e", "a\\tb\\nc\\rd\\\\e"},
      {std::string("x\0y", 3), "x\\0y"},
      {"\x1b[31m", "\x1b[31m"},  // not a field splitter; terminals escape it
  };
  // Only the listed splitters and backslash are escaped; other control bytes pass through.
  for (const auto& [in, want] : cases) EXPECT_EQ(field_escaped(in), want);
  std::string line = "pre:";
  append_field_escaped(line, "a\tb");
  EXPECT_EQ(line, "pre:a\\tb");
}

}  // namespace
}  // namespace sqldb
