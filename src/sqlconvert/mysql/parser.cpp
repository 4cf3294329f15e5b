/*
 * Implements a recursive-descent MySQL parser over a buffered token stream. next() drives it one
 * statement at a time: it resets the error state, calls statement() to dispatch on the first word,
 * and on failure records the earliest error, skips to the next delimiter and returns a
 * ParseErrorInfo payload so the caller can continue. peek_more only reads tokens at head_ or later
 * and never looks past a delimiter or end, which confines each rule to its own statement; the
 * buffer is cleared at each delimiter. enter and leave bound recursion depth, and parse_all
 * gathers statements until next() returns null.
 */
#include "sqlconvert/mysql/parser.h"

#include <fmt/format.h>

#include "sqlconvert/mysql/block_nesting.h"
#include "sqlconvert/mysql/reserved_words.h"
#include "sqlconvert/mysql/text_util.h"

namespace sqlconvert::mysql {

std::string ParseErrorInfo::text() const {
  return fmt::format("syntax error at line {}, column {} near '{}': {}", line, column, near,
                     message);
}

// end_token_ is a sentinel returned when lookahead runs past a delimiter or follows a failure. Its
// default position is the end of the text.
Parser::Parser(std::string_view text) : lexer_(text), text_(text) {
  end_token_.kind = TokenKind::end;
  end_token_.pos = static_cast<uint32_t>(text.size());
}

// ---- token stream ----

const Token& Parser::peek_more(size_t k) {
  // Fills buf_ until it holds k+1 tokens at or after head_. Once a failure has been recorded, it
  // returns the sentinel positioned at the error, so every rule sees end of input and unwinds.
  while (buf_.size() - head_ <= k) {
    if (failed_) {
      end_token_.pos = error_at_.pos;
      return end_token_;
    }
    // The token exactly at the delimiter is still returned by the final line. Only lookahead
    // beyond it reaches this branch, which returns a real end token or the end sentinel, so no
    // statement ever sees the next statement's tokens.
    if (!buf_.empty() && buf_.size() > head_ &&
        (buf_.back().kind == TokenKind::end || buf_.back().kind == TokenKind::delimiter)) {
      // never read past the end of the current statement
      return buf_.back().kind == TokenKind::end ? buf_.back() : end_token_;
    }
    Token t = lexer_.next();
    if (t.kind == TokenKind::invalid) {
      std::string what = "unexpected character";
      if (!t.text.empty()) {
        char c = t.text[0];
        // A quote, or an x/b/n prefix followed by more text, means a string literal that was never
        // closed. For example, an unclosed literal starting with X' is reported as "unterminated
        // string".
        if (c == '\'' || c == '"' ||
            ((c == 'x' || c == 'X' || c == 'b' || c == 'B' || c == 'n' || c == 'N') &&
             t.text.size() > 1))
          what = "unterminated string";
        else if (c == '`') what = "unterminated quoted identifier";
        else if (c == '/') what = "unterminated comment";
      }
      fail(t, what);
      // After fail() has set failed_, the next pass through the loop returns the sentinel.
      continue;
    }
    buf_.push_back(t);
  }
  return buf_[head_ + k];
}

// All words are checked by lookahead before any are consumed, so a partial match takes nothing.
// For "LEFT OUTER JOIN", the pattern {"left","join"} fails at k=1 with nothing taken, and then
// {"left","outer","join"} matches and takes three tokens.
bool Parser::accept_kws(std::initializer_list<std::string_view> ws) {
  size_t k = 0;
  for (auto w : ws) {
    if (!is_kw(w, k++)) return false;
  }
  for (size_t i = 0; i < ws.size(); ++i) take();
  return true;
}

void Parser::expect_kw(std::string_view w) {
  if (!accept_kw(w)) fail_here(fmt::format("expected {}", to_lower(w)));
}

void Parser::expect_op(std::string_view o) {
  if (!accept_op(o)) fail_here(fmt::format("expected '{}'", o));
}

// Also true for the end sentinel that lookahead returns past a delimiter.
bool Parser::at_statement_end() {
  const Token t = peek();  // a copy: looking further ahead may move the buffer
  return t.kind == TokenKind::end || t.kind == TokenKind::delimiter;
}

void Parser::fail(const Token& at, std::string message) {
  // Only the first error is kept, so the reported position is the earliest point where parsing
  // went wrong.
  if (failed_) return;
  failed_ = true;
  error_at_ = at;
  error_message_ = std::move(message);
}

// Appends what was found instead, e.g. "expected as, found 'select'". The found text is cut to 40
// characters.
void Parser::fail_here(std::string message) {
  if (failed_) return;
  const Token t = peek();  // a copy: looking further ahead may move the buffer
  if (t.kind == TokenKind::end) {
    fail(t, message + ", found end of input");
  } else if (t.kind == TokenKind::delimiter) {
    fail(t, message + ", found end of statement");
  } else {
    fail(t, message + fmt::format(", found '{}'", t.text.substr(0, 40)));
  }
}

bool Parser::enter() {
  // The depth is increased before the check, and next() resets depth_ to zero for each statement.
  // A failed entry therefore never carries over into the next statement, even though its leave()
  // is skipped.
  if (++depth_ > kMaxDepth) {
    fail_here(fmt::format("nesting deeper than {} levels", kMaxDepth));
    return false;
  }
  return true;
}

// ---- names ----

bool Parser::is_ident(size_t k) {
  // A back-quoted name is always an identifier. A bare word is one only if it is not reserved,
  // which stops words such as WHERE being read as aliases.
  const Token& t = peek(k);
  if (t.kind == TokenKind::quoted_ident) return true;
  return t.kind == TokenKind::ident && !is_mysql_reserved(t.text);
}

std::string Parser::ident() {
  const Token t = peek();  // a copy: looking further ahead may move the buffer
  if (t.kind == TokenKind::quoted_ident) return unquote_ident(take().text);
  if (t.kind == TokenKind::ident && !is_mysql_reserved(t.text)) return std::string(take().text);
  fail_here(t.kind == TokenKind::ident ? "reserved word used as a name" : "expected a name");
  return {};
}

// Unlike ident(), accepts reserved words. It is used for the part after a dot, as in db.t or
// t.col.
std::string Parser::any_word() {
  const Token t = peek();  // a copy: looking further ahead may move the buffer
  if (t.kind == TokenKind::quoted_ident) return unquote_ident(take().text);
  if (t.kind == TokenKind::ident) return std::string(take().text);
  fail_here("expected a name");
  return {};
}

// "a.b" gives schema "a" and name "b". A single part leaves the schema empty.
TableName Parser::table_name() {
  TableName n;
  n.name = ident();
  if (is_op(".")) {
    take();
    n.schema = std::move(n.name);
    n.name = any_word();
  }
  return n;
}

// After AS, reads a string or a name. Without AS, reads a non-reserved identifier or a string. An
// empty result means no alias. as_word may be null, and it is set only when AS was written.
std::string Parser::alias_opt(bool* as_word) {
  if (accept_kw("as")) {
    if (as_word) *as_word = true;
    if (peek().kind == TokenKind::string) return string_value();
    return ident();
  }
  if (is_ident()) return ident();
  if (peek().kind == TokenKind::string) return string_value();
  return {};
}

std::vector<std::string> Parser::ident_list_paren() {
  std::vector<std::string> out;
  expect_op("(");
  // "()" gives an empty list.
  if (accept_op(")")) return out;
  do {
    std::string name = ident();
    while (accept_op(".")) name = any_word();  // qualified column: keep the column part
    out.push_back(std::move(name));
  } while (!failed() && accept_op(","));
  expect_op(")");
  return out;
}

// Adjacent literals are joined after decoding, so 'ab' 'cd' gives "abcd".
std::string Parser::string_value() {
  if (peek().kind != TokenKind::string) {
    fail_here("expected a string");
    return {};
  }
  std::string v = decode_string(take().text);
  while (peek().kind == TokenKind::string) v += decode_string(take().text);
  return v;
}

std::string Parser::lower_word() {
  const Token t = peek();  // a copy: looking further ahead may move the buffer
  // a quoted character set or collation name ('utf8mb4') reads as the bare word
  if (t.kind == TokenKind::string) return to_lower(string_value());
  if (t.kind != TokenKind::ident && t.kind != TokenKind::quoted_ident) {
    fail_here("expected a word");
    return {};
  }
  // a back-quoted word keeps its quotes so that it prints back as written
  if (t.kind == TokenKind::quoted_ident) return std::string(take().text);
  return to_lower(take().text);
}

// ---- statements ----

sqldb::Result<StmtPtr> Parser::next() {
  for (;;) {
    // Error and depth state is reset for each statement. The peek below may set failed_ again if
    // the first token cannot be lexed.
    failed_ = false;
    depth_ = 0;
    const Token& first = peek();
    // End of input with no pending error returns a null statement, which tells the caller that all
    // statements have been read.
    if (first.kind == TokenKind::end && !failed_) return StmtPtr{};
    // A lone delimiter is an empty statement: it is dropped and reading continues.
    if (first.kind == TokenKind::delimiter) {
      buf_.clear();
      head_ = 0;
      continue;
    }
    // When the first token failed to lex, no rule runs, and the error position serves as the
    // start.
    const uint32_t start = failed_ ? error_at_.pos : first.pos;
    // last_ starts as a zero-length token at the statement start, so the source slice stays empty
    // if nothing is consumed.
    last_ = Token{};
    last_.pos = start;
    client_command_ = false;
    StmtPtr s = failed_ ? nullptr : statement();
    // A client command has already read its line directly from the lexer, so the trailing-text
    // check does not apply to it.
    if (client_command_ && !failed_) {  // the command ran to the end of its line
      if (s) s->offset = start;
      return s;
    }
    if (!failed_ && !at_statement_end()) fail_here("unexpected text after the statement");
    if (failed_) {
      // skip the rest of the statement so that the caller may go on
      bool seen_end = false;
      // If the buffer already holds the delimiter or end, clearing it is enough to skip the
      // statement. Otherwise the lexer is drained up to the next delimiter.
      for (size_t i = head_; i < buf_.size(); ++i) {
        if (buf_[i].kind == TokenKind::delimiter || buf_[i].kind == TokenKind::end) seen_end = true;
      }
      buf_.clear();
      head_ = 0;
      if (!seen_end) {
        for (;;) {
          Token t = lexer_.next();
          if (t.kind == TokenKind::delimiter || t.kind == TokenKind::end) break;
          if (t.kind == TokenKind::invalid && t.text.size() > 1) break;  // ran to the end
        }
      }
      auto info = std::make_shared<ParseErrorInfo>();
      info->offset = error_at_.pos;
      auto [line, column] = line_and_column(text_, error_at_.pos);
      info->line = line;
      info->column = column;
      info->message = error_message_;
      // The snippet is up to 20 characters starting at the error, cut at the first line break.
      std::string_view near = text_.substr(error_at_.pos, 20);
      near = near.substr(0, near.find_first_of("\r\n"));
      info->near = std::string(near);
      failed_ = false;
      return sqldb::fail(sqldb::Error::with_payload(std::move(info)));
    }
    if (s) s->offset = start;
    // Unless a rule already set the text, the source runs from the first character through the end
    // of the last consumed token, keeping the original spacing and comments.
    if (s && s->source.empty()) {
      uint32_t end = static_cast<uint32_t>(last_.pos + last_.text.size());
      if (end < start) end = start;
      s->source = std::string(text_.substr(start, end - start));
    }
    // Drops the buffered delimiter, so the next call starts from fresh tokens.
    if (peek().kind == TokenKind::delimiter) {
      buf_.clear();
      head_ = 0;
    }
    // A null statement without an error does not return here; the loop reads the next statement
    // instead.
    if (s) return s;
  }
}

StmtPtr Parser::statement() {
  const Token t = peek();  // a copy: looking further ahead may move the buffer
  const uint32_t start = t.pos;
  if (t.is_op("(")) return query();
  // A backslash command runs to the end of its line. Its source spans from the backslash to the
  // end of that line.
  if (t.is_op("\\")) {
    take();
    client_command_ = true;
    auto s = std::make_unique<OtherStmt>();
    s->kind_words = "\\";
    s->client_command = true;
    std::string_view line = lexer_.rest_of_line();
    s->source =
        std::string(text_.substr(start, (line.data() + line.size()) - (text_.data() + start)));
    return s;
  }
  if (t.kind != TokenKind::ident) {
    fail_here("expected a statement");
    return nullptr;
  }
  // DELIMITER and SOURCE are client commands that read the rest of their line directly from the
  // lexer.
  if (iequals(t.text, "delimiter") || iequals(t.text, "source")) {
    std::string word = to_lower(take().text);
    std::string_view line = lexer_.rest_of_line();
    client_command_ = true;
    auto s = std::make_unique<OtherStmt>();
    s->kind_words = word;
    s->client_command = true;
    s->source =
        std::string(text_.substr(start, (line.data() + line.size()) - (text_.data() + start)));
    if (word == "delimiter") {
      // The new delimiter is the first word on the line after leading blanks and tabs, so
      // "DELIMITER $$ x" sets "$$". The lexer uses it for all text that follows.
      std::string_view d = line;
      while (!d.empty() && (d.front() == ' ' || d.front() == '\t')) d.remove_prefix(1);
      size_t sp = d.find_first_of(" \t");
      if (sp != std::string_view::npos) d = d.substr(0, sp);
      if (d.empty()) {
        fail(t, "DELIMITER needs a delimiter");
        return nullptr;
      }
      lexer_.set_delimiter(d);
    }
    return s;
  }
  if (iequals(t.text, "select") || iequals(t.text, "with")) return query();
  if (iequals(t.text, "insert") || iequals(t.text, "replace")) return insert_stmt();
  if (iequals(t.text, "update")) return update_stmt();
  if (iequals(t.text, "delete")) return delete_stmt();
  if (iequals(t.text, "show")) return show_stmt(start);
  if (iequals(t.text, "create")) return create_stmt(start);
  if (iequals(t.text, "drop")) return drop_stmt(start);
  if (iequals(t.text, "alter")) return alter_stmt(start);
  // RENAME is only parsed as a tree when TABLE follows. Other RENAME forms fall through to the
  // kept kinds below.
  if (iequals(t.text, "rename") && is_kw("table", 1)) return rename_stmt(start);
  if (iequals(t.text, "truncate")) return truncate_stmt(start);
  // Statements of the dialect that have no tree are kept by kind; a text
  // that does not start like a MySQL statement at all (MERGE INTO ...) is a
  // syntax error, so that callers never mistake it for something to skip.
  static constexpr std::string_view kKeptKinds[] = {
      "analyze",  "begin",     "binlog",     "cache",    "call",     "change",   "check",
      "checksum", "commit",    "deallocate", "declare",  "describe", "desc",     "do",
      "execute",  "explain",   "flush",      "get",      "grant",    "handler",  "help",
      "import",   "install",   "kill",       "load",     "lock",     "optimize", "prepare",
      "purge",    "release",   "rename",     "repair",   "reset",    "resignal", "revoke",
      "rollback", "savepoint", "set",        "shutdown", "signal",   "start",    "stop",
      "table",    "truncate",  "uninstall",  "unlock",   "use",      "values",   "xa"};
  // Matching is case-insensitive, and the stored kind is lowercased.
  for (auto k : kKeptKinds) {
    if (iequals(t.text, k)) return other_stmt(start, to_lower(t.text));
  }
  fail_here("unknown statement");
  return nullptr;
}

void Parser::append_token(std::string* out, const Token& t) {
  // A ';' inside text being collected is reported as an error.
  if (t.is_op(";")) fail(t, "unexpected ';'");
  if (!out->empty()) out->push_back(' ');
  out->append(t.text);
}

// Consumes every token up to the delimiter and returns the exact source slice from start to the
// end of the last token. It returns an empty string if that end lies before start.
std::string Parser::raw_until_statement_end(uint32_t start) {
  while (!at_statement_end()) take();
  uint32_t end = static_cast<uint32_t>(last_.pos + last_.text.size());
  if (end < start) return {};
  return std::string(text_.substr(start, end - start));
}

std::string Parser::raw_routine_until_end(uint32_t start) {
  // A stored program's BEGIN ... END body holds ";" of its own: the
  // statement ends at the first delimiter outside every BEGIN/CASE ... END.
  BlockNesting nesting;
  for (;;) {
    const Token t = peek();  // a copy: looking further ahead may move the buffer
    if (t.kind == TokenKind::end || failed()) break;
    // Each delimiter is passed to the nesting tracker. Inside a block, the delimiter is erased
    // from the buffer instead of being taken, because peek_more refuses to read past a buffered
    // delimiter. Erasing it lets the lexer continue into the rest of the body.
    if (t.kind == TokenKind::delimiter && nesting.depth() <= 0) break;
    nesting.feed(t);
    if (t.kind == TokenKind::delimiter) {
      buf_.erase(buf_.begin() + static_cast<std::ptrdiff_t>(head_));
      continue;
    }
    take();
  }
  uint32_t end = static_cast<uint32_t>(last_.pos + last_.text.size());
  if (end < start) return {};
  return std::string(text_.substr(start, end - start));
}

StmtPtr Parser::other_stmt(uint32_t start, std::string kind_words, bool client) {
  auto s = std::make_unique<OtherStmt>();
  s->pos = start;
  s->kind_words = std::move(kind_words);
  s->client_command = client;
  const std::string& k = s->kind_words;
  // Only these four kinds can contain BEGIN ... END bodies, so only they use the block-aware scan.
  const bool routine = k == "create procedure" || k == "create function" || k == "create trigger" ||
                       k == "create event";
  s->source = routine ? raw_routine_until_end(start) : raw_until_statement_end(start);
  return s;
}

// Only SHOW [FULL] TABLES gets structured fields. Every SHOW statement still keeps its raw text as
// source, from SHOW to the delimiter.
StmtPtr Parser::show_stmt(uint32_t start) {
  take();  // SHOW
  auto s = std::make_unique<Show>();
  s->pos = start;
  if (accept_kw("full")) s->full = true;
  // The type is read by peeking. The word is consumed only for TABLES, and otherwise it stays in
  // the raw text.
  if (peek().kind == TokenKind::ident) s->type = to_lower(peek().text);
  if (s->type == "tables") {
    take();
    if (accept_kw("from") || accept_kw("in")) s->from = ident();
    if (accept_kw("like")) s->like = string_value();
    else if (accept_kw("where")) s->where = expr();
    if (failed()) return s;
  }
  s->source = raw_until_statement_end(start);
  return s;
}

// ---- queries ----

QueryPtr Parser::query() {
  if (!enter()) return nullptr;
  std::vector<CommonTable> with;
  bool recursive = false;
  const uint32_t pos = peek().pos;
  if (accept_kw("with")) {
    recursive = accept_kw("recursive");
    do {
      CommonTable ct;
      ct.name = ident();
      if (is_op("(")) ct.columns = ident_list_paren();
      expect_kw("as");
      ct.query = subquery_paren();
      with.push_back(std::move(ct));
    } while (!failed() && accept_op(","));
  }
  QueryPtr left = query_primary();
  while (!failed() && (is_kw("union") || is_kw("intersect") || is_kw("except"))) {
    std::string word = to_lower(take().text);
    auto u = std::make_unique<Union>();
    u->pos = pos;
    u->type = word;
    if (accept_kw("all")) u->type = word + " all";
    else if (accept_kw("distinct")) u->type = word + " distinct";
    u->left = std::move(left);
    u->right = query_primary();
    // The right operand's Select has just swallowed any trailing ORDER BY, LIMIT or lock clause.
    // These are moved onto the union because they apply to the whole chain.
    if (auto* sel = as<Select>(u->right.get())) {
      // a trailing ORDER BY / LIMIT / lock belongs to the whole union
      u->order_by = std::move(sel->order_by);
      sel->order_by.clear();
      u->limit = std::move(sel->limit);
      u->lock = std::move(sel->lock);
      sel->lock.clear();
    }
    left = std::move(u);
  }
  // When the right operand was parenthesised, the trailing clauses follow the parenthesis and are
  // read here. A clause that the move above has already filled is never read twice.
  if (auto* u = as<Union>(left.get())) {
    if (is_kw("order") && u->order_by.empty()) {
      take();
      expect_kw("by");
      u->order_by = order_list();
    }
    if (is_kw("limit") && !u->limit) u->limit = limit_clause();
    if (u->lock.empty()) u->lock = lock_clause();
  }
  // The WITH list is attached to the leftmost Select, found by following left children through the
  // unions. The WITH list fails if that leftmost query is a parenthesised one.
  if (!with.empty()) {
    Select* leftmost = nullptr;
    QueryStmt* q = left.get();
    while (q != nullptr) {
      if (auto* u = as<Union>(q)) {
        q = u->left.get();
      } else {
        leftmost = as<Select>(q);
        break;
      }
    }
    if (leftmost == nullptr) {
      fail_here("WITH before a parenthesised query is not supported");
    } else {
      leftmost->with = std::move(with);
      leftmost->with_recursive = recursive;
    }
  }
  leave();
  return left;
}

QueryPtr Parser::query_primary() {
  if (is_op("(")) {
    const uint32_t pos = take().pos;
    QueryPtr inner = query();
    expect_op(")");
    auto p = std::make_unique<ParenSelect>(std::move(inner));
    p->pos = pos;
    return p;
  }
  if (is_kw("select")) return select_core();
  fail_here("expected SELECT");
  return nullptr;
}

std::unique_ptr<Select> Parser::select_core() {
  auto s = std::make_unique<Select>();
  // The select modifiers may appear in any order and may repeat. ALL is accepted and dropped.
  s->pos = take().pos;  // SELECT
  if (peek().kind == TokenKind::hint) s->hint = std::string(take().text);
  for (;;) {
    if (accept_kw("all")) continue;
    if (accept_kw("distinct") || accept_kw("distinctrow")) {
      s->distinct = true;
      continue;
    }
    static constexpr std::string_view kOpts[] = {
        "high_priority",     "straight_join", "sql_small_result", "sql_big_result",
        "sql_buffer_result", "sql_cache",     "sql_no_cache",     "sql_calc_found_rows"};
    bool any = false;
    for (auto o : kOpts) {
      if (accept_kw(o)) {
        s->options.emplace_back(o);
        any = true;
        break;
      }
    }
    if (!any) break;
  }
  do {
    SelectItem item;
    if (is_op("*")) {
      item.expr = std::make_unique<Star>();
      item.expr->pos = take().pos;
    } else {
      item.expr = expr();
      item.alias = alias_opt(&item.as_word);
    }
    s->items.push_back(std::move(item));
  } while (!failed() && accept_op(","));
  // MySQL allows INTO after the select list, after LIMIT or after the lock clause. The lambda is
  // tried at each of these points but fills the list at most once.
  auto into = [&] {
    if (!is_kw("into")) return;
    take();
    do {
      if (peek().kind != TokenKind::variable) {
        fail_here("expected a user variable after INTO");
        return;
      }
      s->into.emplace_back(take().text);
    } while (!failed() && accept_op(","));
  };
  into();
  if (accept_kw("from")) {
    if (accept_kw("dual")) {
      s->from_dual = true;
    } else {
      s->from = table_refs();
    }
  }
  if (accept_kw("where")) s->where = expr();
  if (accept_kws({"group", "by"})) {
    do {
      s->group_by.push_back(expr());
      if (!accept_kw("asc")) accept_kw("desc");
    } while (!failed() && accept_op(","));
    if (accept_kws({"with", "rollup"})) s->with_rollup = true;
  }
  if (accept_kw("having")) s->having = expr();
  // The window clause is kept as text. "w AS (PARTITION BY a)" is stored as "w as ( PARTITION BY a
  // )".
  if (is_kw("window")) {
    take();
    do {
      if (!s->window.empty()) s->window += ",";
      // The name's raw token is recorded before ident() checks it and consumes it.
      append_token(&s->window, peek());
      ident();
      expect_kw("as");
      s->window += " as";
      if (!is_op("(")) {
        fail_here("expected '('");
        break;
      }
      int level = 0;
      // Copies tokens until the parenthesis that opened the definition is closed.
      do {
        Token t = take();
        if (t.is_op("(")) ++level;
        if (t.is_op(")")) --level;
        append_token(&s->window, t);
      } while (!failed() && level > 0 && !at_statement_end());
    } while (!failed() && accept_op(","));
  }
  if (accept_kws({"order", "by"})) s->order_by = order_list();
  if (is_kw("limit")) s->limit = limit_clause();
  if (s->into.empty()) into();
  s->lock = lock_clause();
  if (s->into.empty()) into();
  return s;
}

// Returns normalised lowercase text, or an empty string when no lock clause is present. LOCK IN
// SHARE MODE takes no OF list and no wait option.
std::string Parser::lock_clause() {
  std::string l;
  if (accept_kws({"for", "update"})) l = "for update";
  else if (accept_kws({"for", "share"})) l = "for share";
  else if (accept_kws({"lock", "in", "share", "mode"})) return "lock in share mode";
  else return {};
  if (accept_kw("of")) {
    l += " of ";
    bool first = true;
    do {
      TableName t = table_name();
      l += (first ? "" : ", ") + (t.schema.empty() ? "" : t.schema + ".") + t.name;
      first = false;
    } while (!failed() && accept_op(","));
  }
  if (accept_kw("nowait")) l += " nowait";
  else if (accept_kws({"skip", "locked"})) l += " skip locked";
  return l;
}

TableExprList Parser::table_refs() {
  TableExprList out;
  do {
    out.push_back(table_ref());
  } while (!failed() && accept_op(","));
  return out;
}

// Builds joins left-deep, so a JOIN b JOIN c becomes Join(Join(a,b),c).
TableExprPtr Parser::table_ref() {
  if (!enter()) return nullptr;
  TableExprPtr left = table_factor();
  for (;;) {
    if (failed()) break;
    JoinType type;
    bool needs_condition = false;
    if (accept_kw("join")) type = JoinType::join;
    else if (accept_kws({"inner", "join"})) type = JoinType::inner;
    else if (accept_kws({"cross", "join"})) type = JoinType::cross;
    else if (accept_kw("straight_join")) type = JoinType::straight;
    else if (accept_kws({"left", "join"})) {
      type = JoinType::left;
      needs_condition = true;
    } else if (accept_kws({"left", "outer", "join"})) {
      type = JoinType::left_outer;
      needs_condition = true;
    } else if (accept_kws({"right", "join"})) {
      type = JoinType::right;
      needs_condition = true;
    } else if (accept_kws({"right", "outer", "join"})) {
      type = JoinType::right_outer;
      needs_condition = true;
    } else if (accept_kws({"natural", "join"})) type = JoinType::natural;
    else if (accept_kws({"natural", "left", "join"})) type = JoinType::natural_left;
    else if (accept_kws({"natural", "left", "outer", "join"})) type = JoinType::natural_left_outer;
    else if (accept_kws({"natural", "right", "join"})) type = JoinType::natural_right;
    else if (accept_kws({"natural", "right", "outer", "join"}))
      type = JoinType::natural_right_outer;
    else break;
    auto j = std::make_unique<Join>();
    j->pos = left ? left->pos : 0;
    j->type = type;
    j->left = std::move(left);
    j->right = table_factor();
    if (accept_kw("on")) {
      j->on = expr();
    } else if (accept_kw("using")) {
      j->using_columns = ident_list_paren();
    } else if (needs_condition) {
      fail_here("expected ON or USING");
    }
    left = std::move(j);
  }
  leave();
  return left;
}

TableExprPtr Parser::table_factor() {
  const uint32_t pos = peek().pos;
  if (is_op("(")) {
    // "(" followed by SELECT or WITH starts a derived table. Any other parenthesis holds a nested
    // table list, which counts toward the depth limit.
    if (is_kw("select", 1) || is_kw("with", 1)) {
      auto t = std::make_unique<AliasedTable>();
      t->pos = pos;
      t->derived = subquery_paren();
      t->alias = alias_opt(&t->as_word);
      if (is_op("(")) t->derived_columns = ident_list_paren();
      return t;
    }
    if (!enter()) return nullptr;
    take();
    auto p = std::make_unique<ParenTables>();
    p->pos = pos;
    p->tables = table_refs();
    expect_op(")");
    leave();
    return p;
  }
  if (is_kw("json_table") && is_op("(", 1)) {
    fail_here("JSON_TABLE has no DM form");
    return nullptr;
  }
  if (is_kw("lateral") && is_op("(", 1)) {
    take();
    auto t = std::make_unique<AliasedTable>();
    t->pos = pos;
    t->lateral = true;
    t->derived = subquery_paren();
    t->alias = alias_opt(&t->as_word);
    if (is_op("(")) t->derived_columns = ident_list_paren();
    return t;
  }
  auto t = std::make_unique<AliasedTable>();
  t->pos = pos;
  t->table = table_name();
  if (accept_kw("partition")) t->partitions = ident_list_paren();
  t->alias = alias_opt(&t->as_word);
  // Index hints are recognised only when INDEX or KEY follows the verb.
  while (!failed() && (is_kw("use") || is_kw("ignore") || is_kw("force")) &&
         (is_kw("index", 1) || is_kw("key", 1))) {
    IndexHint h;
    h.type = to_lower(take().text);
    h.key_word = to_lower(take().text);
    if (accept_kw("for")) {
      if (accept_kw("join")) h.for_what = "join";
      else if (accept_kws({"order", "by"})) h.for_what = "order by";
      else if (accept_kws({"group", "by"})) h.for_what = "group by";
      else fail_here("expected JOIN, ORDER BY or GROUP BY");
    }
    expect_op("(");
    if (!is_op(")")) {
      do {
        // PRIMARY is a reserved word, so it is matched before ident().
        if (accept_kw("primary")) h.names.emplace_back("primary");
        else h.names.push_back(ident());
      } while (!failed() && accept_op(","));
    }
    expect_op(")");
    t->hints.push_back(std::move(h));
  }
  return t;
}

// ---- data change ----

std::vector<Assignment> Parser::assignments() {
  std::vector<Assignment> out;
  do {
    Assignment a;
    a.column = std::make_unique<ColumnRef>();
    a.column->pos = peek().pos;
    // The target may be col, t.col or db.t.col, and either = or := is accepted.
    std::string first = ident();
    if (accept_op(".")) {
      std::string second = any_word();
      if (accept_op(".")) {
        a.column->schema = std::move(first);
        a.column->table = std::move(second);
        a.column->name = any_word();
      } else {
        a.column->table = std::move(first);
        a.column->name = std::move(second);
      }
    } else {
      a.column->name = std::move(first);
    }
    if (!accept_op("=")) expect_op(":=");
    a.value = expr();
    out.push_back(std::move(a));
  } while (!failed() && accept_op(","));
  return out;
}

StmtPtr Parser::insert_stmt() {
  auto s = std::make_unique<Insert>();
  Token first = take();
  s->pos = first.pos;
  s->action = to_lower(first.text);
  if (peek().kind == TokenKind::hint) s->hint = std::string(take().text);
  for (;;) {
    if (accept_kw("low_priority")) s->options.emplace_back("low_priority");
    else if (accept_kw("delayed")) s->options.emplace_back("delayed");
    else if (accept_kw("high_priority")) s->options.emplace_back("high_priority");
    else break;
  }
  if (accept_kw("ignore")) s->ignore = "ignore";
  accept_kw("into");
  s->table = table_name();
  if (accept_kw("partition")) s->partitions = ident_list_paren();
  // "(" starts a column list unless SELECT, WITH or a second "(" follows, in which case it opens a
  // source query.
  if (is_op("(") && !is_kw("select", 1) && !is_kw("with", 1) && !is_op("(", 1)) {
    s->columns = ident_list_paren();
  }
  if (accept_kw("values") || accept_kw("value")) {
    do {
      expect_op("(");
      ExprList row;
      if (!is_op(")")) row = expr_list(s->rows.empty() ? 0 : s->rows.back().size());
      expect_op(")");
      s->rows.push_back(std::move(row));
    } while (!failed() && accept_op(","));
    if (accept_kw("as")) {
      s->row_alias = ident();
      if (is_op("(")) s->row_alias_columns = ident_list_paren();
    }
  } else if (accept_kw("set")) {
    s->set_form = true;
    ExprList row;
    for (auto& a : assignments()) {
      s->columns.push_back(a.column->name);
      row.push_back(std::move(a.value));
    }
    s->rows.push_back(std::move(row));
  } else if (is_kw("select") || is_kw("with") || is_op("(")) {
    s->select = query();
  } else {
    fail_here("expected VALUES, SET or SELECT");
  }
  if (accept_kw("on")) {
    expect_kw("duplicate");
    expect_kw("key");
    expect_kw("update");
    s->on_duplicate = assignments();
  }
  return s;
}

StmtPtr Parser::update_stmt() {
  auto s = std::make_unique<Update>();
  s->pos = take().pos;
  if (peek().kind == TokenKind::hint) s->hint = std::string(take().text);
  for (;;) {
    if (accept_kw("low_priority")) s->options.emplace_back("low_priority");
    else if (accept_kw("ignore")) s->options.emplace_back("ignore");
    else break;
  }
  s->tables = table_refs();
  expect_kw("set");
  s->assignments = assignments();
  if (accept_kw("where")) s->where = expr();
  if (accept_kws({"order", "by"})) s->order_by = order_list();
  if (is_kw("limit")) s->limit = limit_clause();
  return s;
}

StmtPtr Parser::delete_stmt() {
  auto s = std::make_unique<Delete>();
  s->pos = take().pos;
  if (peek().kind == TokenKind::hint) s->hint = std::string(take().text);
  for (;;) {
    if (accept_kw("low_priority")) s->options.emplace_back("low_priority");
    else if (accept_kw("quick")) s->options.emplace_back("quick");
    else if (accept_kw("ignore")) s->options.emplace_back("ignore");
    else break;
  }
  auto target_list = [&] {
    std::vector<TableName> names;
    do {
      // t, t.*, db.t, db.t.*
      TableName n;
      n.name = ident();
      if (is_op(".") && !is_op("*", 1)) {
        take();
        n.schema = std::move(n.name);
        n.name = any_word();
      }
      if (accept_op(".")) expect_op("*");
      names.push_back(std::move(n));
    } while (!failed() && accept_op(","));
    return names;
  };
  if (accept_kw("from")) {
    // Two tokens of lookahead, or four for a dotted name, pick the multi-table form: "t," or "t
    // USING", and for db.t, token 3 being ",", USING or ".". For example, "DELETE FROM a.b USING
    // ..." matches on USING at index 3.
    if (is_ident() && (is_op(",", 1) || is_kw("using", 1) ||
                       (is_op(".", 1) && (is_op(",", 3) || is_kw("using", 3) || is_op(".", 3))))) {
      // DELETE FROM t1, t2 USING ... (or a single target followed by USING)
      std::vector<TableName> names = target_list();
      if (accept_kw("using")) {
        s->targets = std::move(names);
        s->using_form = true;
        s->tables = table_refs();
      } else {
        fail_here("expected USING");
      }
    } else {
      auto t = std::make_unique<AliasedTable>();
      t->pos = peek().pos;
      t->table = table_name();
      t->alias = alias_opt(&t->as_word);
      if (accept_kw("partition")) s->partitions = ident_list_paren();
      s->tables.push_back(std::move(t));
    }
  } else {
    s->targets = target_list();
    expect_kw("from");
    s->tables = table_refs();
  }
  if (accept_kw("where")) s->where = expr();
  if (accept_kws({"order", "by"})) s->order_by = order_list();
  if (is_kw("limit")) s->limit = limit_clause();
  return s;
}

// Stops at the first error and returns it. Statements already parsed are discarded.
sqldb::Result<std::vector<StmtPtr>> parse_all(std::string_view text) {
  Parser p(text);
  std::vector<StmtPtr> out;
  for (;;) {
    SQLDB_ASSIGN_OR_RETURN(StmtPtr s, p.next());
    if (!s) return out;
    out.push_back(std::move(s));
  }
}

}  // namespace sqlconvert::mysql
