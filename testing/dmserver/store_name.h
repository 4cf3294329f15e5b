#pragma once
// How DM names are kept in SQLite.
//
// DM compares names exactly: "A" and "a" are two tables of one schema, and a
// quoted name may hold any character. SQLite compares names without regard
// to ASCII case and reserves a few of them ("main", "temp", anything that
// begins with "sqlite_"). So every DM name -- of a schema, table, view,
// column, index or alias -- reaches SQLite as its store name:
//
//   "~"                      -> "~~"
//   an ASCII lower-case x    -> "~x"
//   every other character    -> itself
//   and "~_" in front when the name is "main" or "temp" or begins with
//   "sqlite_" (compared without regard to case).
//
// The store names of two different DM names differ even when compared
// without regard to ASCII case, and none is reserved. A name in upper case
// without "~" (every unquoted name) is its own store name, so SQLite files
// and statement texts stay readable in the common case.

#include <string>
#include <string_view>

struct sqlite3;

namespace dmserver {

std::string store_name(std::string_view dm_name);

// The DM name of a store name. Text that is no store name passes through
// with its "~" sequences undone, so SQLite messages that quote store names
// read in DM names.
std::string dm_name(std::string_view stored);

// Registers the SQL function DM_NAME(x), dm_name() of a text, on `db`; the
// catalogue views report names through it. False when SQLite refuses.
bool register_dm_name_function(sqlite3* db);

}  // namespace dmserver
