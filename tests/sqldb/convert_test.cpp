/*
 * Checks sqldb's convert_assign for each Value alternative into plain and nullable text and
 * integer destinations, plus value_text for timestamps and to_value for call arguments. NULL
 * succeeds only into a nullable type, where it clears valid, and integer conversions must be
 * exact.
 */
#include "sqldb/convert.h"

#include <gtest/gtest.h>

namespace sqldb {
namespace {

TEST(ConvertTest, TextDestinations) {
  struct Case {
    Value in;
    std::string want;
  };
  const Case cases[] = {
      {Value(std::int64_t{-42}), "-42"},
      {Value(std::string("héllo")), "héllo"},
      {Value(Bytes{'a', 'b'}), "ab"},
      {Value(true), "true"},
      {Value(1.5), "1.5"},
  };
  // Each value is converted twice, into a string and into a NullString, which must come out valid
  // with the same text.
  for (const auto& c : cases) {
    std::string s;
    ASSERT_TRUE(convert_assign(c.in, s));
    EXPECT_EQ(s, c.want);
    NullString ns;
    ASSERT_TRUE(convert_assign(c.in, ns));
    EXPECT_TRUE(ns.valid);
    EXPECT_EQ(ns.value, c.want);
  }
}

// Plain string and int64 destinations reject NULL with a message naming the type.
TEST(ConvertTest, NullNeedsANullableDestination) {
  std::string s = "keep";
  auto r = convert_assign(Value(Null{}), s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "converting NULL to string is unsupported");
  std::int64_t i = 0;
  EXPECT_EQ(convert_assign(Value(Null{}), i).error().text(),
            "converting NULL to int64 is unsupported");

  NullInt64 n{7, true};
  // Nullable destinations accept NULL by clearing valid, even when they held a value.
  ASSERT_TRUE(convert_assign(Value(Null{}), n));
  EXPECT_FALSE(n.valid);
  NullString ns{"x", true};
  ASSERT_TRUE(convert_assign(Value(Null{}), ns));
  EXPECT_FALSE(ns.valid);
}

TEST(ConvertTest, IntegerDestinations) {
  struct Case {
    Value in;
    bool ok;
    std::int64_t want;
  };
  // Strings and bytes must be whole decimal integers within int64, so "12a", "" and a 20-digit
  // value fail. 3.5 fails too, while 3.0 converts.
  const Case cases[] = {
      {Value(std::int64_t{9223372036854775807}), true, 9223372036854775807},
      {Value(std::string("-17")), true, -17},
      {Value(Bytes{'1', '2'}), true, 12},
      {Value(3.0), true, 3},
      {Value(3.5), false, 0},
      {Value(std::string("12a")), false, 0},
      {Value(std::string("")), false, 0},
      {Value(std::string("99999999999999999999")), false, 0},
  };
  for (const auto& c : cases) {
    NullInt64 n;
    auto r = convert_assign(c.in, n);
    EXPECT_EQ(static_cast<bool>(r), c.ok) << value_text(c.in);
    if (c.ok) {
      EXPECT_TRUE(n.valid);
      EXPECT_EQ(n.value, c.want);
    }
  }
}

TEST(ConvertTest, TimestampTextUsesItsOwnOffset) {
  using namespace std::chrono;
  Timestamp ts;
  ts.utc = sys_days(2024y / March / 5) + hours(22) + minutes(30) + nanoseconds(5);
  ts.offset_seconds = 8 * 3600;
  // 22:30 UTC on 5 March plus eight hours is 06:30 on 6 March; the nanoseconds keep nine digits.
  EXPECT_EQ(value_text(ts), "2024-03-06 06:30:00.000000005 +08:00");
}

TEST(ConvertTest, ArgumentsBecomeValues) {
  // An int becomes int64, a char pointer or string view becomes std::string, and nullptr becomes
  // Null.
  EXPECT_EQ(to_value(7), Value(std::int64_t{7}));
  EXPECT_EQ(to_value("abc"), Value(std::string("abc")));
  EXPECT_EQ(to_value(std::string_view("x")), Value(std::string("x")));
  EXPECT_EQ(to_value(true), Value(true));
  EXPECT_EQ(to_value(nullptr), Value(Null{}));
}

}  // namespace
}  // namespace sqldb
