#include "dmsql/statement_kind.h"

#include <array>

#include "sqlconvert/mysql/lexer.h"

namespace dmsql {

namespace mysql = sqlconvert::mysql;

bool returns_rows(std::string_view statement) {
  static constexpr std::array<std::string_view, 8> kQueryWords = {
      "select", "with", "show", "desc", "describe", "explain", "values", "table"};
  mysql::Lexer lexer(statement);
  mysql::Token token = lexer.next();
  while (token.is_op("(")) token = lexer.next();
  if (token.kind != mysql::TokenKind::ident) return false;
  for (std::string_view word : kQueryWords) {
    if (mysql::iequals(token.text, word)) return true;
  }
  return false;
}

}  // namespace dmsql
