// Syntax errors name their position; hostile input fails cleanly.

#include <gtest/gtest.h>

#include "sqlconvert/mysql/parser.h"
#include "sqlconvert/mysql/printer.h"

namespace sqlconvert::mysql {
namespace {

// One expected failure: the SQL text, the line and column that ParseErrorInfo must report (both
// counted from 1), and a piece of its message. For example, "select * from" is 13 characters long,
// so the end of input sits at column 14.
struct ErrorCase {
  const char* sql;
  uint32_t line;
  uint32_t column;
  const char* message;  // contained in the error's message
};

// Each case must fail in parse_all even when an earlier statement parses. In "select a from t;
// select from", the second `from` starts after 24 characters, so the expected column is 25 and the
// line is still 1.
TEST(SyntaxErrors, NameLineColumnAndCause) {
  const ErrorCase cases[] = {
      {"select * from", 1, 14, "expected a name, found end of input"},
      {"select a,\n  from t", 2, 3, "unexpected keyword"},
      {"select key from t", 1, 8, "unexpected keyword"},
      {"select 'abc from t", 1, 8, "unterminated string"},
      {"select `abc from t", 1, 8, "unterminated quoted identifier"},
      {"select 1 /* open", 1, 10, "unterminated comment"},
      {"select a from t where", 1, 22, "found end of input"},
      {"select a from t t2 t3", 1, 20, "unexpected text after the statement"},
      {"insert into t (a) 1", 1, 19, "expected VALUES, SET or SELECT"},
      {"update t where a = 1", 1, 10, "expected set"},
      {"select a from t1 left join t2", 1, 30, "expected ON or USING"},
      {"create table t (a int, primary (a))", 1, 24, "expected an index definition"},
      {"select a from t limit", 1, 22, "expected an expression"},
      {"select cast(a as) from t", 1, 17, "expected a type"},
      {"select date_add(d, interval 1 fortnight)", 1, 31, "expected an interval unit"},
      {"select a from t; select from", 1, 25, "unexpected keyword"},
      {" MERGE INTO t USING s ON (t.id = s.id)", 1, 2, "unknown statement"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto r = parse_all(c.sql);
    ASSERT_FALSE(r);
    // The structured position comes from as<ParseErrorInfo>(). The ASSERT stops the case before a
    // null pointer would be dereferenced.
    const auto* info = r.error().as<ParseErrorInfo>();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->line, c.line);
    EXPECT_EQ(info->column, c.column);
    EXPECT_NE(info->message.find(c.message), std::string::npos) << info->message;
    // Besides the structured fields, the plain text of the error must also carry the position
    // wording.
    EXPECT_NE(r.error().text().find("syntax error at line"), std::string::npos);
  }
}

// next() gives one of three results per call: an error for a failed statement, an empty result at
// the end of input, or a statement. The bound of 10 ends the loop even if the end of input is
// never reported.
TEST(SyntaxErrors, ParserGoesOnWithTheNextStatement) {
  Parser p("select 1; select from; select 2; lock tables t read; selec 3 'x;y'; select 4");
  std::vector<std::string> seen;
  for (int i = 0; i < 10; ++i) {
    auto r = p.next();
    // A failed statement is recorded and reading goes on. The next call starts after that
    // statement's terminator.
    if (!r) {
      seen.push_back("error");
      continue;
    }
    if (!*r) break;
    seen.push_back(print(**r));
  }
  // LOCK is kept by kind; "selec" starts no statement, and the ";" inside
  // its string does not end it
  EXPECT_EQ(seen, (std::vector<std::string>{"select 1", "error", "select 2", "lock tables t read",
                                            "error", "select 4"}));
}

TEST(Lexer, CommentsDelimitersAndVersionedText) {
  struct Row {
    const char* in;
    const char* out;  // statements printed, joined by " | "
  };
  const Row rows[] = {
      {"select 1--2", "select 1 - -2"},
      {"select 1 -- comment\n, 2 # another\n, 3", "select 1, 2, 3"},
      {"select /*!40101 a, */ b from t", "select a, b from t"},
      {"/*!40101 SET NAMES utf8 */;select 1", "SET NAMES utf8 | select 1"},
      {"insert into t values (1,/*!50705 0xCAFE,*/'x')", "insert into t values (1, 0xCAFE, 'x')"},
      {"select 1e3, 1ea, 0x1g, 2e+5 from t", "select 1e3, `1ea`, `0x1g`, 2e+5 from t"},
      {"DELIMITER $$\ncreate procedure p() begin select 1; select 2; end$$\nDELIMITER ;\nselect 3;",
       "DELIMITER $$ | create procedure p() begin select 1; select 2; end | DELIMITER ; | select "
       "3"},
      {"select @`a b`, @@global.max_connections", "select @`a b`, @@global.max_connections"},
      {"select 'a' 'b' \"c\"", "select 'abc'"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.in);
    auto stmts = parse_all(r.in);
    ASSERT_TRUE(stmts) << stmts.error().text();
    std::string joined;
    for (const auto& s : *stmts) {
      if (!joined.empty()) joined += " | ";
      // Statements of kind other have no tree to print, so their source text stands in the joined
      // output. This is how the DELIMITER lines and the versioned SET NAMES appear.
      joined += s->kind == NodeKind::other ? s->source : print(*s, mysql_settings());
    }
    EXPECT_EQ(joined, r.out);
  }
}

TEST(Nesting, DeepInputFailsWithAClearError) {
  for (const char* shape : {"(", "(select ", "- ", "not "}) {
    SCOPED_TRACE(shape);
    std::string sql = "select ";
    // Each shape adds one nesting level per repetition: a parenthesis, a subquery, a unary minus
    // or a NOT. 100000 levels must be refused with the nesting message, not overflow the stack.
    for (int i = 0; i < 100000; ++i) sql += shape;
    sql += "1";
    auto r = parse_all(sql);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("nesting deeper than"), std::string::npos) << r.error().text();
  }
  // Fifty balanced parentheses stay under the nesting limit and must still parse.
  std::string ok = "select ";
  for (int i = 0; i < 50; ++i) ok += "(";
  ok += "1";
  for (int i = 0; i < 50; ++i) ok += ")";
  EXPECT_TRUE(parse_all(ok));
}

}  // namespace
}  // namespace sqlconvert::mysql
