#include "dmsql/statement_splitter.h"

#include <optional>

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

}  // namespace

sqldb::Result<std::vector<std::string_view>> split_statements(std::string_view script) {
  mysql::Lexer lexer(script);
  std::vector<std::string_view> out;
  std::optional<std::size_t> begin;
  std::size_t end = 0;
  auto finish = [&] {
    if (begin) out.push_back(script.substr(*begin, end - *begin));
    begin.reset();
  };
  while (true) {
    const mysql::Token token = lexer.next();
    if (token.kind == mysql::TokenKind::end) break;
    if (token.kind == mysql::TokenKind::delimiter) {
      finish();
      continue;
    }
    if (!begin && token.kind == mysql::TokenKind::ident &&
        mysql::iequals(token.text, "delimiter")) {
      const std::string_view delimiter = first_word(lexer.rest_of_line());
      if (delimiter.empty()) {
        return sqldb::fail(sqldb::Error("DELIMITER must be followed by a delimiter"));
      }
      lexer.set_delimiter(delimiter);
      continue;
    }
    if (!begin) begin = token.pos;
    end = token.pos + token.text.size();
  }
  finish();
  return out;
}

}  // namespace dmsql
