#pragma once
// How dmsql shows an error: the driver's text without the "stack info:"
// lines the DM driver appends (the call stack of the client, which says
// nothing to someone running statements), unless asked for in full.

#include <cstdio>
#include <string>
#include <string_view>

#include "sqldb/error.h"

namespace dmsql {

// error.brief_text(), or error.text() with every stack when `with_stack`.
std::string error_text(const sqldb::Error& error, bool with_stack);

// Writes "dmsql: " and `message` as a line to `err` and flushes it. Control
// characters other than tab and line feed are written as escapes: messages
// carry the server's texts to a terminal.
void print_error(std::FILE* err, std::string_view message);

}  // namespace dmsql
