// Statements and rows against an in-process dmsim: windows fetched as rows
// are read, failed fetches, the deadline kept until the rows close, handle
// pooling, binding errors and the diagnostic of a failing query.
#include <gtest/gtest.h>

#include <thread>

#include "dm/access_transport.h"
#include "dm/dm_connection.h"
#include "dm/dm_connector.h"
#include "dm/dm_rows.h"
#include "dm/errors/dm_error.h"
#include "dm/ha/endpoint_group.h"
#include "dm/session/command.h"
#include "dmserver/engine.h"
#include "dmserver/server.h"
#include "recording_sim.h"

namespace dm {
namespace {

namespace cmd = dm::session;

// Five rows; row 5 is NULL in every column but ID, and row 1's TINY of -1 gives a negative small
// integer to decode.
constexpr const char* kScript = R"(
CREATE TABLE T (ID INT, NAME VARCHAR(20), CODE CHAR(4), TINY TINYINT);
INSERT INTO T VALUES (1, 'one', 'a', -1), (2, 'two', 'b', 2), (3, 'three', 'c', 3),
                     (4, 'four', 'd', 4), (5, NULL, NULL, NULL);
)";

// dmsim on an ephemeral loopback port, served by a thread of this process.
class Sim : public testing::InProcessSim {
 public:
  // Fixes the script, so every test starts from the same table S.T.
  explicit Sim(dmserver::ServerConfig cfg) : InProcessSim(std::move(cfg), kScript) {}
};

// Uses the ordinary dialer: no frames are recorded, and tests count requests through the sim's own
// log instead.
std::shared_ptr<DmConnector> connector(const Sim& sim, ConnectSettings s = {}) {
  return testing::simConnector(sim, std::move(s));
}

// The server's error code when the error is a DmError, otherwise 0; tests compare against 0 or a
// specific code.
std::int32_t codeOf(const sqldb::Error& e) {
  const DmError* d = as_dm_error(e);
  return d ? d->ErrCode : 0;
}

// Numbers the values by position starting at 1 with empty names, e.g. two values give ordinals 1
// and 2.
std::vector<sqldb::NamedValue> args(std::vector<sqldb::Value> vs) {
  std::vector<sqldb::NamedValue> out;
  for (auto& v : vs) out.push_back({static_cast<int>(out.size()) + 1, "", std::move(v)});
  return out;
}

const auto bg = sqldb::Context::background();

// Windows of two rows force several fetches, and columnNameCase 2 is expected to give lower-case
// column names.
TEST(Statement, RowsComeInWindowsAndDecodeOnDemand) {
  dmserver::ServerConfig cfg;
  cfg.window_rows = 2;
  Sim sim(cfg);
  ConnectSettings s;
  s.columnNameCase = 2;
  auto made = connector(sim, s);
  auto conn = made->Connect(bg);
  ASSERT_TRUE(conn) << conn.error().text();
  auto rows =
      (*conn)->QueryContext(bg, "SELECT ID, NAME, CODE, TINY FROM S.T WHERE ID >= ? ORDER BY ID",
                            args({std::int64_t{1}}));
  ASSERT_TRUE(rows) << rows.error().text();
  EXPECT_EQ((*rows)->columns(), (std::vector<std::string>{"id", "name", "code", "tiny"}));
  std::vector<std::vector<sqldb::Value>> got;
  std::vector<sqldb::Value> row;
  sqldb::Result<void> r;
  while ((r = (*rows)->next(row))) got.push_back(row);
  // The loop stops only on an error, which must be the end-of-rows marker rather than a real
  // failure.
  EXPECT_TRUE(r.error().is(sqldb::Marker::end_of_rows)) << r.error().text();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], (std::vector<sqldb::Value>{std::int64_t{1}, std::string("one"),
                                               std::string("a"), std::int64_t{-1}}));
  EXPECT_EQ(got[3][1], sqldb::Value(std::string("four")));
  // Row 5 must decode its three NULL columns as Null rather than empty or zero values.
  EXPECT_EQ(got[4], (std::vector<sqldb::Value>{std::int64_t{5}, sqldb::Null{}, sqldb::Null{},
                                               sqldb::Null{}}));
  // Five rows in windows of two: the execution brings rows 0-1, fetches
  // bring 2-3 and 4; reading past the end asks for nothing more.
  EXPECT_EQ(sim.count(cmd::CMD_FETCH), 2);
  ASSERT_TRUE((*rows)->close());
}

// With room for one handle, three queries run one after the other must share one allocation and
// free nothing.
TEST(Statement, ClosedRowsReturnTheHandleToThePool) {
  Sim sim({});
  ConnectSettings s;
  s.stmtPoolMaxSize = 1;
  auto made = connector(sim, s);
  auto conn = made->Connect(bg);
  ASSERT_TRUE(conn) << conn.error().text();
  for (int i = 0; i < 3; ++i) {
    auto rows = (*conn)->QueryContext(bg, "SELECT COUNT(*) FROM S.T", {});
    ASSERT_TRUE(rows) << rows.error().text();
    std::vector<sqldb::Value> row;
    ASSERT_TRUE((*rows)->next(row));
    EXPECT_EQ(row[0], sqldb::Value(std::int64_t{5}));
    ASSERT_TRUE((*rows)->close());
  }
  EXPECT_EQ(sim.count(cmd::CMD_ALLOC_STMT), 1);
  EXPECT_EQ(sim.count(cmd::CMD_FREE_STMT), 0);

  // Two statements open at once need two handles; with room for one in the
  // pool, the second closed is freed on the server.
  auto a = (*conn)->PrepareContext(bg, "SELECT ID FROM S.T WHERE ID = ?");
  auto b = (*conn)->PrepareContext(bg, "SELECT NAME FROM S.T WHERE ID = ?");
  ASSERT_TRUE(a && b);
  // One marker in the text gives one input.
  EXPECT_EQ((*a)->num_input(), 1);
  ASSERT_TRUE((*a)->close());
  ASSERT_TRUE((*b)->close());
  EXPECT_EQ(sim.count(cmd::CMD_ALLOC_STMT), 2);
  // Two handles were allocated; the pool kept one and freed the other, so exactly one
  // CMD_FREE_STMT reached the server.
  EXPECT_EQ(sim.count(cmd::CMD_FREE_STMT), 1);
}

// Windows of two rows: the first two rows arrive with the execution, so the third next needs a
// fetch that the sim closes the connection on.
TEST(Statement, AFailedFetchIsTheIterationError) {
  dmserver::ServerConfig cfg;
  cfg.window_rows = 2;
  // startup, login, alloc, prepare, execute: the fetch gets no answer.
  cfg.faults.close_after_frames = 5;
  Sim sim(cfg);
  auto made = connector(sim);
  auto conn = made->Connect(bg);
  ASSERT_TRUE(conn) << conn.error().text();
  auto rows = (*conn)->QueryContext(bg, "SELECT ID FROM S.T WHERE ID > ?", args({std::int64_t{0}}));
  ASSERT_TRUE(rows) << rows.error().text();
  std::vector<sqldb::Value> row;
  ASSERT_TRUE((*rows)->next(row));
  ASSERT_TRUE((*rows)->next(row));
  auto third = (*rows)->next(row);
  ASSERT_FALSE(third);
  // The error must not be end_of_rows, so a dropped connection cannot look like the end of the
  // result.
  EXPECT_FALSE(third.error().is(sqldb::Marker::end_of_rows))
      << "a short result passed for a complete one";
}

// Windows of one row make every next after the first depend on a fetch, giving the cancellation a
// request to stop.
TEST(Statement, TheDeadlineIsWatchedUntilTheRowsClose) {
  dmserver::ServerConfig cfg;
  cfg.window_rows = 1;
  Sim sim(cfg);
  auto made = connector(sim);
  auto conn = made->Connect(bg);
  ASSERT_TRUE(conn) << conn.error().text();
  auto [ctx, cancel] = bg.with_cancel();
  auto rows = (*conn)->QueryContext(ctx, "SELECT ID FROM S.T", {});
  ASSERT_TRUE(rows) << rows.error().text();
  std::vector<sqldb::Value> row;
  ASSERT_TRUE((*rows)->next(row));
  cancel();
  // The watcher closes the connection; the next window is never fetched.
  sqldb::Result<void> r = sqldb::ok();
  // Polls up to 200 times at 5 ms, about one second, because the watcher closes the connection
  // from another thread; the loop stops at the first failure.
  for (int i = 0; i < 200 && r; ++i) {
    r = (*rows)->next(row);
    if (r) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(sqldb::Marker::canceled)) << r.error().text();
  // A later read of the same rows still names the cancellation, not a
  // closed connection of unknown cause.
  auto again = (*rows)->next(row);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().is(sqldb::Marker::canceled)) << again.error().text();
  EXPECT_TRUE((*rows)->close());
}

TEST(Statement, FewerArgumentsThanMarkersFailBeforeExecuting) {
  Sim sim({});
  auto made = connector(sim);
  auto conn = made->Connect(bg);
  ASSERT_TRUE(conn) << conn.error().text();
  ::testing::internal::CaptureStdout();
  // One value for two markers; the stdout capture around the call catches the driver's diagnostic.
  auto rows = (*conn)->QueryContext(bg, "SELECT ID FROM S.T WHERE ID = ? AND NAME = ?",
                                    args({std::int64_t{1}}));
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(rows);
  EXPECT_EQ(codeOf(rows.error()), 6054);
  // The diagnostic names the text as sent (after translation).
  EXPECT_EQ(out,
            "+++++++++++++\n+ query error: select ID from S.T where ID = :v1 and NAME = "
            ":v2\n+++++++++++++\n");
  // The count is checked before execution, so no request of either execute kind reached the
  // server.
  EXPECT_EQ(sim.count(cmd::CMD_EXECUTE) + sim.count(cmd::CMD_EXECUTE2), 0);
  // The failed statement's handle went back: the next query reuses it.
  auto ok = (*conn)->QueryContext(bg, "SELECT ID FROM S.T WHERE ID = ?", args({std::int64_t{2}}));
  ASSERT_TRUE(ok) << ok.error().text();
  // Still a single allocation: the handle of the failed statement served the next query.
  EXPECT_EQ(sim.count(cmd::CMD_ALLOC_STMT), 1);
}

// The table does not exist, so the server rejects the prepare and no statement is executed.
TEST(Statement, ServerErrorsOfAQueryWithArgumentsPrintTheDiagnostic) {
  Sim sim({});
  auto made = connector(sim);
  auto conn = made->Connect(bg);
  ASSERT_TRUE(conn) << conn.error().text();
  ::testing::internal::CaptureStdout();
  auto rows =
      (*conn)->QueryContext(bg, "SELECT X FROM S.NO_SUCH WHERE X = ?", args({std::int64_t{1}}));
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(rows);
  EXPECT_NE(codeOf(rows.error()), 0) << rows.error().text();
  // A server error leaves the connection open, unlike the failed fetch or the cancellation above.
  EXPECT_FALSE((*conn)->isClosed());
  // The prepare failed, so no statement ran: no execution diagnostic.
  EXPECT_EQ(out, "");
  // The connection stays usable.
  EXPECT_TRUE((*conn)->Ping(bg));
}

}  // namespace
}  // namespace dm

namespace dm {
namespace {

// More tables are loaded into S after the sim starts; the connection's schema is set to S so bare
// names resolve there.
TEST(KeyLookup, KeysComeFromTheCatalogueWithNamesBound) {
  Sim sim({});
  ASSERT_TRUE(sim.engine().load_script("S",
                                       "CREATE TABLE K (A INT PRIMARY KEY, B INT, C INT);\n"
                                       "CREATE UNIQUE INDEX UNQ_K_B ON K (B);\n"
                                       "CREATE TABLE N (X INT);\n"));
  ConnectSettings s;
  s.schema = "S";
  auto made = connector(sim, s);
  auto conn = made->Connect(bg);
  ASSERT_TRUE(conn) << conn.error().text();
  EXPECT_EQ((*conn)->Schema, "S");

  // A quoted lower-case name is expected to find table K and its primary key A.
  auto pk = (*conn)->ListTablePrimaryKey("\"k\"");
  ASSERT_TRUE(pk) << pk.error().text();
  EXPECT_EQ(*pk, std::vector<std::string>{"A"});
  auto uk = (*conn)->ListTableUniqueKey("K");
  ASSERT_TRUE(uk) << uk.error().text();
  EXPECT_EQ(*uk, std::vector<std::string>{"B"});
  auto none = (*conn)->ListTablePrimaryKey("N");
  ASSERT_TRUE(none) << none.error().text();
  EXPECT_TRUE(none->empty());
  // A name is a value, never part of the statement text.
  auto odd = (*conn)->ListTablePrimaryKey("K' OR '1'='1");
  ASSERT_TRUE(odd) << odd.error().text();
  EXPECT_TRUE(odd->empty());
  for (const auto& e : sim.engine().log().entries())
    EXPECT_EQ(e.sql.find("'1'='1"), std::string::npos) << e.sql;
}

// A MySQL-style upsert is expected to be prepared as a MERGE matched on K's primary key A.
TEST(KeyLookup, AnUpsertReachesTheServerAsMerge) {
  Sim sim({});
  ASSERT_TRUE(sim.engine().load_script("S", "CREATE TABLE K (A INT PRIMARY KEY, B INT);\n"));
  ConnectSettings s;
  s.schema = "S";
  auto made = connector(sim, s);
  auto conn = made->Connect(bg);
  ASSERT_TRUE(conn) << conn.error().text();
  auto stmt = (*conn)->PrepareContext(
      bg, "INSERT INTO k (a, b) VALUES (?, ?) ON DUPLICATE KEY UPDATE b = VALUES(b)");
  std::string sent;
  // Keeps the last prepare whose text holds INSERT or MERGE; when one entry holds both, the MERGE
  // check runs second and wins.
  for (const auto& e : sim.engine().log().entries()) {
    if (e.command == cmd::CMD_PREPARE && e.sql.find("INSERT") != std::string::npos) sent = e.sql;
    if (e.command == cmd::CMD_PREPARE && e.sql.find("MERGE") != std::string::npos) sent = e.sql;
  }
  EXPECT_NE(sent.find("MERGE INTO k"), std::string::npos) << sent;
  EXPECT_NE(sent.find("ON (o.A = s.A)"), std::string::npos)
      << "matched on the looked-up key: " << sent;
  if (stmt) {
    EXPECT_TRUE((*stmt)->close());
  }
}

// The key comes from the schema the statement names, not the session's: KT is
// keyed on A in S and on B in OTHERSCHEMA.
TEST(KeyLookup, AnUpsertIntoAnotherSchemaUsesThatSchemasKey) {
  Sim sim({});
  ASSERT_TRUE(sim.engine().load_script("S", "CREATE TABLE KT (A INT PRIMARY KEY, B INT);\n"));
  ASSERT_TRUE(
      sim.engine().load_script("OTHERSCHEMA", "CREATE TABLE KT (A INT, B INT PRIMARY KEY);\n"));
  ConnectSettings s;
  s.schema = "S";
  auto made = connector(sim, s);
  auto conn = made->Connect(bg);
  ASSERT_TRUE(conn) << conn.error().text();
  // The schema in the statement differs from the session's S, so the key must come from
  // OTHERSCHEMA's KT, keyed on B.
  auto stmt = (*conn)->PrepareContext(
      bg, "INSERT INTO otherschema.kt (a, b) VALUES (?, ?) ON DUPLICATE KEY UPDATE a = VALUES(a)");
  std::string sent;
  for (const auto& e : sim.engine().log().entries()) {
    if (e.command == cmd::CMD_PREPARE && e.sql.find("otherschema") != std::string::npos)
      sent = e.sql;
  }
  EXPECT_NE(sent.find("MERGE INTO otherschema.kt"), std::string::npos) << sent;
  EXPECT_NE(sent.find("ON (o.B = s.B)"), std::string::npos)
      << "matched on OTHERSCHEMA's key: " << sent;
  if (stmt) {
    EXPECT_TRUE((*stmt)->close());
  }
}

// A text the main translator refuses (a generated column has no DM form)
// goes out as the fallback translator's.
TEST(Translation, APreparedTextOnlyTheFallbackHandlesIsSentTranslated) {
  Sim sim({});
  ConnectSettings s;
  s.schema = "S";
  auto made = connector(sim, s);
  auto conn = made->Connect(bg);
  ASSERT_TRUE(conn) << conn.error().text();
  auto stmt = (*conn)->PrepareContext(bg,
                                      "ALTER TABLE t MODIFY name varchar(50) GENERATED ALWAYS AS "
                                      "(concat(a, 'x')) VIRTUAL");
  std::string sent;
  for (const auto& e : sim.engine().log().entries()) {
    if (e.command == cmd::CMD_PREPARE && e.sql.find("ALTER") != std::string::npos) sent = e.sql;
    if (e.command == cmd::CMD_PREPARE && e.sql.find("alter") != std::string::npos) sent = e.sql;
  }
  // The expected text is lower-cased, and varchar(50) becomes varchar2(150).
  EXPECT_EQ(sent,
            "alter table t modify name varchar2(150) generated always as (concat(a, 'x')) "
            "virtual");
  if (stmt) (void)(*stmt)->close();
}

}  // namespace
}  // namespace dm

namespace dm {
namespace {

// maxRows 2 with windows of one row; with and without arguments, exactly two of the five rows may
// come back.
TEST(Statement, MaxRowsLimitsTheFirstExecution) {
  dmserver::ServerConfig cfg;
  cfg.window_rows = 1;
  Sim sim(cfg);
  ConnectSettings s;
  s.maxRows = 2;
  auto made = connector(sim, s);
  auto conn = made->Connect(bg);
  ASSERT_TRUE(conn) << conn.error().text();
  for (const bool withArgs : {false, true}) {
    SCOPED_TRACE(withArgs);
    auto rows = withArgs ? (*conn)->QueryContext(bg, "SELECT ID FROM S.T WHERE ID > ?",
                                                 args({std::int64_t{0}}))
                         : (*conn)->QueryContext(bg, "SELECT ID FROM S.T", {});
    ASSERT_TRUE(rows) << rows.error().text();
    std::vector<sqldb::Value> row;
    int n = 0;
    sqldb::Result<void> r;
    while ((r = (*rows)->next(row))) ++n;
    EXPECT_TRUE(r.error().is(sqldb::Marker::end_of_rows)) << r.error().text();
    EXPECT_EQ(n, 2);
    ASSERT_TRUE((*rows)->close());
  }
}

// With the server's const_para_opt on, the query's literal 1 is expected to be lifted, giving one
// CMD_EXECUTE_OPT, while the object-typed column still decodes.
TEST(Statement, AQueryWithLiftedConstantsReadsObjectTypedColumns) {
  dmserver::ServerConfig cfg;
  cfg.literals.const_para_opt = true;
  Sim sim(cfg);
  auto made = connector(sim);
  auto conn = made->Connect(bg);
  ASSERT_TRUE(conn) << conn.error().text();
  // Types are known to the whole server: a name of this test's own.
  for (const char* ddl :
       {"CREATE TYPE LIFTED_PT AS OBJECT (X INT, LABEL VARCHAR(10))",
        "CREATE TABLE S.SHAPES (ID INT, P LIFTED_PT)", "INSERT INTO S.SHAPES (ID) VALUES (1)"}) {
    // Each statement runs with no arguments; the type is created before the table that uses it.
    auto done = (*conn)->exec(bg, ddl, {});
    ASSERT_TRUE(done) << ddl << ": " << done.error().text();
  }
  auto rows = (*conn)->QueryContext(bg, "SELECT ID, P FROM S.SHAPES WHERE ID = 1", {});
  ASSERT_TRUE(rows) << rows.error().text();
  std::vector<sqldb::Value> row;
  ASSERT_TRUE((*rows)->next(row));
  EXPECT_EQ(row.at(0), sqldb::Value(std::int64_t{1}));
  // The insert gave only ID, so the object column P must read as null.
  EXPECT_TRUE(sqldb::is_null(row.at(1)));
  EXPECT_EQ(sim.count(cmd::CMD_EXECUTE_OPT), 1);
}

}  // namespace
}  // namespace dm
