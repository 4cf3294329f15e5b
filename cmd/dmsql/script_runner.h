#pragma once
// Runs the statements of a script, one after the other, on one connection,
// so that session state (the current schema, for one) carries from one
// statement to the next.
//
// A statement that yields rows (see statement_kind.h) is queried and each of
// its result sets written to `out` in batch format; any other is executed
// and writes nothing (with `verbose`, "N rows affected" on `err`). A failing
// statement writes "dmsql: ", its location (see RunSettings) and the
// error's text to `err` (see error_text.h; in full with `verbose`); the run
// stops
// there unless `force` is set, and always once the connection is no longer
// usable. `out` is flushed before anything goes to `err`.

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "sqldb/context.h"
#include "sqldb/driver.h"

namespace dmsql {

struct RunSettings {
  bool force = false;
  bool verbose = false;
  // The script the statements are views into. When given, a failing
  // statement's error starts with where it is: «at line 6 (statement 3:
  // SELECT * FROM nosuch): ».
  std::string_view script{};
};

// «at line L (statement N: TEXT): » for `statement`, a view into `script`,
// the `number`th statement of it. TEXT is the statement on one line, cut
// after 60 bytes with "...".
std::string statement_location(std::string_view script, std::string_view statement,
                               std::size_t number);

// True when every statement ran.
bool run_script(sqldb::driver::Conn& conn, const sqldb::Context& ctx,
                std::span<const std::string_view> statements, const RunSettings& settings,
                std::FILE* out, std::FILE* err);

}  // namespace dmsql
