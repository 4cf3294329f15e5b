// Statements with several result sets (a block with two queries) against
// an in-process dmsim: read one after the other through the driver's rows
// and through the generic layer, and no extra request for a plain query.
#include <gtest/gtest.h>

#include "dm/dm_connection.h"
#include "dm/dm_rows.h"
#include "dm/session/command.h"
#include "recording_sim.h"
#include "sqldb/db.h"

namespace dm {
namespace {

using testing::InProcessSim;
using testing::simConnector;

constexpr const char* kScript = R"(
CREATE TABLE T (ID INT, NAME VARCHAR(20));
INSERT INTO T VALUES (1, 'one'), (2, 'two'), (3, 'three');
)";

constexpr const char* kBlock =
    "BEGIN SELECT ID FROM S.T ORDER BY ID; SELECT NAME, ID FROM S.T WHERE ID > 1 ORDER BY ID; END;";

const auto bg = sqldb::Context::background();

std::vector<std::vector<sqldb::Value>> readAll(sqldb::driver::Rows& rows) {
  std::vector<std::vector<sqldb::Value>> got;
  std::vector<sqldb::Value> row;
  sqldb::Result<void> r;
  while ((r = rows.next(row))) got.push_back(row);
  EXPECT_TRUE(r.error().is(sqldb::Marker::end_of_rows)) << r.error().text();
  return got;
}

using Table = std::vector<std::vector<sqldb::Value>>;
const Table kFirst = {{std::int64_t{1}}, {std::int64_t{2}}, {std::int64_t{3}}};
const Table kSecond = {{std::string("two"), std::int64_t{2}},
                       {std::string("three"), std::int64_t{3}}};

TEST(ResultSets, ABlockWithTwoQueriesYieldsTwoResultsInOrder) {
  // Windows of one row: each result fetches its further rows itself.
  for (std::size_t window : {std::size_t{0}, std::size_t{1}}) {
    SCOPED_TRACE(window);
    dmserver::ServerConfig cfg;
    cfg.window_rows = window;
    InProcessSim sim(cfg, kScript);
    auto connConnector = simConnector(sim, {});  // outlives the connection
    auto conn = connConnector->Connect(bg);
    ASSERT_TRUE(conn) << conn.error().text();
    auto rows = (*conn)->QueryContext(bg, kBlock, {});
    ASSERT_TRUE(rows) << rows.error().text();
    EXPECT_EQ((*rows)->columns(), std::vector<std::string>{"ID"});
    EXPECT_EQ(readAll(**rows), kFirst);
    ASSERT_TRUE((*rows)->has_next_result_set());
    ASSERT_TRUE((*rows)->next_result_set());
    EXPECT_EQ((*rows)->columns(), (std::vector<std::string>{"NAME", "ID"}));
    EXPECT_EQ(readAll(**rows), kSecond);
    EXPECT_FALSE((*rows)->has_next_result_set());
    auto past = (*rows)->next_result_set();
    ASSERT_FALSE(past);
    EXPECT_TRUE(past.error().is(sqldb::Marker::end_of_rows));
    // One request moved to the second result, one found no third.
    EXPECT_EQ(sim.count(session::CMD_MORE_RESULTS), 2);
    ASSERT_TRUE((*rows)->close());
    // The one-query statement went back to the pool with the last rows.
    auto again = (*conn)->QueryContext(bg, "SELECT COUNT(*) FROM S.T", {});
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(sim.count(session::CMD_ALLOC_STMT), 1);
  }
}

TEST(ResultSets, APlainQueryAsksForNoFurtherResult) {
  InProcessSim sim({}, kScript);
  auto connConnector = simConnector(sim, {});  // outlives the connection
  auto conn = connConnector->Connect(bg);
  ASSERT_TRUE(conn) << conn.error().text();
  auto rows = (*conn)->QueryContext(bg, "SELECT ID FROM S.T ORDER BY ID", {});
  ASSERT_TRUE(rows) << rows.error().text();
  EXPECT_EQ(readAll(**rows), kFirst);
  EXPECT_FALSE((*rows)->has_next_result_set());
  EXPECT_EQ(sim.count(session::CMD_MORE_RESULTS), 0);
}

TEST(ResultSets, TheGenericLayerReadsEverySetThenReleasesTheConnection) {
  InProcessSim sim({}, kScript);
  auto db = sqldb::DB::open_connector(simConnector(sim, {}));
  auto rows = db.query(bg, kBlock);
  ASSERT_TRUE(rows) << rows.error().text();
  std::vector<std::vector<std::string>> columns;
  std::vector<std::vector<std::string>> cells;
  std::vector<int> inUse;  // after each set's last row
  do {
    columns.push_back(rows->columns());
    while (rows->next()) {
      std::vector<std::string> row(rows->columns().size());
      if (row.size() == 1) {
        ASSERT_TRUE(rows->scan(row[0]));
      } else {
        ASSERT_TRUE(rows->scan(row[0], row[1]));
      }
      cells.push_back(row);
    }
    inUse.push_back(db.stats().in_use);
  } while (rows->next_result_set());
  ASSERT_TRUE(rows->err()) << rows->err().error().text();
  EXPECT_EQ(columns, (std::vector<std::vector<std::string>>{{"ID"}, {"NAME", "ID"}}));
  EXPECT_EQ(cells, (std::vector<std::vector<std::string>>{
                       {"1"}, {"2"}, {"3"}, {"two", "2"}, {"three", "3"}}));
  // The end of a set that another follows keeps the connection; the end of
  // the last gives it back.
  EXPECT_EQ(inUse, (std::vector<int>{1, 0}));
  (void)db.close();
}

}  // namespace
}  // namespace dm
