#pragma once
// Key look-ups in the DM catalog: the primary-key columns of a table, and
// the columns of its first unique index named "unq_..." (the name the DDL
// translation gives unique indexes; the server folds it to upper case).
//
// The look-ups do not own a connection: they run their query through a
// CatalogQuery that the caller supplies (a DM connection runs it as an
// internal statement that bypasses translation). The table and schema names
// are bound as parameters ("?" markers, in order), never pasted into the
// query text.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sqldb/result.h"
#include "sqldb/value.h"

namespace sqlconvert::convertor {

// Runs `sql` with `args` bound to its markers in order; returns the first
// column of every row.
using CatalogQuery = std::function<sqldb::Result<std::vector<sqldb::Value>>(
    std::string_view sql, const std::vector<std::string>& args)>;

// The catalog form of a table name: double quotes removed from both ends;
// a DM reserved word in lower case (as created quoted), any other name in
// upper case (as DM folds unquoted names).
std::string normaliseCatalogName(std::string_view name);

// The query texts, with markers for: table, schema, table, schema.
extern const char* const kPrimaryKeyQuery;
extern const char* const kUniqueKeyQuery;

// Column names in key order; empty when the table has no such key. `schema`
// is the schema to search: the one the statement names, else the session's.
// Errors: those of `run`; "type assertion failed" for a value that is
// neither text nor bytes (NULLs are skipped).
sqldb::Result<std::vector<std::string>> ListTablePrimaryKey(const CatalogQuery& run,
                                                            std::string_view schema,
                                                            std::string_view table);
sqldb::Result<std::vector<std::string>> ListTableUniqueKey(const CatalogQuery& run,
                                                           std::string_view schema,
                                                           std::string_view table);

}  // namespace sqlconvert::convertor
