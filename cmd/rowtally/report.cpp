#include "rowtally/report.h"

#include <fmt/format.h>

#include "cli/logger.h"
#include "sqldb/text_escape.h"

namespace rowtally {

using comparecounts::Result;

namespace {

// A schema or table name as the report and the summary write it: lower
// case, with the bytes that would split a field or a line escaped.
std::string shown(const std::string& name) {
  return sqldb::field_escaped(comparecounts::to_lower(name));
}

}  // namespace

std::vector<Result> differences(const std::vector<Result>& results) {
  std::vector<Result> out;
  for (const auto& r : results) {
    if (r.DMCount != r.MySQLCount) out.push_back(r);
  }
  return out;
}

std::string report_text(const std::vector<Result>& results, const std::vector<Result>& diffs,
                        bool diff_only) {
  std::string out;
  if (!diff_only) {
    out += "schema\ttable\tdm_count\tmysql_count\tmatch\n";
    for (const auto& r : results) {
      out += fmt::format("{}\t{}\t{}\t{}\t{}\n", shown(r.Schema), shown(r.Table), r.DMCount,
                         r.MySQLCount, r.DMCount == r.MySQLCount ? "OK" : "DIFF");
    }
    return out;
  }
  if (diffs.empty()) return "所有表行数均一致\n";
  out += "存在行数不一致的表:\n";
  for (const auto& d : diffs) {
    out += fmt::format("{}.{}\tDM={}\tMySQL={}\n", shown(d.Schema), shown(d.Table), d.DMCount,
                       d.MySQLCount);
  }
  return out;
}

std::vector<std::string> summary_lines(const std::vector<Result>& diffs) {
  if (diffs.empty()) return {"所有指定 schema 的表行数均一致"};
  std::vector<std::string> lines;
  lines.push_back(
      fmt::format("================ 行数不一致汇总（共 {} 张表） ================", diffs.size()));
  for (const auto& d : diffs) {
    lines.push_back(fmt::format("   {}.{}: DM={}, MySQL={}", shown(d.Schema), shown(d.Table),
                                d.DMCount, d.MySQLCount));
  }
  lines.push_back(std::string(59, '='));
  return lines;
}

void logSummary(const std::vector<Result>& diffs) {
  for (const auto& line : summary_lines(diffs)) cli::log_line(line);
}

}  // namespace rowtally
