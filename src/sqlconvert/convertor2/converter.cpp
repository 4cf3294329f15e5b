/*
 * Rewrites parsed MySQL statements for the fallback path. Convert parses the whole text and sends
 * ALTER TABLE, CREATE INDEX and INSERT nodes to per-kind functions. Those functions rename and
 * retype in place on the tree and reprint with restoreSettings. An INSERT ... SELECT with ON
 * DUPLICATE KEY UPDATE is rebuilt as a MERGE text from key columns given by primaryKeyFunc. Other
 * statement kinds yield nothing, and if nothing is yielded at all the input text comes back as the
 * only result.
 */
#include "sqlconvert/convertor2/converter.h"

#include <fmt/format.h>

#include "sqlconvert/convertor/dm_keywords.h"
#include "sqlconvert/mysql/parser.h"
#include "sqlconvert/mysql/printer.h"
#include "sqlconvert/mysql/text_util.h"

namespace sqlconvert::convertor2 {

using namespace sqlconvert::mysql;

namespace {

// Shared by every print call here, so all output uses "?" markers, names as the tree holds them,
// standard strings and no introducers.
PrintSettings restoreSettings() {
  PrintSettings s;
  s.params = ParamStyle::question;
  s.idents = IdentStyle::as_held;
  s.strings = StringStyle::standard;
  s.charset_introducers = false;
  return s;
}

// Keeps the name's case, unlike toDmName, which lower-cases reserved names; the MERGE key and SET
// columns go through this one.
std::string quoteIfReserved(std::string_view name) { return convertor::KeywordConvert(name); }

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char keeps toupper defined for bytes above 127.
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Integers widen one step through the else-if chain, so a tinyint becomes smallint and is not
// widened again to int. Every integer type then loses its length and unsigned flag. A purely
// numeric varchar length is tripled, e.g. varchar(100) becomes varchar(300). A non-numeric length
// is left as written.
void convertColumnType(ColumnType& t) {
  if (t.name == "tinyint") t.name = "smallint";
  else if (t.name == "smallint" || t.name == "mediumint") t.name = "int";
  if (t.name == "smallint" || t.name == "int" || t.name == "bigint") {
    t.length.clear();
    t.is_unsigned = false;
    return;
  }
  // At most nine digits, so stoll cannot throw and 999999999 * 3 fits easily in long long.
  if (t.name == "varchar" && !t.length.empty() && t.length.size() < 10 &&
      t.length.find_first_not_of("0123456789") == std::string::npos) {
    t.length = std::to_string(std::stoll(t.length) * 3);
  }
}

// The table qualifier of the reference is not renamed, only the column and schema.
void convertColumnRefNames(ColumnRef& c) {
  c.name = toDmName(c.name);
  if (!c.schema.empty()) c.schema = toDmName(c.schema);
}

// Only a named base table is renamed, and its alias is kept. A derived table, or a node that is
// not an AliasedTable, stays unchanged.
void convertPlainTable(TableExpr* t) {
  auto* a = as<AliasedTable>(t);
  if (a != nullptr && !a->derived && !a->table.name.empty())
    a->table.name = toDmName(a->table.name);
}

}  // namespace

std::string toDmName(std::string_view name) { return convertor::KeywordConvertToLower(name); }

std::string getTableName(const TableName& table) { return toDmName(table.name); }

// Quoted runs are copied verbatim, with a doubled quote character read as an escape inside them.
// An unterminated quote copies the rest of the text. The match is case-sensitive, so "VARCHAR(" is
// kept, and 'varchar(1)' stays inside its quotes while varchar(30) becomes varchar2(30).
std::string replaceVarchar(std::string_view text) {
  static constexpr std::string_view kFrom = "varchar(";
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '\'' || c == '"' || c == '`') {
      size_t j = i + 1;
      while (j < text.size()) {
        if (text[j] == c) {
          if (j + 1 < text.size() && text[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      size_t end = j < text.size() ? j + 1 : text.size();
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    if (text.substr(i, kFrom.size()) == kFrom) {
      out += "varchar2(";
      i += kFrom.size();
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// The COMMENT options of each column and the index comment are dropped before printing. Only the
// table name is renamed; its schema is not. The varchar rename runs on the printed text, not on
// the tree.
sqldb::Result<std::string> convertAlter(AlterTable& alter) {
  for (auto& spec : alter.specs) {
    for (auto& col : spec.columns) {
      col->name = toDmName(col->name);
      convertColumnType(col->type);
      std::erase_if(col->options,
                    [](const ColumnOption& o) { return o.kind == ColumnOptionKind::comment; });
    }
    if (spec.index) spec.index->comment.reset();
  }
  alter.table.name = toDmName(alter.table.name);
  return replaceVarchar(print(alter, restoreSettings()));
}

// The statement always gains IF NOT EXISTS. Functional key parts, whose name is empty, keep their
// expression untouched.
sqldb::Result<std::string> convertCreateIndex(CreateIndex& index) {
  index.if_not_exists = true;
  index.comment.reset();
  index.table.name = toDmName(index.table.name);
  for (auto& c : index.columns) {
    if (!c.name.empty()) c.name = toDmName(c.name);
  }
  return print(index, restoreSettings());
}

// When the first item is a Join, only its two direct sides are renamed. Otherwise only the first
// two FROM items are renamed, and third and later items stay as written.
void convertTableRefs(TableExprList& from) {
  if (from.empty()) return;
  if (auto* j = as<Join>(from[0].get())) {
    convertPlainTable(j->left.get());
    convertPlainTable(j->right.get());
    return;
  }
  convertPlainTable(from[0].get());
  if (from.size() > 1) convertPlainTable(from[1].get());
}

void convertFields(std::vector<SelectItem>& items) {
  for (auto& item : items) {
    if (!item.alias.empty()) item.alias = toDmName(item.alias);
    if (auto* c = as<ColumnRef>(item.expr.get())) convertColumnRefNames(*c);
  }
}

// Recursion enters Binary operands only, so for a = 1 AND b > 2 both a and b are renamed. Column
// references under function calls or unary nodes are not reached.
void convertWhere(Expr* where) {
  auto* b = as<Binary>(where);
  if (b == nullptr) return;
  for (Expr* operand : {b->left.get(), b->right.get()}) {
    if (auto* c = as<ColumnRef>(operand)) convertColumnRefNames(*c);
    else if (as<Binary>(operand)) convertWhere(operand);
  }
}

void convertSelectStmt(Select& select) {
  convertTableRefs(select.from);
  convertFields(select.items);
  convertWhere(select.where.get());
}

sqldb::Result<std::string> convertInsertSelect(Insert& insert,
                                               const std::vector<std::string>& keys) {
  auto* select = as<Select>(insert.select.get());
  if (select == nullptr) return insert.source;
  convertSelectStmt(*select);
  if (insert.on_duplicate.empty()) return insert.source;

  // MySQL feeds the selected values to the INSERT's columns by position, so
  // with a matching column list each item is named after its column.
  std::vector<std::string> columns;
  // For INSERT INTO t(a,b) SELECT x, y FROM u, the items become x AS a and y AS b, and the columns
  // list is [a, b]. On a count mismatch, the items' existing aliases are used as they stand.
  if (!insert.columns.empty() && insert.columns.size() == select->items.size()) {
    for (size_t i = 0; i < insert.columns.size(); ++i) {
      select->items[i].alias = toDmName(insert.columns[i]);
      select->items[i].as_word = true;
      columns.push_back(select->items[i].alias);
    }
  } else {
    for (const auto& item : select->items) columns.push_back(item.alias);
  }
  const std::string source = print(*select, restoreSettings());
  const std::string table = getTableName(insert.table);

  std::string on;
  // One o.k = s.k equality per key, joined by AND; keys are reserved-quoted, not lower-cased.
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i) on += " AND ";
    std::string k = quoteIfReserved(keys[i]);
    on += fmt::format("o.{} = s.{}", k, k);
  }

  std::string set;
  for (const auto& a : insert.on_duplicate) {
    const ColumnRef& ref = *a.column;
    std::string c;
    if (!ref.schema.empty()) c += to_lower(ref.schema) + ".";
    if (!ref.table.empty()) c += to_lower(ref.table) + ".";
    c += to_lower(ref.name);
    bool isKey = false;
    // Keys as the catalog returns them may be upper case, so the lower-cased assignment column is
    // compared both as is and upper-cased. A key column is left out of the SET list.
    for (const auto& k : keys) isKey = isKey || k == c || k == upper_ascii(c);
    if (isKey) continue;
    std::string recorded;
    // A literal value is written into SET: 'x' gives o.c='x', NULL gives o.c=NULL. Any other
    // value, such as VALUES(c)+1, leaves recorded empty and becomes o.c=s.c, the source row's
    // column of that name.
    if (auto* lit = as<Literal>(a.value.get())) {
      switch (lit->lit) {
        case LiteralKind::string: recorded = single_quoted(lit->text); break;
        case LiteralKind::null_value: recorded = "NULL"; break;
        default: recorded = print(*lit, restoreSettings()); break;
      }
    }
    const std::string q = quoteIfReserved(c);
    if (!set.empty()) set += ", ";
    set += recorded.empty() ? fmt::format("o.{}=s.{}", q, q) : fmt::format("o.{}={}", q, recorded);
  }

  std::string cols, vals;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) {
      cols += ", ";
      vals += ", ";
    }
    cols += columns[i];
    vals += "s." + columns[i];
  }
  // With every assignment on a key column there is nothing to update; an
  // empty SET list would not parse.
  std::string matched = set.empty() ? std::string() : " WHEN MATCHED THEN UPDATE SET " + set;
  return fmt::format(
      "MERGE INTO {} o USING ({}) s ON ({}){} WHEN NOT MATCHED THEN INSERT ({}) VALUES ({});",
      table, source, on, matched, cols, vals);
}

sqldb::Result<std::string> convertInsert(Insert& insert, const std::vector<std::string>& keys) {
  // An INSERT without a SELECT source is returned as its source text.
  if (insert.select) return convertInsertSelect(insert, keys);
  return insert.source;
}

sqldb::Result<std::vector<std::string>> Converter::Convert(std::string_view text) const {
  SQLDB_ASSIGN_OR_RETURN(auto stmts, parse_all(text));
  std::vector<std::string> out;
  for (auto& stmt : stmts) {
    switch (stmt->kind) {
      case NodeKind::alter_table: {
        auto& alter = static_cast<AlterTable&>(*stmt);
        // An ALTER TABLE whose first spec adds an index yields no text at all.
        if (!alter.specs.empty() && alter.specs.front().kind == AlterKind::add_index) break;
        SQLDB_ASSIGN_OR_RETURN(std::string t, convertAlter(alter));
        out.push_back(std::move(t));
        break;
      }
      case NodeKind::create_index: {
        SQLDB_ASSIGN_OR_RETURN(std::string t, convertCreateIndex(static_cast<CreateIndex&>(*stmt)));
        out.push_back(std::move(t));
        break;
      }
      case NodeKind::insert: {
        auto& insert = static_cast<Insert&>(*stmt);
        std::vector<std::string> keys;
        // Keys are looked up only for an upsert with a look-up function set; otherwise the key
        // list stays empty. Any error returns at once and drops the texts already built.
        if (!insert.on_duplicate.empty() && primaryKeyFunc) {
          SQLDB_ASSIGN_OR_RETURN(keys, primaryKeyFunc(getTableName(insert.table)));
        }
        SQLDB_ASSIGN_OR_RETURN(std::string t, convertInsert(insert, keys));
        out.push_back(std::move(t));
        break;
      }
      default: break;
    }
  }
  if (out.empty()) out.emplace_back(text);
  return out;
}

}  // namespace sqlconvert::convertor2
