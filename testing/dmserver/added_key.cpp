#include "added_key.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>

#include "engine.h"
#include "sql_text.h"
#include "sql_tokens.h"
#include "store_name.h"

namespace dmserver {
namespace {

// Builds an OR of IS NULL tests over the key's columns, each prefixed with `row`: columns a and b
// with row "NEW." give NEW.a IS NULL OR NEW.b IS NULL, each name quoted by sql_identifier. An
// empty row leaves the names bare, as the UPDATE's WHERE needs.
std::string or_null(const AddedKey& key, const char* row) {
  std::string out;
  for (const std::string& c : key.columns)
    out += (out.empty() ? "" : " OR ") + std::string(row) + sql_identifier(c) + " IS NULL";
  return out;
}

// SQLite's own text for a NULL in a NOT NULL column, which map_sqlite_error
// turns into DM's.
std::string not_null_message(const AddedKey& key) {
  // Only the first key column is named, whichever column actually held the NULL.
  return "NOT NULL constraint failed: " + key.table + "." + key.columns.front();
}

// The rows of a query with text parameters ?1, ?2, ... bound to `args`,
// first column only.
std::vector<std::string> first_column(sqlite3* db, const char* sql,
                                      const std::vector<std::string>& args) {
  std::vector<std::string> out;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
    for (std::size_t i = 0; i < args.size(); ++i)
      sqlite3_bind_text(stmt, static_cast<int>(i + 1), args[i].c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const unsigned char* v = sqlite3_column_text(stmt, 0);
      out.emplace_back(v != nullptr ? reinterpret_cast<const char*>(v) : "");
    }
  }
  // Finalizing a null statement is a no-op in SQLite, so this one call also serves a failed
  // prepare.
  sqlite3_finalize(stmt);
  return out;
}

// The table and its key's columns must exist: SQLite would read a quoted
// name that names no column as a string and index that constant.
SimResult<void> check_names(sqlite3* db, const std::string& db_name, const AddedKey& key) {
  const auto columns =
      first_column(db, "SELECT name FROM pragma_table_info(?1, ?2)", {key.table, db_name});
  if (columns.empty())
    return server_fail(errc::kInvalidTable, "无效的表或视图名[" + dm_name(key.table) + "]");
  for (const std::string& c : key.columns) {
    if (std::find(columns.begin(), columns.end(), c) == columns.end())
      return server_fail(errc::kInvalidColumn, "无效的列名[" + dm_name(c) + "]");
  }
  return {};
}

bool has_primary_key(sqlite3* db, const std::string& db_name, const std::string& table) {
  // True for a key declared with the table (a column with pk > 0) or for an index carrying the
  // added-key prefix; GLOB matches case-sensitively.
  return !first_column(db,
                       "SELECT 1 FROM pragma_table_info(?1, ?2) WHERE pk > 0 UNION ALL "
                       "SELECT 1 FROM pragma_index_list(?1, ?2) WHERE name GLOB ?3",
                       {table, db_name, std::string(kAddedPrimaryKeyPrefix) + "*"})
              .empty();
}

}  // namespace

std::optional<AddedKey> parse_added_key(std::string_view text, std::size_t* consumed) {
  SqlTokens t(text);
  AddedKey key;
  if (!t.keyword("ALTER") || !t.keyword("TABLE")) return std::nullopt;
  auto first = t.name();
  if (!first) return std::nullopt;
  key.table = *first;
  if (t.punct('.')) {
    auto second = t.name();
    if (!second) return std::nullopt;
    key.schema = std::move(key.table);
    key.table = *second;
  }
  if (!t.keyword("ADD") || !t.keyword("CONSTRAINT")) return std::nullopt;
  auto name = t.name();
  if (!name) return std::nullopt;
  key.name = *name;
  if (t.keyword("PRIMARY")) {
    if (!t.keyword("KEY")) return std::nullopt;
    key.primary = true;
  } else if (!t.keyword("UNIQUE")) {
    return std::nullopt;
  }
  if (!t.punct('(')) return std::nullopt;
  do {
    auto column = t.name();
    if (!column) return std::nullopt;
    key.columns.push_back(*column);
  } while (t.punct(','));
  if (!t.punct(')') || !t.end(consumed)) return std::nullopt;
  return key;
}

SimResult<void> add_key(sqlite3* db, const AddedKey& key) {
  auto run = [db](const std::string& sql) { return exec_sql(db, sql); };
  const std::string db_name = key.schema.empty() ? "main" : key.schema;
  const std::string in_db = sql_identifier(db_name) + ".";
  const std::string table = sql_identifier(key.table);
  // Only a primary key's index gets the prefix, which is how has_primary_key and the catalogue
  // views tell it apart.
  const std::string index_name =
      key.primary ? std::string(kAddedPrimaryKeyPrefix) + key.name : key.name;
  std::string columns;
  for (const std::string& c : key.columns)
    columns += (columns.empty() ? "" : ", ") + sql_identifier(c);

  // Both checks run before the savepoint, so a refusal here changes nothing.
  if (auto named = check_names(db, db_name, key); !named) return named;
  // A table keeps one primary key, made with it or added later.
  if (key.primary && has_primary_key(db, db_name, key.table))
    return server_fail(errc::kConstraint, "违反约束: 表[" + dm_name(key.table) + "]已有主键");

  std::vector<std::string> steps;
  // Creating the unique index fails when rows already there hold duplicate key values, and the
  // savepoint then undoes every step.
  steps.push_back("CREATE UNIQUE INDEX " + in_db + sql_identifier(index_name) + " ON " + table +
                  " (" + columns + ")");
  // A unique index still lets SQLite store several NULL keys, so a primary key also gets triggers
  // that abort with the not-null message.
  if (key.primary) {
    const std::string refuse =
        " BEGIN SELECT RAISE(ABORT, " + sql_literal(not_null_message(key)) + "); END";
    steps.push_back("CREATE TRIGGER " + in_db + sql_identifier(index_name + ":insert") +
                    " BEFORE INSERT ON " + table + " WHEN " + or_null(key, "NEW.") + refuse);
    steps.push_back("CREATE TRIGGER " + in_db + sql_identifier(index_name + ":update") +
                    " BEFORE UPDATE OF " + columns + " ON " + table + " WHEN " +
                    or_null(key, "NEW.") + refuse);
    // The rows already there meet the update trigger.
    steps.push_back("UPDATE " + in_db + table + " SET " + sql_identifier(key.columns.front()) +
                    " = " + sql_identifier(key.columns.front()) + " WHERE " + or_null(key, ""));
  }

  // The savepoint makes the steps all or nothing. On failure, ROLLBACK TO undoes them and RELEASE
  // drops the savepoint; their own results are ignored, so the failing step's error is what
  // returns.
  if (auto r = run("SAVEPOINT dmsim_add_key"); !r) return r;
  for (const std::string& step : steps) {
    if (auto r = run(step); !r) {
      (void)run("ROLLBACK TO dmsim_add_key");
      (void)run("RELEASE dmsim_add_key");
      return r;
    }
  }
  return run("RELEASE dmsim_add_key");
}

}  // namespace dmserver
