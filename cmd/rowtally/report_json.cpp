/*
 * Builds the JSON report with nlohmann::ordered_json, so keys come out in the order they are
 * inserted. report_json walks every table once to tally ok, diff, error and missing outcomes and
 * to collect failed tables into "errors". It then writes either all tables or only the given
 * differences through table_json, which nests content_json for tables that carry a content result.
 * Unlike the text report, names are written unchanged and a count never taken is null.
 */
#include "rowtally/report_json.h"

#include <nlohmann/json.hpp>

#include "rowtally/report.h"

namespace rowtally {

using comparecounts::Outcome;
using comparecounts::TableResult;
using nlohmann::ordered_json;

namespace {

// Any value other than the two missing kinds, including an out-of-range one, yields "changed".
const char* kind_name(verify::RowDiff::Kind k) {
  switch (k) {
    case verify::RowDiff::Kind::missing_on_dm: return "missing_on_dm";
    case verify::RowDiff::Kind::missing_on_mysql: return "missing_on_mysql";
    case verify::RowDiff::Kind::changed: break;
  }
  return "changed";
}

ordered_json content_json(const verify::ContentResult& c) {
  ordered_json j;
  j["result"] = c.word();
  j["keyed"] = c.keyed;
  j["key"] = c.key;
  j["rows_compared"] = c.rows_compared;
  j["missing_on_dm"] = c.missing_on_dm;
  j["missing_on_mysql"] = c.missing_on_mysql;
  // The changed count is written only for keyed comparisons, so an unkeyed content object has no
  // "changed" key.
  if (c.keyed) j["changed"] = c.changed;
  j["skipped_columns"] = c.skipped;
  // Set to an empty array first so that "differences" is present even when no row differs.
  j["differences"] = ordered_json::array();
  for (const verify::RowDiff& d : c.diffs) {
    ordered_json dj{{"kind", kind_name(d.kind)}, {"key", d.key}};
    // Only changed rows carry a per-column list of DM and MySQL values; missing rows give just
    // their kind and key.
    if (d.kind == verify::RowDiff::Kind::changed) {
      dj["columns"] = ordered_json::array();
      for (const auto& col : d.columns) {
        dj["columns"].push_back({{"column", col.column}, {"dm", col.dm}, {"mysql", col.mysql}});
      }
    }
    j["differences"].push_back(std::move(dj));
  }
  return j;
}

ordered_json table_json(const TableResult& r) {
  ordered_json t;
  t["schema"] = r.counts.Schema;
  t["table"] = r.counts.Table;
  // ordered_json(nullptr) writes JSON null, which keeps a count not taken apart from a count of 0.
  t["dm_count"] = r.dm_counted ? ordered_json(r.counts.DMCount) : ordered_json(nullptr);
  t["mysql_count"] = r.mysql_counted ? ordered_json(r.counts.MySQLCount) : ordered_json(nullptr);
  t["match"] = match_word(r);
  // Converts the elapsed time to fractional seconds: 4 ms becomes 0.004.
  t["seconds"] = std::chrono::duration<double>(r.took).count();
  if (r.outcome == Outcome::failed) t["error"] = r.error;
  if (r.content) t["content"] = content_json(*r.content);
  return t;
}

}  // namespace

std::string report_json(const std::vector<std::string>& schemas,
                        const comparecounts::Comparison& compared,
                        const std::vector<TableResult>& diffs, bool diff_only) {
  ordered_json doc;
  doc["schemas"] = schemas;
  // The arrays are created up front so each key appears, in this position, even when it stays
  // empty.
  doc["tables"] = ordered_json::array();
  doc["errors"] = ordered_json::array();
  doc["empty_on_dm"] = ordered_json::array();
  std::size_t ok = 0, diff = 0, failed = 0, missing = 0;
  // The tallies always cover every table, so the summary describes the whole run in diff-only mode
  // too. Each table lands in exactly one counter, with matches() checked before the outcome.
  for (const TableResult& r : compared.tables) {
    if (r.matches()) {
      ++ok;
    } else if (r.outcome == Outcome::failed) {
      ++failed;
      doc["errors"].push_back(
          {{"schema", r.counts.Schema}, {"table", r.counts.Table}, {"error", r.error}});
    } else if (r.outcome == Outcome::missing_dm) {
      ++missing;
    } else {
      ++diff;
    }
  }
  for (const TableResult& r : diff_only ? diffs : compared.tables) {
    doc["tables"].push_back(table_json(r));
  }
  for (const auto& e : compared.empty_on_dm) {
    doc["empty_on_dm"].push_back({{"schema", e.schema}, {"mysql_tables", e.mysql_tables}});
  }
  // "consistent" follows the diffs argument and empty_on_dm, not the counters above.
  doc["summary"] = {{"tables", compared.tables.size()},
                    {"ok", ok},
                    {"diff", diff},
                    {"error", failed},
                    {"missing_dm", missing},
                    {"empty_on_dm", compared.empty_on_dm.size()},
                    {"consistent", diffs.empty() && compared.empty_on_dm.empty()}};
  // Names from catalogues need not be valid UTF-8: such bytes are replaced
  // rather than ending the run.
  return doc.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace rowtally
