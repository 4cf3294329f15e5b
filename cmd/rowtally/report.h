#pragma once
// The report on standard output and the summary in the log.

#include <string>
#include <vector>

#include "comparecounts/compare_run.h"

namespace rowtally {

// The tables that count against the run, in result order: differing counts,
// and with the options that produce them, failed counts (ERROR) and tables
// only MySQL has (MISSING_DM).
std::vector<comparecounts::TableResult> differences(
    const std::vector<comparecounts::TableResult>& results);

// The match column: "OK", "DIFF", "ERROR" or "MISSING_DM".
std::string_view match_word(const comparecounts::TableResult& r);

// The whole report text: every result with its match word under a header,
// or in diff-only mode only the differences; a schema that is empty on DM
// only (-strict) is one more line with "*" for its table. Names are written
// in lower case with a tab, line feed, carriage return, backslash or NUL
// byte escaped as dmsql's batch output escapes them, so that a name cannot
// forge a field or a row. A count that was not taken is written as "-".
std::string report_text(const comparecounts::Comparison& compared,
                        const std::vector<comparecounts::TableResult>& diffs, bool diff_only);

// The log lines of the summary, one string per line.
std::vector<std::string> summary_lines(const std::vector<comparecounts::TableResult>& diffs,
                                       const std::vector<comparecounts::EmptyOnDm>& empty_on_dm);

// Logs summary_lines().
void logSummary(const std::vector<comparecounts::TableResult>& diffs,
                const std::vector<comparecounts::EmptyOnDm>& empty_on_dm);

}  // namespace rowtally
