#pragma once
// Expression nodes of the MySQL-dialect syntax tree.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sqlconvert/mysql/node.h"

namespace sqlconvert::mysql {

struct Expr : Node {
  using Node::Node;
};
using ExprPtr = std::unique_ptr<Expr>;
using ExprList = std::vector<ExprPtr>;

struct QueryStmt;  // SELECT, parenthesised SELECT or UNION (query.h)
using QueryPtr = std::unique_ptr<QueryStmt>;

enum class LiteralKind : uint8_t {
  null_value,  // NULL
  boolean,     // TRUE / FALSE (text "true" / "false")
  integer,     // digits as written
  decimal,     // a number with a fraction or an exponent, as written
  string,      // text holds the decoded value (escapes resolved)
  hex_num,     // 0xCC, text as written
  hex_string,  // X'CC', text holds the digits only
  bit_num,     // 0b101, text as written
  bit_string,  // B'101', text holds the digits only
};

struct Literal : Expr {
  static constexpr NodeKind kKind = NodeKind::literal;
  Literal(LiteralKind k, std::string t, uint32_t p = 0)
      : Expr(kKind, p), lit(k), text(std::move(t)) {}
  LiteralKind lit;
  std::string text;
  std::string charset;    // introducer without "_" (utf8mb4 for _utf8mb4'x'); empty when none
  bool national = false;  // N'...'
  std::string type_word;  // "date", "time" or "timestamp" for DATE '...' literals
};

// A "?" marker; index counts from 1 over the whole parsed text.
struct Param : Expr {
  static constexpr NodeKind kKind = NodeKind::param;
  Param(uint32_t i, uint32_t p = 0) : Expr(kKind, p), index(i) {}
  uint32_t index;
};

// [schema.][table.]name. Names are held exactly as written (back-quotes
// removed, doubled back-quotes undone); translators may rewrite them in place.
struct ColumnRef : Expr {
  static constexpr NodeKind kKind = NodeKind::column_ref;
  ColumnRef() : Expr(kKind) {}
  std::string schema;
  std::string table;
  std::string name;
};

// "*" or "t.*" (select list, COUNT(*)).
struct Star : Expr {
  static constexpr NodeKind kKind = NodeKind::star;
  Star() : Expr(kKind) {}
  std::string schema;
  std::string table;
};

struct OrderItem {
  enum class Dir : uint8_t { none, asc, desc };
  ExprPtr expr;
  Dir dir = Dir::none;
};
using OrderList = std::vector<OrderItem>;

// Function call. The general form is
//   name(prefix args[0] seps[0] args[1] ... order-by separator suffix)
// where an empty or missing seps entry means ",". Special syntaxes keep their
// words: TRIM(LEADING 'x' FROM y) is prefix "leading", seps {"from"};
// EXTRACT(DAY FROM d) is prefix "day from"; SUBSTRING(s FROM 2 FOR 3) is
// seps {"from", "for"}; CHAR(65 USING utf8) is suffix "using utf8".
// Names that are MySQL keywords (IF, LEFT, REPLACE...) are held in lower
// case, other names as written. `no_parens` marks CURRENT_TIMESTAMP and its
// kin written without parentheses.
struct FuncCall : Expr {
  static constexpr NodeKind kKind = NodeKind::func_call;
  FuncCall() : Expr(kKind) {}
  std::string name;
  std::string schema;     // db.func(...)
  bool distinct = false;  // COUNT(DISTINCT ...)
  bool no_parens = false;
  std::string prefix;
  ExprList args;
  std::vector<std::string> seps;
  OrderList order_by;                    // GROUP_CONCAT(... ORDER BY ...)
  std::optional<std::string> separator;  // GROUP_CONCAT(... SEPARATOR 'x'), decoded
  std::string suffix;
  std::string over;  // window definition text after OVER, kept verbatim
};

// VALUES(col) inside ON DUPLICATE KEY UPDATE.
struct ValuesFunc : Expr {
  static constexpr NodeKind kKind = NodeKind::values_func;
  ValuesFunc() : Expr(kKind) {}
  std::unique_ptr<ColumnRef> column;
};

enum class UnaryOp : uint8_t { minus, plus, bit_not, not_kw, bang, binary };

struct Unary : Expr {
  static constexpr NodeKind kKind = NodeKind::unary;
  Unary(UnaryOp o, ExprPtr e) : Expr(kKind), op(o), expr(std::move(e)) {}
  UnaryOp op;
  ExprPtr expr;
};

enum class BinaryOp : uint8_t {
  assign,  // :=
  or_,
  xor_,
  and_,
  // comparisons
  eq,
  null_safe_eq,
  ne,
  ne_ltgt,
  lt,
  le,
  gt,
  ge,
  like,
  not_like,
  regexp,
  not_regexp,
  in,
  not_in,
  member_of,
  sounds_like,
  // arithmetic and bit operators
  bit_or,
  bit_and,
  shift_left,
  shift_right,
  plus,
  minus,
  mul,
  div,
  int_div,
  mod,
  mod_kw,
  bit_xor,
  json_extract,
  json_unquote,
};

// True for the operators that compare (=, <, LIKE, IN ...).
bool is_comparison(BinaryOp op);
// Text of the operator in the printer's normal form ("=", "and", "not in").
const char* binary_op_text(BinaryOp op);

// Binary operation. For IN and NOT IN the right side is a Tuple or a
// Subquery; LIKE may carry an ESCAPE expression.
struct Binary : Expr {
  static constexpr NodeKind kKind = NodeKind::binary;
  Binary(BinaryOp o, ExprPtr l, ExprPtr r)
      : Expr(kKind), op(o), left(std::move(l)), right(std::move(r)) {}
  BinaryOp op;
  ExprPtr left;
  ExprPtr right;
  ExprPtr escape;
};

// expr IS [NOT] NULL | TRUE | FALSE | UNKNOWN
struct IsTest : Expr {
  static constexpr NodeKind kKind = NodeKind::is_test;
  enum class What : uint8_t { null_value, true_value, false_value, unknown };
  IsTest(ExprPtr e, bool n, What w) : Expr(kKind), expr(std::move(e)), negated(n), what(w) {}
  ExprPtr expr;
  bool negated;
  What what;
};

struct Between : Expr {
  static constexpr NodeKind kKind = NodeKind::between;
  Between() : Expr(kKind) {}
  ExprPtr expr, low, high;
  bool negated = false;
};

struct Paren : Expr {
  static constexpr NodeKind kKind = NodeKind::paren;
  explicit Paren(ExprPtr e) : Expr(kKind), expr(std::move(e)) {}
  ExprPtr expr;
};

// (a, b, ...) or ROW(a, b); also the list of IN.
struct Tuple : Expr {
  static constexpr NodeKind kKind = NodeKind::tuple;
  Tuple() : Expr(kKind) {}
  ExprList items;
  bool row_word = false;
};

struct Subquery : Expr {
  static constexpr NodeKind kKind = NodeKind::subquery;
  explicit Subquery(QueryPtr q);
  ~Subquery() override;
  QueryPtr query;
};

struct Exists : Expr {
  static constexpr NodeKind kKind = NodeKind::exists;
  explicit Exists(std::unique_ptr<Subquery> s) : Expr(kKind), subquery(std::move(s)) {}
  std::unique_ptr<Subquery> subquery;
};

struct CaseExpr : Expr {
  static constexpr NodeKind kKind = NodeKind::case_expr;
  CaseExpr() : Expr(kKind) {}
  struct When {
    ExprPtr cond;
    ExprPtr result;
  };
  ExprPtr operand;
  std::vector<When> whens;
  ExprPtr else_expr;
};

// Target type of CAST/CONVERT: name in lower case ("char", "signed",
// "decimal"...), optional length and scale, and trailing words such as
// "unsigned" or "character set utf8".
struct CastType {
  std::string name;
  std::string length;
  std::string scale;
  std::string extra;
};

// CAST(expr AS type) or, with convert_form, CONVERT(expr, type).
struct Cast : Expr {
  static constexpr NodeKind kKind = NodeKind::cast;
  Cast() : Expr(kKind) {}
  ExprPtr expr;
  CastType type;
  bool convert_form = false;
};

// CONVERT(expr USING charset)
struct ConvertUsing : Expr {
  static constexpr NodeKind kKind = NodeKind::convert_using;
  ConvertUsing() : Expr(kKind) {}
  ExprPtr expr;
  std::string charset;
};

// INTERVAL expr unit
struct Interval : Expr {
  static constexpr NodeKind kKind = NodeKind::interval;
  Interval() : Expr(kKind) {}
  ExprPtr expr;
  std::string unit;  // lower case: "day", "day_hour"...
};

// @name, @@name, @@global.name: text as written.
struct Variable : Expr {
  static constexpr NodeKind kKind = NodeKind::variable;
  explicit Variable(std::string t) : Expr(kKind), text(std::move(t)) {}
  std::string text;
};

// DEFAULT inside a VALUES row or SET assignment.
struct DefaultValue : Expr {
  static constexpr NodeKind kKind = NodeKind::default_value;
  DefaultValue() : Expr(kKind) {}
};

// expr COLLATE name
struct Collate : Expr {
  static constexpr NodeKind kKind = NodeKind::collate;
  Collate() : Expr(kKind) {}
  ExprPtr expr;
  std::string collation;
};

// MATCH (cols) AGAINST (expr [modifier])
struct MatchAgainst : Expr {
  static constexpr NodeKind kKind = NodeKind::match_against;
  MatchAgainst() : Expr(kKind) {}
  std::vector<std::unique_ptr<ColumnRef>> columns;
  ExprPtr against;
  std::string modifier;  // "in boolean mode" and the like
};

}  // namespace sqlconvert::mysql
