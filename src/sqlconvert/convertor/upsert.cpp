/*
 * Translates INSERT ... ON DUPLICATE KEY UPDATE and INSERT IGNORE into DM MERGE statements, and
 * converts plain INSERT trees in place. convertInsertToDm first requires a column list, then
 * chooses the match keys and renders the source rows as a USING query. It then turns each
 * assignment into an UpdateItem and fills the MERGE template, where o is the target row and s the
 * source row. When no assignment is left after key columns are removed, it falls back to the
 * INSERT IGNORE form. Both forms print markers as "?", in input order.
 */
#include "sqlconvert/convertor/upsert.h"

#include <fmt/format.h>

#include "sqlconvert/convertor/dm_keywords.h"
#include "sqlconvert/convertor/query_convert.h"
#include "sqlconvert/mysql/lexer.h"
#include "sqlconvert/mysql/printer.h"
#include "sqlconvert/mysql/text_util.h"

namespace sqlconvert::convertor {

using namespace sqlconvert::mysql;

namespace {

// Placeholders in order: target, USING query, ON condition, SET list, insert columns, source
// columns.
constexpr const char* kUpsertTemplate =
    "\nMERGE INTO {} o\nUSING ({}) s\nON ({})\nWHEN MATCHED THEN\nUPDATE SET {}\n    WHEN NOT "
    "MATCHED THEN\n"
    "INSERT ({})\nVALUES ({});\n";
// The upsert form without its WHEN MATCHED branch, so a row whose key already exists is left
// unchanged, as INSERT IGNORE leaves it.
constexpr const char* kIgnoreTemplate =
    "\nMERGE INTO {} o\nUSING ({}) s\nON ({})\nWHEN NOT MATCHED THEN\nINSERT ({})\nVALUES ({});\n";

sqldb::Error error(std::string text) { return sqldb::Error(std::move(text)); }

// Printer settings for texts inside a MERGE: names as held, plain string
// quoting, and the input's markers kept as "?" in their original order.
PrintSettings mergeSettings() {
  PrintSettings s = noEscapeFormat();
  s.params = ParamStyle::question;
  return s;
}

// Matches c as given, or lower-cased, exactly against the insert columns. Example: a column held
// as id accepts ID, but a column held as NAME does not accept Name.
bool isInsertColumn(const Insert& ins, const std::string& c) {
  const std::string lower = to_lower(c);
  for (const auto& col : ins.columns) {
    if (col == c || col == lower) return true;
  }
  return false;
}

// prefix goes before every part: a and b joined with ", " and prefix "s." give s.a, s.b; no parts
// give the empty text.
std::string join(const std::vector<std::string>& parts, std::string_view sep,
                 std::string_view prefix = {}) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += prefix;
    out += parts[i];
  }
  return out;
}

// The primary key is chosen only when it has columns and every one of them, after KeywordConvert,
// is an insert column. Otherwise the unique key list is taken as one key: each of its columns must
// be inserted, and an empty list fails. Example: primary key id, unique key code, inserting code
// and name: id is missing, so the match is on code and usedPrimary is false. The keys returned are
// never empty.
sqldb::Result<std::vector<std::string>> chooseMatchKeys(const Insert& ins,
                                                        const std::vector<std::string>& pk,
                                                        const std::vector<std::string>& uk,
                                                        bool* usedPrimary) {
  bool usePrimary = !pk.empty();
  for (const auto& k : pk) {
    if (!isInsertColumn(ins, KeywordConvert(k))) usePrimary = false;
  }
  *usedPrimary = usePrimary;
  if (usePrimary) return pk;
  for (const auto& k : uk) {
    std::string q = KeywordConvert(k);
    if (!isInsertColumn(ins, q))
      return sqldb::fail(error(fmt::format("insert column {} is not in unique keys", q)));
  }
  if (uk.empty())
    return sqldb::fail(
        error(fmt::format("table {} has no usable key to merge on", ins.table.name)));
  return uk;
}

std::string renderValue(const Expr& e) {
  // Null, string and integer literals are written directly and a marker as "?". Every other value,
  // including other literal kinds, goes through the printer with the MERGE settings.
  if (auto* lit = as<Literal>(&e)) {
    switch (lit->lit) {
      case LiteralKind::null_value: return "NULL";
      case LiteralKind::string: return single_quoted(lit->text);
      case LiteralKind::integer: return lit->text;
      default: break;
    }
  }
  if (e.kind == NodeKind::param) return "?";
  return print(e, mergeSettings());
}

// Both MERGE forms name the inserted columns; MySQL's own order of a
// table's columns is not known here.
sqldb::Result<void> requireColumnList(const Insert& ins) {
  if (!ins.columns.empty()) return sqldb::ok();
  return sqldb::fail(error(ins.select ? "INSERT ... SELECT without a column list is not translated"
                                      : "insert without a column list is not translated"));
}

// The SELECT whose select list names a query's columns: the first of a
// UNION, the inner one of a parenthesised SELECT.
template <typename Query>
auto namingSelect(Query* q) -> decltype(as<Select>(q)) {
  // Walks down the left side of each UNION and into each parenthesised query until a SELECT
  // appears; any other node, or null, gives null. Example: (SELECT a FROM t) UNION SELECT b FROM u
  // is named by SELECT a.
  while (q != nullptr) {
    if (auto* sel = as<Select>(q)) return sel;
    if (auto* u = as<Union>(q)) {
      q = u->left.get();
    } else if (auto* p = as<ParenSelect>(q)) {
      q = p->query.get();
    } else {
      return nullptr;
    }
  }
  return nullptr;
}

// An INSERT ... SELECT row source as the USING query: its columns take the
// insert columns' names, by which the MERGE reads them (s.<col>).
sqldb::Result<std::string> renderSelectSource(Insert& ins) {
  // Aliasing the items changes the statement's own tree. Example: INSERT INTO t (a, b) SELECT x, y
  // FROM u prints as SELECT x AS a, y AS b FROM u. Only the naming SELECT gets aliases; any other
  // UNION branch prints as it is.
  Select* sel = namingSelect(ins.select.get());
  if (sel == nullptr) return sqldb::fail(error("insert value is not values"));
  for (const auto& item : sel->items) {
    if (item.expr && item.expr->kind == NodeKind::star)
      return sqldb::fail(
          error("INSERT ... SELECT * with an upsert is not translated: name the columns"));
  }
  if (sel->items.size() != ins.columns.size())
    return sqldb::fail(error("insert select list does not match the column list"));
  for (size_t i = 0; i < sel->items.size(); ++i) {
    sel->items[i].alias = ins.columns[i];
    sel->items[i].as_word = true;
  }
  return print(*ins.select, mergeSettings());
}

// The USING query of both MERGE forms.
sqldb::Result<std::string> renderSource(Insert& ins) {
  if (ins.select) return renderSelectSource(ins);
  if (ins.rows.empty()) return sqldb::fail(error("insert value is not values"));
  std::string out;
  // Each row becomes a SELECT ... FROM dual, and the rows are joined by UNION ALL. Only the first
  // row carries the AS names, which name the whole query's columns. Example: rows (1, 'x') and (2,
  // 'y') into a, b give SELECT 1 AS a, 'x' AS b FROM dual UNION ALL SELECT 2, 'y' FROM dual. A row
  // with a different value count fails the statement.
  for (size_t r = 0; r < ins.rows.size(); ++r) {
    const ExprList& row = ins.rows[r];
    if (row.size() != ins.columns.size()) {
      return sqldb::fail(error("insert row does not match the column list"));
    }
    out += r == 0 ? "SELECT " : " UNION ALL SELECT ";
    for (size_t i = 0; i < row.size(); ++i) {
      if (i) out += ", ";
      out += renderValue(*row[i]);
      if (r == 0) out += " AS " + ins.columns[i];
    }
    out += " FROM dual";
  }
  return out;
}

// Keys id and code give o.id = s.id AND o.code = s.code, with the converted name on both sides.
std::string matchCondition(const std::vector<std::string>& keys) {
  std::string out;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i) out += " AND ";
    std::string q = KeywordConvert(keys[i]);
    out += fmt::format("o.{} = s.{}", q, q);
  }
  return out;
}

std::string mergeTarget(const Insert& ins) {
  // The table name is used as held, which convertInsertExpr converts if it ran first; only the
  // schema is converted here.
  if (ins.table.schema.empty()) return ins.table.name;
  return KeywordConvert(ins.table.schema) + "." + ins.table.name;
}

bool isArithmetic(BinaryOp op) {
  return op == BinaryOp::plus || op == BinaryOp::minus || op == BinaryOp::mul ||
         op == BinaryOp::div || op == BinaryOp::mod;
}

bool sameName(std::string_view held, std::string_view written) {
  // Compares a name held in the tree with a written one. They match when equal ignoring case, or
  // when the written name equals the held one after KeywordConvertToLower or after KeywordConvert.
  return iequals(held, written) || held == KeywordConvertToLower(std::string(written)) ||
         held == KeywordConvert(std::string(written));
}

// A column of another table in an update value: with a SELECT row source,
// the insert column that reads the same column of the SELECT, else "".
std::string sourceColumnFor(const Insert& ins, const ColumnRef& c) {
  // Needs a SELECT source whose item count matches the insert columns. An item matches when it is
  // a column reference with no table or the same table, the same name, and, when c names a schema,
  // the same schema. Example: INSERT INTO t (a) SELECT u.x FROM u ... UPDATE a = u.x finds u.x as
  // item 0 and returns a.
  const Select* sel = namingSelect(ins.select.get());
  if (sel == nullptr || sel->items.size() != ins.columns.size()) return {};
  for (size_t i = 0; i < sel->items.size(); ++i) {
    auto* item = as<ColumnRef>(sel->items[i].expr.get());
    // an unqualified item reads the only table that has the column
    if (item != nullptr && (item->table.empty() || sameName(item->table, c.table)) &&
        sameName(item->name, c.name) && (c.schema.empty() || sameName(item->schema, c.schema)))
      return ins.columns[i];
  }
  return {};
}

// An update value in MERGE terms: target columns read o.<col>, VALUES(c)
// reads s.<c>, a column the SELECT row source reads s.<insert column>;
// everything else prints in its normal form. A column of another table
// that the source does not select has no MERGE form.
sqldb::Result<std::string> translateUpdateValue(const Insert& ins, const Expr& e) {
  std::string foreign;
  // The hook runs for each node the printer visits; returning true means the hook wrote that node.
  // A column of the target table, or one with no table, becomes o.<column>. A column of another
  // table becomes s.<insert column> when the source selects it. Otherwise the first such name is
  // kept, printing goes on, and the error follows once the whole value is printed.
  Printer p(mergeSettings(), [&](const Node& n, Printer& pr) {
    if (auto* c = as<ColumnRef>(&n)) {
      if (!c->table.empty() && !sameName(ins.table.name, c->table)) {
        if (std::string col = sourceColumnFor(ins, *c); !col.empty()) {
          pr.write("s.").write(col);
          return true;
        }
        if (foreign.empty()) foreign = c->table + "." + c->name;
      }
      pr.write("o.").write(KeywordConvert(c->name));
      return true;
    }
    if (auto* v = as<ValuesFunc>(&n)) {
      pr.write("s.").write(KeywordConvert(v->column ? v->column->name : std::string()));
      return true;
    }
    return false;
  });
  p.node(e);
  if (!foreign.empty())
    return sqldb::fail(error(fmt::format(
        "ON DUPLICATE KEY UPDATE reading column {} of another table is not translated", foreign)));
  return p.take();
}

// none: the update takes the source row's value, s.<col>. arithmetic: the text is a column, an
// operator and an operand, written after o. expression: the text is the whole translated value.
enum class Recorded : uint8_t { none, arithmetic, expression };

struct UpdateItem {
  std::string column;
  Recorded kind = Recorded::none;
  std::string text;
};

// Tries the shapes in order: IF as a CASE, column arithmetic, VALUES of the assigned column
// itself, then any expression. Example: cnt = VALUES(cnt) is none, while cnt = VALUES(total) takes
// the expression path and reads s.total.
sqldb::Result<UpdateItem> translateAssignment(const Insert& ins, const Assignment& a) {
  UpdateItem item;
  item.column = a.column->name;
  const Expr* v = a.value.get();
  if (auto* f = as<FuncCall>(v); f != nullptr && f->name == "if") {
    std::string t = convertDuplicateIfFunc(f->args);
    item.kind = Recorded::expression;
    // When convertDuplicateIfFunc returns empty text, the IF is translated as a general expression
    // and is still recorded as an expression.
    if (!t.empty()) {
      item.text = std::move(t);
      return item;
    }
    SQLDB_ASSIGN_OR_RETURN(item.text, translateUpdateValue(ins, *v));
    return item;
  }
  if (auto* b = as<Binary>(v);
      b != nullptr && isArithmetic(b->op) && as<ColumnRef>(b->left.get())) {
    const std::string l = KeywordConvert(as<ColumnRef>(b->left.get())->name);
    const std::string op = binary_op_text(b->op);
    const Expr* r = b->right.get();
    item.kind = Recorded::arithmetic;
    if (auto* lit = as<Literal>(r); lit != nullptr && lit->lit == LiteralKind::integer) {
      item.text = l + op + lit->text;
    } else if (as<Param>(r)) {
      item.text = l + op + "?";
    } else if (auto* vf = as<ValuesFunc>(r); vf != nullptr && vf->column) {
      item.text = l + op + "s." + KeywordConvert(vf->column->name);
    } else {
      return sqldb::fail(error("update value is not sql value"));
    }
    return item;
  }
  // VALUES(c) of the same column is what the source row already holds.
  if (auto* vf = as<ValuesFunc>(v); vf != nullptr && vf->column && vf->column->name == item.column)
    return item;
  item.kind = Recorded::expression;
  SQLDB_ASSIGN_OR_RETURN(item.text, translateUpdateValue(ins, *v));
  return item;
}

bool isUpdateColumn(const std::vector<UpdateItem>& items, const std::string& u) {
  for (const auto& it : items) {
    // Compares each item's column exactly with u as given, or lower-cased.
    if (it.column == u || it.column == to_lower(u)) return true;
  }
  return false;
}

bool matchesKey(const std::string& c, const std::vector<std::string>& keys) {
  const std::string upper = [&] {
    std::string s = c;
    for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
  }();
  for (const auto& k : keys) {
    // Compares each key exactly with c as given, or upper-cased.
    if (k == c || k == upper) return true;
  }
  return false;
}

std::string insertColumns(const Insert& ins) { return join(ins.columns, ", "); }
std::string sourceColumns(const Insert& ins) { return join(ins.columns, ", ", "s."); }

// The row alias of MySQL 8 (VALUES (...) AS new[(m, n)]) names the row
// being inserted: new.b and a column alias m read what VALUES(b) reads.
class RowAliasResolver {
 public:
  // Rewrites each reference to the row alias into VALUES(column), so new.b is handled exactly like
  // VALUES(b). It descends through calls, unary and binary operators, IS, BETWEEN, parentheses,
  // tuples, CASE, CAST and COLLATE; other node kinds are left as they are.
  explicit RowAliasResolver(const Insert& ins) : ins_(ins) {}

  void resolve(ExprPtr& e) {
    // Takes the pointer by reference because it replaces the node itself; a null pointer is
    // skipped, so a CASE without an operand or an ELSE passes through.
    if (!e) return;
    if (auto* c = as<ColumnRef>(e.get())) {
      if (std::string col = insertedColumn(*c); !col.empty()) {
        auto v = std::make_unique<ValuesFunc>();
        v->pos = c->pos;
        v->column = std::make_unique<ColumnRef>();
        v->column->name = std::move(col);
        e = std::move(v);
      }
      return;
    }
    switch (e->kind) {
      case NodeKind::func_call:
        for (auto& a : static_cast<FuncCall&>(*e).args) resolve(a);
        return;
      case NodeKind::unary: resolve(static_cast<Unary&>(*e).expr); return;
      case NodeKind::binary: {
        auto& b = static_cast<Binary&>(*e);
        resolve(b.left);
        resolve(b.right);
        return;
      }
      case NodeKind::is_test: resolve(static_cast<IsTest&>(*e).expr); return;
      case NodeKind::between: {
        auto& b = static_cast<Between&>(*e);
        resolve(b.expr);
        resolve(b.low);
        resolve(b.high);
        return;
      }
      case NodeKind::paren: resolve(static_cast<Paren&>(*e).expr); return;
      case NodeKind::tuple:
        for (auto& i : static_cast<Tuple&>(*e).items) resolve(i);
        return;
      case NodeKind::case_expr: {
        auto& c = static_cast<CaseExpr&>(*e);
        resolve(c.operand);
        for (auto& w : c.whens) {
          resolve(w.cond);
          resolve(w.result);
        }
        resolve(c.else_expr);
        return;
      }
      case NodeKind::cast: resolve(static_cast<Cast&>(*e).expr); return;
      case NodeKind::collate: resolve(static_cast<Collate&>(*e).expr); return;
      default: return;
    }
  }

 private:
  // The insert column a reference to the new row reads, or "".
  std::string insertedColumn(const ColumnRef& c) const {
    // A schema-qualified name never reads the new row. A table-qualified one does when its table
    // is the row alias, ignoring case, and keeps its column name. An unqualified one does when it
    // equals a listed column alias, ignoring case, and takes the insert column at that position.
    // Example: VALUES (1, 2) AS new(m, n) into (a, b): both new.b and n give b.
    if (!c.schema.empty()) return {};
    if (!c.table.empty()) return iequals(c.table, ins_.row_alias) ? c.name : std::string();
    for (size_t i = 0; i < ins_.row_alias_columns.size() && i < ins_.columns.size(); ++i) {
      if (iequals(ins_.row_alias_columns[i], c.name)) return ins_.columns[i];
    }
    return {};
  }
  const Insert& ins_;
};

}  // namespace

void convertInsertExpr(Insert& insert) {
  // Alias resolution runs before the insert columns are converted, so the VALUES names it creates
  // hold the columns as written; translateUpdateValue converts them when it prints.
  if (!insert.row_alias.empty()) {
    RowAliasResolver resolver(insert);
    for (auto& a : insert.on_duplicate) resolver.resolve(a.value);
    // Without an update list the alias names nothing DM needs.
    insert.row_alias.clear();
    insert.row_alias_columns.clear();
  }
  // The table name, insert columns, row values and SELECT source are converted in place; the ON
  // DUPLICATE KEY UPDATE values are not touched here.
  insert.table.name = KeywordConvert(insert.table.name);
  for (auto& c : insert.columns) c = KeywordConvert(c);
  for (auto& row : insert.rows) {
    for (auto& v : row) convertExpr(v.get());
  }
  if (insert.select) convertQueryExpr(*insert.select);
}

// Reads IF(col op value, col2, VALUES(col3)) and builds CASE WHEN o.col, the operator text and
// value, THEN o.col2 ELSE s.col3 END. Several cases give the empty text: a null or * argument, no
// arguments, a first argument that is not a comparison with a column on its left, a right side
// that is not a literal or marker, a second argument that is not a column, or a third that is not
// VALUES(col).
std::string convertDuplicateIfFunc(const ExprList& args) {
  for (const auto& a : args) {
    if (a == nullptr || a->kind == NodeKind::star) return {};
  }
  if (args.empty()) return {};
  auto* cmp = as<Binary>(args[0].get());
  if (cmp == nullptr || !is_comparison(cmp->op)) return {};
  auto* col = as<ColumnRef>(cmp->left.get());
  if (col == nullptr) return {};
  std::string lit;
  if (auto* l = as<Literal>(cmp->right.get())) {
    // A string literal is quoted again, a null literal is written as NULL whatever its text, and
    // any other literal is written by its text.
    lit = l->lit == LiteralKind::string ? single_quoted(l->text) : l->text;
    if (l->lit == LiteralKind::null_value) lit = "NULL";
  } else if (as<Param>(cmp->right.get())) {
    lit = "?";
  } else {
    return {};
  }
  std::string out = "CASE WHEN o." + KeywordConvert(col->name) + binary_op_text(cmp->op) + lit;
  if (args.size() < 2) return out;
  auto* then_col = as<ColumnRef>(args[1].get());
  if (then_col == nullptr) return {};
  out += " THEN o." + KeywordConvert(then_col->name);
  if (args.size() < 3) return out;
  auto* vf = as<ValuesFunc>(args[2].get());
  if (vf == nullptr || !vf->column) return {};
  out += " ELSE s." + KeywordConvert(vf->column->name) + " END";
  return out;
}

sqldb::Result<std::string> convertInsertToDm(Insert& insert,
                                             const std::vector<std::string>& primaryKeys,
                                             const std::vector<std::string>& uniqueKeys) {
  // The checks and renderings run in this order, each failure ending the call: column list, match
  // keys, USING query, then every assignment.
  SQLDB_RETURN_IF_ERROR(requireColumnList(insert));
  bool usedPrimary = false;
  SQLDB_ASSIGN_OR_RETURN(auto keys, chooseMatchKeys(insert, primaryKeys, uniqueKeys, &usedPrimary));
  SQLDB_ASSIGN_OR_RETURN(std::string source, renderSource(insert));

  std::vector<UpdateItem> items;
  for (const auto& a : insert.on_duplicate) {
    SQLDB_ASSIGN_OR_RETURN(UpdateItem item, translateAssignment(insert, a));
    items.push_back(std::move(item));
  }

  std::string on = matchCondition(keys);
  // When the primary key was chosen and a unique key with a different column count exists, its
  // test is added with OR. This happens only when every unique column is inserted and none is
  // updated. Example: primary key id, unique key (a, b): ON (o.id = s.id OR (o.a = s.a AND o.b =
  // s.b)).
  if (usedPrimary && !uniqueKeys.empty() && uniqueKeys.size() != primaryKeys.size()) {
    std::string alt;
    bool keep = true;
    for (size_t i = 0; i < uniqueKeys.size() && keep; ++i) {
      std::string u = KeywordConvert(uniqueKeys[i]);
      if (!isInsertColumn(insert, u) || isUpdateColumn(items, u)) {
        keep = false;
        break;
      }
      if (i) alt += " AND ";
      alt += fmt::format("o.{} = s.{}", u, u);
    }
    if (keep) on += " OR (" + alt + ")";
  }

  std::string set;
  for (const auto& it : items) {
    // Key columns are left out of SET, as they are what ON matches on. An item of kind none writes
    // o.c = s.c.
    if (matchesKey(it.column, keys)) continue;
    const std::string c = KeywordConvert(it.column);
    if (!set.empty()) set += ", ";
    switch (it.kind) {
      case Recorded::arithmetic: set += fmt::format("o.{} = o.{}", c, it.text); break;
      case Recorded::expression: set += fmt::format("o.{} = {}", c, it.text); break;
      case Recorded::none: set += fmt::format("o.{} = s.{}", c, c); break;
    }
  }
  // When every assignment was to a key column, nothing is left to update, and the INSERT IGNORE
  // form runs with the same keys but no OR test.
  if (set.empty()) return convertInsertIgnoreToDm(insert, keys, uniqueKeys);
  return fmt::format(fmt::runtime(kUpsertTemplate), mergeTarget(insert), source, on, set,
                     insertColumns(insert), sourceColumns(insert));
}

sqldb::Result<std::string> convertInsertIgnoreToDm(Insert& insert,
                                                   const std::vector<std::string>& primaryKeys,
                                                   const std::vector<std::string>& uniqueKeys) {
  SQLDB_RETURN_IF_ERROR(requireColumnList(insert));
  // The source is rendered before the keys are chosen here, so a source error is reported ahead of
  // a key error.
  SQLDB_ASSIGN_OR_RETURN(std::string source, renderSource(insert));
  bool usedPrimary = false;
  SQLDB_ASSIGN_OR_RETURN(auto keys, chooseMatchKeys(insert, primaryKeys, uniqueKeys, &usedPrimary));
  return fmt::format(fmt::runtime(kIgnoreTemplate), mergeTarget(insert), source,
                     matchCondition(keys), insertColumns(insert), sourceColumns(insert));
}

}  // namespace sqlconvert::convertor
