// The progress line's text: phase, tables done, time so far and the time
// left (from the tables done, or from the rows of a content check), cut to
// the terminal's width.
#include <gtest/gtest.h>

#include <optional>

#include "rowtally/progress.h"

namespace rowtally {
namespace {

using std::chrono::seconds;

TEST(ProgressTextTest, LinesForStatesAndWidths) {
  const struct {
    ProgressState state;
    long elapsed;
    std::size_t width;
    std::string line;
  } cases[] = {
      // Nothing counted yet: no estimate.
      {{0, 0, "连接 DM dm://u:xxxxx@h:1", 0, 0},
       3,
       200,
       "[0/0] 连接 DM dm://u:xxxxx@h:1 | 已用 3s"},
      // A quarter done in 65 s: three times as long again.
      {{250, 1000, "统计 s.t", 7, 0},
       65,
       200,
       "[250/1000] 统计 s.t (+7) | 已用 1m05s | 预计剩余 3m15s"},
      {{1, 3, "统计 s.t", 0, 0}, 3700, 200, "[1/3] 统计 s.t | 已用 1h01m40s | 预计剩余 2h03m20s"},
      // All done: no estimate; rows per second with content checks.
      {{3, 3, "统计 s.t", 0, 90}, 30, 200, "[3/3] 统计 s.t | 已用 30s | 3 行/秒"},
      // One column stays free; a wide character that does not fit whole
      // is left out whole.
      {{0, 0, "abc", 0, 0}, 0, 10, "[0/0] abc"},
      {{0, 0, "统计", 0, 0}, 0, 8, "[0/0] "},
      {{0, 0, "统计", 0, 0}, 0, 9, "[0/0] 统"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(progress_text(c.state, seconds(c.elapsed), c.width), c.line);
  }
}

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
