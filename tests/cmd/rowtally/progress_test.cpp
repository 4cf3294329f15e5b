// The progress line's estimate of the time left.
#include "rowtally/progress.h"

#include <gtest/gtest.h>

namespace rowtally {
namespace {

using std::chrono::seconds;

ProgressState content(std::size_t total, std::size_t counted_tables, std::uint64_t rows_expected,
                      std::uint64_t rows) {
  ProgressState s;
  s.total = total;
  s.counted_tables = counted_tables;
  s.rows_expected = rows_expected;
  s.rows = rows;
  return s;
}

TEST(ContentTimeLeft, RowsStillToCompareAtThePaceSoFar) {
  struct Case {
    const char* what;
    ProgressState state;
    seconds elapsed;
    std::optional<seconds> left;
  } cases[] = {
      {"every table counted", content(3, 3, 900, 300), seconds(30), seconds(60)},
      // One table of two counted: the other is taken to be as large.
      {"counts scaled to every table found", content(2, 1, 1000, 250), seconds(10), seconds(70)},
      {"more counted than found so far", content(0, 2, 1000, 500), seconds(5), seconds(5)},
      {"more rows read than counted", content(1, 1, 100, 150), seconds(9), seconds(0)},
      {"no row compared yet", content(2, 1, 1000, 0), seconds(10), std::nullopt},
      {"no count yet", content(2, 0, 0, 100), seconds(10), std::nullopt},
      {"billions of rows", content(1, 1, 4'000'000'000, 1'000'000'000), seconds(3600),
       seconds(3 * 3600)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(content_time_left(c.state, c.elapsed), c.left) << c.what;
  }
}

TEST(ProgressText, ContentEstimateTakesThePlaceOfTheTablesOne) {
  ProgressState s = content(4, 1, 1000, 500);
  s.done = 1;
  s.phase = "统计 s.t";
  // By tables: 3 more at 10s each. By rows: 3,500 more at 50 a second.
  EXPECT_EQ(progress_text(s, seconds(10), 200),
            "[1/4] 统计 s.t | 已用 10s | 50 行/秒 | 预计剩余 1m10s");
  s.rows = 0;
  EXPECT_EQ(progress_text(s, seconds(10), 200), "[1/4] 统计 s.t | 已用 10s | 预计剩余 30s");
}

}  // namespace
}  // namespace rowtally
