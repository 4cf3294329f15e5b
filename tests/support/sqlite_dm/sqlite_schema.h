#pragma once
// TEST ONLY: writes DIR/NAME.db, a schema for the SQLite stand-in of DM.

#include <string>
#include <vector>

namespace testsupport {

// Creates (or replaces) the schema file and runs `statements` in it;
// returns the SQLite error text, empty on success.
std::string write_sqlite_schema(const std::string& dir, const std::string& name,
                                const std::vector<std::string>& statements);

// A fresh directory under the system's temporary folder.
std::string make_temp_dir(const std::string& prefix);

}  // namespace testsupport
