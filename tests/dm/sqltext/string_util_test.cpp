/*
 * Checks the StringUtil helpers against tables of inputs and the outputs they must give, tagging
 * each failure with its input. SubstringBetween keeps the open marker but drops the close. It
 * takes the first open and the last close, and falls back to the start or the end of the text when
 * a marker is missing or empty.
 */
#include "dm/sqltext/string_util.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace dm::sqltext {
namespace {

TEST(StringUtil, SubstringBetween) {
  struct Case {
    std::string s, open, close, out;
  };
  const std::vector<Case> cases = {
      {"f(a)b", "(", ")", "(a"},
      {"x(a(b)c)y", "(", ")", "(a(b)c"},
      {"abc)", "(", ")", "abc"},
      {"ab(c", "(", ")", "(c"},
      {"abc", "(", ")", ""},
      {"", "(", ")", ""},
      {"a(b)", "", ")", "a(b"},
      {"a(b)", "(", "", "(b)"},
      // The last close before the first open: as if only the open were found.
      {"a)b(", "(", ")", "("},
      {"a)b(c", "(", ")", "(c"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StringUtil::SubstringBetween(c.s, c.open, c.close), c.out) << c.s;
}

TEST(StringUtil, Split) {
  using V = std::vector<std::string>;
  EXPECT_EQ(StringUtil::Split("a,b;;c", ",;"), (V{"a", "b", "", "c"}));
  EXPECT_EQ(StringUtil::Split("abc", ","), (V{"abc"}));
  EXPECT_EQ(StringUtil::Split(",;a,b", ",;"), (V{",;a", "b"}));
}

// Hex text is trimmed and may carry a 0x prefix. "abc" decodes as 0abc, a leading zero padding the
// odd length. A non-hex digit gives back the text after the prefix, unconverted.
TEST(StringUtil, HexText) {
  EXPECT_EQ(StringUtil::HexStringToBytes(" 0x0aFf "), std::string("\x0a\xff", 2));
  EXPECT_EQ(StringUtil::HexStringToBytes("abc"), std::string("\x0a\xbc", 2));
  EXPECT_EQ(StringUtil::HexStringToBytes("0x12g"), "12g");
  EXPECT_EQ(StringUtil::HexStringToBytes("0x"), "");
  EXPECT_EQ(StringUtil::BytesToHexString(std::string("\x00\xab", 2), true), "0x00ab");
  EXPECT_EQ(StringUtil::BytesToHexString("", true), "");
}

TEST(StringUtil, SmallHelpers) {
  EXPECT_EQ(StringUtil::processQuoteOfName("a\"b\"", "\""), "a\"\"b\"\"");
  EXPECT_EQ(StringUtil::processQuoteOfName("ab", ""), "ab");
  // The path is trimmed and given a trailing slash, and a path of only blanks gives an empty
  // string.
  EXPECT_EQ(StringUtil::FormatDir(" /tmp/x "), "/tmp/x/");
  EXPECT_EQ(StringUtil::FormatDir("  "), "");
  EXPECT_TRUE(StringUtil::IsDigit("0123"));
  EXPECT_FALSE(StringUtil::IsDigit(""));
  EXPECT_FALSE(StringUtil::IsDigit("1a"));
  EXPECT_TRUE(StringUtil::StartWithIgnoreCase("SELECT 1", "sel"));
  EXPECT_FALSE(StringUtil::EqualsIgnoreCase("ab", "abc"));
  EXPECT_EQ(StringUtil::GCD(12, 18), 6);
  EXPECT_EQ(StringUtil::GCD(0, 5), 1);
  EXPECT_EQ(StringUtil::GCD(INT32_MIN, -1), -1);
  // Only the length is pinned, since the time itself changes between runs.
  EXPECT_EQ(StringUtil::FormatTime().size(), 19u);
}

}  // namespace
}  // namespace dm::sqltext
