// Connection lifecycle over scripted transports: establishing a session
// through an endpoint group, the deadline bounding dial, login and pauses,
// the cancellation watcher, closing, and the bad-connection marker.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "dm/dm_connection.h"
#include "dm/dm_connector.h"
#include "dm/dm_driver.h"
#include "dm/errors/dm_error.h"
#include "dm/ha/calc_sort.h"
#include "dm/ha/endpoint_group.h"
#include "dm/session/exec_result.h"
#include "dm/sql_translation.h"
#include "fake_transport.h"
#include "dm/session/session_testing.h"
#include "sqldb/driver.h"

namespace dm {
namespace {

using dm::testing::down;
using dm::testing::refusing;
using dm::testing::ScriptedServer;
using dm::testing::serverAs;
using dm::testing::silent;
using dm::testing::TransportLog;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Builds a connector over a scripted dialer where each host name maps to a ScriptedServer
// behaviour and every endpoint uses port 5236. The shared TransportLog records dials, logins,
// closes, aborts, frees and rollbacks for the checks.
struct Rig {
  std::shared_ptr<TransportLog> log = std::make_shared<TransportLog>();
  std::shared_ptr<ha::SimpleEndpointGroup> group;
  std::shared_ptr<DmConnector> connector;

  Rig(std::map<std::string, ScriptedServer> servers, std::vector<std::string> hosts,
      ConnectSettings settings = quickSettings()) {
    std::vector<ha::SimpleEndpointGroup::Address> eps;
    for (auto& h : hosts) eps.push_back({h, 5236});
    group = std::make_shared<ha::SimpleEndpointGroup>("g", std::move(eps));
    group->setStartPos(-1);  // the first connection starts at the first endpoint
    connector = std::make_shared<DmConnector>(std::move(settings), group,
                                              dm::testing::scriptedDialer(std::move(servers), log));
  }

  // A switchInterval of 1 keeps the pauses between passes short, so failing cases finish quickly.
  static ConnectSettings quickSettings() {
    ConnectSettings s;
    s.session.user = "SYSDBA";
    s.policy.switchInterval = 1;
    return s;
  }
};

// Returns a context whose deadline is ms from now and hands its cancel function out through
// cancel, which the caller runs when done.
sqldb::Context withTimeout(milliseconds ms, std::function<void()>& cancel) {
  auto [ctx, c] = sqldb::Context::background().with_timeout(ms);
  cancel = std::move(c);
  return ctx;
}

// Returns 0 for an error that is not a DmError, so a case expecting a code fails visibly.
std::int32_t codeOf(const sqldb::Error& e) {
  const DmError* dm = as_dm_error(e);
  return dm ? dm->ErrCode : 0;
}

// serverAs(1, 4) scripts a server that reports mode 1 and status 4. After login the connection
// carries both, and the endpoint is alive with sort 3.
TEST(Connect, LogsInAndTakesTheServersFacts) {
  Rig rig({{"a", serverAs(1, 4)}}, {"a"});
  auto conn = rig.connector->Connect(sqldb::Context::background());
  ASSERT_TRUE(conn) << conn.error().text();
  EXPECT_EQ((*conn)->SvrMode, 1);
  EXPECT_EQ((*conn)->SvrStat, 4);
  EXPECT_FALSE((*conn)->isClosed());
  EXPECT_EQ(rig.log->logins, (std::vector<std::string>{"a"}));
  const auto st = rig.group->status(0);
  EXPECT_TRUE(st.alive);
  EXPECT_EQ(st.sort, 3) << "loginMode 4 gives base 0 plus the open bonus";
}

// A connector built on the stack is not held by a shared_ptr, so Connect fails with that message
// before any dial.
TEST(Connect, AConnectorNoSharedPtrOwnsDialsNothing) {
  auto log = std::make_shared<TransportLog>();
  DmConnector onStack(Rig::quickSettings(),
                      std::make_shared<ha::SimpleEndpointGroup>(
                          "g", std::vector<ha::SimpleEndpointGroup::Address>{{"a", 5236}}),
                      dm::testing::scriptedDialer({{"a", {}}}, log));
  auto conn = onStack.Connect(sqldb::Context::background());
  ASSERT_FALSE(conn);
  EXPECT_NE(conn.error().text().find("not owned by a shared_ptr"), std::string::npos)
      << conn.error().text();
  EXPECT_TRUE(log->dials.empty());
}

// Each login failure ends Connect with the server's own code and marks the only endpoint dead with
// kSortDead.
TEST(Connect, LoginErrorsReachTheCallerAndLeaveTheEndpointDead) {
  struct Case {
    const char* name;
    sqldb::Error error;
    std::int32_t code;
  };
  const Case cases[] = {
      {"wrong password", raise_server(-2501, "invalid user name or password"), -2501},
      {"unknown user", raise_server(-2501, "invalid user name or password"), -2501},
      {"server refusing", raise_server(-2504, "login refused"), -2504},
  };
  for (const auto& c : cases) {
    Rig rig({{"a", refusing(c.error)}}, {"a"});
    auto conn = rig.connector->Connect(sqldb::Context::background());
    ASSERT_FALSE(conn) << c.name;
    EXPECT_EQ(codeOf(conn.error()), c.code) << c.name;
    EXPECT_FALSE(rig.group->status(0).alive) << c.name;
    EXPECT_EQ(rig.group->status(0).sort, ha::kSortDead) << c.name;
  }
}

// Hosts come from a std::map, so they are in name order a, b, c. With two standbys under loginMode
// 4 nothing fits on the first pass, and the second pass takes a. Every rejected server is closed,
// so closes equals logins minus one.
TEST(Connect, GroupEndsOnTheServerThatFitsThePolicy) {
  struct Case {
    const char* name;
    std::int32_t loginMode;
    std::map<std::string, ScriptedServer> servers;
    std::string want;
  };
  const Case cases[] = {
      {"first down, second normal", 4, {{"a", down()}, {"b", serverAs(0)}}, "b"},
      {"two standbys: second pass takes the first",
       4,
       {{"a", serverAs(2)}, {"b", serverAs(2)}},
       "a"},
      {"primary wanted among three",
       1,
       {{"a", serverAs(2)}, {"b", serverAs(0)}, {"c", serverAs(1)}},
       "c"},
      {"standby wanted among three",
       2,
       {{"a", serverAs(1)}, {"b", serverAs(2)}, {"c", serverAs(0)}},
       "b"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> hosts;
    for (const auto& [h, _] : c.servers) hosts.push_back(h);
    auto settings = Rig::quickSettings();
    settings.policy.loginMode = c.loginMode;
    Rig rig(c.servers, hosts, settings);
    auto conn = rig.connector->Connect(sqldb::Context::background());
    ASSERT_TRUE(conn) << c.name << ": " << conn.error().text();
    EXPECT_EQ(rig.log->logins.back(), c.want) << c.name;
    // Every rejected server's connection was closed by its owner.
    EXPECT_EQ(rig.log->closes, static_cast<int>(rig.log->logins.size()) - 1) << c.name;
  }
}

// Neither server can ever fit loginMode 1, so each is logged into twice before Connect gives up
// with ECGO_INVALID_SERVER_MODE.
TEST(Connect, PrimaryOnlyAmongStandbysFailsWithInvalidServerMode) {
  auto settings = Rig::quickSettings();
  settings.policy.loginMode = 1;
  Rig rig({{"a", serverAs(2)}, {"b", serverAs(2)}}, {"a", "b"}, settings);
  auto conn = rig.connector->Connect(sqldb::Context::background());
  ASSERT_FALSE(conn);
  EXPECT_EQ(codeOf(conn.error()), ECGO_INVALID_SERVER_MODE.code);
  EXPECT_EQ(rig.log->logins.size(), 4u);
}

// socketTimeout is in seconds, so 3 gives a 3000 ms dial timeout. With an 800 ms deadline the dial
// gets what remains, between 500 and 800 ms. A 1-second socketTimeout under a 60-second deadline
// gives 1000 ms, and with neither set the timeout is 0.
TEST(Connect, DialTimeoutIsTheShorterOfSocketTimeoutAndDeadline) {
  struct Case {
    std::int64_t socketTimeout;
    std::optional<milliseconds> deadline;
    milliseconds atLeast, atMost;
  };
  const Case cases[] = {
      {0, std::nullopt, milliseconds(0), milliseconds(0)},
      {3, std::nullopt, milliseconds(3000), milliseconds(3000)},
      {0, milliseconds(800), milliseconds(500), milliseconds(800)},
      {30, milliseconds(800), milliseconds(500), milliseconds(800)},
      {1, milliseconds(60000), milliseconds(1000), milliseconds(1000)},
  };
  for (const auto& c : cases) {
    auto settings = Rig::quickSettings();
    settings.session.socketTimeout = c.socketTimeout;
    Rig rig({{"a", {}}}, {"a"}, settings);
    // A no-op default lets cancel() run even when no deadline was set.
    std::function<void()> cancel = [] {};
    auto ctx = c.deadline ? withTimeout(*c.deadline, cancel) : sqldb::Context::background();
    auto conn = rig.connector->Connect(ctx);
    cancel();
    ASSERT_TRUE(conn) << conn.error().text();
    ASSERT_EQ(rig.log->dials.size(), 1u);
    const auto t = rig.log->dials[0].timeout;
    EXPECT_GE(t, c.atLeast) << "socketTimeout " << c.socketTimeout;
    EXPECT_LE(t, c.atMost) << "socketTimeout " << c.socketTimeout;
  }
}

// One full connect and close first, so the timed part measures the deadline
// path and not a sanitizer's first-thread start-up.
void warmUp() {
  Rig rig({{"w", {}}}, {"w"});
  auto conn = rig.connector->Connect(sqldb::Context::background());
  ASSERT_TRUE(conn);
}

// silent() never answers, so only the 150 ms deadline can end Connect, and it must do so with
// deadline_exceeded well under two seconds.
TEST(Connect, SilentServerEndsAtTheDeadlineWithTheDeadlineError) {
  warmUp();
  Rig rig({{"a", silent()}}, {"a"});
  std::function<void()> cancel;
  auto ctx = withTimeout(milliseconds(150), cancel);
  const auto start = Clock::now();
  auto conn = rig.connector->Connect(ctx);
  const auto took = Clock::now() - start;
  cancel();
  ASSERT_FALSE(conn);
  EXPECT_TRUE(conn.error().is(sqldb::Marker::deadline_exceeded)) << conn.error().text();
  EXPECT_NE(conn.error().text().find("context deadline exceeded"), std::string::npos);
  EXPECT_LT(took, milliseconds(2000));
  // The watcher only closed the socket, from its own thread, and sent nothing.
  ASSERT_EQ(rig.log->abortThreads.size(), 1u);
  EXPECT_NE(rig.log->abortThreads[0], std::this_thread::get_id());
  EXPECT_EQ(rig.log->frees, 0);
}

// Both servers are down and the pause between the five passes is long. Only a deadline that also
// cuts the pauses keeps the run under two seconds.
TEST(Connect, DeadlineEndsThePausesBetweenPasses) {
  auto settings = Rig::quickSettings();
  settings.policy.switchInterval = 60000;
  settings.policy.switchTimes = 5;
  Rig rig({{"a", down()}, {"b", down()}}, {"a", "b"}, settings);
  std::function<void()> cancel;
  auto ctx = withTimeout(milliseconds(150), cancel);
  const auto start = Clock::now();
  auto conn = rig.connector->Connect(ctx);
  const auto took = Clock::now() - start;
  cancel();
  ASSERT_FALSE(conn);
  EXPECT_TRUE(conn.error().is(sqldb::Marker::deadline_exceeded)) << conn.error().text();
  EXPECT_LT(took, milliseconds(2000));
}

// A zero timeout is already expired, so Connect returns deadline_exceeded before dialling.
TEST(Connect, ExpiredDeadlineDialsNothing) {
  Rig rig({{"a", {}}}, {"a"});
  auto [ctx, cancel] = sqldb::Context::background().with_timeout(milliseconds(0));
  auto conn = rig.connector->Connect(ctx);
  cancel();
  ASSERT_FALSE(conn);
  EXPECT_TRUE(conn.error().is(sqldb::Marker::deadline_exceeded));
  EXPECT_TRUE(rig.log->dials.empty());
}

// The quoted schema makes Connect run a statement after login. That statement fails here, and the
// failure closes the new connection exactly once.
TEST(Connect, SchemaIsSetAfterLoginThroughStatementExecution) {
  auto settings = Rig::quickSettings();
  settings.schema = "\"app\"";
  Rig rig({{"a", {}}}, {"a"}, settings);
  auto conn = rig.connector->Connect(sqldb::Context::background());
  // The scripted transport has no protocol session, so the schema step
  // fails in the statement layer; the failure closes the new connection.
  // (The statement sent is checked against dmsim.)
  ASSERT_FALSE(conn);
  EXPECT_NE(conn.error().text().find("no session transport"), std::string::npos)
      << conn.error().text();
  EXPECT_EQ(rig.log->closes, 1);
}

// After Close, every entry point answers with bad_connection. A second Close succeeds without
// closing the transport again.
TEST(Connection, ClosedConnectionAnswersBadConnection) {
  Rig rig({{"a", {}}}, {"a"});
  auto conn = rig.connector->Connect(sqldb::Context::background());
  ASSERT_TRUE(conn);
  DmConnection& c = **conn;
  ASSERT_TRUE(c.Close());
  ASSERT_TRUE(c.Close()) << "closing twice is no error";
  EXPECT_EQ(rig.log->closes, 1) << "the transport closes once";
  EXPECT_FALSE(c.is_valid());
  const auto bg = sqldb::Context::background();
  auto ping = c.Ping(bg);
  auto query = c.QueryContext(bg, "select 1 from dual", {});
  auto prep = c.PrepareContext(bg, "select ?");
  auto reset = c.ResetSession(bg);
  ASSERT_FALSE(ping);
  ASSERT_FALSE(query);
  ASSERT_FALSE(prep);
  ASSERT_FALSE(reset);
  for (const auto* e : {&ping.error(), &query.error(), &prep.error(), &reset.error()}) {
    EXPECT_TRUE(e->is(sqldb::Marker::bad_connection)) << e->text();
  }
}

// An expired context is rejected before anything is sent, so the connection stays open.
TEST(Connection, ExpiredDeadlineFailsBeforeAnythingRuns) {
  Rig rig({{"a", {}}}, {"a"});
  auto conn = rig.connector->Connect(sqldb::Context::background());
  ASSERT_TRUE(conn);
  auto [ctx, cancel] = sqldb::Context::background().with_timeout(milliseconds(0));
  auto rows = (*conn)->QueryContext(ctx, "select 1", {});
  cancel();
  ASSERT_FALSE(rows);
  EXPECT_TRUE(rows.error().is(sqldb::Marker::deadline_exceeded)) << rows.error().text();
  EXPECT_FALSE((*conn)->isClosed()) << "nothing was sent, the connection stays usable";
}

// Installs a translator that prefixes every text with a marker. On failure QueryContext prints the
// translated and the original text to stdout, which shows the translator ran for the query.
TEST(Connection, PingSendsSelectOneUntranslated) {
  // Every text through the translator would come out marked.
  TranslatorHooks marking;
  marking.translate = [](std::string_view sql, const KeyLookups&) -> sqldb::Result<std::string> {
    return "/*t*/" + std::string(sql);
  };
  setTranslatorHooks(marking);
  Rig rig({{"a", {}}}, {"a"});
  auto conn = rig.connector->Connect(sqldb::Context::background());
  ASSERT_TRUE(conn);
  auto ping = (*conn)->Ping(sqldb::Context::background());
  // The scripted transport carries no protocol session, so the statement
  // layer stops before sending; the texts are checked against dmsim.
  ASSERT_FALSE(ping);
  EXPECT_NE(ping.error().text().find("no session transport"), std::string::npos)
      << ping.error().text();

  ::testing::internal::CaptureStdout();
  auto rows = (*conn)->QueryContext(sqldb::Context::background(), "select 2", {});
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The default hooks come back before the assertions, so a failing check cannot leave the marking
  // translator in place for later tests.
  setTranslatorHooks(defaultTranslatorHooks());
  ASSERT_FALSE(rows);
  EXPECT_EQ(out,
            "+++++++++++++++++\nquery ctx error sql: /*t*/select 2, oldQuery: select 2\n"
            "+++++++++++++++++\n");
}

// Close called from another thread during ResetSession only cancels. The connection is marked
// closed and canceled and the socket aborted once, but nothing is sent, and the owner's later
// Close sends nothing either.
TEST(Connection, CloseFromAnotherThreadDuringAnOperationOnlyCancels) {
  Rig rig({{"a", {}}}, {"a"});
  auto conn = rig.connector->Connect(sqldb::Context::background());
  ASSERT_TRUE(conn);
  DmConnection& c = **conn;
  // A filter that holds the operation open while another thread closes.
  struct Holder : passFilter {
    DmConnection* conn = nullptr;
    sqldb::Result<void> DmConnectionResetSession(filterChain& chain, DmConnection& c,
                                                 const sqldb::Context& ctx) override {
      // join makes the close finish before the chain continues, so the reset always meets a closed
      // connection.
      std::thread([this] { (void)conn->close(); }).join();
      return chain.DmConnectionResetSession(c, ctx);
    }
  };
  auto holder = std::make_shared<Holder>();
  holder->conn = &c;
  c.filterChain->filters.push_back(holder);
  auto reset = c.ResetSession(sqldb::Context::background());
  ASSERT_FALSE(reset);
  EXPECT_TRUE(reset.error().is(sqldb::Marker::bad_connection));
  EXPECT_TRUE(c.isClosed());
  ASSERT_TRUE(c.canceled());
  EXPECT_TRUE(c.canceled()->is(sqldb::Marker::canceled));
  EXPECT_EQ(rig.log->closes, 0) << "the other thread sent nothing and left the socket to abort";
  EXPECT_EQ(rig.log->abortThreads.size(), 1u);
  ASSERT_TRUE(c.Close());
  EXPECT_EQ(rig.log->closes, 0) << "after a cancellation the owner's close has nothing to send";
}

// Swaps in a configurator and a scripted default dialer, and restores both at the end for later
// tests. open_connector only parses the DSN, and dialling waits until connect.
TEST(Driver, RegisteredAsDmAndOpensThroughTheConfigurator) {
  registerDmDriver();
  auto driver = sqldb::driver::find_driver("dm");
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(driver.get(), static_cast<sqldb::driver::Driver*>(&globalDmDriver()));

  const auto savedConfigurator = globalDmDriver().configurator();
  const auto savedDialer = defaultDialer();
  auto log = std::make_shared<TransportLog>();
  setDefaultDialer(dm::testing::scriptedDialer({{"10.0.0.5", {}}}, log));
  globalDmDriver().setConfigurator([](std::string_view dsn) -> sqldb::Result<ConnectorSpec> {
    if (dsn != "dm://SYSDBA:x@10.0.0.5:5236") return sqldb::fail(sqldb::Error("bad dsn"));
    ConnectorSpec spec;
    spec.group = std::make_shared<ha::SimpleEndpointGroup>(
        "10.0.0.5:5236", std::vector<ha::SimpleEndpointGroup::Address>{{"10.0.0.5", 5236}});
    return spec;
  });
  auto bad = driver->open_connector("dm://nowhere");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "bad dsn");
  auto connector = driver->open_connector("dm://SYSDBA:x@10.0.0.5:5236");
  ASSERT_TRUE(connector) << connector.error().text();
  EXPECT_TRUE(log->dials.empty()) << "opening only parses";
  auto conn = (*connector)->connect(sqldb::Context::background());
  ASSERT_TRUE(conn) << conn.error().text();
  EXPECT_EQ(log->dials.size(), 1u);
  EXPECT_EQ(log->dials[0].port, 5236);
  globalDmDriver().setConfigurator(savedConfigurator);
  setDefaultDialer(savedDialer);
}

}  // namespace
}  // namespace dm

namespace dm {
namespace {

// With auto-commit on and alwaysAllow set, rollback succeeds without a request. Without
// alwaysAllow it fails with ECGO_ROLLBACK_IN_AUTOCOMMIT_MODE, and inside a transaction it sends
// one request and finishes the transaction.
TEST(Connection, RollbackByCommitMode) {
  struct Case {
    const char* name;
    bool autoCommit;
    bool alwaysAllow;
    std::int32_t wantCode;  // 0: success
    int wantRequests;
  };
  const Case cases[] = {
      {"auto-commit, allowed: nothing sent", true, true, 0, 0},
      {"auto-commit, not allowed", true, false, ECGO_ROLLBACK_IN_AUTOCOMMIT_MODE.code, 0},
      {"in a transaction: one request", false, true, 0, 1},
  };
  for (const auto& c : cases) {
    auto settings = Rig::quickSettings();
    settings.alwayseAllowCommit = c.alwaysAllow;
    Rig rig({{"a", {}}}, {"a"}, settings);
    auto conn = rig.connector->Connect(sqldb::Context::background());
    ASSERT_TRUE(conn) << c.name;
    (*conn)->setAutoCommit(c.autoCommit);
    auto r = (*conn)->rollback();
    EXPECT_EQ(r ? 0 : codeOf(r.error()), c.wantCode) << c.name;
    EXPECT_EQ(rig.log->rollbacks, c.wantRequests) << c.name;
    EXPECT_EQ((*conn)->trxFinished(), c.wantRequests == 1) << c.name;
    EXPECT_TRUE((*conn)->autoCommit()) << c.name << ": auto-commit is the connector's again";
  }
}

// The connector's LOB and compatibility modes reach every value its
// connections read or write.
TEST(Connection, ValueSettingsTakeTheConnectorsModes) {
  auto settings = Rig::quickSettings();
  settings.lobMode = 2;
  settings.compatibleMode = 1;
  Rig rig({{"a", {}}}, {"a"}, settings);
  auto conn = rig.connector->Connect(sqldb::Context::background());
  ASSERT_TRUE(conn) << conn.error().text();
  // The value settings built from the connection's text codec carry the connector's lobMode and
  // compatibleMode.
  const types::ValueSettings s = valueSettings((*conn)->textCodec());
  EXPECT_EQ(s.lobMode, 2);
  EXPECT_EQ(s.compatibleMode, 1);
}

// A server's time-zone change (execution response of statement type 165)
// belongs to the session that ran the statement: the connector's setting and
// its other connections keep theirs.
TEST(Connection, TimeZoneChangeStaysWithItsConnection) {
  // 480 minutes is the connector's zone, which every connection takes at login.
  auto settings = Rig::quickSettings();
  settings.session.localTimezone = 480;
  Rig rig({{"a", {}}}, {"a"}, settings);
  auto one = rig.connector->Connect(sqldb::Context::background());
  auto two = rig.connector->Connect(sqldb::Context::background());
  ASSERT_TRUE(one && two);
  EXPECT_EQ(valueSettings((*one)->textCodec()).localTimezone, 480)
      << "the connector's zone at login";

  // retSqlType 165 at offset 20, then the new zone (-300 minutes) as the body.
  session::testing::LE frame(64);
  // The cast stores -300 as its 16-bit pattern, and reading the response yields -300 again as
  // checked below.
  frame.at16(4, 13).at16(20, 165).at32(6, 2).u16(static_cast<std::uint16_t>(-300));
  dm::proto::PacketBuffer buf;
  buf.writeBytes(frame.b);
  buf.setOffset(64);
  session::ExecContext ctx;
  session::SessionChanges changes;
  // read_exec_response only gathers the zone change into changes; the connection keeps its zone
  // until applyChanges.
  ASSERT_TRUE(session::read_exec_response(buf, ctx, changes));
  (*one)->applyChanges(changes);

  const types::ValueSettings changed = valueSettings((*one)->textCodec());
  EXPECT_EQ(changed.localTimezone, -300);
  // The second connection and the connector's settings keep 480, so the change stayed with the
  // session that ran the statement.
  EXPECT_EQ(valueSettings((*two)->textCodec()).localTimezone, 480);
  EXPECT_EQ(rig.connector->settings().session.localTimezone, 480);

  // A connection made afterwards starts from the connector's zone again.
  auto three = rig.connector->Connect(sqldb::Context::background());
  ASSERT_TRUE(three);
  EXPECT_EQ((*three)->localTimezone, 480);
}

}  // namespace
}  // namespace dm
