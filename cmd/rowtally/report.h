#pragma once
// The report on standard output and the summary in the log.

#include <string>
#include <vector>

#include "comparecounts/compare.h"

namespace rowtally {

// The results whose counts differ, in result order.
std::vector<comparecounts::Result> differences(const std::vector<comparecounts::Result>& results);

// The whole report text: every result with OK/DIFF under a header, or in
// diff-only mode only the differing tables. Names are written in lower case
// with a tab, line feed, carriage return, backslash or NUL byte escaped as
// dmsql's batch output escapes them, so that a name cannot forge a field or
// a row.
std::string report_text(const std::vector<comparecounts::Result>& results,
                        const std::vector<comparecounts::Result>& diffs, bool diff_only);

// The log lines of the summary, one string per line.
std::vector<std::string> summary_lines(const std::vector<comparecounts::Result>& diffs);

// Logs summary_lines().
void logSummary(const std::vector<comparecounts::Result>& diffs);

}  // namespace rowtally
