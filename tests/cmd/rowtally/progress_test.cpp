// The progress line's text: phase, tables done, time so far and the time
// left, cut to the terminal's width.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace rowtally
