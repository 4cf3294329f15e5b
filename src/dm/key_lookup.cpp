// The translator's key look-ups, bound to a connection: the columns of a
// table's primary key or of its first "UNQ_" unique index, in key order,
// from the server's catalogue. The table and schema names travel as bound
// parameters, never inside the statement text.

#include <fmt/core.h>

#include "dm/dm_connection.h"
#include "dm/dm_rows.h"
#include "dm/errors/dm_error.h"

#if defined(DM_WITH_CONVERTOR)
#include "sqlconvert/convertor/dm_keywords.h"
#endif

namespace dm {
namespace {

constexpr std::string_view kPrimaryKeySql =
    "SELECT COLUMN_NAME FROM DBA_CONS_COLUMNS WHERE TABLE_NAME = ? AND OWNER = ? AND "
    "CONSTRAINT_NAME = (SELECT CONSTRAINT_NAME FROM DBA_CONSTRAINTS WHERE TABLE_NAME = ? AND "
    "OWNER = ? AND CONSTRAINT_TYPE = 'P') ORDER BY POSITION";

constexpr std::string_view kUniqueKeySql =
    "SELECT COLUMN_NAME FROM DBA_IND_COLUMNS WHERE TABLE_NAME = ? AND TABLE_OWNER = ? AND "
    "INDEX_NAME = (SELECT INDEX_NAME FROM DBA_INDEXES WHERE TABLE_NAME = ? AND TABLE_OWNER = ? "
    "AND UNIQUENESS = 'UNIQUE' AND INDEX_NAME LIKE 'UNQ_%' LIMIT 1) ORDER BY COLUMN_POSITION";

// Quotes off both ends; a reserved word in lower case, any other name in
// upper case (as the server folds names it created).
std::string normalizeTableName(std::string_view name) {
  while (!name.empty() && name.front() == '"') name.remove_prefix(1);
  while (!name.empty() && name.back() == '"') name.remove_suffix(1);
  std::string upper(name), lower(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
#if defined(DM_WITH_CONVERTOR)
  if (sqlconvert::convertor::isDmKeyword(upper)) return lower;
#endif
  return upper;
}

}  // namespace

sqldb::Result<std::vector<std::string>> DmConnection::listKeyColumns(std::string_view sql,
                                                                     std::string_view table) {
  SQLDB_RETURN_IF_ERROR(checkOpen());
  const std::string name = normalizeTableName(table);
  const std::vector<sqldb::NamedValue> args = {
      {1, "", name}, {2, "", Schema}, {3, "", name}, {4, "", Schema}};
  SQLDB_ASSIGN_OR_RETURN(auto stmt, DmStatement::NewDmStmt(*this, std::string(sql)));
  stmt->innerUsed = true;
  if (auto prepared = stmt->prepare(); !prepared) {
    (void)stmt->close();
    return sqldb::fail(prepared.error());
  }
  if (auto ran = stmt->executeInner(args); !ran) {
    (void)stmt->close();
    return sqldb::fail(ran.error());
  }
  DmStatement& s = *stmt;
  std::unique_ptr<DmRows> rows = s.makeRows(std::move(stmt));
  std::vector<std::string> columns;
  std::vector<sqldb::Value> row;
  while (true) {
    auto next = rows->next(row);
    if (!next) {
      if (next.error().is(sqldb::Marker::end_of_rows)) break;
      (void)rows->close();
      return sqldb::fail(next.error());
    }
    if (row.empty() || sqldb::is_null(row[0])) continue;
    if (const auto* text = std::get_if<std::string>(&row[0])) {
      columns.push_back(*text);
    } else if (const auto* bytes = std::get_if<sqldb::Bytes>(&row[0])) {
      columns.emplace_back(bytes->begin(), bytes->end());
    } else {
      (void)rows->close();
      return sqldb::fail(sqldb::Error("type assertion failed"));
    }
  }
  SQLDB_RETURN_IF_ERROR(rows->close());
  return columns;
}

sqldb::Result<std::vector<std::string>> DmConnection::ListTablePrimaryKey(std::string_view table) {
  return listKeyColumns(kPrimaryKeySql, table);
}

sqldb::Result<std::vector<std::string>> DmConnection::ListTableUniqueKey(std::string_view table) {
  return listKeyColumns(kUniqueKeySql, table);
}

KeyLookups DmConnection::keyLookups() {
  return {[this](std::string_view t) { return ListTablePrimaryKey(t); },
          [this](std::string_view t) { return ListTableUniqueKey(t); }};
}

}  // namespace dm
