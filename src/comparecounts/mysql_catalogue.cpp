/*
 * Reads MySQL's table list for a schema from information_schema and keeps it, and picks the MySQL
 * name a DM table is counted under. tables() caches one shared, immutable list per schema;
 * mysql_counterpart then searches such a list, preferring the exact lower-case name and failing
 * when several names differ only in case.
 */
#include "mysql_catalogue.h"

#include <fmt/format.h>

#include <algorithm>

#include "comparecounts/compare.h"
#include "sqldb/text_escape.h"

namespace comparecounts {

namespace {

constexpr std::string_view kListMySqlTables =
    "SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? "
    "ORDER BY TABLE_NAME";

}  // namespace

sqldb::Result<std::shared_ptr<const MySqlTables>> MySqlCatalogue::tables(
    const sqldb::Context& ctx, const std::string& schema) {
  // The lock is held through the query, so a second caller for the same schema waits and then
  // finds the cached list. It also means reads of different schemas run one after another.
  std::lock_guard lock(mu_);
  if (auto it = read_.find(schema); it != read_.end()) return it->second;
  auto out = std::make_shared<MySqlTables>();
  SQLDB_ASSIGN_OR_RETURN(auto rows, mysql_.query(ctx, kListMySqlTables, schema));
  while (rows.next()) {
    MySqlTable t;
    std::string type;
    SQLDB_RETURN_IF_ERROR(rows.scan(t.name, type));
    // Any other TABLE_TYPE, such as a view, is kept in the list with base false.
    t.base = type == "BASE TABLE";
    out->push_back(std::move(t));
  }
  SQLDB_RETURN_IF_ERROR(rows.err());
  // Only reached after rows.err() succeeds, so a failed read is never cached.
  read_.emplace(schema, out);
  return out;
}

sqldb::Result<std::optional<std::string>> mysql_counterpart(const MySqlTables& tables,
                                                            std::string_view dm_table) {
  const std::string lower = to_lower(dm_table);
  std::vector<std::string> folded;
  for (const MySqlTable& t : tables) {
    // An exact lower-case hit wins even if case variants were already collected: for DM "Orders"
    // and MySQL {ORDERS, orders}, "orders" is returned.
    if (t.name == lower) return t.name;
    if (to_lower(t.name) == lower) folded.push_back(t.name);
  }
  if (folded.empty()) return std::nullopt;
  if (folded.size() == 1) return folded.front();
  // Byte order: the catalogue's own order ties names that differ in case.
  std::sort(folded.begin(), folded.end());
  std::string names;
  for (const std::string& n : folded) {
    if (!names.empty()) names += ", ";
    names += sqldb::field_escaped(n);
  }
  return sqldb::fail(sqldb::Error(fmt::format("MySQL 中有多张表的名称与 {} 只差大小写: {}",
                                              sqldb::field_escaped(dm_table), names)));
}

}  // namespace comparecounts
