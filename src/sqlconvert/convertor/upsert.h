#pragma once
// Upsert translation: INSERT ... ON DUPLICATE KEY UPDATE and INSERT IGNORE
// become DM MERGE statements matched on the table's primary or unique key.
//
// The MERGE target keeps the INSERT's schema when it names one. VALUES rows
// are written as: NULL, string literals re-quoted (' doubled), integers as
// written, "?" for the input's own markers, and every other value as its
// printed text (1.5, 0x1F, NOW(), -1 ...), so no marker is ever invented.
// An INSERT ... SELECT source becomes the MERGE's USING query, its select
// list named after the insert columns (SELECT * and a list of another
// length are refused).
// Update values keep their meaning: column references read the target row
// (o.col), VALUES(c) reads the source row (s.c), literals, markers and
// function calls stay as written. A column of a table the SELECT reads is
// the source row's column that selects it; one it does not select is
// refused.

#include <string>
#include <vector>

#include "sqldb/result.h"
#include "sqlconvert/mysql/expr.h"
#include "sqlconvert/mysql/query.h"

namespace sqlconvert::convertor {

// In place: the table name and every name of the column list pass through
// KeywordConvert (reserved words double-quoted, case kept). A SELECT row
// source and expressions in VALUES rows get the query-translation naming
// rules, so that a reserved name inside them is quoted too.
void convertInsertExpr(mysql::Insert& insert);

// MERGE text for INSERT ... ON DUPLICATE KEY UPDATE. Runs after
// convertInsertExpr. Key lists hold column names as the DM catalog returns
// them. Errors: "insert column %s is not in unique keys", "insert value is
// not values", "update value is not sql value".
sqldb::Result<std::string> convertInsertToDm(mysql::Insert& insert,
                                             const std::vector<std::string>& primaryKeys,
                                             const std::vector<std::string>& uniqueKeys);

// MERGE text for INSERT IGNORE (and for an upsert left with nothing to update).
sqldb::Result<std::string> convertInsertIgnoreToDm(mysql::Insert& insert,
                                                   const std::vector<std::string>& primaryKeys,
                                                   const std::vector<std::string>& uniqueKeys);

// IF(cond, col, VALUES(col)) as "CASE WHEN o.<col><op><literal> THEN o.<col>
// ELSE s.<col> END"; with fewer than three arguments the text built so far.
// The empty text when the arguments do not have that shape. Column names
// are quoted when reserved; markers are written "?".
std::string convertDuplicateIfFunc(const mysql::ExprList& arguments);

}  // namespace sqlconvert::convertor
