#pragma once
// Recursive-descent parser for the MySQL dialect.
//
// A Parser reads one text that may hold several statements separated by the
// current delimiter (";" unless a DELIMITER command changes it) and hands out
// one statement tree at a time. The text must outlive the parser; trees own
// copies of everything they hold and may outlive both.
//
// Statement kinds with a full tree: SELECT, UNION, INSERT/REPLACE, UPDATE,
// DELETE, SHOW, CREATE TABLE, DROP TABLE, ALTER TABLE, CREATE INDEX. Any
// other statement, and the client commands DELIMITER and source, come back
// as an OtherStmt holding its source text.
//
// Errors are values: a syntax error is an sqldb::Error whose payload is a
// ParseErrorInfo naming the position. After an error the parser skips to the
// next delimiter, so a caller may go on with the following statement.
// Nesting (parentheses, subqueries, joins) is bounded by kMaxDepth; deeper
// input fails with a syntax error instead of exhausting the stack.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sqldb/result.h"
#include "sqlconvert/mysql/ddl.h"
#include "sqlconvert/mysql/lexer.h"
#include "sqlconvert/mysql/parse_error.h"
#include "sqlconvert/mysql/query.h"

namespace sqlconvert::mysql {

class Parser {
 public:
  static constexpr int kMaxDepth = 200;

  explicit Parser(std::string_view text);

  // The next statement, or a null pointer at the end of the text. Empty
  // statements (";;") are skipped.
  sqldb::Result<StmtPtr> next();

 private:
  // token stream (the common cases inline: every token passes through them)
  const Token& peek(size_t k = 0) {
    if (head_ + k < buf_.size()) return buf_[head_ + k];
    return peek_more(k);
  }
  const Token& peek_more(size_t k);  // reads tokens until k is buffered
  Token take() {
    const Token& t = peek();
    if (t.kind == TokenKind::end || t.kind == TokenKind::delimiter) return t;
    last_ = t;
    if (++head_ == buf_.size()) {
      buf_.clear();
      head_ = 0;
    }
    return last_;
  }
  bool is_kw(std::string_view w, size_t k = 0) {
    const Token& t = peek(k);
    return t.kind == TokenKind::ident && iequals(t.text, w);
  }
  bool accept_kw(std::string_view w) {
    if (!is_kw(w)) return false;
    take();
    return true;
  }
  bool accept_kws(std::initializer_list<std::string_view> ws);
  bool is_op(std::string_view o, size_t k = 0) { return peek(k).is_op(o); }
  bool accept_op(std::string_view o) {
    if (!is_op(o)) return false;
    take();
    return true;
  }
  void expect_kw(std::string_view w);
  void expect_op(std::string_view o);
  bool at_statement_end();
  void fail(const Token& at, std::string message);
  void fail_here(std::string message);
  bool failed() const { return failed_; }
  bool enter();  // depth guard; false (and an error) when too deep
  void leave() { --depth_; }

  // names
  bool is_ident(size_t k = 0);  // identifier usable as a bare name
  std::string ident();          // identifier (back-quoted or not reserved)
  std::string any_word();       // identifier or any keyword (after ".")
  TableName table_name();
  std::string alias_opt(bool* as_word);
  std::vector<std::string> ident_list_paren();
  std::string string_value();  // a string literal's decoded value
  std::string lower_word();

  // expressions (parse_expr.cpp)
  ExprPtr expr(int min_prec = 0);
  ExprPtr unary();
  ExprPtr primary();
  ExprPtr column_or_call();
  ExprPtr function_call(std::string name, bool keyword_name, uint32_t pos);
  ExprPtr paren_or_subquery();
  ExprPtr case_expr();
  ExprPtr literal_string();
  bool cast_type(CastType* t);
  std::unique_ptr<Subquery> subquery_paren();
  // `expected` sizes the list up front (a VALUES row is as long as the one before).
  ExprList expr_list(size_t expected = 0);
  ExprPtr list_literal();  // a lone literal list item, or null
  OrderList order_list();
  std::unique_ptr<Limit> limit_clause();
  std::string interval_unit();

  // queries (parser.cpp)
  QueryPtr query();          // [WITH] select [UNION ...] [ORDER/LIMIT]
  QueryPtr query_primary();  // SELECT ... | ( query )
  std::unique_ptr<Select> select_core();
  TableExprList table_refs();
  TableExprPtr table_ref();
  TableExprPtr table_factor();
  std::string lock_clause();
  StmtPtr insert_stmt();
  StmtPtr update_stmt();
  StmtPtr delete_stmt();
  std::vector<Assignment> assignments();
  StmtPtr show_stmt(uint32_t start);
  StmtPtr other_stmt(uint32_t start, std::string kind_words, bool client = false);

  // DDL (parse_ddl.cpp)
  StmtPtr create_stmt(uint32_t start);
  StmtPtr create_table(bool temporary);
  StmtPtr create_index(std::string kind_word);
  StmtPtr drop_stmt(uint32_t start);
  StmtPtr alter_stmt(uint32_t start);
  std::unique_ptr<ColumnDef> column_def();
  bool column_type(ColumnType* t);
  std::unique_ptr<IndexDef> index_def();
  void references_clause(IndexDef* d);  // after REFERENCES
  std::vector<IndexColumn> index_columns();
  void index_options(std::optional<std::string>* comment, std::vector<std::string>* options,
                     std::string* using_type);
  bool table_option(std::vector<TableOption>* out);
  std::string raw_until_statement_end(uint32_t start);
  // Appends a token's text after a blank: kept texts are rebuilt from their
  // tokens, since the source may end in what reads differently at the end
  // of a statement ("--" starts a comment there).
  // A ";" (an ordinary character under another DELIMITER) is refused: the
  // kept text would split where it is printed.
  void append_token(std::string* out, const Token& t);
  std::string raw_routine_until_end(uint32_t start);

  // views, DROP INDEX, RENAME TABLE, TRUNCATE (parse_objects.cpp)
  StmtPtr create_view_or_routine(uint32_t start);
  StmtPtr drop_index(uint32_t start);
  StmtPtr drop_view();
  StmtPtr rename_stmt(uint32_t start);
  StmtPtr truncate_stmt(uint32_t start);

  StmtPtr statement();

  Lexer lexer_;
  std::string_view text_;
  std::vector<Token> buf_;  // lookahead
  size_t head_ = 0;
  Token end_token_;
  Token last_;  // last token taken
  bool failed_ = false;
  Token error_at_;
  std::string error_message_;
  int depth_ = 0;
  bool client_command_ = false;  // the statement was a client command read up to its line end
};

// Parses every statement of `text`; the first syntax error is returned.
sqldb::Result<std::vector<StmtPtr>> parse_all(std::string_view text);

}  // namespace sqlconvert::mysql
