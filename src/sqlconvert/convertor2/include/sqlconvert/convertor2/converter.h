#pragma once
// The fallback translator for texts the main translator refused: ALTER
// TABLE (column types and names), CREATE INDEX, and INSERT ... SELECT ...
// ON DUPLICATE KEY UPDATE as a one-line MERGE. It parses with the project's
// MySQL-dialect parser and prints with names as held, strings with only the
// single quote doubled, no character-set introducers and "?" markers.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sqldb/result.h"
#include "sqlconvert/mysql/ddl.h"
#include "sqlconvert/mysql/query.h"

namespace sqlconvert::convertor2 {

using KeyLookup = std::function<sqldb::Result<std::vector<std::string>>(const std::string& table)>;

// Reserved (upper-case form is a DM reserved word): the lower-cased name in
// double quotes; else the name unchanged.
std::string toDmName(std::string_view name);

class Converter {
 public:
  KeyLookup primaryKeyFunc;
  KeyLookup uniqueKeyFunc;  // held for symmetry; not consulted

  // One text per handled statement, in order; the given text alone when no
  // statement was handled. Errors: a parse error, an error of the primary
  // key look-up; the caller then uses the text unchanged.
  sqldb::Result<std::vector<std::string>> Convert(std::string_view text) const;
};

// Per statement kind (exposed for tests).
sqldb::Result<std::string> convertAlter(mysql::AlterTable& alter);
sqldb::Result<std::string> convertCreateIndex(mysql::CreateIndex& index);
sqldb::Result<std::string> convertInsert(mysql::Insert& insert,
                                         const std::vector<std::string>& keys);
sqldb::Result<std::string> convertInsertSelect(mysql::Insert& insert,
                                               const std::vector<std::string>& keys);

// toDmName of the table's name, without its schema.
std::string getTableName(const mysql::TableName& table);

// In place: name rewriting inside a SELECT.
void convertSelectStmt(mysql::Select& select);
void convertTableRefs(mysql::TableExprList& from);
void convertFields(std::vector<mysql::SelectItem>& items);
void convertWhere(mysql::Expr* where);

// "varchar(" -> "varchar2(" outside string literals and quoted names.
std::string replaceVarchar(std::string_view text);

}  // namespace sqlconvert::convertor2
