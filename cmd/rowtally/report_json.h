#pragma once
// The report as one JSON document (-format json):
//
//   {"schemas": ["demo"],
//    "tables": [{"schema": "demo", "table": "ORDERS", "dm_count": 3,
//                "mysql_count": 3, "match": "OK", "seconds": 0.004}, ...],
//    "errors": [{"schema": "demo", "table": "T", "error": "..."}],
//    "empty_on_dm": [{"schema": "x", "mysql_tables": 2}],
//    "summary": {"tables": 1, "ok": 1, "diff": 0, "error": 0,
//                "missing_dm": 0, "empty_on_dm": 0, "consistent": true}}
//
// Names are exact: the schema as typed, the table as its catalogue lists
// it. A count not taken is null; "error" appears on failed tables only.
// With diff-only, "tables" holds the differences only; the summary always
// covers the whole run.

#include <string>
#include <vector>

#include "comparecounts/compare_run.h"

namespace rowtally {

// The document followed by a line feed.
std::string report_json(const std::vector<std::string>& schemas,
                        const comparecounts::Comparison& compared,
                        const std::vector<comparecounts::TableResult>& diffs, bool diff_only);

}  // namespace rowtally
