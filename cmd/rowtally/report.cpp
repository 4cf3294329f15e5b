/*
 * Turns a comparison's per-table results into the plain-text report and the log summary.
 * differences() picks out the results that do not match. report_text and summary_lines then write
 * either every result or only those differences, plus one line per schema listed in empty_on_dm.
 * Every name goes through shown() and every count through dm_count or mysql_count. match_word()
 * supplies the outcome word that both outputs and the JSON report use.
 */
#include "rowtally/report.h"

#include <fmt/format.h>

#include "cli/logger.h"
#include "sqldb/text_escape.h"

namespace rowtally {

using comparecounts::Outcome;
using comparecounts::TableResult;

namespace {

// A schema or table name as the report and the summary write it: lower
// case, with the bytes that would split a field or a line escaped.
std::string shown(const std::string& name) {
  // Lowers the name first, then escapes it.
  return sqldb::field_escaped(comparecounts::to_lower(name));
}

// The counted flag decides, not the value, so a count of 0 that was taken prints "0", while a
// count never taken prints "-".
std::string dm_count(const TableResult& r) {
  return r.dm_counted ? fmt::format("{}", r.counts.DMCount) : "-";
}
std::string mysql_count(const TableResult& r) {
  return r.mysql_counted ? fmt::format("{}", r.counts.MySQLCount) : "-";
}

// The content column: the comparison's word, or "-" when the rows were
// not compared (the table failed).
std::string content_word(const TableResult& r) { return r.content ? r.content->word() : "-"; }

}  // namespace

// Copies each result whose matches() is false, keeping input order; an empty input gives an empty
// vector.
std::vector<TableResult> differences(const std::vector<TableResult>& results) {
  std::vector<TableResult> out;
  for (const auto& r : results) {
    if (!r.matches()) out.push_back(r);
  }
  return out;
}

// The outcome is checked before matches(): a failed or missing_dm table gets its own word whatever
// matches() says, and only a counted table falls through to OK or DIFF.
std::string_view match_word(const TableResult& r) {
  switch (r.outcome) {
    case Outcome::failed: return "ERROR";
    case Outcome::missing_dm: return "MISSING_DM";
    case Outcome::counted: break;
  }
  return r.matches() ? "OK" : "DIFF";
}

std::string report_text(const comparecounts::Comparison& compared,
                        const std::vector<TableResult>& diffs, bool diff_only) {
  std::string out;
  // In full mode the content column appears in the header and in every table row only when the
  // comparison carried content results.
  if (!diff_only) {
    out += "schema\ttable\tdm_count\tmysql_count\tmatch";
    out += compared.content ? "\tcontent\n" : "\n";
    for (const auto& r : compared.tables) {
      out += fmt::format("{}\t{}\t{}\t{}\t{}", shown(r.counts.Schema), shown(r.counts.Table),
                         dm_count(r), mysql_count(r), match_word(r));
      out += compared.content ? "\t" + content_word(r) + "\n" : "\n";
    }
    for (const auto& e : compared.empty_on_dm) {
      out += fmt::format("{}\t*\t-\t-\tEMPTY_DM\n", shown(e.schema));
    }
    return out;
  }
  // In diff-only mode with nothing to report, a single fixed line is returned and the header line
  // below is not written.
  if (diffs.empty() && compared.empty_on_dm.empty()) return "所有表行数均一致\n";
  out += "存在行数不一致的表:\n";
  // Example: a counted table with DM=5 and MySQL=7 and no content check gives
  // "demo.orders\tDM=5\tMySQL=7"; a failed table adds "\tERROR" after its counts.
  for (const auto& d : diffs) {
    out += fmt::format("{}.{}\tDM={}\tMySQL={}", shown(d.counts.Schema), shown(d.counts.Table),
                       dm_count(d), mysql_count(d));
    // A plain difference keeps the line as it always was.
    if (d.outcome != Outcome::counted) out += fmt::format("\t{}", match_word(d));
    // The content note is added only when the content result is not ok(), so a matching content
    // check leaves the line unchanged.
    if (d.content && !d.content->ok()) out += "\tcontent=" + d.content->word();
    out += "\n";
  }
  for (const auto& e : compared.empty_on_dm) {
    out += fmt::format("{}.*\tDM=-\tMySQL=-\tEMPTY_DM\n", shown(e.schema));
  }
  return out;
}

std::vector<std::string> summary_lines(const std::vector<TableResult>& diffs,
                                       const std::vector<comparecounts::EmptyOnDm>& empty_on_dm) {
  if (diffs.empty() && empty_on_dm.empty()) return {"所有指定 schema 的表行数均一致"};
  std::vector<std::string> lines;
  // The banner counts table differences and empty schemas together: 2 differences and 1 empty
  // schema give 3.
  lines.push_back(fmt::format("================ 行数不一致汇总（共 {} 张表） ================",
                              diffs.size() + empty_on_dm.size()));
  for (const auto& d : diffs) {
    std::string line = fmt::format("   {}.{}: DM={}, MySQL={}", shown(d.counts.Schema),
                                   shown(d.counts.Table), dm_count(d), mysql_count(d));
    if (d.outcome != Outcome::counted) line += fmt::format(" ({})", match_word(d));
    if (d.content && !d.content->ok()) line += ", content " + d.content->word();
    lines.push_back(std::move(line));
  }
  for (const auto& e : empty_on_dm) {
    lines.push_back(fmt::format("   {}: DM 中没有表，MySQL 中有 {} 张表 (EMPTY_DM)",
                                shown(e.schema), e.mysql_tables));
  }
  lines.push_back(std::string(59, '='));
  return lines;
}

void logSummary(const std::vector<TableResult>& diffs,
                const std::vector<comparecounts::EmptyOnDm>& empty_on_dm) {
  // Each summary line becomes a separate log call, in order.
  for (const auto& line : summary_lines(diffs, empty_on_dm)) cli::log_line(line);
}

}  // namespace rowtally
