#pragma once
// The log lines of one table's content comparison.

#include <string>
#include <vector>

#include "verify/content_result.h"

namespace comparecounts {

// Appends to `lines`: the columns left out, the table's content result,
// and each named difference with its key, columns and both values.
void content_lines(const std::string& schema, const std::string& table,
                   const verify::ContentResult& r, std::vector<std::string>& lines);

}  // namespace comparecounts
