/*
 * Renders the SQL statistics as boxed text tables for the periodic statistics output.
 * endpointTable and sqlTable turn connection statistics into rows of strings with the header row
 * first. toTable strips control characters, sizes the columns, wraps long cells and splits the
 * result into text chunks. cycleLines puts titles and those chunks together for one cycle.
 * Counters are read with relaxed loads, so the columns of one row are separate reads rather than
 * one snapshot.
 */
#include "dm/diag/stat_table.h"

#include <algorithm>

namespace dm::diag {

namespace {

// Caps a column's width in bytes; a longer cell wraps onto extra lines of its row in appendRow.
constexpr std::size_t kMaxWidth = 32;
// Rows per chunk, with the header row counted like any other.
constexpr std::size_t kChunkRows = 100;

// Drops tabs, line feeds and carriage returns so a cell cannot break the table's line layout;
// every other byte is kept, and widths count bytes.
std::string cellText(const std::string& v) {
  std::string out;
  out.reserve(v.size());
  for (char c : v) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

// Counts one plus sign per column byte plus one per border; widths {3,5} give 1 + 4 + 6 = 11 plus
// signs and a newline.
std::string separator(const std::vector<std::size_t>& widths) {
  std::size_t n = 1;
  for (std::size_t w : widths) n += w + 1;
  return std::string(n, '+') + "\n";
}

// Emits as many text lines as the longest cell needs. Each pass takes the next widths[c] bytes of
// every cell and pads the rest with spaces. With width 32, a 70-byte cell prints bytes 0-31, 32-63
// and 64-69 on three lines. cells must hold at least widths.size() entries, which toTable
// guarantees by padding each row.
void appendRow(std::string& out, const std::vector<std::string>& cells,
               const std::vector<std::size_t>& widths) {
  std::vector<std::size_t> offset(widths.size(), 0);
  bool more = true;
  while (more) {
    more = false;
    for (std::size_t c = 0; c < widths.size(); ++c) {
      const std::string& cell = cells[c];
      std::string part;
      // Once a cell's text is used up, part stays empty and the column prints only blanks.
      if (offset[c] < cell.size()) part = cell.substr(offset[c], widths[c]);
      offset[c] += widths[c];
      // Another line is needed only if text remains after this slice, so a cell exactly as wide as
      // its column ends on this line.
      if (offset[c] < cell.size()) more = true;
      out += "|";
      out += part;
      // part never exceeds widths[c] because substr takes at most that many bytes, so the pad
      // count cannot wrap around.
      out.append(widths[c] - part.size(), ' ');
    }
    out += "|\n";
  }
}

// Integer division truncates: 1,999,999 ns becomes "1".
std::string ms(std::int64_t nanos) { return std::to_string(nanos / 1000000); }

std::string load(const Counter& c) { return std::to_string(c.load(std::memory_order_relaxed)); }

}  // namespace

// Empty input gives no chunks. The column count comes from the first row, so later rows are padded
// with empty cells or lose cells beyond it.
std::vector<std::string> toTable(const TableRows& rows) {
  if (rows.empty()) return {};
  std::size_t columns = rows[0].size();
  TableRows cells;
  cells.reserve(rows.size());
  for (const auto& r : rows) {
    std::vector<std::string> row;
    row.reserve(columns);
    for (std::size_t c = 0; c < columns; ++c) row.push_back(c < r.size() ? cellText(r[c]) : "");
    cells.push_back(std::move(row));
  }
  std::vector<std::size_t> widths(columns, 0);
  for (const auto& r : cells) {
    for (std::size_t c = 0; c < columns; ++c) widths[c] = std::max(widths[c], r[c].size());
  }
  // The cap is applied after the true maxima, so a column whose longest cell has 10 bytes stays at
  // 10 wide.
  for (auto& w : widths) w = std::min(w, kMaxWidth);
  const std::string sep = separator(widths);
  std::vector<std::string> chunks;
  for (std::size_t start = 0; start < cells.size(); start += kChunkRows) {
    // Only the first chunk opens with a separator, and every row is followed by one, so the chunks
    // joined in order form one table. For 250 rows the chunks hold 100, 100 and 50 rows.
    std::string chunk = start == 0 ? sep : std::string();
    const std::size_t end = std::min(cells.size(), start + kChunkRows);
    for (std::size_t i = start; i < end; ++i) {
      appendRow(chunk, cells[i], widths);
      chunk += sep;
    }
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

// Numbers the connections from 1 in the given order; every pointer is dereferenced, so entries
// must not be null.
TableRows endpointTable(const std::vector<std::shared_ptr<connectionStat>>& stats) {
  TableRows rows{{"rowNum", "Url", "ActiveConnCount", "MaxActiveConnCount", "ActiveStmtCount",
                  "MaxActiveStmtCount", "ExecuteCount", "ErrorCount", "CommitCount",
                  "RollbackCount"}};
  std::size_t n = 0;
  for (const auto& s : stats) {
    rows.push_back({std::to_string(++n), s->url, load(s->activeConnCount),
                    load(s->maxActiveConnCount), load(s->activeStmtCount),
                    load(s->maxActiveStmtCount), load(s->executeCount), load(s->errorCount),
                    load(s->commitCount), load(s->rollbackCount)});
  }
  return rows;
}

// Gathers every SQL statistic of every connection and ranks them by key, highest first.
// stable_sort keeps ties in connection and collection order. The result is then cut to `limit`
// entries.
TableRows sqlTable(const std::vector<std::shared_ptr<connectionStat>>& stats, std::int64_t limit,
                   bool bySlowest) {
  struct Ranked {
    std::shared_ptr<sqlStat> s;
    std::int64_t key;
  };
  std::vector<Ranked> all;
  for (const auto& c : stats) {
    for (auto& s : c->sqlStats()) {
      const std::int64_t key =
          bySlowest ? s->ExecuteSpanNanoMax.load(std::memory_order_relaxed) : s->executeCount();
      all.push_back({std::move(s), key});
    }
  }
  std::stable_sort(all.begin(), all.end(),
                   [](const Ranked& a, const Ranked& b) { return a.key > b.key; });
  // A negative limit is treated as zero, which leaves only the header row.
  if (limit < 0) limit = 0;
  if (all.size() > static_cast<std::size_t>(limit)) all.resize(static_cast<std::size_t>(limit));

  TableRows rows{{"rowNum", "DataSource", "SQL", "ExecuteCount", "TotalTime", "MaxTimespan",
                  "InTransactionCount", "ErrorCount", "EffectedRowCount", "FetchRowCount",
                  "RunningCount", "ConcurrentMax", "ExecuteHoldTimeHistogram",
                  "ExecuteAndResultHoldTimeHistogram", "FetchRowCountHistogram",
                  "EffectedRowCountHistogram"}};
  std::size_t n = 0;
  for (const auto& r : all) {
    const sqlStat& s = *r.s;
    // Total and maximum times are converted from nanoseconds to whole milliseconds by ms.
    rows.push_back({std::to_string(++n), s.DataSource, s.Sql, std::to_string(s.executeCount()),
                    ms(s.ExecuteSpanNanoTotal.load(std::memory_order_relaxed)),
                    ms(s.ExecuteSpanNanoMax.load(std::memory_order_relaxed)),
                    load(s.InTransactionCount), load(s.ExecuteErrorCount), load(s.UpdateCount),
                    load(s.FetchRowCount), load(s.RunningCount), load(s.ConcurrentMax),
                    s.executeHistogram.text(), s.executeAndHoldHistogram.text(),
                    s.fetchRowHistogram.text(), s.updateCountHistogram.text()});
  }
  return rows;
}

// Fetches the connection statistics once, so all three tables cover the same set of connections.
// Each title comes before its table's chunks.
std::vector<std::string> cycleLines(const statStore& store, const StatCycleSettings& s,
                                    const std::string& timeText) {
  std::vector<std::string> lines{timeText};
  if (s.statEnable) {
    const auto stats = store.connStats();
    auto add = [&lines](std::string title, const TableRows& rows) {
      lines.push_back(std::move(title));
      for (auto& chunk : toTable(rows)) lines.push_back(std::move(chunk));
    };
    add("#connection stat", endpointTable(stats));
    add("#top " + std::to_string(s.highFreqSqlCount) + " high freq sql stat",
        sqlTable(stats, s.highFreqSqlCount, false));
    add("#top " + std::to_string(s.slowSqlCount) + " slow sql stat",
        sqlTable(stats, s.slowSqlCount, true));
  }
  // The two trailing empty entries are added even when statistics are off.
  lines.emplace_back();
  lines.emplace_back();
  return lines;
}

}  // namespace dm::diag
