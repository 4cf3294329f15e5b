#include "dmsql/statement_splitter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dmsql/statement_kind.h"

namespace dmsql {
namespace {

using ::testing::ElementsAreArray;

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
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_THAT(*got, ElementsAreArray(c.want));
  }
}

TEST(SplitStatements, DelimiterLineWithoutDelimiterIsAnError) {
  auto got = split_statements("SELECT 1;\nDELIMITER   \nSELECT 2;");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "DELIMITER must be followed by a delimiter");
}

TEST(ReturnsRows, FromTheLeadingKeyword) {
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
