#include "dmsql/statement_splitter.h"

#include <array>
#include <optional>

#include "sqlconvert/mysql/block_nesting.h"
#include "sqlconvert/mysql/lexer.h"

namespace dmsql {

namespace mysql = sqlconvert::mysql;

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The delimiter named on a DELIMITER line: its first word.
std::string_view first_word(std::string_view line) {
  while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
  std::size_t end = 0;
  while (end < line.size() && !is_space(line[end])) ++end;
  return line.substr(0, end);
}

bool is_word(const mysql::Token& t, std::string_view word) {
  return t.kind == mysql::TokenKind::ident && mysql::iequals(t.text, word);
}

template <std::size_t N>
bool is_one_of(const mysql::Token& t, const std::array<std::string_view, N>& words) {
  for (std::string_view w : words) {
    if (is_word(t, w)) return true;
  }
  return false;
}

// A "/" alone on its line: DM's end of a block.
bool is_slash_line(std::string_view script, const mysql::Token& t) {
  if (!t.is_op("/")) return false;
  for (std::size_t i = t.pos; i > 0 && script[i - 1] != '\n'; --i) {
    if (!is_space(script[i - 1])) return false;
  }
  for (std::size_t i = t.pos + 1; i < script.size() && script[i] != '\n'; ++i) {
    if (!is_space(script[i])) return false;
  }
  return true;
}

// Whether the first thing on a later line after offset `from` is a "/" line.
bool slash_line_follows(std::string_view script, std::size_t from) {
  bool new_line = false;
  std::size_t i = from;
  for (; i < script.size() && (is_space(script[i]) || script[i] == '\n'); ++i) {
    if (script[i] == '\n') new_line = true;
  }
  if (!new_line || i >= script.size() || script[i] != '/') return false;
  for (++i; i < script.size() && script[i] != '\n'; ++i) {
    if (!is_space(script[i])) return false;
  }
  return true;
}

constexpr std::array<std::string_view, 4> kRoutines = {"procedure", "function", "trigger", "event"};

enum class Block : std::uint8_t {
  none,      // an ordinary statement: it ends at the delimiter
  nested,    // a block or routine: its inner delimiters stand inside BEGIN ... END
  declared,  // a routine whose AS/IS section declares before BEGIN (DM)
  slash,     // a package or type: only a "/" line ends it
};

// What kind of statement starts with `first`; `lexer` stands right after it.
Block classify(const mysql::Token& first, const mysql::Lexer& lexer) {
  mysql::Lexer probe = lexer;
  if (is_word(first, "declare")) return Block::declared;
  if (is_word(first, "begin")) {
    // BEGIN; and BEGIN WORK start a MySQL transaction
    const mysql::Token next = probe.next();
    const bool transaction = next.kind == mysql::TokenKind::end ||
                             next.kind == mysql::TokenKind::delimiter || is_word(next, "work");
    return transaction ? Block::none : Block::nested;
  }
  if (!is_word(first, "create")) return Block::none;
  static constexpr std::array<std::string_view, 2> kSlashOnly = {"package", "type"};
  static constexpr std::array<std::string_view, 12> kOthers = {
      "table", "view",     "index", "unique",   "database",   "schema",
      "user",  "sequence", "role",  "fulltext", "tablespace", "temporary"};
  // CREATE [OR REPLACE] [DEFINER = ...] [EDITIONABLE ...] kind
  for (int i = 0; i < 16; ++i) {
    const mysql::Token t = probe.next();
    if (t.kind == mysql::TokenKind::end || t.kind == mysql::TokenKind::delimiter || t.is_op("(") ||
        is_one_of(t, kOthers))
      return Block::none;
    if (is_one_of(t, kRoutines)) return Block::nested;
    if (is_one_of(t, kSlashOnly)) return Block::slash;
  }
  return Block::none;
}

// One statement being read.
struct Open {
  std::size_t begin = 0;
  std::size_t end = 0;
  Block block = Block::none;
  mysql::BlockNesting nesting;
  int parens = 0;
  bool named = false;       // the routine's kind word was seen (CREATE OR REPLACE ...)
  bool mysql_body = false;  // a MySQL routine's header or body words were seen
};

}  // namespace

sqldb::Result<std::vector<std::string_view>> split_statements(std::string_view script) {
  mysql::Lexer lexer(script);
  std::vector<std::string_view> out;
  std::optional<Open> open;
  auto finish = [&] {
    if (open) out.push_back(script.substr(open->begin, open->end - open->begin));
    open.reset();
  };
  // Words that show a routine is MySQL's (RETURNS) or that its body began
  // without BEGIN; DM's AS or IS after them is part of the body.
  static constexpr std::array<std::string_view, 10> kMysqlBody = {
      "returns", "select", "insert", "update", "delete", "replace", "set", "call", "do", "with"};
  while (true) {
    const mysql::Token token = lexer.next();
    if (token.kind == mysql::TokenKind::end) break;
    const bool plain_delimiter = lexer.delimiter() == ";";
    if (token.kind == mysql::TokenKind::delimiter) {
      if (!open) continue;
      if (open->block != Block::none && plain_delimiter) {
        const std::size_t after = token.pos + token.text.size();
        if (slash_line_follows(script, after)) {
          // DM reads a block to its "/" line, its last ";" included
          open->end = after;
          finish();
          continue;
        }
        const bool inside = open->block == Block::slash || open->nesting.depth() > 0 ||
                            open->block == Block::declared;
        open->nesting.feed(token);
        if (inside) continue;
      }
      finish();
      continue;
    }
    if (is_slash_line(script, token)) {
      // the end of a block; with nothing open, of one already ended
      if (!open) continue;
      if (open->block != Block::none) {
        finish();
        continue;
      }
    }
    if (!open && token.kind == mysql::TokenKind::ident && mysql::iequals(token.text, "delimiter")) {
      const std::string_view delimiter = first_word(lexer.rest_of_line());
      if (delimiter.empty()) {
        return sqldb::fail(sqldb::Error("DELIMITER must be followed by a delimiter"));
      }
      lexer.set_delimiter(delimiter);
      continue;
    }
    if (!open) {
      open.emplace();
      open->begin = token.pos;
      open->block = classify(token, lexer);
    } else if (open->block == Block::nested || open->block == Block::declared) {
      if (token.is_op("(")) ++open->parens;
      if (token.is_op(")")) --open->parens;
      if (open->nesting.depth() == 0 && open->parens == 0) {
        if (open->named && is_one_of(token, kMysqlBody)) open->mysql_body = true;
        // CREATE PROCEDURE p AS <declarations> BEGIN ...
        if (open->named && !open->mysql_body && (is_word(token, "as") || is_word(token, "is")))
          open->block = Block::declared;
        if (is_one_of(token, kRoutines)) open->named = true;
        if (is_word(token, "declare")) open->block = Block::declared;
        // declarations end where the body begins
        if (is_word(token, "begin")) open->block = Block::nested;
      }
    }
    if (open->block != Block::none) open->nesting.feed(token);
    open->end = token.pos + token.text.size();
  }
  finish();
  return out;
}

}  // namespace dmsql
