// The translator's key look-ups, bound to a connection: the columns of a
// table's primary key or of its first "UNQ_" unique index, in key order,
// from the server's catalogue. The queries and the name folding are the
// translator's own (catalog_keys.h); this file only runs them as internal
// statements. The table and schema names travel as bound parameters, never
// inside the statement text.

#include "dm/dm_connection.h"
#include "dm/dm_rows.h"
#include "dm/errors/dm_error.h"
#include "sqlconvert/convertor/catalog_keys.h"

namespace dm {

sqldb::Result<std::vector<sqldb::Value>> DmConnection::runCatalogQuery(
    std::string_view sql, const std::vector<std::string>& args) {
  SQLDB_RETURN_IF_ERROR(checkOpen());
  std::vector<sqldb::NamedValue> bound;
  bound.reserve(args.size());
  for (const auto& a : args) bound.push_back({static_cast<int>(bound.size()) + 1, "", a});
  SQLDB_ASSIGN_OR_RETURN(auto stmt, DmStatement::NewDmStmt(*this, std::string(sql)));
  stmt->innerUsed = true;
  if (auto prepared = stmt->prepare(); !prepared) {
    (void)stmt->close();
    return sqldb::fail(prepared.error());
  }
  if (auto ran = stmt->executeInner(bound); !ran) {
    (void)stmt->close();
    return sqldb::fail(ran.error());
  }
  DmStatement& s = *stmt;
  std::unique_ptr<DmRows> rows = s.makeRows(std::move(stmt));
  std::vector<sqldb::Value> values;
  std::vector<sqldb::Value> row;
  while (true) {
    auto next = rows->next(row);
    if (!next) {
      if (next.error().is(sqldb::Marker::end_of_rows)) break;
      (void)rows->close();
      return sqldb::fail(next.error());
    }
    values.push_back(row.empty() ? sqldb::Value(sqldb::Null{}) : std::move(row[0]));
  }
  SQLDB_RETURN_IF_ERROR(rows->close());
  return values;
}

std::string DmConnection::lookupOwner(std::string_view schema) const {
  if (schema.empty()) return Schema;
  return sqlconvert::convertor::normaliseCatalogName(schema);
}

sqldb::Result<std::vector<std::string>> DmConnection::ListTablePrimaryKey(std::string_view schema,
                                                                          std::string_view table) {
  auto run = [this](std::string_view sql, const std::vector<std::string>& args) {
    return runCatalogQuery(sql, args);
  };
  return sqlconvert::convertor::ListTablePrimaryKey(run, lookupOwner(schema), table);
}

sqldb::Result<std::vector<std::string>> DmConnection::ListTableUniqueKey(std::string_view schema,
                                                                         std::string_view table) {
  auto run = [this](std::string_view sql, const std::vector<std::string>& args) {
    return runCatalogQuery(sql, args);
  };
  return sqlconvert::convertor::ListTableUniqueKey(run, lookupOwner(schema), table);
}

sqldb::Result<std::vector<std::string>> DmConnection::ListTablePrimaryKey(std::string_view table) {
  return ListTablePrimaryKey("", table);
}

sqldb::Result<std::vector<std::string>> DmConnection::ListTableUniqueKey(std::string_view table) {
  return ListTableUniqueKey("", table);
}

KeyLookups DmConnection::keyLookups() {
  return {[this](std::string_view schema, std::string_view t) {
            return ListTablePrimaryKey(schema, t);
          },
          [this](std::string_view schema, std::string_view t) {
            return ListTableUniqueKey(schema, t);
          }};
}

}  // namespace dm
