/*
 * Fetches a table's primary-key or unique-key column names from DM's catalog views through a
 * caller-supplied CatalogQuery. Both public functions hand their query to lookup, which normalises
 * the table name, binds table and owner twice (once for the outer query, once for the subquery)
 * and turns the returned values into strings.
 */
#include "sqlconvert/convertor/catalog_keys.h"

#include "sqlconvert/convertor/dm_keywords.h"
#include "sqlconvert/mysql/text_util.h"

namespace sqlconvert::convertor {

// Column names of the table's 'P' constraint, in key position order; the placeholders are table,
// owner, table, owner.
const char* const kPrimaryKeyQuery =
    "select column_name from dba_cons_columns where table_name = ? and owner = ? and "
    "constraint_name = "
    "(select constraint_name from dba_constraints where table_name = ? and owner = ? and "
    "constraint_type = 'P') "
    "order by position";

// Columns of one unique index whose name matches 'UNQ_%'; when there are several such indexes,
// limit 1 picks one.
const char* const kUniqueKeyQuery =
    "select column_name from dba_ind_columns where table_name = ? and TABLE_OWNER = ? and "
    "index_name = "
    "(select index_name from dba_indexes where table_name = ? and TABLE_OWNER = ? and uniqueness = "
    "'UNIQUE' "
    "and index_name like 'UNQ_%' limit 1) order by column_position";

namespace {

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

sqldb::Result<std::vector<std::string>> lookup(const CatalogQuery& run, const char* sql,
                                               std::string_view schema, std::string_view table) {
  if (!run) return sqldb::fail(sqldb::Error("no catalog connection for the key look-up"));
  // Only the table name is normalised; the schema is bound as given.
  const std::string name = normaliseCatalogName(table);
  const std::string owner(schema);
  SQLDB_ASSIGN_OR_RETURN(auto values, run(sql, {name, owner, name, owner}));
  std::vector<std::string> out;
  for (const auto& v : values) {
    // NULL values are skipped, strings and bytes become names, and any other value type fails the
    // whole look-up.
    if (std::holds_alternative<sqldb::Null>(v)) continue;
    if (const auto* s = std::get_if<std::string>(&v)) {
      out.push_back(*s);
    } else if (const auto* b = std::get_if<sqldb::Bytes>(&v)) {
      out.emplace_back(b->begin(), b->end());
    } else {
      return sqldb::fail(sqldb::Error("type assertion failed"));
    }
  }
  return out;
}

}  // namespace

// Strips any number of leading and trailing double quotes, then lower-cases a DM keyword and
// upper-cases any other name, the form lookup binds against the catalog.
std::string normaliseCatalogName(std::string_view name) {
  while (!name.empty() && name.front() == '"') name.remove_prefix(1);
  while (!name.empty() && name.back() == '"') name.remove_suffix(1);
  if (isDmKeyword(name)) return mysql::to_lower(name);
  return upper_ascii(name);
}

sqldb::Result<std::vector<std::string>> ListTablePrimaryKey(const CatalogQuery& run,
                                                            std::string_view schema,
                                                            std::string_view table) {
  return lookup(run, kPrimaryKeyQuery, schema, table);
}

sqldb::Result<std::vector<std::string>> ListTableUniqueKey(const CatalogQuery& run,
                                                           std::string_view schema,
                                                           std::string_view table) {
  return lookup(run, kUniqueKeyQuery, schema, table);
}

}  // namespace sqlconvert::convertor
