// The statistics tables: layout with continued cells, chunks of 100 rows,
// and the lines of one cycle.

#include "dm/diag/stat_table.h"

#include <gtest/gtest.h>

namespace dm::diag {
namespace {

// A column's width is its longest cell, capped at 32 bytes. The 40-byte cell is cut at 32, and its
// last 8 bytes go on a continuation line whose other cells are blank. Tabs and newlines are
// removed, so "a\tb\nc" prints as abc.
TEST(StatTable, CellsPastThirtyTwoBytesContinueOnTheNextLine) {
  const std::string forty = "0123456789abcdefghijklmnopqrstuvWXYZ1234";
  const auto chunks = toTable({{"rowNum", "SQL"}, {"1", forty}, {"2", "a\tb\nc"}});
  ASSERT_EQ(chunks.size(), 1u);
  // The separator is one leading '+' plus each column's width and bar: 6+1 for rowNum and 32+1 for
  // SQL.
  const std::string sep = std::string(1 + 7 + 33, '+') + "\n";
  EXPECT_EQ(chunks[0], sep + "|rowNum|SQL                             |\n" + sep +
                           "|1     |0123456789abcdefghijklmnopqrstuv|\n"
                           "|      |WXYZ1234                        |\n" +
                           sep + "|2     |abc                             |\n" + sep);
}

// The header counts toward the first chunk's 100 rows, so that chunk holds the header and rows 1
// to 99. The second chunk starts straight at row 100, with no header or leading separator.
TEST(StatTable, LongTablesComeInChunksOfAHundredRows) {
  TableRows rows{{"rowNum"}};
  for (int i = 1; i <= 150; ++i) rows.push_back({std::to_string(i)});
  const auto chunks = toTable(rows);
  ASSERT_EQ(chunks.size(), 2u);
  const std::string sep = std::string(1 + 7, '+') + "\n";
  EXPECT_EQ(chunks[0].rfind(sep + "|rowNum|\n" + sep + "|1     |\n", 0), 0u);
  EXPECT_EQ(chunks[1].rfind("|100   |\n" + sep, 0), 0u) << "no leading separator";
  // Rows 100 to 150 make 51, and each is a 9-byte line such as "|100   |\n" followed by the 9-byte
  // separator.
  EXPECT_EQ(chunks[1].size(), 51u * (9 + sep.size()));
}

// The cycle starts with the time text, then each section has a heading line and a table line. The
// 12000000 ns total and 4000000 ns maximum print as 12 and 4, and the single add(4) shows as a 1
// in the second of eight histogram buckets. With the first option false, only three lines remain.
TEST(StatTable, OneCycleOfAStoreWithOneEndpointAndText) {
  statStore store;
  auto ep = store.createConnStat("db.example:5236", 100);
  ep->executeCount = 5;
  auto s = ep->createSqlStat("SELECT 1", 0);
  s->ExecuteSuccessCount = 5;
  s->ExecuteSpanNanoTotal = 12000000;
  s->ExecuteSpanNanoMax = 4000000;
  s->executeHistogram.add(4);
  s->addFetchRowCount(1);
  const auto lines = cycleLines(store, {true, 10, 5}, "TIME");
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "TIME");
  EXPECT_EQ(lines[1], "#connection stat");
  EXPECT_NE(lines[2].find("|1     |db.example:5236|0              |"), std::string::npos)
      << lines[2];
  EXPECT_EQ(lines[3], "#top 10 high freq sql stat");
  EXPECT_NE(lines[4].find("|1     |db.example:5236|SELECT 1|5           |12       |4          |"),
            std::string::npos)
      << lines[4];
  EXPECT_NE(lines[4].find("|[0 1 0 0 0 0 0 0]       |"), std::string::npos) << lines[4];
  EXPECT_EQ(lines[5], "#top 5 slow sql stat");
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(lines[8], "");
  EXPECT_EQ(cycleLines(store, {false, 10, 5}, "T").size(), 3u);
}

}  // namespace
}  // namespace dm::diag
