/*
 * Tests format_header and format_row, which overwrite a caller's string with one tab-separated
 * line ended by a line feed. Tabs, line feeds, backslashes and NUL inside a field are written as
 * backslash escapes.
 */
#include "dmsql/batch_format.h"

#include <gtest/gtest.h>

#include <memory>

namespace dmsql {
namespace {

using namespace std::string_literals;

TEST(BatchFormat, HeaderEscapesNamesAndEndsTheLine) {
  std::string line = "left over";
  const std::vector<std::string> columns{"ID", "a\tb", "c\\d"};
  format_header(line, columns);
  EXPECT_EQ(line, "ID\ta\\tb\tc\\\\d\n");
}

class Custom final : public sqldb::CustomValue {
 public:
  std::string to_string() const override { return "12.50\t"; }
};

TEST(BatchFormat, RowWritesEveryKindOfValue) {
  // NULL and the string "NULL" print alike. Bytes print as 0x followed by uppercase hex, while
  // empty bytes and empty strings print as nothing. Booleans print as 1 and 0, and a custom value
  // prints through its to_string, escaped like text.
  const std::vector<sqldb::Value> row{
      sqldb::Null{},
      std::string("tab\there\nnew line \\ back\0nul"s),
      sqldb::Bytes{'x', 0, '\n', 0xff},
      sqldb::Bytes{},
      std::int64_t{-42},
      2.5,
      true,
      false,
      std::string("NULL"),
      std::string(),
      std::shared_ptr<const sqldb::CustomValue>(std::make_shared<Custom>()),
  };
  std::string line;
  format_row(line, row);
  EXPECT_EQ(line,
            "NULL\ttab\\there\\nnew line \\\\ back\\0nul\t0x78000AFF\t\t-42\t2.5\t1\t0\tNULL\t\t"
            "12.50\\t\n");
}

TEST(BatchFormat, ReusedLineStartsAfresh) {
  std::string line;
  format_row(line, std::vector<sqldb::Value>{std::int64_t{1}, std::string("a")});
  format_row(line, std::vector<sqldb::Value>{std::int64_t{2}});
  EXPECT_EQ(line, "2\n");
}

}  // namespace
}  // namespace dmsql
