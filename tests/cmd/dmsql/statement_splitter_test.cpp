/*
 * Tests split_statements, which cuts a script into statement texts at the current delimiter, and
 * returns_rows, which decides from a statement's leading keyword whether it yields a result set.
 * The splitter must ignore delimiters inside quotes, backquoted names and comments, and it must
 * honour DELIMITER lines. It keeps MySQL routine bodies and DM blocks whole, and it drops
 * statements that hold nothing but whitespace and comments. A DELIMITER line with no delimiter
 * after it makes the split return an error.
 */
#include "dmsql/statement_splitter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dmsql/statement_kind.h"

namespace dmsql {
namespace {

using ::testing::ElementsAreArray;

// One splitter input with the exact statement texts expected, in order. An empty want means the
// script yields no statements.
struct SplitCase {
  const char* name;
  std::string script;
  std::vector<std::string> want;
};

TEST(SplitStatements, CutsAtDelimitersOutsideQuotesAndComments) {
  const SplitCase cases[] = {
      {"two statements, no final delimiter", "SELECT 1; SELECT 2", {"SELECT 1", "SELECT 2"}},
      {"delimiter inside string literals",
       "INSERT INTO t VALUES ('a;b', \"c;d\"); SELECT 2;",
       {"INSERT INTO t VALUES ('a;b', \"c;d\")", "SELECT 2"}},
      {"doubled and backslash-escaped quotes keep the string open",
       "SELECT 'it''s;', 'a\\';b'; SELECT 3",
       {"SELECT 'it''s;', 'a\\';b'", "SELECT 3"}},
      {"delimiter inside a quoted identifier",
       "SELECT `a;b` FROM `t;`; SELECT 4",
       {"SELECT `a;b` FROM `t;`", "SELECT 4"}},
      {"comments before, inside and after",
       "-- one; two\n# three;\nSELECT 1, -- x;\n 2 /* ; */ ; /* ; */",
       {"SELECT 1, -- x;\n 2"}},
      {"-- without a space is an operator, not a comment",
       "SELECT 1--1; SELECT 5",
       {"SELECT 1--1", "SELECT 5"}},
      {"empty statements are skipped", " ;; -- c\n; /* */ ;", {}},
      {"nothing at all", "", {}},
      {"versioned comments are read as SQL",
       "/*!40101 SET NAMES utf8 */;\nSELECT 1;",
       {"SET NAMES utf8", "SELECT 1"}},
      {"DELIMITER changes the delimiter for what follows",
       "DELIMITER //\nCREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END//\ndelimiter ;\nSELECT 3;",
       {"CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END", "SELECT 3"}},
      {"an unterminated string stays in the last statement",
       "SELECT 1; SELECT 'abc; SELECT 2",
       {"SELECT 1", "SELECT 'abc; SELECT 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = split_statements(c.script);
    // split_statements returns either the statement list or an error whose text() is shown here
    // before the case stops.
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_THAT(*got, ElementsAreArray(c.want));
  }
}

TEST(SplitStatements, KeepsBlocksWhole) {
  // A MySQL routine ends at the delimiter after the END that closes its outermost BEGIN, or at its
  // single statement's ';'. END IF, END LOOP, END CASE and CASE expressions do not count as that
  // END, and the delimiter itself is dropped. A block followed by a line holding just "/" (spaces
  // around it allowed) ends at that line and keeps its final ';', and a package ends only there. A
  // "/" line inside an ordinary statement stays part of it. "BEGIN;" and "BEGIN WORK" are plain
  // statements, and keywords inside strings, comments or table names open or close nothing.
  const SplitCase cases[] = {
      {"MySQL procedure without DELIMITER: inner ';' stay in the body",
       "CREATE PROCEDURE p() BEGIN DECLARE x INT; SET x = 1; SELECT x; END;\nSELECT 2;",
       {"CREATE PROCEDURE p() BEGIN DECLARE x INT; SET x = 1; SELECT x; END", "SELECT 2"}},
      {"END IF, END LOOP, END CASE and CASE expressions close nothing more",
       "CREATE DEFINER=`root`@`localhost` FUNCTION f(a INT) RETURNS INT BEGIN\n"
       "  IF a > 0 THEN RETURN CASE a WHEN 1 THEN 10 ELSE 20 END; END IF;\n"
       "  l: LOOP LEAVE l; END LOOP;\n"
       "  CASE a WHEN 2 THEN SET a = 3; END CASE;\n"
       "  RETURN a;\nEND;\nSELECT 3",
       {"CREATE DEFINER=`root`@`localhost` FUNCTION f(a INT) RETURNS INT BEGIN\n"
        "  IF a > 0 THEN RETURN CASE a WHEN 1 THEN 10 ELSE 20 END; END IF;\n"
        "  l: LOOP LEAVE l; END LOOP;\n"
        "  CASE a WHEN 2 THEN SET a = 3; END CASE;\n"
        "  RETURN a;\nEND",
        "SELECT 3"}},
      {"nested BEGIN ... END",
       "CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW BEGIN BEGIN SET @a = 1; END; SET @b = 2; "
       "END; SELECT 4",
       {"CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW BEGIN BEGIN SET @a = 1; END; SET @b = "
        "2; END",
        "SELECT 4"}},
      {"a routine whose body is one statement ends at its ';'",
       "CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW SET NEW.a = 1; SELECT 5",
       {"CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW SET NEW.a = 1", "SELECT 5"}},
      {"MySQL procedure body of one SELECT with AS",
       "CREATE PROCEDURE p() SELECT 1 AS x; SELECT 6",
       {"CREATE PROCEDURE p() SELECT 1 AS x", "SELECT 6"}},
      {"DM anonymous block ended by a '/' line keeps its last ';'",
       "-- split line\nBEGIN\n   EXECUTE IMMEDIATE 'DROP TABLE t';\nEXCEPTION\n   WHEN OTHERS THEN "
       "NULL;\nEND;\n/\nCREATE TABLE t (a int);",
       {"BEGIN\n   EXECUTE IMMEDIATE 'DROP TABLE t';\nEXCEPTION\n   WHEN OTHERS THEN NULL;\nEND;",
        "CREATE TABLE t (a int)"}},
      {"DM trigger as the translator writes it",
       "CREATE OR REPLACE TRIGGER t_auto_update_timestamp\nBEFORE UPDATE ON t\nFOR EACH ROW\n"
       "BEGIN\n\t:NEW.u :=SYSTIMESTAMP;\nEND;\n/\n-- split line\nCOMMENT ON TABLE t IS 'x';",
       {"CREATE OR REPLACE TRIGGER t_auto_update_timestamp\nBEFORE UPDATE ON t\nFOR EACH ROW\n"
        "BEGIN\n\t:NEW.u :=SYSTIMESTAMP;\nEND;",
        "COMMENT ON TABLE t IS 'x'"}},
      {"DM declarations before BEGIN: after DECLARE and after a procedure's AS",
       "DECLARE x INT; y INT;\nBEGIN x := 1; END;\n/\n"
       "CREATE OR REPLACE PROCEDURE p(a IN INT) AS n INT; BEGIN n := a; END;\n   /  \nSELECT 7",
       {"DECLARE x INT; y INT;\nBEGIN x := 1; END;",
        "CREATE OR REPLACE PROCEDURE p(a IN INT) AS n INT; BEGIN n := a; END;", "SELECT 7"}},
      {"a package ends only at its '/' line",
       "CREATE PACKAGE BODY pk AS PROCEDURE a AS BEGIN NULL; END; END pk;\n/\nSELECT 8",
       {"CREATE PACKAGE BODY pk AS PROCEDURE a AS BEGIN NULL; END; END pk;", "SELECT 8"}},
      {"a '/' line ends a block that has no ';' after END",
       "BEGIN NULL; END\n/\nSELECT 9",
       {"BEGIN NULL; END", "SELECT 9"}},
      {"BEGIN; and BEGIN WORK are transactions, not blocks",
       "BEGIN; INSERT INTO t VALUES (1); BEGIN WORK; COMMIT",
       {"BEGIN", "INSERT INTO t VALUES (1)", "BEGIN WORK", "COMMIT"}},
      {"a '/' line inside an ordinary statement is a division",
       "SELECT 10\n/\n2; SELECT 11",
       {"SELECT 10\n/\n2", "SELECT 11"}},
      {"END inside a string or comment does not count",
       "CREATE PROCEDURE p() BEGIN SELECT 'end;'; /* end; */ SELECT 1; END; SELECT 12",
       {"CREATE PROCEDURE p() BEGIN SELECT 'end;'; /* end; */ SELECT 1; END", "SELECT 12"}},
      {"tables and views whose names look like routines are ordinary",
       "CREATE TABLE procedure_log (begin_at int); CREATE VIEW trigger_v AS SELECT 1; SELECT 13",
       {"CREATE TABLE procedure_log (begin_at int)", "CREATE VIEW trigger_v AS SELECT 1",
        "SELECT 13"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = split_statements(c.script);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_THAT(*got, ElementsAreArray(c.want));
  }
}

TEST(SplitStatements, DelimiterLineWithoutDelimiterIsAnError) {
  // DELIMITER followed only by spaces and a line feed has no delimiter to switch to, so the whole
  // split returns an error.
  auto got = split_statements("SELECT 1;\nDELIMITER   \nSELECT 2;");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "DELIMITER must be followed by a delimiter");
}

TEST(ReturnsRows, FromTheLeadingKeyword) {
  // A leading SELECT, WITH, SHOW, DESC or EXPLAIN gives true, after skipping any comments and
  // opening parentheses. A later SELECT inside INSERT or CREATE gives false, as do a backquoted
  // word and empty text.
  const std::pair<const char*, bool> cases[] = {
      {"SELECT 1", true},
      {"select * from t limit 1", true},
      {"((SELECT 1) UNION (SELECT 2))", true},
      {"WITH x AS (SELECT 1) SELECT * FROM x", true},
      {"show tables", true},
      {"DESC t", true},
      {"EXPLAIN SELECT 1", true},
      {"/* c */ SELECT 1", true},
      {"INSERT INTO t SELECT 1", false},
      {"CREATE TABLE t AS SELECT 1", false},
      {"UPDATE t SET selected = 1", false},
      {"SET SCHEMA app", false},
      {"`select`", false},
      {"", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(returns_rows(text), want) << text;
}

}  // namespace
}  // namespace dmsql
