#pragma once
// MERGE INTO for SQLite, which has no MERGE.
//
// A statement of the form
//   MERGE INTO target [alias] USING (query) alias ON (condition)
//   [WHEN MATCHED THEN UPDATE SET col = expr, ...]
//   [WHEN NOT MATCHED THEN INSERT (cols) VALUES (exprs)]
// (clauses in either order) becomes an UPDATE ... FROM for the matched rows
// followed by an INSERT ... SELECT of the rows without a match, joined by
// ";". The input is text already prepared for SQLite (sql_text.h), so
// parameter markers are numbered and may safely appear twice.

#include <optional>
#include <string>
#include <string_view>

namespace dmserver {

// The SQLite statements, or nullopt when the text is not of that form.
std::optional<std::string> merge_to_sqlite(std::string_view sqlite_text);

}  // namespace dmserver
