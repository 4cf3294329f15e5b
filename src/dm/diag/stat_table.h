#pragma once
// The text tables of the SQL statistics and the lines of one flush cycle.

#include <cstdint>
#include <string>
#include <vector>

#include "dm/diag/stat_store.h"

namespace dm::diag {

using TableRows = std::vector<std::vector<std::string>>;  // header row first

// toTable: the table in chunks of at most 100 rows (header included), each
// chunk one text; the later chunks leave out the leading separator line.
// Cells lose tabs, line feeds and carriage returns; a column is as wide as
// its longest cell but at most 32 bytes, and a longer cell continues on
// further lines of the same row.
std::vector<std::string> toTable(const TableRows& rows);

TableRows endpointTable(const std::vector<std::shared_ptr<connectionStat>>& stats);
// The `limit` SQL texts of all endpoints with the most executions
// (`bySlowest`: with the largest maximum execution time), highest first.
TableRows sqlTable(const std::vector<std::shared_ptr<connectionStat>>& stats, std::int64_t limit,
                   bool bySlowest);

struct StatCycleSettings {
  bool statEnable = true;
  std::int64_t highFreqSqlCount = 100;
  std::int64_t slowSqlCount = 100;
};

// The entries of one cycle: the time, then (when statistics are on) the
// three titled tables, then two empty entries.
std::vector<std::string> cycleLines(const statStore& store, const StatCycleSettings& s,
                                    const std::string& timeText);

}  // namespace dm::diag
