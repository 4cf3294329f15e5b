/*
 * Sorts a statement by its first identifier token, as read by the MySQL lexer, so leading
 * comments, quoting and letter case do not change the answer. returns_rows and may_return_rows
 * share one matcher and differ only in their word lists.
 */
#include "dmsql/statement_kind.h"

#include <array>
#include <span>

#include "sqlconvert/mysql/lexer.h"

namespace dmsql {

namespace mysql = sqlconvert::mysql;

namespace {

bool leads_with(std::string_view statement, std::span<const std::string_view> words) {
  mysql::Lexer lexer(statement);
  mysql::Token token = lexer.next();
  while (token.is_op("(")) token = lexer.next();
  if (token.kind != mysql::TokenKind::ident) return false;
  for (std::string_view word : words) {
    if (mysql::iequals(token.text, word)) return true;
  }
  return false;
}

}  // namespace

bool returns_rows(std::string_view statement) {
  static constexpr std::array<std::string_view, 8> kQueryWords = {
      "select", "with", "show", "desc", "describe", "explain", "values", "table"};
  return leads_with(statement, kQueryWords);
}

bool may_return_rows(std::string_view statement) {
  static constexpr std::array<std::string_view, 3> kBlockWords = {"call", "begin", "declare"};
  return leads_with(statement, kBlockWords);
}

}  // namespace dmsql
