/*
 * Checks the pattern-driven date/time formatter and parser against tables of cases. Each
 * FormatCase gives formatDateTime some fields, a pattern, a fraction scale and a language, and the
 * test compares the text that comes back. Each ParseCase gives parseDateTime a text and a pattern,
 * and the test compares either the resulting fields or the error code. Language 0 gives the
 * Chinese month and meridiem words and language 1 the English ones. The last test parses a pattern
 * with no year to learn the current year, and uses it to check how two-digit years are completed.
 */
#include "dm/types/date_format.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dm/types/types_testing.h"

namespace dm::types {
namespace {

using testing::at;
using testing::errCode;

// One formatting expectation. The scale applies to a bare FF element: "SS.FF" with scale 6 prints
// six digits, while FF3 and FF6 set their own digit count even at scale 0.
struct FormatCase {
  const char* pattern;
  DateTimeFields fields;
  std::int32_t scale;
  std::int32_t language;
  const char* text;
};

TEST(DateFormat, Format) {
  const std::vector<FormatCase> cases = {
      {"YYYY-MM-DD HH24:MI:SS", at(2024, 5, 6, 7, 8, 9), 0, 1, "2024-05-06 07:08:09"},
      // A run of eight Y-M-D letters: four year digits, then month and day.
      {"YYYYMMDD", at(2024, 5, 6), 0, 1, "20240506"},
      {"MMDD", at(2024, 5, 6), 0, 1, "0506"},
      {"YY", at(2024, 5, 6), 0, 1, "24"},
      {"HH24:MI:SS.FF3", at(0, 0, 0, 7, 8, 9, 123456789), 0, 1, "07:08:09.123"},
      {"SS.FF", at(0, 0, 0, 7, 8, 9, 123456789), 6, 1, "09.123456"},
      {"DD MONTH YYYY", at(2024, 5, 6), 0, 0, "06 5月 2024"},
      {"DD MONTH YYYY", at(2024, 5, 6), 0, 1, "06 MAY 2024"},
      {"DD month YYYY", at(2024, 5, 6), 0, 1, "06 may 2024"},
      {"DD Mon YYYY", at(2024, 9, 6), 0, 1, "06 Sep 2024"},
      // Half past noon is afternoon; half past midnight is 12:30 in the morning.
      {"HH:MI AM", at(0, 0, 0, 12, 30), 0, 1, "12:30 PM"},
      {"HH:MI AM", at(0, 0, 0, 0, 30), 0, 1, "12:30 AM"},
      {"HH12:MI P.M.", at(0, 0, 0, 23, 5), 0, 1, "11:05 PM"},
      {"HH:MI AM", at(0, 0, 0, 11, 59), 0, 0, "11:59 上午"},
      {"HH:MI AM", at(0, 0, 0, 22, 0), 0, 0, "10:00 下午"},
      {"HH24:MI TZH:TZM", at(0, 0, 0, 1, 2, 0, 0, -330), 0, 1, "01:02 -05:30"},
      {"HH24:MI +TZH:TZM", at(0, 0, 0, 1, 2, 0, 0, 840), 0, 1, "01:02 +14:00"},
      {"HH24:MI TZH:TZM", at(0, 0, 0, 1, 2), 0, 1, "01:02 +00:00"},
      {"DD-MON-YY HH12.MI.SS.FF6 AM", at(2024, 5, 6, 13, 8, 9, 500000), 0, 1,
       "06-MAY-24 01.08.09.000500 PM"},
  };
  for (const auto& c : cases) {
    // The same fields can give different texts by language alone, as the paired MONTH and AM cases
    // show.
    auto got = formatDateTime(c.fields, c.pattern, c.scale, c.language);
    // ASSERT ends the test at the first case that fails to format, so the dereference below never
    // reads an empty result.
    ASSERT_TRUE(got.has_value()) << c.pattern;
    EXPECT_EQ(*got, c.text) << c.pattern;
  }
}

// A nonzero err is the expected error code, and want is then ignored.
struct ParseCase {
  const char* pattern;
  const char* text;
  std::int32_t language;
  DateTimeFields want;  // year 0 keeps the current year
  std::int32_t err;
};

TEST(DateFormat, Parse) {
  // The two codes split the failures. Text that fits the pattern's shape but holds an impossible
  // value (hour 25, month 13, Feb 29 of 2023, trailing "x") gives kValue. Text that does not fit
  // the shape (a non-digit month, a missing day, the unknown month name "Sop") gives kFormat.
  const std::int32_t kValue = ECGO_INVALID_DATETIME_VALUE.code;
  const std::int32_t kFormat = ECGO_INVALID_DATETIME_FORMAT.code;
  const std::vector<ParseCase> cases = {
      {"YYYY-MM-DD HH24:MI:SS", "2024-05-06 07:08:09", 1, at(2024, 5, 6, 7, 8, 9), 0},
      {"YYYYMMDD", "20240506", 1, at(2024, 5, 6), 0},
      {"YYYY/MM/DD", " 2024/5/6 ", 1, at(2024, 5, 6), 0},
      {"YYYY-MM-DD HH24:MI", "2024-05-06 13:00x", 1, {}, kValue},
      {"YYYY-MM-DD HH24:MI", "2024-05-06 25:00", 1, {}, kValue},
      {"YYYY-MM-DD", "2023-02-29", 1, {}, kValue},
      {"YYYY-MM-DD", "2023-13-01", 1, {}, kValue},
      {"YYYY-MM-DD", "2023-0x-01", 1, {}, kFormat},
      {"YYYY-MM-DD", "2023-01", 1, {}, kFormat},
      {"YYYY-MM-DD HH:MI AM", "2024-05-06 10:00 下午", 0, at(2024, 5, 6, 22), 0},
      {"YYYY-MM-DD HH:MI AM", "2024-05-06 12:30 PM", 1, at(2024, 5, 6, 12, 30), 0},
      {"YYYY-MM-DD HH:MI AM", "2024-05-06 12:30 AM", 1, at(2024, 5, 6, 0, 30), 0},
      {"YYYY-MM-DD HH:MI AM", "2024-05-06 01:30 pm", 1, at(2024, 5, 6, 13, 30), 0},
      {"YYYY-MM-DD TZH:TZM", "2024-05-06 +05:30", 1, at(2024, 5, 6, 0, 0, 0, 0, 330), 0},
      {"YYYY-MM-DD TZH:TZM", "2024-05-06 -05:30", 1, at(2024, 5, 6, 0, 0, 0, 0, -330), 0},
      {"YYYY-MM-DD HH24:MI:SS.FF", "2024-05-06 07:08:09.5", 1, at(2024, 5, 6, 7, 8, 9, 500000000),
       0},
      {"DD MONTH YYYY", "06 5月 2024", 0, at(2024, 5, 6), 0},
      {"DD MONTH YYYY", "06 september 2024", 1, at(2024, 9, 6), 0},
      {"DD-MON-YYYY", "06-Sep-2024", 1, at(2024, 9, 6), 0},
      {"DD-MON-YYYY", "06-Sop-2024", 1, {}, kFormat},
  };
  for (const auto& c : cases) {
    auto got = parseDateTime(c.text, c.pattern, c.language);
    // A failing case compares only the code; continue skips the field check, since there are no
    // fields to compare.
    if (c.err != 0) {
      EXPECT_EQ(errCode(got), c.err) << c.pattern << " / " << c.text;
      continue;
    }
    // gtest evaluates the streamed message only when the assertion fails, so got.error() is read
    // only when there is no value.
    ASSERT_TRUE(got.has_value()) << c.pattern << " / " << c.text << ": " << got.error().text();
    EXPECT_EQ(*got, c.want) << c.pattern << " / " << c.text;
  }
}

// Parsing "MM-DD" fills in the current year, which gives the century to expect for "YY".
TEST(DateFormat, ShortYearsCompleteTheCurrentOne) {
  auto now = parseDateTime("05-06", "MM-DD", 1);
  ASSERT_TRUE(now.has_value());
  auto yy = parseDateTime("24-05-06", "YY-MM-DD", 1);
  ASSERT_TRUE(yy.has_value());
  // If the current year were 2137, the expected year would be 2137 / 100 * 100 + 24 = 2124.
  EXPECT_EQ(yy->year, now->year / 100 * 100 + 24);
}

}  // namespace
}  // namespace dm::types
