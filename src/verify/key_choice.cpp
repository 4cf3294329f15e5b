#include "key_choice.h"

#include <algorithm>

#include "sqlconvert/convertor/catalog_keys.h"

namespace verify {
namespace {

// Every unique index of a table with its columns, ordered by index name and
// column position. Markers: table, owner, table, owner.
constexpr const char* kUniqueIndexColumns =
    "SELECT INDEX_NAME, COLUMN_NAME FROM DBA_IND_COLUMNS WHERE TABLE_NAME = ? AND TABLE_OWNER = ? "
    "AND INDEX_NAME IN (SELECT INDEX_NAME FROM DBA_INDEXES WHERE TABLE_NAME = ? AND "
    "TABLE_OWNER = ? AND UNIQUENESS = 'UNIQUE') ORDER BY INDEX_NAME, COLUMN_POSITION";

// Markers: owner, table.
constexpr const char* kNotNullColumns =
    "SELECT COLUMN_NAME FROM ALL_TAB_COLUMNS WHERE OWNER = ? AND TABLE_NAME = ? AND "
    "NULLABLE = 'N'";

}  // namespace

std::vector<std::string> choose_key(const std::vector<std::string>& primary,
                                    const std::vector<UniqueKey>& unique,
                                    const std::set<std::string>& not_null) {
  if (!primary.empty()) return primary;
  for (const UniqueKey& k : unique) {
    if (!k.columns.empty() &&
        std::all_of(k.columns.begin(), k.columns.end(),
                    [&](const std::string& c) { return not_null.contains(c); }))
      return k.columns;
  }
  return {};
}

// The names go in as the catalogue holds them (the translator's look-up
// folds them to upper case, which would miss a table created with a quoted
// mixed-case name).
sqldb::Result<std::vector<std::string>> dm_key(const sqldb::Context& ctx, const sqldb::DB& dm,
                                               const TableRef& t) {
  std::vector<std::string> primary;
  {
    SQLDB_ASSIGN_OR_RETURN(auto rows, dm.query(ctx, sqlconvert::convertor::kPrimaryKeyQuery,
                                               t.table, t.owner, t.table, t.owner));
    while (rows.next()) {
      sqldb::NullString name;
      SQLDB_RETURN_IF_ERROR(rows.scan(name));
      if (name.valid) primary.push_back(std::move(name.value));
    }
    SQLDB_RETURN_IF_ERROR(rows.err());
  }
  if (!primary.empty()) return primary;

  std::vector<UniqueKey> unique;
  {
    SQLDB_ASSIGN_OR_RETURN(auto rows,
                           dm.query(ctx, kUniqueIndexColumns, t.table, t.owner, t.table, t.owner));
    while (rows.next()) {
      sqldb::NullString index, column;
      SQLDB_RETURN_IF_ERROR(rows.scan(index, column));
      if (!index.valid || !column.valid) continue;
      if (unique.empty() || unique.back().name != index.value) unique.push_back({index.value, {}});
      unique.back().columns.push_back(std::move(column.value));
    }
    SQLDB_RETURN_IF_ERROR(rows.err());
  }
  if (unique.empty()) return std::vector<std::string>{};

  std::set<std::string> not_null;
  {
    SQLDB_ASSIGN_OR_RETURN(auto rows, dm.query(ctx, kNotNullColumns, t.owner, t.table));
    while (rows.next()) {
      sqldb::NullString name;
      SQLDB_RETURN_IF_ERROR(rows.scan(name));
      if (name.valid) not_null.insert(std::move(name.value));
    }
    SQLDB_RETURN_IF_ERROR(rows.err());
  }
  return choose_key(primary, unique, not_null);
}

}  // namespace verify
