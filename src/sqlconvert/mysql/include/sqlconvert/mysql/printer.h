#pragma once
// Printer: writes a syntax tree back as MySQL-dialect text.
//
// The normal form: keywords in lower case, single blanks between parts,
// "order by x asc" (a missing direction is written asc), " as " before every
// alias, string literals in single quotes. Settings choose how identifiers,
// strings and "?" markers are written, so that each translation chooses a
// configuration of this one printer:
//   - mysql_settings(): back-quotes where a name needs them, MySQL string
//     escapes; the output parses back to the same tree (round trip).
//   - the translators' settings: names exactly as held in the tree, strings
//     with only the single quote doubled, markers as ":v%d" or "?".
//
// A per-node hook runs before a node is printed; when it returns true it has
// written the node itself (it may call default_node() to print the standard
// form around its own text). The hook sees every expression, table
// expression, statement, column definition and index definition.

#include <functional>
#include <string>
#include <string_view>

#include "sqlconvert/mysql/ddl.h"
#include "sqlconvert/mysql/expr.h"
#include "sqlconvert/mysql/query.h"

namespace sqlconvert::mysql {

enum class ParamStyle : uint8_t {
  colon_v,   // ":v1", ":v2" ... numbered over the whole parsed text
  question,  // "?"
};

enum class IdentStyle : uint8_t {
  backquote_when_needed,  // `order`, `a b`; plain names bare
  as_held,                // the text in the tree; a name that cannot stand
                          // bare in double quotes (DM's delimited form)
};

enum class StringStyle : uint8_t {
  mysql,     // ' doubled, backslash and control characters escaped with "\"
  standard,  // only ' doubled; every other character as is
};

struct PrintSettings {
  ParamStyle params = ParamStyle::colon_v;
  IdentStyle idents = IdentStyle::backquote_when_needed;
  StringStyle strings = StringStyle::mysql;
  bool charset_introducers = true;  // write _utf8mb4'x' (false: 'x')
};

class Printer {
 public:
  // Returns true when it printed the node itself.
  using Hook = std::function<bool(const Node&, Printer&)>;

  explicit Printer(PrintSettings settings = {}, Hook hook = {})
      : settings_(settings), hook_(std::move(hook)) {}

  // Prints a node: the hook first, the standard form when the hook declines.
  void node(const Node& n);
  // The standard form of a node (children still go through node()).
  void default_node(const Node& n);

  Printer& write(std::string_view s) {
    out_.append(s);
    return *this;
  }
  void ident(std::string_view name);
  // `name` and a dot, when there is a name (schema or table qualifiers).
  void qualifier(std::string_view name);
  void table_name(const TableName& t);
  void function_name(std::string_view name);
  void string_literal(std::string_view value);

  const PrintSettings& settings() const { return settings_; }
  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void expr(const Expr* e);
  void operand(const Expr* e, int parent_prec, bool right_side);
  void expr_list(const ExprList& list);
  void order_by(const OrderList& list);
  void limit(const Limit* l);
  // The WHERE, ORDER BY and LIMIT tail that UPDATE and DELETE share.
  void where_order_limit(const Expr* where, const OrderList& order, const Limit* lim);
  void select(const Select& s);
  void union_stmt(const Union& u);
  void table_expr(const TableExpr* t);
  void table_list(const TableExprList& list);
  void assignments(const std::vector<Assignment>& list);
  void insert(const Insert& s);
  void update(const Update& s);
  void delete_stmt(const Delete& s);
  void column_type(const ColumnType& t);
  void column_def(const ColumnDef& c);
  void index_columns(const std::vector<IndexColumn>& cols);
  void index_def(const IndexDef& d);
  void create_table(const CreateTable& s);
  void alter_table(const AlterTable& s);
  void create_index(const CreateIndex& s);
  void create_view(const CreateView& s);
  void ident_list(const std::vector<std::string>& names);

  PrintSettings settings_;
  Hook hook_;
  std::string out_;
};

// Settings whose output parses back to the same tree.
inline PrintSettings mysql_settings() {
  PrintSettings s;
  s.params = ParamStyle::question;
  return s;
}

// Prints one node with the given settings and hook.
std::string print(const Node& n, const PrintSettings& settings = {},
                  const Printer::Hook& hook = {});

}  // namespace sqlconvert::mysql
