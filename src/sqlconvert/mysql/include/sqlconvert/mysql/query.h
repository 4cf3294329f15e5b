#pragma once
// Query and data-change statements of the MySQL-dialect syntax tree:
// SELECT, UNION, INSERT/REPLACE, UPDATE, DELETE and table expressions.

#include <memory>
#include <string>
#include <vector>

#include "sqlconvert/mysql/expr.h"
#include "sqlconvert/mysql/statement.h"

namespace sqlconvert::mysql {

// ---- table expressions ----

struct TableExpr : Node {
  using Node::Node;
};
using TableExprPtr = std::unique_ptr<TableExpr>;
using TableExprList = std::vector<TableExprPtr>;

// USE|IGNORE|FORCE INDEX|KEY [FOR JOIN|ORDER BY|GROUP BY] (names)
struct IndexHint {
  std::string type;      // "use", "ignore", "force"
  std::string key_word;  // "index" or "key"
  std::string for_what;  // "", "join", "order by", "group by"
  std::vector<std::string> names;
};

// A table name or a derived table, with alias and index hints.
struct AliasedTable : TableExpr {
  static constexpr NodeKind kKind = NodeKind::aliased_table;
  AliasedTable() : TableExpr(kKind) {}
  TableName table;                    // set for a named table
  std::unique_ptr<Subquery> derived;  // set for a derived table
  std::vector<std::string> partitions;
  std::string alias;
  bool as_word = false;
  std::vector<std::string> derived_columns;  // (SELECT ...) AS x (a, b)
  std::vector<IndexHint> hints;
  bool lateral = false;  // LATERAL (SELECT ...)
};

enum class JoinType : uint8_t {
  join,
  inner,
  cross,
  straight,
  left,
  left_outer,
  right,
  right_outer,
  natural,
  natural_left,
  natural_left_outer,
  natural_right,
  natural_right_outer,
};
const char* join_type_text(JoinType t);

struct Join : TableExpr {
  static constexpr NodeKind kKind = NodeKind::join;
  Join() : TableExpr(kKind) {}
  TableExprPtr left;
  TableExprPtr right;
  JoinType type = JoinType::join;
  ExprPtr on;
  std::vector<std::string> using_columns;
};

// ( table_ref, ... )
struct ParenTables : TableExpr {
  static constexpr NodeKind kKind = NodeKind::paren_tables;
  ParenTables() : TableExpr(kKind) {}
  TableExprList tables;
};

// ---- queries ----

struct Limit {
  ExprPtr offset;  // may be null
  ExprPtr count;
};

// SELECT, ( query ) or UNION.
struct QueryStmt : Statement {
  using Statement::Statement;
};

struct SelectItem {
  ExprPtr expr;       // Star for "*" forms
  std::string alias;  // empty when none
  bool as_word = false;
};

// A common table expression: name [(cols)] AS (query)
struct CommonTable {
  std::string name;
  std::vector<std::string> columns;
  std::unique_ptr<Subquery> query;
};

struct Select : QueryStmt {
  static constexpr NodeKind kKind = NodeKind::select;
  Select() : QueryStmt(kKind) {}
  bool with_recursive = false;
  std::vector<CommonTable> with;
  std::string hint;                  // "/*+ ... */" as written, empty when none
  bool distinct = false;             // DISTINCT or DISTINCTROW
  std::vector<std::string> options;  // lower case: "sql_calc_found_rows", "straight_join"...
  std::vector<SelectItem> items;
  TableExprList from;
  bool from_dual = false;
  ExprPtr where;
  ExprList group_by;
  bool with_rollup = false;
  ExprPtr having;
  OrderList order_by;
  std::string window;  // "w as (...)[, ...]" after WINDOW, kept verbatim
  std::unique_ptr<Limit> limit;
  std::string lock;               // "for update", "for share of t nowait", "lock in share mode"...
  std::vector<std::string> into;  // INTO @a, @b (user variables as written)
};

struct ParenSelect : QueryStmt {
  static constexpr NodeKind kKind = NodeKind::paren_select;
  explicit ParenSelect(QueryPtr q) : QueryStmt(kKind), query(std::move(q)) {}
  QueryPtr query;
};

// Left-deep: (a UNION b) UNION c has a Union on the left.
struct Union : QueryStmt {
  static constexpr NodeKind kKind = NodeKind::union_stmt;
  Union() : QueryStmt(kKind) {}
  QueryPtr left;
  QueryPtr right;
  std::string type;  // "union", "union all", "union distinct"
  OrderList order_by;
  std::unique_ptr<Limit> limit;
  std::string lock;
};

// ---- data change ----

struct Assignment {
  std::unique_ptr<ColumnRef> column;
  ExprPtr value;
};

// INSERT or REPLACE. The SET form is held as columns plus one row.
struct Insert : Statement {
  static constexpr NodeKind kKind = NodeKind::insert;
  Insert() : Statement(kKind) {}
  std::string action = "insert";  // "insert" or "replace"
  std::string hint;
  std::vector<std::string> options;  // "low_priority", "delayed", "high_priority"
  std::string ignore;                // "ignore" when IGNORE was written
  TableName table;
  std::vector<std::string> partitions;
  std::vector<std::string> columns;
  std::vector<ExprList> rows;  // VALUES rows (or the SET form's one row)
  QueryPtr select;             // row source INSERT ... SELECT
  std::string row_alias;       // VALUES (...) AS new
  std::vector<std::string> row_alias_columns;  // VALUES (...) AS new(m, n)
  std::vector<Assignment> on_duplicate;
  bool set_form = false;
};

struct Update : Statement {
  static constexpr NodeKind kKind = NodeKind::update;
  Update() : Statement(kKind) {}
  std::string hint;
  std::vector<std::string> options;  // "low_priority", "ignore"
  TableExprList tables;
  std::vector<Assignment> assignments;
  ExprPtr where;
  OrderList order_by;
  std::unique_ptr<Limit> limit;
};

// DELETE [opts] FROM t ...                 (single table: tables holds t)
// DELETE [opts] t1, t2 FROM refs ...       (targets t1, t2)
// DELETE [opts] FROM t1, t2 USING refs ... (targets, using_form)
struct Delete : Statement {
  static constexpr NodeKind kKind = NodeKind::delete_stmt;
  Delete() : Statement(kKind) {}
  std::string hint;
  std::vector<std::string> options;  // "low_priority", "quick", "ignore"
  std::vector<TableName> targets;
  bool using_form = false;
  TableExprList tables;
  std::vector<std::string> partitions;
  ExprPtr where;
  OrderList order_by;
  std::unique_ptr<Limit> limit;
};

}  // namespace sqlconvert::mysql
