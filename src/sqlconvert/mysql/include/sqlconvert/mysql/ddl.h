#pragma once
// DDL and other statements of the MySQL-dialect syntax tree: CREATE TABLE,
// DROP TABLE, ALTER TABLE, CREATE INDEX, SHOW, and statements kept by kind.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sqlconvert/mysql/expr.h"
#include "sqlconvert/mysql/query.h"
#include "sqlconvert/mysql/statement.h"

namespace sqlconvert::mysql {

// A column type: name in lower case ("varchar", "int", "double precision"),
// length and scale as written ("" when absent), flags, and ENUM/SET values
// (decoded, without quotes).
struct ColumnType {
  std::string name;
  std::string length;
  std::string scale;
  bool is_unsigned = false;
  bool is_signed = false;
  bool zerofill = false;
  bool binary = false;  // CHAR(10) BINARY
  std::string charset;
  std::string collate;
  std::vector<std::string> values;
};

struct IndexColumn {
  std::string name;
  std::string length;  // prefix length, "" when none
  ExprPtr expr;        // functional key part ((expr)); name empty then
  OrderItem::Dir dir = OrderItem::Dir::none;
};

enum class IndexKind : uint8_t { primary, unique, index, fulltext, spatial, foreign, check };

struct IndexDef : Node {
  static constexpr NodeKind kKind = NodeKind::index_def;
  IndexDef() : Node(kKind) {}
  IndexKind kind = IndexKind::index;
  bool constraint_word = false;
  std::string constraint_name;  // CONSTRAINT [name]
  std::string key_word;         // "key" or "index" as written after UNIQUE/FULLTEXT (may be empty)
  std::string name;
  std::string using_type;  // "btree" / "hash"
  std::vector<IndexColumn> columns;
  std::optional<std::string> comment;  // COMMENT 'x'
  std::vector<std::string> options;    // other index options in the normal form
  // FOREIGN KEY ... REFERENCES
  TableName ref_table;
  std::vector<std::string> ref_columns;
  std::string ref_actions;  // "on delete cascade on update restrict"
  ExprPtr check;            // CHECK (expr)
};

enum class ColumnOptionKind : uint8_t {
  null_value,     // NULL
  not_null,       // NOT NULL
  default_value,  // DEFAULT expr (expr holds it)
  auto_increment,
  on_update,    // ON UPDATE expr
  comment,      // COMMENT 'text' (text holds the decoded comment)
  primary_key,  // [PRIMARY] KEY
  unique,       // UNIQUE [KEY]
  collate,      // COLLATE name (text)
  generated,    // [GENERATED ALWAYS] AS (expr) [VIRTUAL|STORED] (text: "virtual"/"stored"/"")
  references,   // REFERENCES ... (text holds the clause as printed)
  check,        // CHECK (expr)
  other,        // anything else, text holds it in the normal form (e.g. "column_format fixed")
};

struct ColumnOption {
  ColumnOptionKind kind;
  ExprPtr expr;
  std::string text;
  std::unique_ptr<IndexDef> reference;  // REFERENCES: the clause as a foreign key
};

struct ColumnDef : Node {
  static constexpr NodeKind kKind = NodeKind::column_def;
  ColumnDef() : Node(kKind) {}
  std::string name;
  ColumnType type;
  std::vector<ColumnOption> options;

  // Lookups over `options` (the first option of the kind, or null).
  const ColumnOption* option(ColumnOptionKind k) const;
  bool not_null() const { return option(ColumnOptionKind::not_null) != nullptr; }
  bool auto_increment() const { return option(ColumnOptionKind::auto_increment) != nullptr; }
};

struct TableOption {
  std::string key;    // lower case, words joined by one blank: "engine", "default charset"
  std::string value;  // as written; quoted strings re-quoted with ' (embedded ' and \ doubled)
};

struct CreateTable : Statement {
  static constexpr NodeKind kKind = NodeKind::create_table;
  CreateTable() : Statement(kKind) {}
  bool temporary = false;
  bool if_not_exists = false;
  TableName table;
  bool has_spec = false;  // a parenthesised definition list was given
  std::vector<std::unique_ptr<ColumnDef>> columns;
  std::vector<std::unique_ptr<IndexDef>> indexes;
  std::vector<TableOption> options;
  std::string partition;  // PARTITION BY ... kept verbatim
  TableName like;         // CREATE TABLE t LIKE u
  QueryPtr select;        // CREATE TABLE t [AS] SELECT ...

  // The options as one text: "key=value" items (or the key alone) joined by
  // one blank, e.g. "engine=InnoDB default charset=utf8 comment='it''s'".
  std::string options_text() const;
};

struct DropTable : Statement {
  static constexpr NodeKind kKind = NodeKind::drop_table;
  DropTable() : Statement(kKind) {}
  bool temporary = false;
  bool if_exists = false;
  std::vector<TableName> tables;
  std::string tail;  // "restrict" / "cascade"
};

enum class AlterKind : uint8_t {
  add_column,     // ADD [COLUMN] def [FIRST|AFTER x] or ADD [COLUMN] (defs)
  add_index,      // ADD INDEX/KEY/PRIMARY KEY/UNIQUE/FULLTEXT/FOREIGN KEY/CONSTRAINT
  modify_column,  // MODIFY [COLUMN] def
  change_column,  // CHANGE [COLUMN] old def
  drop_column,    // DROP [COLUMN] name
  drop_index,     // DROP INDEX|KEY name
  drop_primary_key,
  drop_foreign_key,
  rename_table,   // RENAME [TO|AS] name
  rename_column,  // RENAME COLUMN a TO b
  alter_column,   // ALTER [COLUMN] name SET DEFAULT x | DROP DEFAULT
  table_options,  // ENGINE=..., etc.
  other,          // kept as text
};

struct AlterSpec {
  AlterKind kind = AlterKind::other;
  bool column_word = false;
  bool paren_columns = false;  // ADD (a int, b int)
  std::vector<std::unique_ptr<ColumnDef>> columns;
  std::unique_ptr<IndexDef> index;
  std::string name;      // old column (CHANGE, DROP, RENAME COLUMN, ALTER), index name (DROP INDEX)
  std::string new_name;  // RENAME COLUMN
  TableName new_table;   // RENAME TO
  std::string position;  // "first", "after" (then after_column names the column) or ""
  std::string after_column;
  std::vector<TableOption> options;
  uint32_t pos = 0;  // where the clause starts
  std::string text;  // ALTER COLUMN action, or the whole spec for `other`
};

struct AlterTable : Statement {
  static constexpr NodeKind kKind = NodeKind::alter_table;
  AlterTable() : Statement(kKind) {}
  TableName table;
  std::vector<AlterSpec> specs;
};

struct CreateIndex : Statement {
  static constexpr NodeKind kKind = NodeKind::create_index;
  CreateIndex() : Statement(kKind) {}
  std::string kind_word;  // "", "unique", "fulltext", "spatial"
  bool if_not_exists = false;
  std::string name;
  std::string using_type;
  TableName table;
  std::vector<IndexColumn> columns;
  std::optional<std::string> comment;
  std::vector<std::string> options;
};

// DROP INDEX name ON table [ALGORITHM=...] [LOCK=...]
struct DropIndex : Statement {
  static constexpr NodeKind kKind = NodeKind::drop_index;
  DropIndex() : Statement(kKind) {}
  std::string name;
  TableName table;
  std::vector<std::string> options;  // "algorithm=inplace", "lock=none"
};

// CREATE [OR REPLACE] [ALGORITHM=x] [DEFINER=user] [SQL SECURITY x] VIEW
// name [(columns)] AS query [WITH [CASCADED|LOCAL] CHECK OPTION]
struct CreateView : Statement {
  static constexpr NodeKind kKind = NodeKind::create_view;
  CreateView() : Statement(kKind) {}
  bool or_replace = false;
  std::string algorithm;  // lower case, "" when absent
  std::string definer;    // as written, "" when absent
  std::string security;   // "definer" / "invoker" / ""
  TableName name;
  std::vector<std::string> columns;
  QueryPtr query;
  std::string check_option;  // "", "with check option", "with cascaded check option"...
};

// DROP VIEW [IF EXISTS] v [, v] [RESTRICT|CASCADE]
struct DropView : Statement {
  static constexpr NodeKind kKind = NodeKind::drop_view;
  DropView() : Statement(kKind) {}
  bool if_exists = false;
  std::vector<TableName> views;
  std::string tail;
};

// RENAME TABLE a TO b [, c TO d]
struct RenameTable : Statement {
  static constexpr NodeKind kKind = NodeKind::rename_table;
  RenameTable() : Statement(kKind) {}
  std::vector<std::pair<TableName, TableName>> renames;
};

// TRUNCATE [TABLE] t
struct Truncate : Statement {
  static constexpr NodeKind kKind = NodeKind::truncate;
  Truncate() : Statement(kKind) {}
  bool table_word = false;
  TableName table;
};

// SHOW ...: type is the first word after SHOW (and FULL) in lower case,
// "tables" for SHOW [FULL] TABLES.
// SHOW [FULL] TABLES also keeps FROM/IN db, LIKE 'pattern' and WHERE expr.
struct Show : Statement {
  static constexpr NodeKind kKind = NodeKind::show;
  Show() : Statement(kKind) {}
  std::string type;
  bool full = false;
  std::string from;                 // FROM db
  std::optional<std::string> like;  // LIKE 'pattern', decoded
  ExprPtr where;                    // WHERE expr
};

// A statement recognised by kind only and kept as its source text: SET, USE,
// CREATE VIEW/PROCEDURE/FUNCTION/TRIGGER, TRUNCATE, LOCK TABLES, client
// commands (DELIMITER, source) and the like.
struct OtherStmt : Statement {
  static constexpr NodeKind kKind = NodeKind::other;
  OtherStmt() : Statement(kKind) {}
  std::string kind_words;  // lower case leading words: "set", "create view", "delimiter"...
  bool client_command = false;
};

// The DDL action word of a statement in lower case: "create" (CREATE TABLE),
// "drop" (DROP TABLE), "alter" (ALTER TABLE and CREATE INDEX), the leading
// word of other DDL kept by kind ("truncate", "rename", "create"...), or ""
// for statements that are not DDL.
std::string ddl_action(const Statement& s);

}  // namespace sqlconvert::mysql
