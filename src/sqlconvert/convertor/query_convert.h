#pragma once
// Query and update translation: SELECT, UNION, UPDATE and DELETE keep their
// MySQL shape; names that DM reserves are double-quoted, DATE() on the left
// of a comparison becomes TO_DATE(), index hints are dropped, and
// CONVERT(x USING cs) inside CONCAT of an UPDATE assignment becomes x.
//
// Every column reference (its name and its table qualifier), every table
// name (not its schema), every alias and every name listed in USING, a
// derived column list or a WITH clause passes through KeywordConvertToLower,
// wherever it stands: select list, FROM, joins, WHERE, GROUP BY, HAVING,
// ORDER BY, CASE branches, function arguments, subqueries and derived
// tables. Function names are never converted. The conversions work in place
// and cannot fail.

#include <string>

#include "sqlconvert/mysql/printer.h"
#include "sqlconvert/mysql/query.h"

namespace sqlconvert::convertor {

// The printer settings of every translation: names exactly as held in the
// tree (no back-quotes, no case change), strings with only the single quote
// doubled and no character-set introducer, "?" markers as ":v%d".
mysql::PrintSettings noEscapeFormat();

void convertSelectStmtExpr(mysql::Select& select);
void convertUnionStmtExpr(mysql::Union& u);
void convertQueryExpr(mysql::QueryStmt& q);  // SELECT, UNION or parenthesised
void convertExpr(mysql::Expr* e);
void convertTableExpr(mysql::TableExpr* t);
void convertUpdateExpr(std::vector<mysql::Assignment>& assignments);

std::string convertSelectStmtToString(mysql::Select& select);
std::string convertUnionStmtToString(mysql::Union& u);
std::string convertUpdateStmtToString(mysql::Update& update);
std::string convertDeleteStmtToString(mysql::Delete& del);

}  // namespace sqlconvert::convertor
