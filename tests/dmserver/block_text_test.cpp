// Which texts dmsim runs as an anonymous block, and the statements it
// finds inside.
#include <gtest/gtest.h>

#include "dmserver/block_text.h"
#include "dmserver/sql_text.h"

namespace dmserver {
namespace {

TEST(BlockText, BodyBetweenBeginAndEnd) {
  struct Case {
    const char* text;
    const char* body;  // nullptr: no block
  };
  // The body starts after BEGIN's following whitespace and ends before END. A trailing END line
  // and "/" line are not part of the body. BEGIN must be its own word, followed by statements and
  // closed by END. Bare BEGIN, BEGIN TRANSACTION, BEGIN WORK and an unclosed body are not blocks.
  const Case cases[] = {
      {"BEGIN SELECT 1; SELECT 2; END;", "SELECT 1; SELECT 2; "},
      {"  begin\n insert into t values (1);\nend\n/\n", "insert into t values (1);\n"},
      {"/* c */ BEGIN SELECT 1; END", "SELECT 1; "},
      {"BEGIN", nullptr},
      {"BEGIN;", nullptr},
      {"BEGIN TRANSACTION", nullptr},
      {"begin work;", nullptr},
      {"BEGIN SELECT 1; LEGEND", nullptr},
      {"BEGINNING SELECT 1; END", nullptr},
      {"SELECT 1; END", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto body = block_body(c.text);
    if (c.body == nullptr) {
      EXPECT_FALSE(body) << *body;
    } else {
      ASSERT_TRUE(body);
      EXPECT_EQ(*body, c.body);
    }
  }
  // The same word BEGIN is a block when it has a body and a transaction start when it stands
  // alone.
  EXPECT_EQ(statement_kind("BEGIN SELECT 1; END;"), StatementKind::block);
  EXPECT_EQ(statement_kind("BEGIN"), StatementKind::transaction);
}

}  // namespace
}  // namespace dmserver
