#pragma once
// Reading DM-dialect statement text on its way into SQLite.
//
// dmsim hands statements to SQLite after one lexical pass that makes SQLite
// see names as a DM server does:
//  - bare identifiers are folded to upper case (DM stores unquoted names in
//    upper case; quoted identifiers keep their case), and every identifier
//    becomes its store name (store_name.h);
//  - every parameter marker, "?" or a colon name such as ":v1", becomes the
//    numbered marker "?N", N counting markers from 1 in order of appearance
//    (DM binds by position);
//  - a qualifier that names the session's current schema becomes "main",
//    since the current schema is the session connection's main database;
//  - trailing semicolons and a closing "/" line are dropped.
// String literals and comments pass unchanged.

#include <optional>
#include <string>
#include <string_view>

namespace dmserver {

struct RewrittenSql {
  std::string text;     // SQLite text
  int param_count = 0;  // number of markers
};

// Every line of `dm_sql` but a closing "/" line keeps its number in the
// SQLite text, so positions in one are line numbers in the other.
RewrittenSql rewrite_for_sqlite(std::string_view dm_sql, std::string_view current_schema);

// The offset of the first character from `i` on that is neither blank nor
// part of a comment.
std::size_t skip_space(std::string_view s, std::size_t i);

// What a statement does, from its leading words.
enum class StatementKind {
  query,  // SELECT, WITH, VALUES
  insert,
  update,
  delete_,
  merge,
  set_schema,  // SET SCHEMA name
  create_schema,
  call,             // CALL, or a bare procedure call such as SP_SET_PARA_VALUE(...)
  transaction,      // COMMIT, ROLLBACK, BEGIN
  session_setting,  // ALTER SESSION SET ... (session_setting.h)
  block,            // BEGIN stmt; ... END (block_text.h)
  ddl,              // CREATE, DROP, ALTER, COMMENT, TRUNCATE, ...
  other,
};

StatementKind statement_kind(std::string_view dm_sql);

// The DM name of the identifier token `token`: a double-quoted identifier
// without its quotes (doubled quotes undone), a bare one in upper case.
std::string fold_identifier(std::string_view token);

// The schema named by "SET SCHEMA name" or "CREATE SCHEMA name ...", folded;
// nullopt when the text is not of that form.
std::optional<std::string> schema_operand(std::string_view dm_sql);

// The text as a SQLite string literal: in single quotes, quotes doubled.
std::string sql_literal(std::string_view s);
// The text as a SQLite quoted identifier.
std::string sql_identifier(std::string_view s);

}  // namespace dmserver
