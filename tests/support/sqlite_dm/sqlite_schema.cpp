/*
 * Builds SQLite database files for tests: write_sqlite_schema replaces DIR/NAME.db with a new file
 * and runs each statement in it, stopping at the first failure. make_temp_dir makes a unique
 * directory to hold such files.
 */
#include "support/sqlite_dm/sqlite_schema.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>

namespace testsupport {

std::string write_sqlite_schema(const std::string& dir, const std::string& name,
                                const std::vector<std::string>& statements) {
  auto path = std::filesystem::path(dir) / (name + ".db");
  // Removing the file first means statements always run against an empty database, not one left by
  // an earlier run.
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    return "cannot create " + path.string();
  }
  std::string err;
  for (const auto& sql : statements) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
      err = sql + ": " + (msg ? msg : "error");
      sqlite3_free(msg);
      break;
    }
  }
  sqlite3_close(db);
  return err;
}

std::string make_temp_dir(const std::string& prefix) {
  std::string templ = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (!mkdtemp(templ.data())) return {};
  return templ;
}

}  // namespace testsupport
