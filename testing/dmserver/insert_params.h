#pragma once
// The types dmsim declares for the markers of a plain INSERT.
//
// A DM server describes each marker of `INSERT INTO t [(cols)] VALUES (?, ...)`
// with the type of the column it fills, and the client converts a bound text
// to that type (with the session's date formats for a date-time column).
// dmsim does the same for that one form; any other statement leaves its
// markers undescribed.

#include <string_view>
#include <vector>

#include "column_type.h"

struct sqlite3;

namespace dmserver {

// The column type each marker of `sqlite_sql` (statement text as rewritten
// for SQLite, sql_text.h) fills, in marker order; empty when the text is not
// a plain INSERT whose every value is one marker, or when its table or
// columns cannot be described on `db`.
std::vector<ColumnType> insert_param_types(sqlite3* db, std::string_view sqlite_sql,
                                           int param_count);

}  // namespace dmserver
