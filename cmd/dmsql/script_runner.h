#pragma once
// Runs the statements of a script, one after the other, on one connection,
// so that session state (the current schema, for one) carries from one
// statement to the next.
//
// A statement that yields rows (see statement_kind.h) is queried and each of
// its result sets written to `out` in batch format; any other is executed
// and writes nothing (with `verbose`, "N rows affected" on `err`). A failing
// statement writes "dmsql: " and the error's text to `err` (see
// error_text.h; in full with `verbose`); the run stops
// there unless `force` is set, and always once the connection is no longer
// usable. `out` is flushed before anything goes to `err`.

#include <cstdio>
#include <span>
#include <string_view>

#include "sqldb/context.h"
#include "sqldb/driver.h"

namespace dmsql {

struct RunSettings {
  bool force = false;
  bool verbose = false;
};

// True when every statement ran.
bool run_script(sqldb::driver::Conn& conn, const sqldb::Context& ctx,
                std::span<const std::string_view> statements, const RunSettings& settings,
                std::FILE* out, std::FILE* err);

}  // namespace dmsql
