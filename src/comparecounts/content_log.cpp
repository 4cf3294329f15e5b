/*
 * Turns one table's content comparison result into log lines appended to the caller's vector. The
 * lines cover skipped columns, a note for tables without a key, and either a match line or a
 * mismatch summary. Each listed row difference follows, then a count of differences left unlisted.
 * Names are lower-cased and escaped, and keys and column names have line feeds escaped too.
 */
#include "content_log.h"

#include <fmt/format.h>

#include "comparecounts/compare.h"
#include "sqldb/text_escape.h"

namespace comparecounts {

void content_lines(const std::string& schema, const std::string& table,
                   const verify::ContentResult& r, std::vector<std::string>& lines) {
  const std::string name =
      sqldb::field_escaped(to_lower(schema)) + "." + sqldb::field_escaped(to_lower(table));
  auto esc = [](const std::string& s) {
    return sqldb::escape_controls(s, sqldb::LineFeeds::escape);
  };
  if (!r.skipped.empty()) {
    std::string cols;
    // Joins the escaped skipped column names with ", ", with no separator before the first.
    for (const auto& s : r.skipped) cols += (cols.empty() ? "" : ", ") + esc(s);
    lines.push_back(fmt::format("{} 未比较的列: {}", name, cols));
  }
  if (!r.keyed) lines.push_back(fmt::format("{} 没有主键或唯一键，按行摘要的多重集比较", name));
  // A matching table returns here, so no mismatch summary or difference lines follow.
  if (r.ok()) {
    lines.push_back(fmt::format("✔ {} 内容一致: {} 行", name, r.rows_compared));
    return;
  }
  // Only keyed tables can report changed rows; unkeyed ones compare row digests and give only the
  // two missing counts.
  if (r.keyed) {
    lines.push_back(
        fmt::format("!!! 内容不一致 !!! {} -> 仅 MySQL 有 {} 行 | 仅 DM 有 {} 行 | 不同 {} 行",
                    name, r.missing_on_dm, r.missing_on_mysql, r.changed));
  } else {
    lines.push_back(fmt::format("!!! 内容不一致 !!! {} -> 仅 MySQL 有 {} 行 | 仅 DM 有 {} 行", name,
                                r.missing_on_dm, r.missing_on_mysql));
  }
  for (const verify::RowDiff& d : r.diffs) {
    switch (d.kind) {
      case verify::RowDiff::Kind::missing_on_dm:
        lines.push_back(fmt::format("   {} {}: DM 中缺少此行", name, esc(d.key)));
        break;
      case verify::RowDiff::Kind::missing_on_mysql:
        lines.push_back(fmt::format("   {} {}: MySQL 中缺少此行", name, esc(d.key)));
        break;
      case verify::RowDiff::Kind::changed:
        // A changed row gives one line per differing column, each with both sides' values.
        for (const verify::ColumnDiff& c : d.columns) {
          lines.push_back(fmt::format("   {} {} 列 {}: DM={} | MySQL={}", name, esc(d.key),
                                      esc(c.column), c.dm, c.mysql));
        }
        break;
    }
  }
  const std::uint64_t total = r.missing_on_dm + r.missing_on_mysql + r.changed;
  // Only keyed tables get this line. For example, 10 missing plus 5 changed with 3 diffs listed
  // adds "另有 12 行".
  if (r.keyed && total > r.diffs.size()) {
    lines.push_back(
        fmt::format("   {} 另有 {} 行不同未列出 (-max-diffs)", name, total - r.diffs.size()));
  }
}

}  // namespace comparecounts
