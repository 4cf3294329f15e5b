/*
 * Turns a parsed MySQL statement tree back into SQL text by appending everything to one output
 * buffer, which take() hands back. print builds a Printer and calls node. node first offers each
 * node to an optional hook, then falls back to default_node, a switch on node kind that writes
 * expressions inline and sends statements and table expressions to their own methods. Every child
 * is printed through node again, so a hook can take over any subtree at any depth. Parentheses are
 * added only where operand finds, from binary_prec and expr_prec, that the tree would otherwise
 * read differently. PrintSettings decide how identifiers, parameters, charset introducers and
 * string literals are written.
 */
#include "sqlconvert/mysql/printer.h"

#include <cstring>

#include <fmt/format.h>

#include "sqlconvert/mysql/lexer.h"
#include "sqlconvert/mysql/reserved_words.h"
#include "sqlconvert/mysql/text_util.h"

namespace sqlconvert::mysql {

namespace {

// Gives each binary operator a binding level, where a higher number binds tighter; operand
// compares a child's level with its parent's to decide on parentheses. Every operator not listed
// falls to 6, the level also given to between and is tests.
int binary_prec(BinaryOp op) {
  switch (op) {
    case BinaryOp::assign: return 1;
    case BinaryOp::or_: return 2;
    case BinaryOp::xor_: return 3;
    case BinaryOp::and_: return 4;
    case BinaryOp::bit_or: return 7;
    case BinaryOp::bit_and: return 8;
    case BinaryOp::shift_left:
    case BinaryOp::shift_right: return 9;
    case BinaryOp::plus:
    case BinaryOp::minus: return 10;
    case BinaryOp::mul:
    case BinaryOp::div:
    case BinaryOp::int_div:
    case BinaryOp::mod:
    case BinaryOp::mod_kw: return 11;
    case BinaryOp::bit_xor: return 12;
    case BinaryOp::json_extract:
    case BinaryOp::json_unquote: return 14;
    default: return 6;  // comparisons
  }
}

// Precedence of an expression as an operand; high for atoms.
int expr_prec(const Expr* e) {
  // A missing operand counts as an atom, so it never gets parentheses around nothing.
  if (e == nullptr) return 100;
  switch (e->kind) {
    case NodeKind::binary: return binary_prec(static_cast<const Binary*>(e)->op);
    case NodeKind::is_test:
    case NodeKind::between: return 6;
    // The not keyword sits at 5, between and (4) and the comparisons (6); every other unary
    // operator sits at 13, the same level as collate.
    case NodeKind::unary: return static_cast<const Unary*>(e)->op == UnaryOp::not_kw ? 5 : 13;
    case NodeKind::collate: return 13;
    // Literals, column references, calls, subqueries, case and the like are atoms at 100, so they
    // are never wrapped.
    default: return 100;
  }
}

// Every direction other than desc, none included, yields " asc"; a caller that must leave out a
// missing direction has to test for none first.
const char* dir_text(OrderItem::Dir d) { return d == OrderItem::Dir::desc ? " desc" : " asc"; }

}  // namespace

// One Printer serves the whole call, so the settings and the hook apply to every node in the tree,
// and the finished text is returned through take().
std::string print(const Node& n, const PrintSettings& settings, const Printer::Hook& hook) {
  Printer p(settings, hook);
  p.node(n);
  return p.take();
}

// Writes a schema or table prefix followed by its dot, or nothing when the part is empty, so
// schema.table.col, table.col and col all take one path.
void Printer::qualifier(std::string_view name) {
  if (name.empty()) return;
  ident(name);
  out_.push_back('.');
}

// Two styles. In as_held a name is written as stored unless it cannot stand bare. Otherwise
// back-quotes are used whenever the name is not plain.
void Printer::ident(std::string_view name) {
  if (settings_.idents == IdentStyle::as_held) {
    // A name that cannot stand bare would change what the statement means
    // if written as held (`col name` reads as the column col aliased name),
    // so it goes in double quotes; one already quoted is the translator's.
    if (stands_bare(name) || is_double_quoted(name)) {
      out_.append(name);
    } else {
      append_double_quoted(out_, name);
    }
    return;
  }
  // Not plain means empty, starting with a digit, reserved per is_mysql_reserved, or holding any
  // non-identifier character; for example, 2nd is written as `2nd`.
  bool plain = !name.empty() && !(name[0] >= '0' && name[0] <= '9') && !is_mysql_reserved(name);
  for (char c : name) plain = plain && is_ident_char(static_cast<unsigned char>(c));
  if (plain) {
    out_.append(name);
    return;
  }
  append_quoted(out_, name, '`');
}

// Unlike ident, there is no reserved-word test, so a reserved function name is still written bare.
void Printer::function_name(std::string_view name) {
  // Function names are written as held; only a name that could not be read
  // back bare gets back-quotes (keyword names such as if or left stay bare).
  bool plain = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
  for (char c : name) plain = plain && is_ident_char(static_cast<unsigned char>(c));
  // In as_held mode every function name is written unchanged, plain or not.
  if (plain || settings_.idents == IdentStyle::as_held) {
    out_.append(name);
    return;
  }
  append_quoted(out_, name, '`');
}

void Printer::table_name(const TableName& t) {
  qualifier(t.schema);
  ident(t.name);
}

// Writes v as a single-quoted literal. In standard style only the quote is escaped, by doubling
// it. In the other style backslash, NUL, newline, CR and \x1a also become backslash escapes. For
// example a\b prints as 'a\b' in standard style and 'a\\b' in the other.
void Printer::string_literal(std::string_view v) {
  out_.push_back('\'');
  // Runs of characters that need no escape are appended whole.
  const bool standard = settings_.strings == StringStyle::standard;
  size_t i = 0;
  while (i < v.size()) {
    size_t j = i;
    if (standard) {
      // The standard style has only one character to find, so memchr locates the next quote
      // directly instead of testing each byte.
      const void* q = std::memchr(v.data() + i, '\'', v.size() - i);
      j = q == nullptr ? v.size() : static_cast<size_t>(static_cast<const char*>(q) - v.data());
    } else {
      while (j < v.size() && v[j] != '\'' && v[j] != '\\' && v[j] != '\0' && v[j] != '\n' &&
             v[j] != '\r' && v[j] != '\x1a')
        ++j;
    }
    out_.append(v.data() + i, j - i);
    // No character needing an escape is left; the tail has already been appended.
    if (j == v.size()) break;
    switch (v[j]) {
      case '\'': out_.append("''"); break;
      case '\\': out_.append("\\\\"); break;
      case '\0': out_.append("\\0"); break;
      case '\n': out_.append("\\n"); break;
      case '\r': out_.append("\\r"); break;
      // The scans stop only at the six listed characters and five of them have their own cases, so
      // the default is reached only for \x1a, and in standard style never.
      default: out_.append("\\Z"); break;  // \x1a
    }
    // Resume just past the escaped character.
    i = j + 1;
  }
  out_.push_back('\'');
}

// The parentheses are always written, so an empty list prints as "()".
void Printer::ident_list(const std::vector<std::string>& names) {
  out_.push_back('(');
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out_.append(", ");
    ident(names[i]);
  }
  out_.push_back(')');
}

void Printer::node(const Node& n) {
  // If the hook returns true, it is taken to have handled the node and default printing is
  // skipped; children the hook passes back through node are offered to it again.
  if (hook_ && hook_(n, *this)) return;
  default_node(n);
}

void Printer::expr(const Expr* e) {
  // A null child prints nothing, which lets callers pass optional parts without checking them.
  if (e != nullptr) node(*e);
}

// Wraps e in parentheses when it binds looser than its parent, or when it sits on the right at the
// same level and is not an atom, which keeps left-to-right grouping. Example: a - (b - c) keeps
// its parentheses (10 == 10, right side), while (a - b) - c prints as a - b - c, and a * (b + c)
// keeps them since 10 < 11.
void Printer::operand(const Expr* e, int parent_prec, bool right_side) {
  int p = expr_prec(e);
  if (p < parent_prec || (right_side && p == parent_prec && p != 100)) {
    out_.push_back('(');
    expr(e);
    out_.push_back(')');
    return;
  }
  expr(e);
}

void Printer::expr_list(const ExprList& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out_.append(", ");
    expr(list[i].get());
  }
}

// Every item gets a direction word, since dir_text maps none to " asc".
void Printer::order_by(const OrderList& list) {
  if (list.empty()) return;
  out_.append(" order by ");
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out_.append(", ");
    expr(list[i].expr.get());
    out_.append(dir_text(list[i].dir));
  }
}

void Printer::limit(const Limit* l) {
  if (l == nullptr) return;
  out_.append(" limit ");
  // An offset uses the comma form: offset 10 and count 20 print as " limit 10, 20".
  if (l->offset) {
    expr(l->offset.get());
    out_.append(", ");
  }
  expr(l->count.get());
}

void Printer::default_node(const Node& n) {
  switch (n.kind) {
    case NodeKind::literal: {
      const auto& l = static_cast<const Literal&>(n);
      switch (l.lit) {
        case LiteralKind::null_value: out_.append("null"); return;
        case LiteralKind::boolean:
        case LiteralKind::integer:
        case LiteralKind::decimal:
        case LiteralKind::hex_num:
        case LiteralKind::bit_num:
          // Numeric literals get the introducer only when charset_introducers is on, followed by a
          // space; with the setting off the stored charset is dropped.
          if (settings_.charset_introducers && !l.charset.empty())
            out_.append("_" + l.charset + " ");
          out_.append(l.text);
          return;
        case LiteralKind::hex_string:
          if (settings_.charset_introducers && !l.charset.empty())
            out_.append("_" + l.charset + " ");
          out_.append("X'").append(l.text).append("'");
          return;
        // Bit strings never get an introducer.
        case LiteralKind::bit_string: out_.append("b'").append(l.text).append("'"); return;
        case LiteralKind::string:
          // A type word, such as a date keyword, comes first; the string introducer is attached
          // with no space, and N follows it, directly before the opening quote.
          if (!l.type_word.empty()) out_.append(l.type_word).append(" ");
          if (settings_.charset_introducers && !l.charset.empty()) out_.append("_" + l.charset);
          if (l.national) out_.push_back('N');
          string_literal(l.text);
          return;
      }
      return;
    }
    case NodeKind::param: {
      const auto& p = static_cast<const Param&>(n);
      // Parameters print either as ? or as a numbered name from p.index, so index 3 prints as :v3.
      if (settings_.params == ParamStyle::question) out_.push_back('?');
      else out_.append(fmt::format(":v{}", p.index));
      return;
    }
    case NodeKind::column_ref: {
      const auto& c = static_cast<const ColumnRef&>(n);
      qualifier(c.schema);
      qualifier(c.table);
      ident(c.name);
      return;
    }
    case NodeKind::star: {
      const auto& s = static_cast<const Star&>(n);
      qualifier(s.schema);
      qualifier(s.table);
      out_.push_back('*');
      return;
    }
    case NodeKind::func_call: {
      const auto& f = static_cast<const FuncCall&>(n);
      qualifier(f.schema);
      function_name(f.name);
      // A call without parentheses prints only its qualified name; its arguments and any over
      // clause are not written.
      if (f.no_parens) return;
      // A lone subquery argument already prints its own parentheses, so f(select ...) is written
      // instead of f((select ...)).
      if (f.args.size() == 1 && f.args[0]->kind == NodeKind::subquery && f.prefix.empty() &&
          !f.distinct) {
        expr(f.args[0].get());
      } else {
        out_.push_back('(');
        if (f.distinct) out_.append("distinct ");
        if (!f.prefix.empty()) {
          out_.append(f.prefix);
          if (!f.args.empty()) out_.push_back(' ');
        }
        for (size_t i = 0; i < f.args.size(); ++i) {
          if (i) {
            // seps[i-1] holds the word between argument i-1 and argument i, and a missing or empty
            // entry falls back to a comma. For example, arguments a, b, c with seps {"from",
            // "for"} print as (a from b for c).
            if (i - 1 < f.seps.size() && !f.seps[i - 1].empty())
              out_.append(" " + f.seps[i - 1] + " ");
            else out_.append(", ");
          }
          expr(f.args[i].get());
        }
        // Aggregate-style order by and separator come after the arguments, inside the closing
        // parenthesis.
        order_by(f.order_by);
        if (f.separator) {
          out_.append(" separator ");
          string_literal(*f.separator);
        }
        if (!f.suffix.empty()) out_.append(" " + f.suffix);
        out_.push_back(')');
      }
      // The window specification is stored as text and written after the closing parenthesis.
      if (!f.over.empty()) out_.append(" over ").append(f.over);
      return;
    }
    case NodeKind::values_func: {
      const auto& v = static_cast<const ValuesFunc&>(n);
      out_.append("values(");
      if (v.column) node(*v.column);
      out_.push_back(')');
      return;
    }
    case NodeKind::unary: {
      const auto& u = static_cast<const Unary&>(n);
      switch (u.op) {
        case UnaryOp::minus: out_.append("-"); break;
        case UnaryOp::plus: out_.append("+"); break;
        case UnaryOp::bit_not: out_.append("~"); break;
        case UnaryOp::bang: out_.append("!"); break;
        case UnaryOp::not_kw: out_.append("not "); break;
        case UnaryOp::binary: out_.append("binary "); break;
      }
      // "- -1" must not print as "--1", and "-" before a negative literal
      // would otherwise fuse with it.
      if ((u.op == UnaryOp::minus || u.op == UnaryOp::plus) && u.expr) {
        size_t before = out_.size();
        operand(u.expr.get(), u.op == UnaryOp::not_kw ? 5 : 13, false);
        // Example: minus over the literal -1 prints "- -1" instead of "--1", which would start a
        // comment. An operand that was parenthesized starts with '(' and gets no space.
        if (out_.size() > before && (out_[before] == '-' || out_[before] == '+'))
          out_.insert(out_.begin() + static_cast<std::ptrdiff_t>(before), ' ');
        return;
      }
      // For not the level is 5, so in "not a = b" the comparison (6) stays bare, while "not (a and
      // b)" keeps its parentheses since 4 < 5.
      operand(u.expr.get(), u.op == UnaryOp::not_kw ? 5 : 13, false);
      return;
    }
    case NodeKind::binary: {
      const auto& b = static_cast<const Binary&>(n);
      int p = binary_prec(b.op);
      operand(b.left.get(), p, false);
      out_.push_back(' ');
      out_.append(binary_op_text(b.op));
      out_.push_back(' ');
      // Assignment does not wrap an equal-level right side, so a := b := c stays bare on the
      // right; every other operator wraps an equal-level right operand.
      if (b.op == BinaryOp::assign) operand(b.right.get(), p, false);
      else operand(b.right.get(), p, true);
      // The escape operand is taken at level 7, so comparisons and logical operators used there
      // are wrapped.
      if (b.escape) {
        out_.append(" escape ");
        operand(b.escape.get(), 7, false);
      }
      return;
    }
    case NodeKind::is_test: {
      const auto& t = static_cast<const IsTest&>(n);
      // At level 6, a comparison on the left of is stays bare, while and, or and not are wrapped.
      operand(t.expr.get(), 6, false);
      out_.append(t.negated ? " is not " : " is ");
      switch (t.what) {
        case IsTest::What::null_value: out_.append("null"); break;
        case IsTest::What::true_value: out_.append("true"); break;
        case IsTest::What::false_value: out_.append("false"); break;
        case IsTest::What::unknown: out_.append("unknown"); break;
      }
      return;
    }
    case NodeKind::between: {
      const auto& b = static_cast<const Between&>(n);
      operand(b.expr.get(), 6, false);
      out_.append(b.negated ? " not between " : " between ");
      // The bounds are taken at level 7, so a bound using and, or a comparison, is wrapped and
      // cannot be confused with the and that separates the bounds.
      operand(b.low.get(), 7, false);
      out_.append(" and ");
      operand(b.high.get(), 7, false);
      return;
    }
    case NodeKind::paren:
      // Explicit parentheses from the source are kept whatever the precedence says.
      out_.push_back('(');
      expr(static_cast<const Paren&>(n).expr.get());
      out_.push_back(')');
      return;
    case NodeKind::tuple: {
      const auto& t = static_cast<const Tuple&>(n);
      if (t.row_word) out_.append("row");
      out_.push_back('(');
      expr_list(t.items);
      out_.push_back(')');
      return;
    }
    case NodeKind::subquery: {
      const auto& s = static_cast<const Subquery&>(n);
      // A subquery node supplies its own parentheses around the query it holds.
      out_.push_back('(');
      if (s.query) node(*s.query);
      out_.push_back(')');
      return;
    }
    case NodeKind::exists:
      out_.append("exists ");
      if (static_cast<const Exists&>(n).subquery) node(*static_cast<const Exists&>(n).subquery);
      return;
    case NodeKind::case_expr: {
      const auto& c = static_cast<const CaseExpr&>(n);
      // Each when, then and else part ends with a space, so "end" always follows exactly one
      // space.
      out_.append("case ");
      if (c.operand) {
        expr(c.operand.get());
        out_.push_back(' ');
      }
      for (const auto& w : c.whens) {
        out_.append("when ");
        expr(w.cond.get());
        out_.append(" then ");
        expr(w.result.get());
        out_.push_back(' ');
      }
      if (c.else_expr) {
        out_.append("else ");
        expr(c.else_expr.get());
        out_.push_back(' ');
      }
      out_.append("end");
      return;
    }
    case NodeKind::cast: {
      const auto& c = static_cast<const Cast&>(n);
      // The two forms differ only in the separator: convert(x, type) versus cast(x as type);
      // length and optional scale follow the type name as (length, scale).
      out_.append(c.convert_form ? "convert(" : "cast(");
      expr(c.expr.get());
      out_.append(c.convert_form ? ", " : " as ");
      out_.append(c.type.name);
      if (!c.type.length.empty()) {
        out_.append("(").append(c.type.length);
        if (!c.type.scale.empty()) out_.append(", ").append(c.type.scale);
        out_.push_back(')');
      }
      if (!c.type.extra.empty()) out_.append(" ").append(c.type.extra);
      out_.push_back(')');
      return;
    }
    case NodeKind::convert_using: {
      const auto& c = static_cast<const ConvertUsing&>(n);
      out_.append("convert(");
      expr(c.expr.get());
      out_.append(" using ").append(c.charset).append(")");
      return;
    }
    case NodeKind::interval: {
      const auto& i = static_cast<const Interval&>(n);
      out_.append("interval ");
      // A binary operand is wrapped, as in "interval (1 + 2) day"; the unit is written as stored.
      operand(i.expr.get(), 13, false);
      out_.append(" ").append(i.unit);
      return;
    }
    case NodeKind::variable: out_.append(static_cast<const Variable&>(n).text); return;
    case NodeKind::default_value: out_.append("default"); return;
    case NodeKind::collate: {
      const auto& c = static_cast<const Collate&>(n);
      // The collation name goes through ident, so the identifier quoting rules apply to it.
      operand(c.expr.get(), 13, false);
      out_.append(" collate ");
      ident(c.collation);
      return;
    }
    case NodeKind::match_against: {
      const auto& m = static_cast<const MatchAgainst&>(n);
      out_.append("match(");
      for (size_t i = 0; i < m.columns.size(); ++i) {
        if (i) out_.append(", ");
        // Match columns are printed through node, so a hook sees each of them.
        node(*m.columns[i]);
      }
      out_.append(") against (");
      expr(m.against.get());
      if (!m.modifier.empty()) out_.append(" ").append(m.modifier);
      out_.push_back(')');
      return;
    }
    case NodeKind::aliased_table:
    case NodeKind::join:
    // Table-shaped nodes reached through node are handled by table_expr, as they are when listed
    // in a from clause.
    case NodeKind::paren_tables: table_expr(static_cast<const TableExpr*>(&n)); return;
    case NodeKind::select: select(static_cast<const Select&>(n)); return;
    case NodeKind::paren_select: {
      const auto& p = static_cast<const ParenSelect&>(n);
      out_.push_back('(');
      if (p.query) node(*p.query);
      out_.push_back(')');
      return;
    }
    case NodeKind::union_stmt: union_stmt(static_cast<const Union&>(n)); return;
    case NodeKind::insert: insert(static_cast<const Insert&>(n)); return;
    case NodeKind::update: update(static_cast<const Update&>(n)); return;
    case NodeKind::delete_stmt: delete_stmt(static_cast<const Delete&>(n)); return;
    case NodeKind::create_table: create_table(static_cast<const CreateTable&>(n)); return;
    case NodeKind::drop_table: {
      const auto& d = static_cast<const DropTable&>(n);
      out_.append("drop ");
      if (d.temporary) out_.append("temporary ");
      out_.append("table ");
      if (d.if_exists) out_.append("if exists ");
      for (size_t i = 0; i < d.tables.size(); ++i) {
        if (i) out_.append(", ");
        table_name(d.tables[i]);
      }
      if (!d.tail.empty()) out_.append(" ").append(d.tail);
      return;
    }
    case NodeKind::alter_table: alter_table(static_cast<const AlterTable&>(n)); return;
    case NodeKind::create_index: create_index(static_cast<const CreateIndex&>(n)); return;
    case NodeKind::drop_index: {
      const auto& d = static_cast<const DropIndex&>(n);
      out_.append("drop index ");
      ident(d.name);
      out_.append(" on ");
      table_name(d.table);
      for (const auto& o : d.options) out_.append(" ").append(o);
      return;
    }
    case NodeKind::create_view: create_view(static_cast<const CreateView&>(n)); return;
    case NodeKind::drop_view: {
      const auto& d = static_cast<const DropView&>(n);
      out_.append("drop view ");
      if (d.if_exists) out_.append("if exists ");
      for (size_t i = 0; i < d.views.size(); ++i) {
        if (i) out_.append(", ");
        table_name(d.views[i]);
      }
      if (!d.tail.empty()) out_.append(" ").append(d.tail);
      return;
    }
    case NodeKind::rename_table: {
      const auto& r = static_cast<const RenameTable&>(n);
      out_.append("rename table ");
      for (size_t i = 0; i < r.renames.size(); ++i) {
        if (i) out_.append(", ");
        table_name(r.renames[i].first);
        out_.append(" to ");
        table_name(r.renames[i].second);
      }
      return;
    }
    case NodeKind::truncate: {
      const auto& t = static_cast<const Truncate&>(n);
      out_.append(t.table_word ? "truncate table " : "truncate ");
      table_name(t.table);
      return;
    }
    case NodeKind::show:
    // These statements are echoed back from their stored source text unchanged.
    case NodeKind::other: out_.append(static_cast<const Statement&>(n).source); return;
    case NodeKind::column_def: column_def(static_cast<const ColumnDef&>(n)); return;
    case NodeKind::index_def: index_def(static_cast<const IndexDef&>(n)); return;
  }
}

// Clauses are written in a fixed order: with, select list, from, where, group by, having, window,
// order by, limit, into and the lock text. Each clause is written only when present.
void Printer::select(const Select& s) {
  if (!s.with.empty()) {
    out_.append(s.with_recursive ? "with recursive " : "with ");
    for (size_t i = 0; i < s.with.size(); ++i) {
      if (i) out_.append(", ");
      ident(s.with[i].name);
      if (!s.with[i].columns.empty()) ident_list(s.with[i].columns);
      out_.append(" as ");
      if (s.with[i].query) node(*s.with[i].query);
    }
    out_.push_back(' ');
  }
  out_.append("select ");
  if (!s.hint.empty()) out_.append(s.hint).append(" ");
  if (s.distinct) out_.append("distinct ");
  // Options are written as stored, each followed by a space, before the first select item.
  for (const auto& o : s.options) out_.append(o).append(" ");
  for (size_t i = 0; i < s.items.size(); ++i) {
    if (i) out_.append(", ");
    expr(s.items[i].expr.get());
    if (!s.items[i].alias.empty()) {
      out_.append(" as ");
      ident(s.items[i].alias);
    }
  }
  // from dual is written on its own flag, separate from the table list.
  if (s.from_dual) out_.append(" from dual");
  if (!s.from.empty()) {
    out_.append(" from ");
    table_list(s.from);
  }
  if (s.where) {
    out_.append(" where ");
    expr(s.where.get());
  }
  if (!s.group_by.empty()) {
    out_.append(" group by ");
    expr_list(s.group_by);
    if (s.with_rollup) out_.append(" with rollup");
  }
  if (s.having) {
    out_.append(" having ");
    expr(s.having.get());
  }
  if (!s.window.empty()) out_.append(" window ").append(s.window);
  order_by(s.order_by);
  limit(s.limit.get());
  if (!s.into.empty()) {
    out_.append(" into ");
    // Into targets are written as stored text, comma separated, after limit.
    for (size_t i = 0; i < s.into.size(); ++i) out_.append(i ? ", " : "").append(s.into[i]);
  }
  if (!s.lock.empty()) out_.append(" ").append(s.lock);
}

// The type text sits between the two sides, and the order by, limit and lock that follow the right
// side belong to the whole union.
void Printer::union_stmt(const Union& u) {
  if (u.left) node(*u.left);
  out_.append(" ").append(u.type).append(" ");
  if (u.right) node(*u.right);
  order_by(u.order_by);
  limit(u.limit.get());
  if (!u.lock.empty()) out_.append(" ").append(u.lock);
}

void Printer::table_list(const TableExprList& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out_.append(", ");
    // A null entry prints nothing but still gets its comma.
    if (list[i]) node(*list[i]);
  }
}

void Printer::table_expr(const TableExpr* t) {
  if (t == nullptr) return;
  switch (t->kind) {
    case NodeKind::aliased_table: {
      const auto& a = static_cast<const AliasedTable&>(*t);
      if (a.lateral) out_.append("lateral ");
      // A derived table prints through node; otherwise the stored table name is used.
      if (a.derived) node(*a.derived);
      else table_name(a.table);
      if (!a.partitions.empty()) {
        out_.append(" partition ");
        ident_list(a.partitions);
      }
      if (!a.alias.empty()) {
        out_.append(" as ");
        ident(a.alias);
      }
      // Derived column names follow the alias directly, as in "as d(a, b)".
      if (!a.derived_columns.empty()) ident_list(a.derived_columns);
      // Each index hint prints as its type and key word, an optional for target, then the name
      // list in parentheses.
      for (const auto& h : a.hints) {
        out_.append(" ").append(h.type).append(" ").append(h.key_word);
        if (!h.for_what.empty()) out_.append(" for ").append(h.for_what);
        out_.append(" ");
        ident_list(h.names);
      }
      return;
    }
    case NodeKind::join: {
      const auto& j = static_cast<const Join&>(*t);
      if (j.left) node(*j.left);
      out_.append(" ").append(join_type_text(j.type)).append(" ");
      if (j.right) node(*j.right);
      // When both are set, on wins and the using list is not written.
      if (j.on) {
        out_.append(" on ");
        expr(j.on.get());
      } else if (!j.using_columns.empty()) {
        out_.append(" using ");
        ident_list(j.using_columns);
      }
      return;
    }
    case NodeKind::paren_tables:
      out_.push_back('(');
      table_list(static_cast<const ParenTables&>(*t).tables);
      out_.push_back(')');
      return;
    default: return;
  }
}

void Printer::assignments(const std::vector<Assignment>& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out_.append(", ");
    // Target columns go through node so a hook can rewrite them.
    if (list[i].column) node(*list[i].column);
    out_.append(" = ");
    expr(list[i].value.get());
  }
}

void Printer::insert(const Insert& s) {
  // A multi-row INSERT prints about as long as its source: one buffer of
  // that size instead of a chain of doublings through the heap.
  out_.reserve(out_.size() + s.source.size() + s.source.size() / 8 + 64);
  // The action word comes from the tree, so the same path serves every insert-like action.
  out_.append(s.action).append(" ");
  if (!s.hint.empty()) out_.append(s.hint).append(" ");
  for (const auto& o : s.options) out_.append(o).append(" ");
  if (!s.ignore.empty()) out_.append(s.ignore).append(" ");
  out_.append("into ");
  table_name(s.table);
  if (!s.partitions.empty()) {
    out_.append(" partition ");
    ident_list(s.partitions);
  }
  // The column list is written when columns are given; with no select and no rows, an empty "()"
  // is written.
  if (!s.columns.empty() || (s.select == nullptr && s.rows.empty())) ident_list(s.columns);
  if (s.select) {
    out_.push_back(' ');
    node(*s.select);
  } else {
    out_.append(" values ");
    for (size_t i = 0; i < s.rows.size(); ++i) {
      if (i) out_.append(", ");
      out_.push_back('(');
      expr_list(s.rows[i]);
      out_.push_back(')');
    }
    // A row alias and its columns follow the values list.
    if (!s.row_alias.empty()) {
      out_.append(" as ");
      ident(s.row_alias);
      if (!s.row_alias_columns.empty()) ident_list(s.row_alias_columns);
    }
  }
  if (!s.on_duplicate.empty()) {
    out_.append(" on duplicate key update ");
    assignments(s.on_duplicate);
  }
}

// Shared tail of update and delete: where, then order by, then limit.
void Printer::where_order_limit(const Expr* where, const OrderList& order, const Limit* lim) {
  if (where) {
    out_.append(" where ");
    expr(where);
  }
  order_by(order);
  limit(lim);
}

void Printer::update(const Update& s) {
  out_.append("update ");
  if (!s.hint.empty()) out_.append(s.hint).append(" ");
  for (const auto& o : s.options) out_.append(o).append(" ");
  table_list(s.tables);
  out_.append(" set ");
  assignments(s.assignments);
  where_order_limit(s.where.get(), s.order_by, s.limit.get());
}

void Printer::delete_stmt(const Delete& s) {
  out_.append("delete ");
  if (!s.hint.empty()) out_.append(s.hint).append(" ");
  for (const auto& o : s.options) out_.append(o).append(" ");
  auto targets = [&] {
    for (size_t i = 0; i < s.targets.size(); ++i) {
      if (i) out_.append(", ");
      table_name(s.targets[i]);
    }
  };
  // Three shapes: using_form prints "delete from t1 using tables"; targets alone print "delete t1,
  // t2 from tables"; no targets prints "delete from tables".
  if (s.using_form) {
    out_.append("from ");
    targets();
    out_.append(" using ");
  } else if (!s.targets.empty()) {
    targets();
    out_.append(" from ");
  } else {
    out_.append("from ");
  }
  table_list(s.tables);
  if (!s.partitions.empty()) {
    out_.append(" partition ");
    ident_list(s.partitions);
  }
  where_order_limit(s.where.get(), s.order_by, s.limit.get());
}

// An enum or set value list takes the place of length and scale; a length and scale print with no
// space between them, as in decimal(10,2).
void Printer::column_type(const ColumnType& t) {
  out_.append(t.name);
  if (!t.values.empty()) {
    out_.push_back('(');
    for (size_t i = 0; i < t.values.size(); ++i) {
      if (i) out_.append(", ");
      string_literal(t.values[i]);
    }
    out_.push_back(')');
  } else if (!t.length.empty()) {
    out_.append("(").append(t.length);
    if (!t.scale.empty()) out_.append(",").append(t.scale);
    out_.push_back(')');
  }
  if (t.is_unsigned) out_.append(" unsigned");
  if (t.is_signed) out_.append(" signed");
  if (t.zerofill) out_.append(" zerofill");
  if (t.binary) out_.append(" binary");
  if (!t.charset.empty()) out_.append(" character set ").append(t.charset);
  if (!t.collate.empty()) out_.append(" collate ").append(t.collate);
}

void Printer::column_def(const ColumnDef& c) {
  ident(c.name);
  out_.push_back(' ');
  column_type(c.type);
  // Options are written in stored order, each with a leading space.
  for (const auto& o : c.options) {
    switch (o.kind) {
      case ColumnOptionKind::null_value: out_.append(" null"); break;
      case ColumnOptionKind::not_null: out_.append(" not null"); break;
      case ColumnOptionKind::default_value:
        out_.append(" default ");
        expr(o.expr.get());
        break;
      case ColumnOptionKind::auto_increment: out_.append(" auto_increment"); break;
      case ColumnOptionKind::on_update:
        out_.append(" on update ");
        expr(o.expr.get());
        break;
      case ColumnOptionKind::comment:
        out_.append(" comment ");
        string_literal(o.text);
        break;
      case ColumnOptionKind::primary_key: out_.append(" primary key"); break;
      case ColumnOptionKind::unique: out_.append(" unique"); break;
      // The collation here is appended as raw text and does not pass through ident.
      case ColumnOptionKind::collate: out_.append(" collate ").append(o.text); break;
      case ColumnOptionKind::generated:
        out_.append(" generated always as (");
        expr(o.expr.get());
        out_.push_back(')');
        if (!o.text.empty()) out_.append(" ").append(o.text);
        break;
      case ColumnOptionKind::references:
      // References and other options are carried as text and written back unchanged.
      case ColumnOptionKind::other: out_.append(" ").append(o.text); break;
      case ColumnOptionKind::check:
        out_.append(" check (");
        expr(o.expr.get());
        out_.push_back(')');
        break;
    }
  }
}

void Printer::index_columns(const std::vector<IndexColumn>& cols) {
  out_.push_back('(');
  for (size_t i = 0; i < cols.size(); ++i) {
    if (i) out_.append(", ");
    // An expression key part is wrapped in its own parentheses; a named part may carry a prefix
    // length such as name(10).
    if (cols[i].expr) {
      out_.push_back('(');
      expr(cols[i].expr.get());
      out_.push_back(')');
    } else {
      ident(cols[i].name);
      if (!cols[i].length.empty()) out_.append("(").append(cols[i].length).append(")");
    }
    // Here, unlike order_by, a missing direction prints nothing.
    if (cols[i].dir != OrderItem::Dir::none) out_.append(dir_text(cols[i].dir));
  }
  out_.push_back(')');
}

void Printer::index_def(const IndexDef& d) {
  if (d.constraint_word) {
    out_.append("constraint ");
    if (!d.constraint_name.empty()) {
      ident(d.constraint_name);
      out_.push_back(' ');
    }
  }
  switch (d.kind) {
    case IndexKind::primary: out_.append("primary key"); break;
    case IndexKind::unique: out_.append("unique"); break;
    // A plain index writes no leading word, which is why the key word below skips its space for
    // this kind.
    case IndexKind::index: break;
    case IndexKind::fulltext: out_.append("fulltext"); break;
    case IndexKind::spatial: out_.append("spatial"); break;
    case IndexKind::foreign: out_.append("foreign key"); break;
    case IndexKind::check:
      out_.append("check (");
      expr(d.check.get());
      out_.push_back(')');
      for (const auto& o : d.options) out_.append(" ").append(o);
      // A check constraint ends here: it has no name, column list or references.
      return;
  }
  if (!d.key_word.empty()) {
    if (d.kind != IndexKind::index) out_.push_back(' ');
    // Example: unique, key word "key", name k1 and column a give "unique key k1 (a)"; a plain
    // index gives "key k1 (a)".
    out_.append(d.key_word);
  }
  if (!d.name.empty()) {
    out_.push_back(' ');
    ident(d.name);
  }
  out_.push_back(' ');
  index_columns(d.columns);
  if (!d.using_type.empty()) out_.append(" using ").append(d.using_type);
  if (d.comment) {
    out_.append(" comment ");
    string_literal(*d.comment);
  }
  for (const auto& o : d.options) out_.append(" ").append(o);
  // The foreign key's references clause comes after the generic options.
  if (d.kind == IndexKind::foreign) {
    out_.append(" references ");
    table_name(d.ref_table);
    out_.push_back(' ');
    ident_list(d.ref_columns);
    if (!d.ref_actions.empty()) out_.append(" ").append(d.ref_actions);
  }
}

void Printer::create_table(const CreateTable& s) {
  out_.append("create ");
  if (s.temporary) out_.append("temporary ");
  out_.append("table ");
  if (s.if_not_exists) out_.append("if not exists ");
  table_name(s.table);
  // A like copy has no column spec or options, so printing stops after the source name.
  if (!s.like.empty()) {
    out_.append(" like ");
    table_name(s.like);
    return;
  }
  if (s.has_spec) {
    out_.append(" (");
    // One first flag spans columns and indexes, so the first index after any column still gets its
    // comma.
    bool first = true;
    for (const auto& c : s.columns) {
      if (!first) out_.append(", ");
      first = false;
      node(*c);
    }
    for (const auto& i : s.indexes) {
      if (!first) out_.append(", ");
      first = false;
      node(*i);
    }
    out_.push_back(')');
  }
  // Table options come as one string from options_text and are written only when it is not empty.
  std::string opts = s.options_text();
  if (!opts.empty()) out_.append(" ").append(opts);
  if (!s.partition.empty()) out_.append(" ").append(s.partition);
  if (s.select) {
    out_.append(" as ");
    node(*s.select);
  }
}

void Printer::alter_table(const AlterTable& s) {
  out_.append("alter table ");
  table_name(s.table);
  // The space after the table name is written even when there are no specs.
  out_.push_back(' ');
  for (size_t i = 0; i < s.specs.size(); ++i) {
    const AlterSpec& sp = s.specs[i];
    if (i) out_.append(", ");
    auto column_word = [&] {
      if (sp.column_word) out_.append("column ");
    };
    // Position text, such as a placement keyword, may be followed by a column name, which is
    // quoted as an identifier.
    auto position = [&] {
      if (sp.position.empty()) return;
      out_.append(" ").append(sp.position);
      if (!sp.after_column.empty()) {
        out_.push_back(' ');
        ident(sp.after_column);
      }
    };
    switch (sp.kind) {
      case AlterKind::add_column:
        out_.append("add ");
        column_word();
        // The parenthesized form lists every column; the bare form writes only the first one.
        if (sp.paren_columns) {
          out_.push_back('(');
          for (size_t k = 0; k < sp.columns.size(); ++k) {
            if (k) out_.append(", ");
            node(*sp.columns[k]);
          }
          out_.push_back(')');
        } else if (!sp.columns.empty()) {
          node(*sp.columns[0]);
        }
        position();
        break;
      case AlterKind::add_index:
        out_.append("add ");
        if (sp.index) node(*sp.index);
        break;
      case AlterKind::modify_column:
        out_.append("modify ");
        column_word();
        if (!sp.columns.empty()) node(*sp.columns[0]);
        position();
        break;
      case AlterKind::change_column:
        out_.append("change ");
        column_word();
        ident(sp.name);
        out_.push_back(' ');
        if (!sp.columns.empty()) node(*sp.columns[0]);
        position();
        break;
      case AlterKind::drop_column:
        out_.append("drop ");
        column_word();
        ident(sp.name);
        break;
      case AlterKind::drop_index:
        out_.append("drop index ");
        ident(sp.name);
        break;
      case AlterKind::drop_primary_key: out_.append("drop primary key"); break;
      case AlterKind::drop_foreign_key:
        out_.append("drop foreign key ");
        ident(sp.name);
        break;
      case AlterKind::rename_table:
        out_.append("rename to ");
        table_name(sp.new_table);
        break;
      case AlterKind::rename_column:
        out_.append("rename column ");
        ident(sp.name);
        out_.append(" to ");
        ident(sp.new_name);
        break;
      case AlterKind::alter_column:
        out_.append("alter ");
        column_word();
        ident(sp.name);
        out_.append(" ").append(sp.text);
        break;
      case AlterKind::table_options:
        // Table options are separated by spaces, not commas, and print as key=value, or key alone
        // when the value is empty.
        for (size_t k = 0; k < sp.options.size(); ++k) {
          if (k) out_.push_back(' ');
          out_.append(sp.options[k].key);
          if (!sp.options[k].value.empty()) out_.append("=").append(sp.options[k].value);
        }
        break;
      case AlterKind::other: out_.append(sp.text); break;
    }
  }
}

// View attributes come before the view keyword, each stored as text; the check option text follows
// the query.
void Printer::create_view(const CreateView& s) {
  out_.append("create ");
  if (s.or_replace) out_.append("or replace ");
  if (!s.algorithm.empty()) out_.append("algorithm = ").append(s.algorithm).append(" ");
  if (!s.definer.empty()) out_.append("definer = ").append(s.definer).append(" ");
  if (!s.security.empty()) out_.append("sql security ").append(s.security).append(" ");
  out_.append("view ");
  table_name(s.name);
  if (!s.columns.empty()) ident_list(s.columns);
  out_.append(" as ");
  if (s.query) node(*s.query);
  if (!s.check_option.empty()) out_.append(" ").append(s.check_option);
}

// The using type sits before on and the table name; the comment and the raw options come after the
// column list.
void Printer::create_index(const CreateIndex& s) {
  out_.append("create ");
  if (!s.kind_word.empty()) out_.append(s.kind_word).append(" ");
  out_.append("index ");
  if (s.if_not_exists) out_.append("if not exists ");
  ident(s.name);
  if (!s.using_type.empty()) out_.append(" using ").append(s.using_type);
  out_.append(" on ");
  table_name(s.table);
  out_.push_back(' ');
  index_columns(s.columns);
  if (s.comment) {
    out_.append(" comment ");
    string_literal(*s.comment);
  }
  for (const auto& o : s.options) out_.append(" ").append(o);
}

}  // namespace sqlconvert::mysql
