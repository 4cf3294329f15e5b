#pragma once
// The driver's diagnostics as a program switches them on: the driver log
// and the SQL statistics.
//
// installDiagnostics() lets the filter chains the driver builds from then on
// hold the log filter (when the log level is not 0) and the statistics
// filter (when statistics are on); the first of each starts its
// process-wide writer. A program calls it once before opening a DM pool.
//
// The writers batch in memory, so a program that ends has them write out
// first: flushDiagnostics() writes out every log line queued so far and
// one statistics cycle, and waits at most `limit` for it. It is safe to
// call from any thread, at any time, also when nothing was switched on.

#include <chrono>

namespace dm::diag {

void installDiagnostics();

// True when everything was written out within `limit`.
bool flushDiagnostics(std::chrono::milliseconds limit);

}  // namespace dm::diag
