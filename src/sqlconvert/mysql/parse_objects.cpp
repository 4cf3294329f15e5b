// Views, DROP INDEX, RENAME TABLE and TRUNCATE.

#include "sqlconvert/mysql/parser.h"
#include "sqlconvert/mysql/text_util.h"

namespace sqlconvert::mysql {

// Parses the bodies of CREATE VIEW, DROP INDEX, DROP VIEW, RENAME TABLE and TRUNCATE into tree
// nodes. Each one is called once the dispatcher has chosen the statement, and each records the
// start offset it is given. create_view_or_routine reads the clauses that views and stored
// programs share (OR REPLACE, ALGORITHM, DEFINER, SQL SECURITY). When VIEW does not follow those
// clauses, it hands the statement to other_stmt by kind, and other_stmt keeps the raw text.
StmtPtr Parser::create_view_or_routine(uint32_t start) {
  auto v = std::make_unique<CreateView>();
  v->pos = start;
  if (accept_kw("or")) {
    expect_kw("replace");
    v->or_replace = true;
  }
  if (accept_kw("algorithm")) {
    expect_op("=");
    v->algorithm = lower_word();
  }
  if (accept_kw("definer")) {
    expect_op("=");
    // user@host in any of its quotings: its tokens as written
    while (!failed() && !at_statement_end() && !is_kw("sql") && !is_kw("view") &&
           !is_kw("procedure") && !is_kw("function") && !is_kw("trigger") && !is_kw("event") &&
           !is_kw("aggregate")) {
      Token t = take();
      // Tokens are joined with single spaces, except that a variable-kind token is glued directly
      // onto the text before it.
      if (!v->definer.empty() && t.kind != TokenKind::variable) v->definer.push_back(' ');
      v->definer.append(t.text);
    }
  }
  if (accept_kws({"sql", "security"})) v->security = lower_word();
  if (failed()) return v;
  if (!accept_kw("view")) {
    // stored programs and triggers are kept by kind
    static constexpr std::string_view kObjects[] = {"procedure", "function", "trigger", "event"};
    // Scans forward for the first object keyword. If none appears before the statement ends, the
    // statement is kept under the plain kind "create".
    while (!at_statement_end()) {
      for (auto o : kObjects) {
        if (is_kw(o)) return other_stmt(start, "create " + std::string(o));
      }
      take();
    }
    return other_stmt(start, "create");
  }
  v->name = table_name();
  if (is_op("(")) v->columns = ident_list_paren();
  expect_kw("as");
  v->query = query();
  // Builds the normalised text: WITH LOCAL CHECK OPTION gives "with local check option", and a
  // bare WITH CHECK OPTION gives "with check option".
  if (accept_kw("with")) {
    std::string opt = "with ";
    if (accept_kw("cascaded")) opt += "cascaded ";
    else if (accept_kw("local")) opt += "local ";
    expect_kw("check");
    expect_kw("option");
    v->check_option = opt + "check option";
  }
  return v;
}

StmtPtr Parser::drop_index(uint32_t start) {
  auto d = std::make_unique<DropIndex>();
  d->pos = start;
  expect_kw("index");
  d->name = ident();
  expect_kw("on");
  d->table = table_name();
  while (!failed() && (is_kw("algorithm") || is_kw("lock"))) {
    std::string k = to_lower(take().text);
    accept_op("=");
    d->options.push_back(k + "=" + lower_word());
  }
  return d;
}

StmtPtr Parser::drop_view() {
  auto d = std::make_unique<DropView>();
  if (accept_kws({"if", "exists"})) d->if_exists = true;
  do {
    d->views.push_back(table_name());
  } while (!failed() && accept_op(","));
  // last_ is the token that accept_kw just consumed, so tail receives the lowercased RESTRICT or
  // CASCADE.
  if (accept_kw("restrict") || accept_kw("cascade")) d->tail = to_lower(last_.text);
  return d;
}

StmtPtr Parser::rename_stmt(uint32_t start) {
  auto r = std::make_unique<RenameTable>();
  r->pos = start;
  // The dispatcher sends control here only after seeing RENAME followed by TABLE, so both words
  // are consumed without checking them again.
  take();  // RENAME
  take();  // TABLE
  do {
    TableName from = table_name();
    expect_kw("to");
    r->renames.emplace_back(std::move(from), table_name());
  } while (!failed() && accept_op(","));
  return r;
}

StmtPtr Parser::truncate_stmt(uint32_t start) {
  auto t = std::make_unique<Truncate>();
  t->pos = start;
  take();  // TRUNCATE
  // Records whether the optional TABLE word was written.
  t->table_word = accept_kw("table");
  t->table = table_name();
  return t;
}

}  // namespace sqlconvert::mysql
