// Out-of-line parts of the syntax tree.

#include "sqlconvert/mysql/ddl.h"
#include "sqlconvert/mysql/expr.h"
#include "sqlconvert/mysql/query.h"

namespace sqlconvert::mysql {

Subquery::Subquery(QueryPtr q) : Expr(kKind), query(std::move(q)) {}
Subquery::~Subquery() = default;

// True for the sixteen comparison, pattern and membership operators, IN, MEMBER OF and SOUNDS LIKE
// among them. False for the logical, arithmetic, bitwise, assignment and JSON operators.
bool is_comparison(BinaryOp op) {
  switch (op) {
    case BinaryOp::eq:
    case BinaryOp::null_safe_eq:
    case BinaryOp::ne:
    case BinaryOp::ne_ltgt:
    case BinaryOp::lt:
    case BinaryOp::le:
    case BinaryOp::gt:
    case BinaryOp::ge:
    case BinaryOp::like:
    case BinaryOp::not_like:
    case BinaryOp::regexp:
    case BinaryOp::not_regexp:
    case BinaryOp::in:
    case BinaryOp::not_in:
    case BinaryOp::member_of:
    case BinaryOp::sounds_like: return true;
    default: return false;
  }
}

// Each spelling follows the form written: ne and ne_ltgt print "!=" and "<>", and mod and mod_kw
// print "%" and "mod". Keywords are lower case. The final "?" is reached only for a value outside
// the enumerators.
const char* binary_op_text(BinaryOp op) {
  switch (op) {
    case BinaryOp::assign: return ":=";
    case BinaryOp::or_: return "or";
    case BinaryOp::xor_: return "xor";
    case BinaryOp::and_: return "and";
    case BinaryOp::eq: return "=";
    case BinaryOp::null_safe_eq: return "<=>";
    case BinaryOp::ne: return "!=";
    case BinaryOp::ne_ltgt: return "<>";
    case BinaryOp::lt: return "<";
    case BinaryOp::le: return "<=";
    case BinaryOp::gt: return ">";
    case BinaryOp::ge: return ">=";
    case BinaryOp::like: return "like";
    case BinaryOp::not_like: return "not like";
    case BinaryOp::regexp: return "regexp";
    case BinaryOp::not_regexp: return "not regexp";
    case BinaryOp::in: return "in";
    case BinaryOp::not_in: return "not in";
    case BinaryOp::member_of: return "member of";
    case BinaryOp::sounds_like: return "sounds like";
    case BinaryOp::bit_or: return "|";
    case BinaryOp::bit_and: return "&";
    case BinaryOp::shift_left: return "<<";
    case BinaryOp::shift_right: return ">>";
    case BinaryOp::plus: return "+";
    case BinaryOp::minus: return "-";
    case BinaryOp::mul: return "*";
    case BinaryOp::div: return "/";
    case BinaryOp::int_div: return "div";
    case BinaryOp::mod: return "%";
    case BinaryOp::mod_kw: return "mod";
    case BinaryOp::bit_xor: return "^";
    case BinaryOp::json_extract: return "->";
    case BinaryOp::json_unquote: return "->>";
  }
  return "?";
}

// Outer and natural variants print in full as written. The trailing "join" covers only values
// outside the enumerators.
const char* join_type_text(JoinType t) {
  switch (t) {
    case JoinType::join: return "join";
    case JoinType::inner: return "inner join";
    case JoinType::cross: return "cross join";
    case JoinType::straight: return "straight_join";
    case JoinType::left: return "left join";
    case JoinType::left_outer: return "left outer join";
    case JoinType::right: return "right join";
    case JoinType::right_outer: return "right outer join";
    case JoinType::natural: return "natural join";
    case JoinType::natural_left: return "natural left join";
    case JoinType::natural_left_outer: return "natural left outer join";
    case JoinType::natural_right: return "natural right join";
    case JoinType::natural_right_outer: return "natural right outer join";
  }
  return "join";
}

// Linear scan returning the first option of the kind. The pointer points into options and is
// invalid once that vector changes.
const ColumnOption* ColumnDef::option(ColumnOptionKind k) const {
  for (const auto& o : options) {
    if (o.kind == k) return &o;
  }
  return nullptr;
}

// Key "engine" with value "InnoDB" and key "default charset" with value "utf8" give "engine=InnoDB
// default charset=utf8". An empty value prints the key alone, and values are used exactly as
// stored.
std::string CreateTable::options_text() const {
  std::string out;
  for (const auto& o : options) {
    if (!out.empty()) out.push_back(' ');
    out += o.key;
    if (!o.value.empty()) {
      out.push_back('=');
      out += o.value;
    }
  }
  return out;
}

// CREATE INDEX counts as "alter". A statement kept by kind returns its whole kind_words when they
// begin with a DDL word, so "create view" gives "create view" and "set" gives "".
std::string ddl_action(const Statement& s) {
  switch (s.kind) {
    case NodeKind::create_table: return "create";
    case NodeKind::drop_table: return "drop";
    case NodeKind::alter_table:
    case NodeKind::create_index: return "alter";
    case NodeKind::drop_index: return "drop index";
    case NodeKind::create_view: return "create view";
    case NodeKind::drop_view: return "drop view";
    case NodeKind::rename_table: return "rename";
    case NodeKind::truncate: return "truncate";
    case NodeKind::other: {
      const auto& o = static_cast<const OtherStmt&>(s);
      static constexpr std::string_view kDdl[] = {"create", "drop", "alter", "truncate", "rename"};
      for (auto w : kDdl) {
        if (o.kind_words.starts_with(w)) return o.kind_words;
      }
      return {};
    }
    default: return {};
  }
}

}  // namespace sqlconvert::mysql
