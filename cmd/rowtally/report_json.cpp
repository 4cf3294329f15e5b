#include "rowtally/report_json.h"

#include <nlohmann/json.hpp>

#include "rowtally/report.h"

namespace rowtally {

using comparecounts::Outcome;
using comparecounts::TableResult;
using nlohmann::ordered_json;

namespace {

ordered_json table_json(const TableResult& r) {
  ordered_json t;
  t["schema"] = r.counts.Schema;
  t["table"] = r.counts.Table;
  t["dm_count"] = r.dm_counted ? ordered_json(r.counts.DMCount) : ordered_json(nullptr);
  t["mysql_count"] = r.mysql_counted ? ordered_json(r.counts.MySQLCount) : ordered_json(nullptr);
  t["match"] = match_word(r);
  t["seconds"] = std::chrono::duration<double>(r.took).count();
  if (r.outcome == Outcome::failed) t["error"] = r.error;
  return t;
}

}  // namespace

std::string report_json(const std::vector<std::string>& schemas,
                        const comparecounts::Comparison& compared,
                        const std::vector<TableResult>& diffs, bool diff_only) {
  ordered_json doc;
  doc["schemas"] = schemas;
  doc["tables"] = ordered_json::array();
  doc["errors"] = ordered_json::array();
  doc["empty_on_dm"] = ordered_json::array();
  std::size_t ok = 0, diff = 0, failed = 0, missing = 0;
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
