/*
 * Tests Properties: keys that match whatever their case, setters and merges that keep or replace
 * values, and the typed getters with their defaults. The getters are checked on empty values,
 * surrounding spaces, integer syntax, range and overflow, the accepted boolean spellings and
 * comma-separated lists.
 */
#include <gtest/gtest.h>

#include "dm/config/properties.h"

namespace dm::config {
namespace {

TEST(Properties, KeysIgnoreCaseAndSettersKeepOrReplace) {
  Properties p;
  p.Set("LoginMode", "1");
  EXPECT_EQ(p.GetString("LOGINMODE", "x"), "1");
  EXPECT_TRUE(p.Has("loginmode"));
  // The key differs from "LoginMode" only in case, so it finds the existing entry: the value stays
  // "1" and Len stays 1.
  p.SetIfNotExist("loginMODE", "2");
  EXPECT_EQ(p.GetString("loginMode", "x"), "1");
  EXPECT_EQ(p.Len(), 1u);

  Properties other;
  other.Set("LOGINMODE", "3");
  other.Set("schema", "s");
  Properties diff = p;
  // SetDiffProperties only adds keys that are absent, so loginMode keeps "1" and only schema
  // arrives; SetProperties below overwrites it with "3".
  diff.SetDiffProperties(other);
  EXPECT_EQ(diff.GetString("loginMode", ""), "1");
  EXPECT_EQ(diff.GetString("schema", ""), "s");
  p.SetProperties(other);
  EXPECT_EQ(p.GetString("loginMode", ""), "3");
  EXPECT_EQ(p.Len(), 2u);
}

TEST(Properties, TypedGetters) {
  Properties p;
  p.Set("empty", "");
  p.Set("spaced", "  a b \t");
  p.Set("n", "42");
  p.Set("neg", "-7");
  p.Set("plus", "+7");
  p.Set("big", "70000");
  p.Set("junk", "12a");
  p.Set("blank", " 12");
  p.Set("huge", "99999999999999999999");
  p.Set("min", "-9223372036854775808");

  EXPECT_EQ(p.GetString("empty", "d"), "d");
  EXPECT_EQ(p.GetString("missing", "d"), "d");
  EXPECT_EQ(p.GetString("spaced", "d"), "  a b \t");
  EXPECT_EQ(p.GetTrimString("spaced", "d"), "a b");
  EXPECT_EQ(p.GetTrimString("empty", "d"), "d");

  struct IntCase {
    const char* key;
    std::int64_t min, max, want;
  };
  // Anything short of a whole decimal inside [min, max] gives the default -1: "42" is over 41,
  // "70000" is over 65535, "12a" and " 12" are not read in part, and "huge" overflows int64, while
  // INT64_MIN itself parses.
  const IntCase ints[] = {
      {"n", 0, 100, 42},
      {"n", 0, 41, -1},
      {"neg", -10, 10, -7},
      {"plus", 0, 10, 7},
      {"big", 0, 65535, -1},
      {"junk", 0, 100, -1},
      {"blank", 0, 100, -1},
      {"empty", 0, 100, -1},
      {"huge", INT64_MIN, INT64_MAX, -1},
      {"min", INT64_MIN, INT64_MAX, INT64_MIN},
  };
  for (const auto& c : ints) {
    EXPECT_EQ(p.GetInt(c.key, -1, c.min, c.max), c.want) << c.key;
  }

  struct BoolCase {
    const char* value;
    bool def, want;
  };
  // Only these exact spellings are read; "yes", "tRUE" and " true" give the default, and an empty
  // value counts as unset, so "" with default true gives true.
  const BoolCase bools[] = {
      {"1", false, true},     {"t", false, true},      {"T", false, true},
      {"true", false, true},  {"TRUE", false, true},   {"True", false, true},
      {"0", true, false},     {"f", true, false},      {"F", true, false},
      {"false", true, false}, {"FALSE", true, false},  {"False", true, false},
      {"yes", true, true},    {"yes", false, false},   {"tRUE", false, false},
      {"", true, true},       {" true", false, false},
  };
  for (const auto& c : bools) {
    Properties b;
    b.Set("k", c.value);
    EXPECT_EQ(b.GetBool("k", c.def), c.want) << '"' << c.value << '"';
  }
  EXPECT_TRUE(p.GetBool("missing", true));

  Properties a;
  a.Set("list", "a,,b ");
  a.Set("none", "");
  // Every comma splits and pieces are not trimmed: "a,,b " gives an empty middle item and "b "
  // with its space; an empty value gives one empty item, and only a missing key gives the default.
  EXPECT_EQ(a.GetStringArray("list", {}), (std::vector<std::string>{"a", "", "b "}));
  EXPECT_EQ(a.GetStringArray("none", {"d"}), (std::vector<std::string>{""}));
  EXPECT_EQ(a.GetStringArray("missing", {"d"}), (std::vector<std::string>{"d"}));
}

}  // namespace
}  // namespace dm::config
