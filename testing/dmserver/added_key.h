#pragma once
// ALTER TABLE t ADD CONSTRAINT name PRIMARY KEY (cols) and ... UNIQUE (cols),
// which SQLite cannot run: it fixes a table's keys when the table is made.
//
// dmsim keeps such a key as a unique index on the columns. A primary key's
// index is named "pk:" followed by the constraint's store name (a name no DM
// name stores as, since its lower-case letters carry no "~"), so the
// catalogue views (catalog.h) can report it as the table's primary key; two
// triggers refuse NULL in its columns on later inserts and updates, as
// DM's NOT NULL on a primary key's columns would. Adding the key checks the
// rows already there the same way (duplicates, and NULLs for a primary key)
// and leaves nothing behind when they fail.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server_error.h"

struct sqlite3;

namespace dmserver {

// The prefix of a primary key's index name.
inline constexpr std::string_view kAddedPrimaryKeyPrefix = "pk:";

struct AddedKey {
  std::string schema;  // the SQLite database the statement names; empty: unqualified
  std::string table;   // store names, unquoted
  std::string name;
  bool primary = false;  // PRIMARY KEY, else UNIQUE
  std::vector<std::string> columns;
};

// The key a statement at the start of `sqlite_text` (text prepared for
// SQLite, sql_text.h) adds, and in `*consumed` how many characters the
// statement with its closing ";" takes; nullopt when it is not such a
// statement.
std::optional<AddedKey> parse_added_key(std::string_view sqlite_text,
                                        std::size_t* consumed = nullptr);

// Adds `key` on `db` under a savepoint: all of it or, on an error, none.
SimResult<void> add_key(sqlite3* db, const AddedKey& key);

}  // namespace dmserver
