#pragma once
// How dmsql shows an error: the driver's text without the "stack info:"
// lines the DM driver appends (the call stack of the client, which says
// nothing to someone running statements), unless asked for in full.

#include <string>

#include "sqldb/error.h"

namespace dmsql {

// error.text(), cut at its first "\nstack info:\n" unless `with_stack`.
std::string error_text(const sqldb::Error& error, bool with_stack);

}  // namespace dmsql
