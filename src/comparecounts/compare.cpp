/*
 * Lists an owner's DM base tables, builds quoted COUNT(*) statements for DM and MySQL, and reduces
 * a full Compare run to plain count pairs. Identifiers are quoted by doubling the quote character,
 * so any name can be embedded in a statement. On MySQL the DM name is lower-cased unless the exact
 * variant is used. listDMBaseTables filters out views by case-insensitive name, but only when the
 * view listing succeeds.
 */
#include "comparecounts/compare.h"

#include <fmt/format.h>

#include <unordered_set>

#include "comparecounts/compare_run.h"
#include "sqldb/text_escape.h"

namespace comparecounts {
namespace {

using sqldb::Error;
using sqldb::fail;

constexpr std::string_view kListTables =
    "SELECT TABLE_NAME FROM ALL_TABLES WHERE OWNER = ? ORDER BY TABLE_NAME";
constexpr std::string_view kListViews = "SELECT VIEW_NAME FROM ALL_VIEWS WHERE OWNER = ?";

// Each quote character inside the name is doubled, so with q '"' the name a"b becomes "a""b".
std::string quote(std::string_view name, char q) {
  std::string out(1, q);
  for (char c : name) {
    if (c == q) out.push_back(q);
    out.push_back(c);
  }
  out.push_back(q);
  return out;
}

// Scans a single nullable integer from the first row; a NULL count becomes an error rather than
// zero.
sqldb::Result<std::int64_t> count_rows(const sqldb::Context& ctx, const sqldb::DB& db,
                                       const std::string& sql) {
  sqldb::NullInt64 n;
  SQLDB_RETURN_IF_ERROR(db.query_row(ctx, sql).scan(n));
  if (!n.valid) return fail(Error("COUNT(*) 返回 NULL"));
  return n.value;
}

}  // namespace

std::string to_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Only ASCII letters change; other bytes, including multibyte UTF-8 sequences, pass through
    // unchanged.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string to_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string quote_dm_identifier(std::string_view name) { return quote(name, '"'); }
std::string quote_mysql_identifier(std::string_view name) { return quote(name, '`'); }

sqldb::Result<std::vector<std::string>> listDMBaseTables(const sqldb::Context& ctx,
                                                         const sqldb::DB& dm,
                                                         const std::string& owner) {
  std::vector<std::string> tables;
  tables.reserve(64);
  {
    SQLDB_ASSIGN_OR_RETURN(auto rows, dm.query(ctx, kListTables, owner));
    while (rows.next()) {
      std::string name;
      SQLDB_RETURN_IF_ERROR(rows.scan(name));
      tables.push_back(std::move(name));
    }
    SQLDB_RETURN_IF_ERROR(rows.err());
  }

  auto views = dm.query(ctx, kListViews, owner);
  // Only a failure to start the view query is tolerated; a scan or iteration error on the views
  // still fails the listing.
  if (!views) return tables;  // no view listing: keep every table
  std::unordered_set<std::string> view_names;
  while (views->next()) {
    std::string name;
    SQLDB_RETURN_IF_ERROR(views->scan(name));
    view_names.insert(to_upper(name));
  }
  SQLDB_RETURN_IF_ERROR(views->err());
  // Both sides are compared in upper case, so a table "Orders" is dropped when a view "ORDERS"
  // exists.
  std::erase_if(tables, [&](const std::string& t) { return view_names.contains(to_upper(t)); });
  return tables;
}

sqldb::Result<std::int64_t> countDM(const sqldb::Context& ctx, const sqldb::DB& dm,
                                    const std::string& owner, const std::string& table) {
  return count_rows(ctx, dm,
                    fmt::format("SELECT COUNT(*) FROM {}.{}", quote_dm_identifier(owner),
                                quote_dm_identifier(table)));
}

sqldb::Result<std::int64_t> countMySQL(const sqldb::Context& ctx, const sqldb::DB& mysql,
                                       const std::string& schema, const std::string& table) {
  // The DM name is lower-cased first, so DM table ORDERS is counted as `orders` on MySQL.
  return countMySQLExact(ctx, mysql, schema, to_lower(table));
}

sqldb::Result<std::int64_t> countMySQLExact(const sqldb::Context& ctx, const sqldb::DB& mysql,
                                            const std::string& schema, const std::string& table) {
  return count_rows(ctx, mysql,
                    fmt::format("SELECT COUNT(*) FROM {}.{}", quote_mysql_identifier(schema),
                                quote_mysql_identifier(table)));
}

sqldb::Result<std::vector<Result>> CompareSchemas(const sqldb::Context& ctx, const sqldb::DB& dm,
                                                  const sqldb::DB& mysql,
                                                  std::span<const std::string> schemas) {
  // Runs with default options; any table failure fails the whole call, and only the counts of each
  // table are kept, in the run's order.
  SQLDB_ASSIGN_OR_RETURN(auto compared, Compare(ctx, dm, mysql, schemas, CompareOptions{}));
  std::vector<Result> results;
  results.reserve(compared.tables.size());
  for (TableResult& t : compared.tables) results.push_back(std::move(t.counts));
  return results;
}

}  // namespace comparecounts
