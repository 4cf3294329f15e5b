/*
 * Walks MySQL parse trees in place and rewrites names for DM. Column names and their table
 * qualifiers go through convertColName. Table names, aliases, CTE names and column lists go
 * through KeywordConvertToLower. Every nested expression, subquery, join, ORDER BY and LIMIT is
 * visited recursively. The ...ToString functions convert a statement and then print it with
 * noEscapeFormat. Three rewrites go beyond names: date() on the left of a comparison becomes
 * to_date, index hints are dropped, and CONVERT ... USING arguments of CONCAT in SET values are
 * unwrapped.
 */
#include "sqlconvert/convertor/query_convert.h"

#include "sqlconvert/convertor/dm_keywords.h"
#include "sqlconvert/mysql/ddl.h"
#include "sqlconvert/mysql/text_util.h"

namespace sqlconvert::convertor {

using namespace sqlconvert::mysql;

namespace {

void convert_name(std::string& name) {
  // An empty name (no alias given) stays empty; a non-reserved name is kept as written.
  if (!name.empty()) name = KeywordConvertToLower(name);
}

void convert_names(std::vector<std::string>& names) {
  for (auto& n : names) convert_name(n);
}

void convert_order(OrderList& list) {
  for (auto& item : list) convertExpr(item.expr.get());
}

void convert_limit(Limit* l) {
  if (l == nullptr) return;
  convertExpr(l->offset.get());
  convertExpr(l->count.get());
}

void convert_table_name(TableName& t) { convert_name(t.name); }

}  // namespace

// Identifiers print as held, so the quoting added by the conversion is what appears in the output.
PrintSettings noEscapeFormat() {
  PrintSettings s;
  s.params = ParamStyle::colon_v;
  s.idents = IdentStyle::as_held;
  s.strings = StringStyle::standard;
  s.charset_introducers = false;
  return s;
}

void convertExpr(Expr* e) {
  if (e == nullptr) return;
  switch (e->kind) {
    // Only the column and its table qualifier change; a schema qualifier is left as written.
    case NodeKind::column_ref: convertColName(static_cast<ColumnRef&>(*e)); return;
    case NodeKind::star: {
      auto& s = static_cast<Star&>(*e);
      convert_name(s.table);
      return;
    }
    case NodeKind::func_call: {
      auto& f = static_cast<FuncCall&>(*e);
      for (auto& a : f.args) convertExpr(a.get());
      convert_order(f.order_by);
      return;
    }
    case NodeKind::values_func: {
      auto& v = static_cast<ValuesFunc&>(*e);
      if (v.column) convertColName(*v.column);
      return;
    }
    case NodeKind::unary: convertExpr(static_cast<Unary&>(*e).expr.get()); return;
    case NodeKind::binary: {
      auto& b = static_cast<Binary&>(*e);
      // Only an unqualified function named date (in any case) on the left side is renamed:
      // DATE(created) > x becomes to_date(created) > x. The rename comes before the recursion, so
      // its arguments are still converted.
      if (is_comparison(b.op)) {
        if (auto* f = as<FuncCall>(b.left.get());
            f != nullptr && f->schema.empty() && to_lower(f->name) == "date") {
          f->name = "to_date";
        }
      }
      convertExpr(b.left.get());
      convertExpr(b.right.get());
      convertExpr(b.escape.get());
      return;
    }
    case NodeKind::is_test: convertExpr(static_cast<IsTest&>(*e).expr.get()); return;
    case NodeKind::between: {
      auto& b = static_cast<Between&>(*e);
      convertExpr(b.expr.get());
      convertExpr(b.low.get());
      convertExpr(b.high.get());
      return;
    }
    case NodeKind::paren: convertExpr(static_cast<Paren&>(*e).expr.get()); return;
    case NodeKind::tuple:
      for (auto& i : static_cast<Tuple&>(*e).items) convertExpr(i.get());
      return;
    case NodeKind::subquery: {
      auto& s = static_cast<Subquery&>(*e);
      // A subquery's body gets the full query walk, including its own FROM and WITH.
      if (s.query) convertQueryExpr(*s.query);
      return;
    }
    case NodeKind::exists: {
      auto& x = static_cast<Exists&>(*e);
      convertExpr(x.subquery.get());
      return;
    }
    case NodeKind::case_expr: {
      auto& c = static_cast<CaseExpr&>(*e);
      convertExpr(c.operand.get());
      for (auto& w : c.whens) {
        convertExpr(w.cond.get());
        convertExpr(w.result.get());
      }
      convertExpr(c.else_expr.get());
      return;
    }
    case NodeKind::cast: convertExpr(static_cast<Cast&>(*e).expr.get()); return;
    case NodeKind::convert_using: convertExpr(static_cast<ConvertUsing&>(*e).expr.get()); return;
    case NodeKind::interval: convertExpr(static_cast<Interval&>(*e).expr.get()); return;
    case NodeKind::collate: convertExpr(static_cast<Collate&>(*e).expr.get()); return;
    case NodeKind::match_against: {
      auto& m = static_cast<MatchAgainst&>(*e);
      for (auto& c : m.columns) convertColName(*c);
      convertExpr(m.against.get());
      return;
    }
    // Literals, markers, variables and DEFAULT carry no names to convert.
    default: return;  // literals, markers, variables, DEFAULT
  }
}

void convertTableExpr(TableExpr* t) {
  if (t == nullptr) return;
  switch (t->kind) {
    case NodeKind::aliased_table: {
      auto& a = static_cast<AliasedTable&>(*t);
      // Index hints are cleared, so they are never printed.
      a.hints.clear();
      // A derived table converts its subquery; a named table converts only its name, not its
      // schema.
      if (a.derived) convertExpr(a.derived.get());
      else convert_table_name(a.table);
      convert_name(a.alias);
      convert_names(a.derived_columns);
      return;
    }
    case NodeKind::join: {
      auto& j = static_cast<Join&>(*t);
      convertTableExpr(j.right.get());
      convertTableExpr(j.left.get());
      convertExpr(j.on.get());
      convert_names(j.using_columns);
      return;
    }
    case NodeKind::paren_tables:
      for (auto& x : static_cast<ParenTables&>(*t).tables) convertTableExpr(x.get());
      return;
    default: return;
  }
}

void convertSelectStmtExpr(Select& s) {
  // CTE names and column lists are converted like table names, and their queries fully.
  for (auto& ct : s.with) {
    convert_name(ct.name);
    convert_names(ct.columns);
    convertExpr(ct.query.get());
  }
  for (auto& item : s.items) {
    convert_name(item.alias);
    convertExpr(item.expr.get());
  }
  for (auto& t : s.from) convertTableExpr(t.get());
  convertExpr(s.where.get());
  for (auto& g : s.group_by) convertExpr(g.get());
  convertExpr(s.having.get());
  convert_order(s.order_by);
  convert_limit(s.limit.get());
}

void convertUnionStmtExpr(Union& u) {
  if (u.left) convertQueryExpr(*u.left);
  if (u.right) convertQueryExpr(*u.right);
  convert_order(u.order_by);
  convert_limit(u.limit.get());
}

void convertQueryExpr(QueryStmt& q) {
  // Query kinds other than these three are left untouched.
  if (auto* s = as<Select>(&q)) convertSelectStmtExpr(*s);
  else if (auto* u = as<Union>(&q)) convertUnionStmtExpr(*u);
  else if (auto* p = as<ParenSelect>(&q); p != nullptr && p->query) convertQueryExpr(*p->query);
}

void convertUpdateExpr(std::vector<Assignment>& assignments) {
  for (auto& a : assignments) {
    if (a.column) convertColName(*a.column);
    // Only a direct CONVERT ... USING argument of concat (any case) is replaced by its inner
    // expression, which drops the character set; this happens before convertExpr, so the inner
    // expression is still converted.
    if (auto* f = as<FuncCall>(a.value.get()); f != nullptr && to_lower(f->name) == "concat") {
      for (auto& arg : f->args) {
        if (auto* cu = as<ConvertUsing>(arg.get())) {
          // The inner expression is moved out first because assigning to arg destroys the
          // ConvertUsing node that owns it.
          ExprPtr inner = std::move(cu->expr);
          arg = std::move(inner);
        }
      }
    }
    convertExpr(a.value.get());
  }
}

std::string convertSelectStmtToString(Select& select) {
  convertSelectStmtExpr(select);
  return print(select, noEscapeFormat());
}

std::string convertUnionStmtToString(Union& u) {
  convertUnionStmtExpr(u);
  return print(u, noEscapeFormat());
}

std::string convertUpdateStmtToString(Update& update) {
  convertUpdateExpr(update.assignments);
  // Every table of a multi-table UPDATE is converted.
  for (auto& t : update.tables) convertTableExpr(t.get());
  convertExpr(update.where.get());
  convert_order(update.order_by);
  convert_limit(update.limit.get());
  return print(update, noEscapeFormat());
}

std::string convertDeleteStmtToString(Delete& del) {
  convertExpr(del.where.get());
  for (auto& t : del.tables) convertTableExpr(t.get());
  // DELETE targets are plain table names, so only their names are converted.
  for (auto& t : del.targets) convert_table_name(t);
  convert_order(del.order_by);
  convert_limit(del.limit.get());
  return print(del, noEscapeFormat());
}

}  // namespace sqlconvert::convertor
