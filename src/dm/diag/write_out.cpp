/*
 * Flushes a writer's pending bytes to its diagnostics file and reports each kind of failure once.
 */
#include "dm/diag/write_out.h"

#include <fmt/core.h>

namespace dm::diag {

std::size_t writePending(DiagFile& file, PendingBuffer& pending, const std::string& dir,
                         WriteNotices notices) {
  if (pending.empty()) return 0;
  if (!file.ensureOpen(dir)) {
    notices.cannotOpen.once(fmt::format(
        "dm {}: no file can be opened ({}); output is kept in memory up to a limit, the oldest "
        "dropped beyond",
        notices.what, file.failure()));
    // Nothing is cleared here, so the bytes wait for a later flush.
    return 0;
  }
  std::size_t dropped = 0;
  if (!file.write(pending.view())) {
    dropped = pending.records();
    notices.cannotWrite.once(
        fmt::format("dm {}: {}; output is dropped", notices.what, file.failure()));
  }
  // The buffer is cleared after both a successful write and a failed one.
  pending.clear();
  return dropped;
}

}  // namespace dm::diag
