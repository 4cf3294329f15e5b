// DDL parsing: CREATE TABLE, CREATE INDEX, DROP TABLE, ALTER TABLE.

#include "sqlconvert/mysql/parser.h"
#include "sqlconvert/mysql/reserved_words.h"
#include "sqlconvert/mysql/text_util.h"

namespace sqlconvert::mysql {

namespace {

// The value reads back the same: ' and the backslash are doubled.
std::string quote_single(std::string_view v) {
  std::string out = "'";
  // For example, it's gives 'it''s' and a\b gives 'a\\b'; every other byte is copied as it is.
  for (char c : v) {
    out.push_back(c);
    if (c == '\'' || c == '\\') out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

}  // namespace

// Called with CREATE as the next token and start at the statement's offset. OR, DEFINER,
// ALGORITHM, SQL and VIEW go to view or routine parsing. UNIQUE, FULLTEXT and SPATIAL count as an
// index only when INDEX follows. TEMPORARY leads only to TABLE. Anything else falls to other_stmt
// with words naming the statement, so CREATE DATABASE d gives "create database" and CREATE
// TEMPORARY INDEX gives "create index".
StmtPtr Parser::create_stmt(uint32_t start) {
  take();  // CREATE
  if (is_kw("or") || is_kw("definer") || is_kw("algorithm") || is_kw("sql") || is_kw("view")) {
    return create_view_or_routine(start);
  }
  bool temporary = accept_kw("temporary");
  if (accept_kw("table")) return create_table(temporary);
  if (!temporary) {
    if (is_kw("index")) return create_index("");
    if ((is_kw("unique") || is_kw("fulltext") || is_kw("spatial")) && is_kw("index", 1)) {
      return create_index(to_lower(take().text));
    }
  }
  std::string words = "create";
  if (peek().kind == TokenKind::ident) words += " " + to_lower(peek().text);
  return other_stmt(start, std::move(words));
}

// LIKE t and (LIKE t) copy a table and end the node at once. A parenthesized list not starting
// with SELECT or WITH is the column and index spec. After it come, in any order, PARTITION clauses
// and table options separated by optional commas. An optional AS query comes last and ends the
// loop.
StmtPtr Parser::create_table(bool temporary) {
  auto s = std::make_unique<CreateTable>();
  s->temporary = temporary;
  if (accept_kws({"if", "not", "exists"})) s->if_not_exists = true;
  s->table = table_name();
  if (accept_kw("like")) {
    s->like = table_name();
    return s;
  }
  if (is_op("(") && is_kw("like", 1)) {
    take();
    take();
    s->like = table_name();
    expect_op(")");
    return s;
  }
  if (is_op("(") && !is_kw("select", 1) && !is_kw("with", 1)) {
    take();
    s->has_spec = true;
    do {
      // An element starting with an index keyword, or with CHECK followed by '(', is an index
      // definition; every other element is read as a column.
      if (is_kw("constraint") || is_kw("primary") || is_kw("unique") || is_kw("key") ||
          is_kw("index") || is_kw("fulltext") || is_kw("spatial") || is_kw("foreign") ||
          (is_kw("check") && is_op("(", 1))) {
        s->indexes.push_back(index_def());
      } else {
        s->columns.push_back(column_def());
      }
    } while (!failed() && accept_op(","));
    expect_op(")");
  }
  while (!failed() && !at_statement_end()) {
    if (is_kw("partition")) {
      // A later PARTITION clause replaces an earlier one; its tokens are kept up to the statement
      // end, SELECT or AS.
      s->partition.clear();
      while (!at_statement_end() && !is_kw("select") && !is_kw("as"))
        append_token(&s->partition, take());
      continue;
    }
    if (is_kw("as") || is_kw("select") || is_kw("with") || is_op("(") || is_kw("ignore") ||
        is_kw("replace")) {
      // IGNORE or REPLACE before the query is accepted and not stored.
      if (!accept_kw("ignore")) accept_kw("replace");
      accept_kw("as");
      s->select = query();
      break;
    }
    // An option that cannot be read stops the loop; table_option has already failed the parser.
    if (!table_option(&s->options)) break;
    accept_op(",");
  }
  return s;
}

// Reads one option into out and returns false after fail_here when the name or the value is
// missing. The key is lowered and may be two words: DEFAULT CHARSET = x gives key "default
// charset", and DATA DIRECTORY gives "data directory". The = is optional. A string value is
// written back single-quoted. A parenthesized value such as UNION=(t1,t2) keeps its tokens up to
// the matching ')'. A word or number is kept as written.
bool Parser::table_option(std::vector<TableOption>* out) {
  TableOption o;
  if (accept_kw("default")) o.key = "default ";
  if (peek().kind != TokenKind::ident) {
    fail_here("expected a table option");
    return false;
  }
  if (accept_kws({"character", "set"})) {
    o.key += "character set";
  } else if ((is_kw("data") || is_kw("index")) && is_kw("directory", 1)) {
    o.key += to_lower(take().text) + " directory";
    take();
  } else {
    o.key += to_lower(take().text);
  }
  accept_op("=");
  const Token v = peek();
  if (v.kind == TokenKind::string) {
    o.value = quote_single(string_value());
  } else if (v.is_op("(")) {
    // level counts open parentheses; the loop also stops at the statement end, so an unbalanced
    // list cannot run past it.
    int level = 0;
    do {
      Token t = take();
      if (t.is_op("(")) ++level;
      if (t.is_op(")")) --level;
      append_token(&o.value, t);
    } while (!failed() && level > 0 && !at_statement_end());
  } else if (v.kind == TokenKind::ident || v.kind == TokenKind::integer ||
             v.kind == TokenKind::decimal || v.kind == TokenKind::quoted_ident) {
    o.value = std::string(take().text);
  } else {
    fail_here("expected an option value");
    return false;
  }
  out->push_back(std::move(o));
  return true;
}

// Fills t and returns false once the parser has failed. Multi-word names are joined in lower case:
// DOUBLE PRECISION, LONG VARCHAR, NATIONAL CHAR, NCHAR VARCHAR and CHAR VARYING, so NATIONAL
// CHARACTER VARYING(20) gives "national character varying" with length 20. ENUM and SET take a
// list of strings. Other types take an optional integer length and scale, kept as text. Attributes
// follow in any order and may repeat; ASCII and UNICODE set the charset to latin1 and ucs2.
bool Parser::column_type(ColumnType* t) {
  if (peek().kind != TokenKind::ident) {
    fail_here("expected a column type");
    return false;
  }
  t->name = to_lower(take().text);
  if (t->name == "double" && accept_kw("precision")) t->name = "double precision";
  else if (t->name == "long" && (is_kw("varchar") || is_kw("varbinary")))
    t->name += " " + to_lower(take().text);
  else if ((t->name == "national" || t->name == "nchar") && peek().kind == TokenKind::ident &&
           (is_kw("char") || is_kw("varchar") || is_kw("character") || is_kw("varying")))
    t->name += " " + to_lower(take().text);
  if ((t->name == "char" || t->name == "character" || t->name == "national char" ||
       t->name == "national character") &&
      is_kw("varying"))
    t->name += " " + to_lower(take().text);
  if (t->name == "enum" || t->name == "set") {
    expect_op("(");
    do {
      t->values.push_back(string_value());
    } while (!failed() && accept_op(","));
    expect_op(")");
  } else if (accept_op("(")) {
    if (peek().kind != TokenKind::integer) {
      fail_here("expected a length");
      return false;
    }
    t->length = std::string(take().text);
    if (accept_op(",")) {
      if (peek().kind != TokenKind::integer) {
        fail_here("expected a scale");
        return false;
      }
      t->scale = std::string(take().text);
    }
    expect_op(")");
  }
  for (;;) {
    if (accept_kw("unsigned")) t->is_unsigned = true;
    else if (accept_kw("signed")) t->is_signed = true;
    else if (accept_kw("zerofill")) t->zerofill = true;
    else if (accept_kw("binary")) t->binary = true;
    else if (accept_kws({"character", "set"}) || accept_kw("charset")) t->charset = lower_word();
    else if (accept_kw("collate")) t->collate = lower_word();
    else if (accept_kw("ascii")) t->charset = "latin1";
    else if (accept_kw("unicode")) t->charset = "ucs2";
    else break;
  }
  return !failed();
}

// Reads the name, the type and then options in any order, stopping at the first word that is not
// an option; each option becomes one ColumnOption in written order, and pos holds the offset of
// the column name.
std::unique_ptr<ColumnDef> Parser::column_def() {
  auto c = std::make_unique<ColumnDef>();
  c->pos = peek().pos;
  c->name = ident();
  column_type(&c->type);
  // SERIAL without a length becomes BIGINT UNSIGNED, with NOT NULL, AUTO_INCREMENT and UNIQUE
  // options placed before any written ones.
  if (c->type.name == "serial" && c->type.length.empty()) {
    // SERIAL is BIGINT UNSIGNED NOT NULL AUTO_INCREMENT UNIQUE
    c->type.name = "bigint";
    c->type.is_unsigned = true;
    for (auto k :
         {ColumnOptionKind::not_null, ColumnOptionKind::auto_increment, ColumnOptionKind::unique})
      c->options.push_back(ColumnOption{k, nullptr, {}, nullptr});
  }
  while (!failed()) {
    ColumnOption o;
    if (accept_kws({"not", "null"})) {
      o.kind = ColumnOptionKind::not_null;
    } else if (accept_kw("null")) {
      o.kind = ColumnOptionKind::null_value;
    } else if (accept_kw("default")) {
      o.kind = ColumnOptionKind::default_value;
      o.expr = unary();
    } else if (accept_kw("auto_increment")) {
      o.kind = ColumnOptionKind::auto_increment;
    } else if (accept_kws({"on", "update"})) {
      o.kind = ColumnOptionKind::on_update;
      o.expr = unary();
    } else if (accept_kw("comment")) {
      o.kind = ColumnOptionKind::comment;
      o.text = string_value();
    } else if (accept_kws({"primary", "key"})) {
      o.kind = ColumnOptionKind::primary_key;
    } else if (accept_kw("key")) {
      o.kind = ColumnOptionKind::primary_key;
    } else if (accept_kw("unique")) {
      o.kind = ColumnOptionKind::unique;
      if (!accept_kw("key")) accept_kw("index");
    } else if (accept_kw("collate")) {
      o.kind = ColumnOptionKind::collate;
      o.text = lower_word();
    } else if (is_kw("generated") || is_kw("as")) {
      if (accept_kw("generated")) expect_kw("always");
      expect_kw("as");
      o.kind = ColumnOptionKind::generated;
      expect_op("(");
      o.expr = expr();
      expect_op(")");
      if (accept_kw("virtual")) o.text = "virtual";
      else if (accept_kw("stored") || accept_kw("persistent")) o.text = "stored";
    } else if (is_kw("references")) {
      // An inline REFERENCES is held as a foreign-key IndexDef whose one column is this column;
      // text keeps the source from REFERENCES to the last token the clause read.
      uint32_t start = peek().pos;
      o.reference = std::make_unique<IndexDef>();
      o.reference->pos = start;
      o.reference->kind = IndexKind::foreign;
      o.reference->columns.push_back(IndexColumn{c->name, {}, nullptr, OrderItem::Dir::none});
      take();
      references_clause(o.reference.get());
      o.kind = ColumnOptionKind::references;
      o.text = std::string(text_.substr(start, last_.pos + last_.text.size() - start));
    } else if (is_kw("check") && is_op("(", 1)) {
      take();
      take();
      o.kind = ColumnOptionKind::check;
      o.expr = expr();
      expect_op(")");
    } else if (is_kw("column_format") || is_kw("storage") || is_kw("srid")) {
      o.kind = ColumnOptionKind::other;
      o.text = to_lower(take().text);
      o.text += " " + (peek().kind == TokenKind::integer ? std::string(take().text) : lower_word());
    } else if (is_kw("visible") || is_kw("invisible")) {
      o.kind = ColumnOptionKind::other;
      o.text = to_lower(take().text);
    } else if (accept_kws({"character", "set"}) || accept_kw("charset")) {
      o.kind = ColumnOptionKind::other;
      o.text = "character set " + lower_word();
    } else {
      break;
    }
    c->options.push_back(std::move(o));
  }
  return c;
}

// Reads a parenthesized list of key parts. Each part is (expr), or a name with an optional prefix
// length such as name(10), followed by optional ASC or DESC. So (a(10) DESC, (lower(b))) gives a
// descending name part of length 10 and an expression part.
std::vector<IndexColumn> Parser::index_columns() {
  std::vector<IndexColumn> out;
  expect_op("(");
  do {
    IndexColumn ic;
    if (accept_op("(")) {
      ic.expr = expr();
      expect_op(")");
    } else {
      ic.name = ident();
      if (accept_op("(")) {
        if (peek().kind != TokenKind::integer) fail_here("expected a prefix length");
        ic.length = std::string(take().text);
        expect_op(")");
      }
    }
    if (accept_kw("asc")) ic.dir = OrderItem::Dir::asc;
    else if (accept_kw("desc")) ic.dir = OrderItem::Dir::desc;
    out.push_back(std::move(ic));
  } while (!failed() && accept_op(","));
  expect_op(")");
  return out;
}

// Reads index options in any order until an unknown word. A USING here overwrites one given before
// the columns. KEY_BLOCK_SIZE = 8 is stored as "key_block_size=8" from the raw next token, and
// ALGORITHM = INPLACE as "algorithm=inplace". COMMENT fills comment with the string's value.
void Parser::index_options(std::optional<std::string>* comment, std::vector<std::string>* options,
                           std::string* using_type) {
  while (!failed()) {
    if (accept_kw("using")) {
      *using_type = lower_word();
    } else if (accept_kw("comment")) {
      *comment = string_value();
    } else if (accept_kw("key_block_size")) {
      accept_op("=");
      options->push_back("key_block_size=" + std::string(take().text));
    } else if (accept_kws({"with", "parser"})) {
      options->push_back("with parser " + lower_word());
    } else if (accept_kw("visible") || accept_kw("invisible")) {
      options->push_back(to_lower(last_.text));
    } else if (accept_kw("algorithm") || accept_kw("lock")) {
      std::string k = to_lower(last_.text);
      accept_op("=");
      options->push_back(k + "=" + lower_word());
    } else {
      break;
    }
  }
}

// pos is the offset of the first word, CONSTRAINT included. CHECK returns right after its
// condition and optional [NOT] ENFORCED, with no columns. The other kinds take an optional name,
// an optional USING, the key parts and the index options, and FOREIGN KEY then requires
// REFERENCES. An unknown start fails and returns the partly filled node.
std::unique_ptr<IndexDef> Parser::index_def() {
  auto d = std::make_unique<IndexDef>();
  d->pos = peek().pos;
  if (accept_kw("constraint")) {
    d->constraint_word = true;
    if (is_ident()) d->constraint_name = ident();
  }
  auto name_opt = [&] {
    if (is_ident()) d->name = ident();
  };
  if (accept_kws({"primary", "key"})) {
    d->kind = IndexKind::primary;
    name_opt();  // MySQL accepts (and ignores) a name here
  } else if (accept_kw("unique")) {
    d->kind = IndexKind::unique;
    if (accept_kw("index") || accept_kw("key")) d->key_word = to_lower(last_.text);
    name_opt();
  } else if (accept_kw("fulltext") || accept_kw("spatial")) {
    d->kind = iequals(last_.text, "fulltext") ? IndexKind::fulltext : IndexKind::spatial;
    if (accept_kw("index") || accept_kw("key")) d->key_word = to_lower(last_.text);
    name_opt();
  } else if (accept_kw("index") || accept_kw("key")) {
    d->kind = IndexKind::index;
    d->key_word = to_lower(last_.text);
    name_opt();
  } else if (accept_kws({"foreign", "key"})) {
    d->kind = IndexKind::foreign;
    name_opt();
  } else if (accept_kw("check")) {
    d->kind = IndexKind::check;
    expect_op("(");
    d->check = expr();
    expect_op(")");
    if (accept_kw("not")) {
      expect_kw("enforced");
      d->options.emplace_back("not enforced");
    } else if (accept_kw("enforced")) {
      d->options.emplace_back("enforced");
    }
    return d;
  } else {
    fail_here("expected an index definition");
    return d;
  }
  if (accept_kw("using")) d->using_type = lower_word();
  d->columns = index_columns();
  index_options(&d->comment, &d->options, &d->using_type);
  if (d->kind == IndexKind::foreign) {
    expect_kw("references");
    references_clause(d.get());
  }
  return d;
}

void Parser::references_clause(IndexDef* d) {
  d->ref_table = table_name();
  d->ref_columns = ident_list_paren();
  std::string actions;
  // ON and MATCH clauses are joined by blanks in written order, so MATCH FULL ON DELETE SET NULL
  // ON UPDATE NO ACTION gives "match full on delete set null on update no action"; with none,
  // ref_actions is empty.
  while (!failed() && (is_kw("on") || is_kw("match"))) {
    if (accept_kw("match")) {
      actions += (actions.empty() ? "" : " ") + std::string("match ") + lower_word();
      continue;
    }
    take();
    std::string what = lower_word();  // delete / update
    std::string act;
    if (accept_kw("set")) act = "set " + lower_word();
    else if (accept_kw("no")) act = "no " + lower_word();
    else act = lower_word();
    actions += (actions.empty() ? "" : " ") + ("on " + what + " " + act);
  }
  d->ref_actions = std::move(actions);
}

// kind_word is empty for a plain index, or else the lowered UNIQUE, FULLTEXT or SPATIAL; a USING
// before ON may be replaced by one among the trailing options.
StmtPtr Parser::create_index(std::string kind_word) {
  auto s = std::make_unique<CreateIndex>();
  s->kind_word = std::move(kind_word);
  expect_kw("index");
  if (accept_kws({"if", "not", "exists"})) s->if_not_exists = true;
  s->name = ident();
  if (accept_kw("using")) s->using_type = lower_word();
  expect_kw("on");
  s->table = table_name();
  s->columns = index_columns();
  index_options(&s->comment, &s->options, &s->using_type);
  return s;
}

// DROP INDEX and DROP VIEW go to their own parsers unless TEMPORARY was written. TABLE or TABLES
// takes a list of names and an optional RESTRICT or CASCADE. Any other object falls to other_stmt,
// so DROP DATABASE d gives "drop database".
StmtPtr Parser::drop_stmt(uint32_t start) {
  take();  // DROP
  bool temporary = accept_kw("temporary");
  if (!temporary && is_kw("index")) return drop_index(start);
  if (!temporary && accept_kw("view")) return drop_view();
  if (!accept_kw("table") && !accept_kw("tables")) {
    std::string words = "drop";
    if (peek().kind == TokenKind::ident) words += " " + to_lower(peek().text);
    return other_stmt(start, std::move(words));
  }
  auto s = std::make_unique<DropTable>();
  s->temporary = temporary;
  if (accept_kws({"if", "exists"})) s->if_exists = true;
  do {
    s->tables.push_back(table_name());
  } while (!failed() && accept_op(","));
  if (accept_kw("restrict") || accept_kw("cascade")) s->tail = to_lower(last_.text);
  return s;
}

// ONLINE and IGNORE are accepted and not stored. Only ALTER TABLE is split into specs. The specs
// are separated by commas, and each records its start offset in pos.
StmtPtr Parser::alter_stmt(uint32_t start) {
  take();  // ALTER
  accept_kw("online");
  accept_kw("ignore");
  if (!accept_kw("table")) {
    std::string words = "alter";
    if (peek().kind == TokenKind::ident) words += " " + to_lower(peek().text);
    return other_stmt(start, std::move(words));
  }
  auto s = std::make_unique<AlterTable>();
  s->table = table_name();
  // FIRST or AFTER col, read after a single added, modified or changed column.
  auto position = [&](AlterSpec& sp) {
    if (accept_kw("first")) sp.position = "first";
    else if (accept_kw("after")) {
      sp.position = "after";
      sp.after_column = ident();
    }
  };
  auto index_start = [&] {
    return is_kw("constraint") || is_kw("primary") || is_kw("unique") || is_kw("key") ||
           is_kw("index") || is_kw("fulltext") || is_kw("spatial") || is_kw("foreign") ||
           (is_kw("check") && is_op("(", 1));
  };
  do {
    AlterSpec sp;
    const uint32_t spec_start = peek().pos;
    sp.pos = spec_start;
    if (accept_kw("add")) {
      if (accept_kw("column")) sp.column_word = true;
      // ADD COLUMN always reads a column; without COLUMN, the same index test as in create_table
      // decides.
      if (!sp.column_word && index_start()) {
        sp.kind = AlterKind::add_index;
        sp.index = index_def();
      } else if (accept_op("(")) {
        sp.kind = AlterKind::add_column;
        sp.paren_columns = true;
        do {
          sp.columns.push_back(column_def());
        } while (!failed() && accept_op(","));
        expect_op(")");
      } else {
        sp.kind = AlterKind::add_column;
        sp.columns.push_back(column_def());
        position(sp);
      }
    } else if (accept_kw("modify")) {
      sp.kind = AlterKind::modify_column;
      sp.column_word = accept_kw("column");
      sp.columns.push_back(column_def());
      position(sp);
    } else if (accept_kw("change")) {
      sp.kind = AlterKind::change_column;
      sp.column_word = accept_kw("column");
      sp.name = ident();
      sp.columns.push_back(column_def());
      position(sp);
    } else if (is_kw("drop")) {
      take();
      if (accept_kws({"primary", "key"})) {
        sp.kind = AlterKind::drop_primary_key;
      } else if (accept_kws({"foreign", "key"})) {
        sp.kind = AlterKind::drop_foreign_key;
        sp.name = ident();
      } else if (accept_kw("index") || accept_kw("key")) {
        sp.kind = AlterKind::drop_index;
        sp.name = ident();
      } else {
        // Any other DROP is a column, with or without the COLUMN word.
        sp.kind = AlterKind::drop_column;
        sp.column_word = accept_kw("column");
        sp.name = ident();
      }
    } else if (is_kw("rename") && !is_kw("index", 1) && !is_kw("key", 1)) {
      // RENAME INDEX and RENAME KEY are left to later branches; RENAME COLUMN a TO b renames a
      // column, and otherwise RENAME [TO|AS] t renames the table.
      take();
      if (accept_kw("column")) {
        sp.kind = AlterKind::rename_column;
        sp.name = ident();
        expect_kw("to");
        sp.new_name = ident();
      } else {
        sp.kind = AlterKind::rename_table;
        if (!accept_kw("to")) accept_kw("as");
        sp.new_table = table_name();
      }
    } else if (is_kw("alter") && !is_kw("index", 1) && !is_kw("check", 1) &&
               !is_kw("constraint", 1)) {
      // ALTER INDEX, ALTER CHECK and ALTER CONSTRAINT are left to later branches; here only SET
      // DEFAULT and DROP DEFAULT are read.
      take();
      sp.kind = AlterKind::alter_column;
      sp.column_word = accept_kw("column");
      sp.name = ident();
      if (accept_kws({"set", "default"})) {
        ExprPtr e = unary();
        // kept as text: the printer writes it back as it was written
        sp.text = "set default " +
                  std::string(text_.substr(e ? e->pos : spec_start, last_.pos + last_.text.size() -
                                                                        (e ? e->pos : spec_start)));
      } else if (accept_kws({"drop", "default"})) {
        sp.text = "drop default";
      } else {
        fail_here("expected SET DEFAULT or DROP DEFAULT");
      }
    } else if ((peek().kind == TokenKind::ident && !is_mysql_reserved(peek().text) &&
                !is_kw("disable") && !is_kw("enable") && !is_kw("discard") && !is_kw("import") &&
                (is_op("=", 1) || peek(1).kind == TokenKind::ident ||
                 peek(1).kind == TokenKind::integer || peek(1).kind == TokenKind::string)) ||
               (is_kw("default") && !is_op("(", 1)) || (is_kw("character") && is_kw("set", 1))) {
      // Reached for a word that is_mysql_reserved rejects and that is followed by =, a word, a
      // number or a string, for DEFAULT not followed by '(', or for CHARACTER SET. Options are
      // read only up to a comma, so options separated by commas become separate specs.
      sp.kind = AlterKind::table_options;
      while (!failed() && !at_statement_end() && !is_op(",")) {
        if (!table_option(&sp.options)) break;
      }
    } else {
      sp.kind = AlterKind::other;
      // Kept as its tokens joined by blanks: the source text may end in
      // something that reads differently at the end of a statement ("--"
      // starts a comment there).
      int level = 0;
      // level counts parentheses so that a comma inside them does not end the spec.
      while (!failed() && !at_statement_end() && !(level == 0 && is_op(","))) {
        Token t = take();
        if (t.is_op("(")) ++level;
        if (t.is_op(")")) --level;
        append_token(&sp.text, t);
      }
      // A clause with no tokens, as at a stray comma, fails the statement.
      if (sp.text.empty()) fail_here("expected an ALTER TABLE clause");
    }
    s->specs.push_back(std::move(sp));
  } while (!failed() && accept_op(","));
  return s;
}

}  // namespace sqlconvert::mysql
