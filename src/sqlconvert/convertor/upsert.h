#pragma once
// Upsert translation: INSERT ... ON DUPLICATE KEY UPDATE and INSERT IGNORE
// become DM MERGE statements matched on the table's primary or unique key.

#include <string>
#include <vector>

#include "sqldb/result.h"
#include "sqlconvert/mysql/query.h"

namespace sqlconvert::convertor {

// In place: the table name and every name of the column list pass through
// KeywordConvert (reserved words double-quoted, case kept). A SELECT row
// source and expressions in VALUES rows get the query-translation naming
// rules, so that a reserved name inside them is quoted too.
void convertInsertExpr(mysql::Insert& insert);

// MERGE text for INSERT ... ON DUPLICATE KEY UPDATE. Runs after
// convertInsertExpr. Key lists hold column names as the DM catalog returns
// them.
sqldb::Result<std::string> convertInsertToDm(mysql::Insert& insert, const std::vector<std::string>& primaryKeys,
                                             const std::vector<std::string>& uniqueKeys);

// MERGE text for INSERT IGNORE (and for an upsert left with nothing to update).
sqldb::Result<std::string> convertInsertIgnoreToDm(mysql::Insert& insert,
                                                   const std::vector<std::string>& primaryKeys,
                                                   const std::vector<std::string>& uniqueKeys);

}  // namespace sqlconvert::convertor
