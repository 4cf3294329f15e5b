/*
 * Checks parse_duration and format_duration against tables: accepted texts with their values,
 * rejected texts with their exact error messages, and durations with their canonical text. A
 * failed parse prints the parser's own message, so the failing row can be traced.
 */
#include "cli/duration.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

using namespace std::chrono_literals;

// Units combine and may carry a sign and fractions, so "1.5h" is 1.5 × 60 min = 90 min. The last
// row is exactly INT64_MAX nanoseconds.
TEST(DurationTest, Parses) {
  const std::pair<const char*, std::chrono::nanoseconds> cases[] = {
      {"10h", 10h},        {"90m", 90min},
      {"1h30m", 90min},    {"45s", 45s},
      {"0", 0s},           {"-5s", -5s},
      {"+5s", 5s},         {"1.5h", 90min},
      {".5s", 500ms},      {"1h2m3s4ms5us6ns", 1h + 2min + 3s + 4ms + 5us + 6ns},
      {"3\xC2\xB5s", 3us}, {"2562047h47m16.854775807s", std::chrono::nanoseconds(INT64_MAX)},
  };
  for (const auto& [text, want] : cases) {
    auto d = parse_duration(text);
    ASSERT_TRUE(d) << text << ": " << d.error().text();
    EXPECT_EQ(*d, want) << text;
  }
}

// Values past the range fail with the generic message: one nanosecond above the INT64_MAX row, and
// an hour count too large for 64 bits. A sign after the first unit is read as part of the unit
// name.
TEST(DurationTest, RejectsMalformed) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "time: invalid duration \"\""},
      {"10", "time: missing unit in duration \"10\""},
      {"1x", "time: unknown unit \"x\" in duration \"1x\""},
      {"h", "time: invalid duration \"h\""},
      {"1h-5m", "time: unknown unit \"h-\" in duration \"1h-5m\""},
      {".s", "time: invalid duration \".s\""},
      {"2562047h47m16.854775808s", "time: invalid duration \"2562047h47m16.854775808s\""},
      {"99999999999999999999h", "time: invalid duration \"99999999999999999999h\""},
  };
  for (const auto& [text, want] : cases) {
    auto d = parse_duration(text);
    ASSERT_FALSE(d) << text;
    EXPECT_EQ(d.error().text(), want);
  }
}

// From the cases: 1500 ms prints as "1.5s" and 250 ms as "250ms", 10 h prints with zero minutes
// and seconds, and zero prints as "0s".
TEST(DurationTest, FormatsCanonically) {
  const std::pair<std::chrono::nanoseconds, const char*> cases[] = {
      {10h, "10h0m0s"}, {90s, "1m30s"}, {1500ms, "1.5s"},         {250ms, "250ms"},
      {0s, "0s"},       {-2s, "-2s"},   {1500ns, "1.5\xC2\xB5s"}, {7ns, "7ns"},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(format_duration(d), want);
}

}  // namespace
}  // namespace cli
