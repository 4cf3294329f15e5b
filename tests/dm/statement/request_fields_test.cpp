// The request fields the driver fills from its settings, pinned in the
// bytes it writes to a real dmsim: the prepare and execute headers, the
// login's language, and the start-up values a pool's later connections take
// from the server's answer.
#include <gtest/gtest.h>

#include <limits>

#include "dm/dm_connection.h"
#include "dm/i18n/locale.h"
#include "dm/session/command.h"
#include "recording_sim.h"
#include "sqldb/db.h"

namespace dm {
namespace {

using testing::fieldAt;
using testing::FrameLog;
using testing::InProcessSim;
using testing::simConnector;

// Loaded into schema S by each sim; with ORDER BY ID the first row runPrepared reads must have ID
// 1.
constexpr const char* kScript = R"(
CREATE TABLE T (ID INT, NAME VARCHAR(20));
INSERT INTO T VALUES (1, 'one'), (2, 'two');
)";

// The limit value the cases expect whenever no row limit reaches the request: maxRows 0, or
// maxRows lifted by the result cache.
constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();
const auto bg = sqldb::Context::background();

// Runs one prepared statement without parameters and returns the log.
std::shared_ptr<FrameLog> runPrepared(const InProcessSim& sim, const ConnectSettings& s) {
  // A fresh log for each run, so one case's frames never mix with another's; it is returned even
  // after an early failure, so the caller's size checks report what was not written.
  auto log = std::make_shared<FrameLog>();
  // Passing the log selects the recording dialer, so every frame this connection writes, startup
  // and login included, lands in it.
  auto connConnector = simConnector(sim, s, log);  // outlives the connection
  auto conn = connConnector->Connect(bg);
  EXPECT_TRUE(conn) << conn.error().text();
  // The EXPECT above already records the failure; returning keeps the frames written so far for
  // the caller to inspect.
  if (!conn) return log;
  auto stmt = (*conn)->PrepareContext(bg, "SELECT ID FROM S.T ORDER BY ID");
  EXPECT_TRUE(stmt) << stmt.error().text();
  if (!stmt) return log;
  // An empty argument list matches a text with no markers; the caller then expects a parameter
  // count of 0 at offset 21 of the execute header.
  auto rows = (*stmt)->query(bg, {});
  EXPECT_TRUE(rows) << rows.error().text();
  if (rows) {
    std::vector<sqldb::Value> row;
    // Reading a row shows the execute frame was answered by the sim, not only written.
    EXPECT_TRUE((*rows)->next(row));
    EXPECT_EQ(row.at(0), sqldb::Value(std::int64_t{1}));
  }
  return log;
}

// One sim serves every case; each case opens its own connection and must produce exactly one
// prepare and one execute frame.
TEST(RequestFields, PrepareAndExecuteCarryTheirSettings) {
  struct Case {
    const char* name;
    std::int64_t maxRows;
    bool enRsCache;
    bool isBdtaRS;
    std::int32_t batchAllowMaxErrors;
    bool continueBatchOnError;
    std::int64_t limit;     // prepare 27, execute 40
    std::uint8_t bulkByte;  // prepare 35
  };
  // Worked rows: maxRows 3 alone puts 3 in both limit fields, but the same 3 with enRsCache on is
  // expected as kNoLimit; isBdtaRS alone changes only the prepare byte at offset 35, to 2.
  const Case cases[] = {
      {"defaults", 0, false, false, 0, false, kNoLimit, 0},
      {"maxRows", 3, false, false, 0, false, 3, 0},
      {"maxRows lifted by the result cache", 3, true, false, 0, false, kNoLimit, 0},
      {"bulk layout asked for", 0, false, true, 0, false, kNoLimit, 2},
      {"batch settings", 0, false, false, 7, true, kNoLimit, 0},
  };
  dmserver::ServerConfig cfg;
  InProcessSim sim(cfg, kScript);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectSettings s;
    s.maxRows = c.maxRows;
    s.enRsCache = c.enRsCache;
    s.session.isBdtaRS = c.isBdtaRS;
    s.batchAllowMaxErrors = c.batchAllowMaxErrors;
    s.continueBatchOnError = c.continueBatchOnError;
    auto log = runPrepared(sim, s);
    auto prepares = log->of(session::CMD_PREPARE);
    auto executes = log->of(session::CMD_EXECUTE2);
    // ASSERT rather than EXPECT, because the checks below index element 0 of each list.
    ASSERT_EQ(prepares.size(), 1u);
    ASSERT_EQ(executes.size(), 1u);
    EXPECT_EQ(fieldAt<std::int64_t>(prepares[0], 27), c.limit);
    EXPECT_EQ(fieldAt<std::uint8_t>(prepares[0], 35), c.bulkByte);
    EXPECT_EQ(fieldAt<std::int64_t>(executes[0], 40), c.limit);
    // continueBatchOnError is expected as a single byte, 1 or 0, and batchAllowMaxErrors as an
    // int32 eight bytes later, at 56.
    EXPECT_EQ(fieldAt<std::uint8_t>(executes[0], 49), c.continueBatchOnError ? 1 : 0);
    EXPECT_EQ(fieldAt<std::int32_t>(executes[0], 56), c.batchAllowMaxErrors);
    // A statement without parameters still executes its one row.
    EXPECT_EQ(fieldAt<std::int16_t>(executes[0], 21), 0);
    EXPECT_EQ(fieldAt<std::int64_t>(executes[0], 24), 1);
  }
}

// With the server's const_para_opt on, the query is expected to go out as exactly one
// CMD_EXECUTE_OPT frame, which must carry the same batch fields at offsets 49 and 56 as an
// ordinary execute.
TEST(RequestFields, AnExecutionWithLiftedConstantsCarriesTheBatchSettings) {
  dmserver::ServerConfig cfg;
  cfg.literals.const_para_opt = true;
  InProcessSim sim(cfg, kScript);
  // false pairs with 0 allowed errors and true with 7, so both batch fields change together
  // between the two runs.
  for (bool goOn : {false, true}) {
    SCOPED_TRACE(goOn);
    ConnectSettings s;
    s.continueBatchOnError = goOn;
    s.batchAllowMaxErrors = goOn ? 7 : 0;
    auto log = std::make_shared<FrameLog>();
    auto connConnector = simConnector(sim, s, log);  // outlives the connection
    auto conn = connConnector->Connect(bg);
    ASSERT_TRUE(conn) << conn.error().text();
    auto rows = (*conn)->QueryContext(bg, "SELECT ID FROM S.T WHERE NAME = 'two' AND ID > 1", {});
    ASSERT_TRUE(rows) << rows.error().text();
    std::vector<sqldb::Value> row;
    ASSERT_TRUE((*rows)->next(row));
    EXPECT_EQ(row.at(0), sqldb::Value(std::int64_t{2}));
    auto lifted = log->of(session::CMD_EXECUTE_OPT);
    ASSERT_EQ(lifted.size(), 1u);
    EXPECT_EQ(fieldAt<std::int16_t>(lifted[0], 21), 2);  // the two constants
    // Like the plain execute, the lifted execution asks for one row at offset 24.
    EXPECT_EQ(fieldAt<std::int64_t>(lifted[0], 24), 1);
    EXPECT_EQ(fieldAt<std::uint8_t>(lifted[0], 49), goOn ? 1 : 0);
    EXPECT_EQ(fieldAt<std::int32_t>(lifted[0], 56), goOn ? 7 : 0);
  }
}

// Only asking whether another result exists is expected to send exactly one CMD_MORE_RESULTS
// request, with an empty body.
TEST(RequestFields, TheRequestForAFurtherResultAsksForTheNextSet) {
  InProcessSim sim({}, kScript);
  auto log = std::make_shared<FrameLog>();
  auto connConnector = simConnector(sim, {}, log);  // outlives the connection
  auto conn = connConnector->Connect(bg);
  ASSERT_TRUE(conn) << conn.error().text();
  auto rows = (*conn)->QueryContext(bg, "BEGIN SELECT ID FROM S.T; SELECT NAME FROM S.T; END;", {});
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_TRUE((*rows)->has_next_result_set());
  auto more = log->of(session::CMD_MORE_RESULTS);
  ASSERT_EQ(more.size(), 1u);
  EXPECT_EQ(fieldAt<std::int16_t>(more[0], 20), 0);  // mode 0: the next result set
  EXPECT_EQ(fieldAt<std::int32_t>(more[0], 6), 0);   // no body
  auto prepares = log->of(session::CMD_PREPARE);
  ASSERT_FALSE(prepares.empty());
  // The int32 at offset 0 must equal that of the last prepare frame; back() is used because the
  // connection may write more than one prepare.
  EXPECT_EQ(fieldAt<std::int32_t>(more[0], 0), fieldAt<std::int32_t>(prepares.back(), 0));
}

// Restores the process language when a test changed it.
class LocaleGuard {
 public:
  // Captures the language current when the guard is built.
  LocaleGuard() : saved_(i18n::Locale.load()) {}
  // Runs even when an ASSERT leaves the test midway, so later tests see the original language.
  ~LocaleGuard() { i18n::Locale.store(saved_); }

 private:
  int saved_;
};

// Each language is stored before a new connection is opened, and that connection's single login
// frame must carry it as an int32 at offset 28.
TEST(RequestFields, TheLoginTellsTheServerTheProcessLanguage) {
  LocaleGuard guard;
  InProcessSim sim({}, kScript);
  for (int locale : {i18n::LANGUAGE_CN, i18n::LANGUAGE_EN}) {
    SCOPED_TRACE(locale);
    i18n::Locale.store(locale);
    auto log = std::make_shared<FrameLog>();
    auto connConnector = simConnector(sim, {}, log);  // outlives the connection
    auto conn = connConnector->Connect(bg);
    ASSERT_TRUE(conn) << conn.error().text();
    auto logins = log->of(session::CMD_LOGIN);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(fieldAt<std::int32_t>(logins[0], 28), locale);
  }
}

// The server asks for compression 1 with id 1, while the client settings keep both at 0.
TEST(RequestFields, APoolsLaterConnectionsStartUpWithTheServersCompression) {
  dmserver::ServerConfig cfg;
  cfg.compress = 1;
  cfg.compress_id = 1;
  InProcessSim sim(cfg, kScript);
  auto log = std::make_shared<FrameLog>();
  ConnectSettings s;  // compress and compressID 0, as the DSN says
  // A pooled DB over the recording connector, so both pool connections write to the same log.
  auto db = sqldb::DB::open_connector(simConnector(sim, s, log));
  // Rows still open hold the first connection, so the second query needs a
  // second one.
  auto first = db.query(bg, "SELECT ID FROM S.T ORDER BY ID");
  ASSERT_TRUE(first) << first.error().text();
  ASSERT_TRUE(first->next());
  // This query needs a second connection; stats().open of 2 below confirms the pool opened one.
  auto second = db.query(bg, "SELECT NAME FROM S.T ORDER BY ID");
  ASSERT_TRUE(second) << second.error().text();
  ASSERT_TRUE(second->next());
  std::string name;
  ASSERT_TRUE(second->scan(name));
  EXPECT_EQ(name, "one");
  EXPECT_EQ(db.stats().open, 2);

  // Two startups: the first carries the client's own 0, the second the 1 learned from the server's
  // answer to the first.
  auto startups = log->of(session::CMD_STARTUP);
  ASSERT_EQ(startups.size(), 2u);
  EXPECT_EQ(fieldAt<std::int32_t>(startups[0], 24), 0);
  EXPECT_EQ(fieldAt<std::int32_t>(startups[1], 24), 1);
  EXPECT_EQ(fieldAt<std::uint8_t>(startups[0], 31), 0);  // compressID
  EXPECT_EQ(fieldAt<std::uint8_t>(startups[1], 31), 1);
  (void)first->close();
  (void)second->close();
  (void)db.close();
}

}  // namespace
}  // namespace dm
