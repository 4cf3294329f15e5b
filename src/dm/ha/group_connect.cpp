/*
 * Waits between passes over a group, with the caller's context bounding the wait.
 */
#include "dm/ha/group_connect.h"

namespace dm::ha {

sqldb::Result<void> pauseBetweenPasses(std::int64_t ms, const sqldb::Context& ctx) {
  // A finished context returns at once, without pausing.
  if (auto done = ctx.err()) return sqldb::fail(*done);
  if (ms <= 0) return sqldb::ok();
  auto [pause, stop] = ctx.with_timeout(std::chrono::milliseconds(ms));
  pause.wait(std::stop_token{});
  stop();
  // If the context ended during the wait, its error is reported.
  if (auto done = ctx.err()) return sqldb::fail(*done);
  return sqldb::ok();
}

}  // namespace dm::ha
