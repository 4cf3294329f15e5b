// Batches against an in-process dmsim: all rows in one request, row by
// row, rows the server rejects, failing rows with and without
// continueBatchOnError, batchNotOnCall, and a batch handed over through the
// generic layer.
#include <gtest/gtest.h>

#include "dm/dm_batch.h"
#include "dm/dm_connection.h"
#include "dm/dm_rows.h"
#include "dm/errors/dm_error.h"
#include "dm/session/command.h"
#include "recording_sim.h"
#include "sqldb/db.h"

namespace dm {
namespace {

using testing::InProcessSim;
using testing::simConnector;

// Each simulated server starts from this script, so table B holds key 1 before every batch;
// kOneRejected's middle row repeats that key.
constexpr const char* kScript = R"(
CREATE TABLE B (ID INT PRIMARY KEY, NAME VARCHAR(20));
INSERT INTO B VALUES (1, 'one');
)";

const auto bg = sqldb::Context::background();

// The ordinals are 1 and 2 and the names are empty, so both values bind by position.
std::vector<sqldb::NamedValue> row(std::int64_t id, std::string name) {
  return {{1, "", id}, {2, "", std::move(name)}};
}

// Rows 10 and 12 are new; the middle row repeats the key of row 1.
const std::vector<std::vector<sqldb::NamedValue>> kOneRejected = {row(10, "ten"), row(1, "again"),
                                                                  row(12, "twelve")};
const std::vector<std::vector<sqldb::NamedValue>> kAllNew = {row(10, "ten"), row(11, "eleven"),
                                                             row(12, "twelve")};

// Returns 0 for an error that carries no DmError, so the wrong kind of error fails any comparison
// with a real code.
std::int32_t codeOf(const sqldb::Error& e) {
  const DmError* d = as_dm_error(e);
  return d ? d->ErrCode : 0;
}

// Gathers what one batch run leaves behind, so each test compares plain values.
struct Outcome {
  sqldb::Result<void> result;
  std::vector<std::int64_t> counts;
  std::int64_t updateCount = 0;
  int executes = 0;                  // execute requests the server received
  std::vector<std::int64_t> stored;  // the keys in B afterwards
};

// Builds a fresh simulated server per call, so every run starts with B holding only key 1. The
// exec info is read before the statement is closed. The execute count is taken before the closing
// SELECT, so the query's own requests are not counted.
Outcome runBatch(const ConnectSettings& s, std::string_view sql,
                 const std::vector<std::vector<sqldb::NamedValue>>& rows) {
  InProcessSim sim({}, kScript);
  Outcome out{sqldb::ok(), {}, 0, 0, {}};
  auto connConnector = simConnector(sim, s);  // outlives the connection
  auto conn = connConnector->Connect(bg);
  EXPECT_TRUE(conn) << conn.error().text();
  if (!conn) return out;
  auto stmt = DmStatement::NewDmStmt(**conn, std::string(sql));
  EXPECT_TRUE(stmt) << stmt.error().text();
  if (!stmt) return out;
  out.result = (*stmt)->executeBatch(rows);
  out.counts = (*stmt)->execInfo().updateCounts;
  out.updateCount = (*stmt)->execInfo().updateCount;
  out.executes = sim.count(session::CMD_EXECUTE2);
  (void)(*stmt)->close();
  auto keys = (*conn)->QueryContext(bg, "SELECT ID FROM S.B ORDER BY ID", {});
  EXPECT_TRUE(keys) << keys.error().text();
  std::vector<sqldb::Value> r;
  while (keys && (*keys)->next(r)) out.stored.push_back(std::get<std::int64_t>(r.at(0)));
  return out;
}

constexpr const char* kInsert = "INSERT INTO S.B VALUES (?, ?)";

// Without settings, the three rows travel in a single execute request; each row counts one and the
// total is three.
TEST(Batch, AllRowsInOneRequest) {
  Outcome o = runBatch({}, kInsert, kAllNew);
  ASSERT_TRUE(o.result) << o.result.error().text();
  EXPECT_EQ(o.executes, 1);
  EXPECT_EQ(o.counts, (std::vector<std::int64_t>{1, 1, 1}));
  EXPECT_EQ(o.updateCount, 3);
  EXPECT_EQ(o.stored, (std::vector<std::int64_t>{1, 10, 11, 12}));
}

// With continueBatchOnError in the one-request mode, the server still inserts rows 10 and 12. The
// rejected row gets count -3 and is the only row named in the error text.
TEST(Batch, RowsTheServerRejectsInOneRequestAreNamed) {
  ConnectSettings s;
  s.continueBatchOnError = true;
  Outcome o = runBatch(s, kInsert, kOneRejected);
  ASSERT_FALSE(o.result);
  EXPECT_EQ(codeOf(o.result.error()), ECGO_BATCH_ERROR.code);
  EXPECT_NE(o.result.error().text().find("row[1]"), std::string::npos) << o.result.error().text();
  EXPECT_EQ(o.result.error().text().find("row[0]"), std::string::npos);
  EXPECT_EQ(o.executes, 1);
  EXPECT_EQ(o.counts, (std::vector<std::int64_t>{1, -3, 1}));
  EXPECT_EQ(o.stored, (std::vector<std::int64_t>{1, 10, 12}));
}

// batchType 2 sends one execute per row. Stopping at the first failure leaves two executes and
// adds only key 10, and no counts are compared. Going on runs all three rows, marks the rejected
// one -1 and reports EC_BP_WITH_ERROR rather than ECGO_BATCH_ERROR.
TEST(Batch, RowByRow) {
  struct Case {
    const char* name;
    bool continueOnError;
    const std::vector<std::vector<sqldb::NamedValue>>* rows;
    std::int32_t code;  // 0: success
    int executes;
    std::vector<std::int64_t> counts;  // checked when the batch ran to its end
    std::vector<std::int64_t> stored;
  };
  const Case cases[] = {
      {"all accepted", false, &kAllNew, 0, 3, {1, 1, 1}, {1, 10, 11, 12}},
      {"the first failure ends it", false, &kOneRejected, ECGO_BATCH_ERROR.code, 2, {}, {1, 10}},
      {"going on past failures",
       true,
       &kOneRejected,
       EC_BP_WITH_ERROR.code,
       3,
       {1, -1, 1},
       {1, 10, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectSettings s;
    s.batchType = 2;
    s.continueBatchOnError = c.continueOnError;
    Outcome o = runBatch(s, kInsert, *c.rows);
    if (c.code == 0) {
      ASSERT_TRUE(o.result) << o.result.error().text();
    } else {
      ASSERT_FALSE(o.result);
      EXPECT_EQ(codeOf(o.result.error()), c.code) << o.result.error().text();
      const DmError* d = as_dm_error(o.result.error());
      ASSERT_NE(d, nullptr);
      // The failed row's own error is in the detail, after "row[1]:" when
      // the batch went on.
      EXPECT_NE(d->detail.find(c.continueOnError ? "row[1]:" : "\n"), std::string::npos)
          << d->detail;
      // The server's own unique-constraint message must survive into the detail in both modes.
      EXPECT_NE(d->detail.find("违反唯一性约束"), std::string::npos) << d->detail;
    }
    EXPECT_EQ(o.executes, c.executes);
    if (!c.counts.empty()) {
      EXPECT_EQ(o.counts, c.counts);
    }
    EXPECT_EQ(o.stored, c.stored);
  }
}

// By default a block with parameters is sent once for all rows, but once per row when
// batchNotOnCall is set; both ways store all three keys.
TEST(Batch, ABlockRunsRowByRowWithBatchNotOnCall) {
  // A block with parameters is a procedure-like statement.
  constexpr const char* kBlock = "BEGIN INSERT INTO S.B VALUES (?, ?); END;";
  for (bool notOnCall : {false, true}) {
    SCOPED_TRACE(notOnCall);
    ConnectSettings s;
    s.batchNotOnCall = notOnCall;
    Outcome o = runBatch(s, kBlock, kAllNew);
    ASSERT_TRUE(o.result) << o.result.error().text();
    EXPECT_EQ(o.executes, notOnCall ? 3 : 1);
    EXPECT_EQ(o.stored, (std::vector<std::int64_t>{1, 10, 11, 12}));
  }
}

// A query cannot be batched: it fails with ECGO_INVALID_SQL_TYPE before any execute request
// reaches the server.
TEST(Batch, AQueryIsNoBatch) {
  Outcome o = runBatch({}, "SELECT NAME FROM S.B WHERE ID = ?", {{{1, "", std::int64_t{1}}}});
  ASSERT_FALSE(o.result);
  EXPECT_EQ(codeOf(o.result.error()), ECGO_INVALID_SQL_TYPE.code);
  EXPECT_EQ(o.executes, 0);
}

// A DmBatch value passed as the only argument of the generic exec becomes a single execute request
// for both of its rows.
TEST(Batch, TheGenericLayerHandsABatchOver) {
  InProcessSim sim({}, kScript);
  auto db = sqldb::DB::open_connector(simConnector(sim, {}));
  using sqldb::to_value;
  auto batch =
      DmBatch::value({{to_value(20), to_value("twenty")}, {to_value(21), to_value("twenty-one")}});
  auto done = db.exec(bg, kInsert, batch);
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_EQ(done->rows_affected, 2);
  EXPECT_EQ(sim.count(session::CMD_EXECUTE2), 1);
  sqldb::NullInt64 n;
  ASSERT_TRUE(db.query_row(bg, "SELECT COUNT(*) FROM S.B WHERE ID >= 20").scan(n));
  EXPECT_EQ(n.value, 2);
  // An ordinary argument after it is no batch again.
  auto single = db.exec(bg, kInsert, 22, "twenty-two");
  ASSERT_TRUE(single) << single.error().text();
  EXPECT_EQ(single->rows_affected, 1);
  (void)db.close();
}

}  // namespace
}  // namespace dm
