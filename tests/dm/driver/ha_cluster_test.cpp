// High availability against a cluster of dmsim processes that share one
// store: the members' roles and catalogue, failover (a primary killed
// between statements and in the middle of a fetch), moving back to the
// preferred member, and read/write separation counted in the members'
// statement logs.

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

#include "dm/access_transport.h"
#include "dm/dm_connection.h"
#include "dm/dm_connector.h"
#include "dm/dm_rows.h"
#include "dm/dm_statement.h"
#include "dm/errors/dm_error.h"
#include "dm/filter_chain.h"
#include "dm/ha/endpoint_group.h"
#include "dmserver/cluster_fixture.h"
#include "dm/reconnect_filter.h"
#include "dm/rw_filter.h"

namespace dm {
namespace {

using dmserver::testing::SimCluster;

std::unique_ptr<SimCluster> startCluster(const std::vector<std::string>& roles,
                                         std::vector<std::string> extra = {}) {
  std::string why;
  auto c = SimCluster::start(roles, &why, std::move(extra));
  EXPECT_TRUE(c) << why;
  return c;
}

struct Options {
  std::int32_t doSwitch = 1;
  std::int32_t loginMode = 1;
  std::int32_t cluster = 0;
  std::int64_t switchInterval = 10;
  bool rwSeparate = false;
  std::int32_t rwPercent = 25;
  bool rwIgnoreSql = false;
  std::int64_t rwStandbyRecoverTime = 1000;
  bool autoCommit = true;
};

// A connector over the servers listening on `ports`, in that order.
std::shared_ptr<DmConnector> connectorAt(const std::vector<int>& ports, const std::string& password,
                                         const Options& o) {
  ConnectSettings s;
  s.session.user = "SYSDBA";
  s.session.password = password;
  s.autoCommit = o.autoCommit;
  s.doSwitch = o.doSwitch;
  s.cluster = o.cluster;
  s.rwSeparate = o.rwSeparate;
  s.rwPercent = o.rwPercent;
  s.rwIgnoreSql = o.rwIgnoreSql;
  s.rwStandbyRecoverTime = o.rwStandbyRecoverTime;
  s.policy.loginMode = o.loginMode;
  s.policy.switchInterval = o.switchInterval;
  s.policy.epSelector = 1;
  s.filterSwitches = switchesForConnector(0, false, o.doSwitch, o.rwSeparate);
  std::vector<ha::SimpleEndpointGroup::Address> eps;
  for (int port : ports) eps.push_back({"127.0.0.1", port});
  auto group = std::make_shared<ha::SimpleEndpointGroup>("cluster", std::move(eps));
  return std::make_shared<DmConnector>(std::move(s), group, accessDialer());
}

std::shared_ptr<DmConnector> connectorFor(const SimCluster& c, const Options& o) {
  std::vector<int> ports;
  for (std::size_t i = 0; i < c.size(); ++i) ports.push_back(c.port(i));
  return connectorAt(ports, c.password(), o);
}

const sqldb::Context& bg() {
  static const sqldb::Context ctx = sqldb::Context::background();
  return ctx;
}

std::int32_t codeOf(const sqldb::Error& e) {
  const DmError* d = as_dm_error(e);
  return d != nullptr ? d->ErrCode : 0;
}

sqldb::Result<void> exec(DmConnection& conn, const std::string& sql) {
  auto r = conn.exec(bg(), sql, {});
  if (!r) {
    std::fprintf(stderr, "exec %s: %s\n", sql.c_str(), r.error().text().c_str());
    return sqldb::fail(r.error());
  }
  return sqldb::ok();
}

// The single integer a query returns.
sqldb::Result<std::int64_t> scalar(DmConnection& conn, const std::string& sql) {
  SQLDB_ASSIGN_OR_RETURN(auto rows, conn.QueryContext(bg(), sql, {}));
  std::vector<sqldb::Value> row;
  SQLDB_RETURN_IF_ERROR(rows->next(row));
  (void)rows->close();
  if (row.empty()) return sqldb::fail(sqldb::Error("no column"));
  if (auto* i = std::get_if<std::int64_t>(&row[0])) return *i;
  if (auto* t = std::get_if<std::string>(&row[0])) return std::stoll(*t);
  return sqldb::fail(sqldb::Error("not an integer"));
}

// COMMIT as an application sends it: prepared and executed through the
// connection's filter chain.
sqldb::Result<void> commitThroughChain(DmConnection& conn) {
  SQLDB_ASSIGN_OR_RETURN(auto stmt, conn.PrepareContext(bg(), "COMMIT"));
  auto done = stmt->exec(bg(), {});
  (void)stmt->close();
  if (!done) return sqldb::fail(done.error());
  return sqldb::ok();
}

// The member a connection is logged in to.
int memberOf(const SimCluster& c, const DmConnection& conn) {
  for (std::size_t i = 0; i < c.size(); ++i)
    if (c.port(i) == conn.serverPort()) return static_cast<int>(i);
  return -1;
}

// Fails over: kills member `from` and makes member `to` the primary.
void failOver(SimCluster& c, std::size_t from, std::size_t to) {
  c.kill(from);
  c.setStatus(from, "mount");
  c.setRole(to, "primary");
}

TEST(SimCluster, MembersReportRoleCatalogueAndRefuseWritesOnAStandby) {
  auto c = startCluster({"primary", "standby", "standby"});
  ASSERT_TRUE(c);
  auto primaryConnector = connectorFor(*c, {.doSwitch = 0, .loginMode = 1});
  auto primary = primaryConnector->Connect(bg());
  ASSERT_TRUE(primary) << primary.error().text();
  EXPECT_EQ((*primary)->SvrMode, 1);
  EXPECT_EQ((*primary)->SvrStat, 4);
  ASSERT_TRUE(exec(**primary, "CREATE TABLE T (V INT)"));
  ASSERT_TRUE(exec(**primary, "INSERT INTO T VALUES (1)"));

  // The primary's catalogue names both open standbys as valid.
  (*primary)->rwInfo = std::make_shared<rwInfo>();
  std::set<int> seen;
  for (int i = 0; i < 20 && seen.size() < 2; ++i) {
    auto standby = chooseValidStandby(**primary);
    ASSERT_TRUE(standby) << standby.error().text();
    ASSERT_TRUE(*standby);
    seen.insert((*standby)->second);
  }
  EXPECT_EQ(seen, (std::set<int>{c->port(1), c->port(2)}));
  c->setStatus(2, "mount");
  for (int i = 0; i < 5; ++i) {
    auto standby = chooseValidStandby(**primary);
    ASSERT_TRUE(standby && *standby);
    EXPECT_EQ((*standby)->second, c->port(1));
  }
  const auto sites = loadDscEpSites(**primary);
  ASSERT_EQ(sites.size(), 3u);
  EXPECT_EQ(sites[0].port, c->port(0));
  EXPECT_EQ(sites[0].epStatus, ha::kEpStatusOk);
  EXPECT_EQ(sites[2].epStatus, ha::kEpStatusOther);

  // A standby reads the shared store and refuses writes.
  auto standbyConnector = connectorFor(*c, {.doSwitch = 0, .loginMode = 2});
  auto standby = standbyConnector->Connect(bg());
  ASSERT_TRUE(standby) << standby.error().text();
  EXPECT_EQ((*standby)->SvrMode, 2);
  EXPECT_EQ(scalar(**standby, "SELECT COUNT(*) FROM T").value_or(-1), 1);
  auto refused = exec(**standby, "INSERT INTO T VALUES (2)");
  ASSERT_FALSE(refused);
  EXPECT_EQ(codeOf(refused.error()), -817);
  auto noStandby = chooseValidStandby(**standby);
  ASSERT_TRUE(noStandby);
  EXPECT_FALSE(*noStandby) << "a standby lists no standbys of its own";

  // A session made read-only refuses writes on the primary too.
  ASSERT_TRUE(exec(**primary, "SP_SET_SESSION_READONLY(1)"));
  EXPECT_EQ(codeOf(exec(**primary, "INSERT INTO T VALUES (3)").error()), -817);
  ASSERT_TRUE(exec(**primary, "SP_SET_SESSION_READONLY(0)"));
  EXPECT_TRUE(exec(**primary, "INSERT INTO T VALUES (3)"));
  EXPECT_TRUE(exec(**primary, "SP_SET_PARA_VALUE(1, 'X', 1)"));
}

TEST(Failover, PrimaryKilledBetweenStatementsSwitchesOnceAndWorkGoesOn) {
  auto c = startCluster({"primary", "standby", "standby"});
  ASSERT_TRUE(c);
  auto connector = connectorFor(*c, {});
  auto conn = connector->Connect(bg());
  ASSERT_TRUE(conn) << conn.error().text();
  ASSERT_EQ(memberOf(*c, **conn), 0);
  ASSERT_TRUE(exec(**conn, "CREATE TABLE T (V INT)"));
  auto insert = (*conn)->Prepare("INSERT INTO T VALUES (?)");
  ASSERT_TRUE(insert) << insert.error().text();
  std::vector<sqldb::NamedValue> one{{1, "", std::int64_t{1}}};
  ASSERT_TRUE((*insert)->exec(bg(), one));

  failOver(*c, 0, 1);
  auto failed = scalar(**conn, "SELECT COUNT(*) FROM T");
  ASSERT_FALSE(failed);
  EXPECT_EQ(codeOf(failed.error()), 20000) << failed.error().text();
  EXPECT_NE(failed.error().text().find("\n"), std::string::npos);
  EXPECT_EQ(memberOf(*c, **conn), 1);

  // The statement prepared before the switch was prepared again.
  std::vector<sqldb::NamedValue> two{{1, "", std::int64_t{2}}};
  auto again = (*insert)->exec(bg(), two);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(scalar(**conn, "SELECT COUNT(*) FROM T").value_or(-1), 2);
  (void)(*insert)->close();

  // The connector keeps nothing of the re-established connection: a new
  // connection is a new session, and both work.
  auto other = connector->Connect(bg());
  ASSERT_TRUE(other) << other.error().text();
  EXPECT_NE(other->get(), conn->get());
  EXPECT_NE((*other)->SessionID, (*conn)->SessionID);
  EXPECT_EQ(scalar(**other, "SELECT COUNT(*) FROM T").value_or(-1), 2);
  EXPECT_EQ(scalar(**conn, "SELECT COUNT(*) FROM T").value_or(-1), 2);
}

TEST(Failover, NoSwitchWithoutTheReconnectFilterAndFailedSwitchIsReported) {
  auto c = startCluster({"primary", "standby"});
  ASSERT_TRUE(c);
  auto plainConnector = connectorFor(*c, {.doSwitch = 0});
  auto guardedConnector = connectorFor(*c, {});
  auto plain = plainConnector->Connect(bg());
  auto guarded = guardedConnector->Connect(bg());
  ASSERT_TRUE(plain && guarded);
  c->kill(0);  // and nobody takes over
  auto raw = scalar(**plain, "SELECT 1");
  ASSERT_FALSE(raw);
  EXPECT_EQ(codeOf(raw.error()), 6001) << raw.error().text();
  auto switched = scalar(**guarded, "SELECT 1");
  ASSERT_FALSE(switched);
  EXPECT_EQ(codeOf(switched.error()), 20001) << switched.error().text();
}

TEST(Failover, FetchBrokenMidwayIsAnErrorNeverAShortResult) {
  auto c = startCluster({"primary", "standby"}, {"--window-rows", "2"});
  ASSERT_TRUE(c);
  auto connector = connectorFor(*c, {});
  auto conn = connector->Connect(bg());
  ASSERT_TRUE(conn) << conn.error().text();
  ASSERT_TRUE(exec(**conn, "CREATE TABLE T (V INT)"));
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(exec(**conn, fmt::format("INSERT INTO T VALUES ({})", i)));
  auto rows = (*conn)->QueryContext(bg(), "SELECT V FROM T ORDER BY V", {});
  ASSERT_TRUE(rows) << rows.error().text();
  std::vector<sqldb::Value> row;
  ASSERT_TRUE((*rows)->next(row));
  failOver(*c, 0, 1);
  int read = 1;
  sqldb::Result<void> step = sqldb::ok();
  while ((step = (*rows)->next(row))) ++read;
  EXPECT_FALSE(step.error().is(sqldb::Marker::end_of_rows)) << "a short result after " << read;
  EXPECT_LT(read, 10);
  (void)(*rows)->close();
  EXPECT_EQ(scalar(**conn, "SELECT COUNT(*) FROM T").value_or(-1), 10);
  EXPECT_EQ(memberOf(*c, **conn), 1);
}

// A statistics-like filter before the reconnect filter, as the chain order
// puts it: the ping must still reach the reconnect filter below it.
class countingFilter final : public passFilter {
 public:
  int pings = 0;
  sqldb::Result<void> DmConnectionPing(filterChain& chain, DmConnection& c,
                                       const sqldb::Context& ctx) override {
    ++pings;
    return chain.DmConnectionPing(c, ctx);
  }
};

TEST(Failover, PingOnABrokenConnectionReestablishesIt) {
  auto c = startCluster({"primary", "standby"});
  ASSERT_TRUE(c);
  auto counting = std::make_shared<countingFilter>();
  setFilterFactory(FilterKind::stat, [counting] { return counting; });
  auto connector = connectorFor(*c, {});
  auto conn = connector->Connect(bg());
  ASSERT_TRUE(conn) << conn.error().text();
  // The connection's chain: statistics first, then reconnect.
  (*conn)->filterChain = createFilterChain(FilterSwitches{.stat = true, .reconnect = true});
  setFilterFactory(FilterKind::stat, nullptr);
  ASSERT_EQ((*conn)->filterChain->filters.size(), 2u);

  failOver(*c, 0, 1);
  auto ping = (*conn)->Ping(bg());
  ASSERT_FALSE(ping);
  EXPECT_EQ(codeOf(ping.error()), 20000) << ping.error().text();
  EXPECT_TRUE((*conn)->Ping(bg())) << "the ping re-established the connection";
  EXPECT_EQ(counting->pings, 2);
  EXPECT_EQ(memberOf(*c, **conn), 1);
}

TEST(Failover, DoSwitch2MovesBackToThePreferredMemberBetweenTransactions) {
  auto c = startCluster({"primary", "primary"});
  ASSERT_TRUE(c);
  c->kill(0);
  c->setStatus(0, "mount");
  auto connector =
      connectorFor(*c, {.doSwitch = 2, .loginMode = 4, .cluster = 3, .switchInterval = 300});
  auto conn = connector->Connect(bg());
  ASSERT_TRUE(conn) << conn.error().text();
  ASSERT_EQ(memberOf(*c, **conn), 1);
  // The preferred member is down: one look, then none within the interval.
  ASSERT_TRUE(scalar(**conn, "SELECT 1"));
  ASSERT_TRUE(scalar(**conn, "SELECT 1"));
  EXPECT_EQ(c->count(1, "V$DSC_EP_INFO"), 1);

  std::string why;
  ASSERT_TRUE(c->restart(0, "primary", &why)) << why;
  c->setStatus(0, "open");
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  ASSERT_TRUE(scalar(**conn, "SELECT 2"));
  EXPECT_EQ(memberOf(*c, **conn), 0) << "moved back before the query";
  EXPECT_EQ(c->count(0, "SELECT 2"), 1);
  EXPECT_EQ(c->count(1, "SELECT 2"), 0);
}

TEST(Failover, DoSwitch2NeverMovesInsideATransaction) {
  auto c = startCluster({"primary", "primary"});
  ASSERT_TRUE(c);
  c->kill(0);
  c->setStatus(0, "mount");
  auto connector = connectorFor(
      *c, {.doSwitch = 2, .loginMode = 4, .cluster = 3, .switchInterval = 50, .autoCommit = false});
  auto conn = connector->Connect(bg());
  ASSERT_TRUE(conn) << conn.error().text();
  ASSERT_EQ(memberOf(*c, **conn), 1);
  ASSERT_TRUE(exec(**conn, "CREATE TABLE T (V INT)"));
  ASSERT_TRUE(exec(**conn, "INSERT INTO T VALUES (1)"));
  ASSERT_FALSE((*conn)->trxFinished());

  std::string why;
  ASSERT_TRUE(c->restart(0, "primary", &why)) << why;
  c->setStatus(0, "open");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The preferred member is back, but the open transaction holds the
  // connection where it is: its uncommitted row is still there to read.
  EXPECT_EQ(scalar(**conn, "SELECT COUNT(*) AS IN_TRX FROM T").value_or(-1), 1);
  EXPECT_EQ(memberOf(*c, **conn), 1);
  EXPECT_EQ(c->count(1, "IN_TRX"), 1);
  ASSERT_TRUE(commitThroughChain(**conn));
  EXPECT_EQ(memberOf(*c, **conn), 1);
  EXPECT_TRUE((*conn)->trxFinished());

  // Between transactions it moves, and the committed row came along.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(scalar(**conn, "SELECT COUNT(*) AS AFTER_TRX FROM T").value_or(-1), 1);
  EXPECT_EQ(memberOf(*c, **conn), 0);
  EXPECT_EQ(c->count(0, "AFTER_TRX"), 1);
}

TEST(Failover, DoSwitch2NeverMovesOnAClusterThatIsNotDsc) {
  auto c = startCluster({"primary", "primary"});
  ASSERT_TRUE(c);
  c->kill(0);
  auto connector =
      connectorFor(*c, {.doSwitch = 2, .loginMode = 4, .cluster = 0, .switchInterval = 10});
  auto conn = connector->Connect(bg());
  ASSERT_TRUE(conn) << conn.error().text();
  std::string why;
  ASSERT_TRUE(c->restart(0, "primary", &why)) << why;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_TRUE(scalar(**conn, "SELECT 1"));
  EXPECT_EQ(memberOf(*c, **conn), 1);
  EXPECT_EQ(c->count(1, "V$DSC_EP_INFO"), 0);
}

// --- dmsim's transactions, as the driver sees them.

// Work under auto-commit off stays private to its session until COMMIT;
// ROLLBACK (statement or request), the session's end and DDL settle it as a
// DM server does. Once in one server's memory, once across two servers
// sharing a store.
TEST(SimTransactions, UncommittedWorkIsPrivateUntilCommitAndUndoneOtherwise) {
  struct Store {
    const char* name;
    bool shared;
  };
  for (const Store& store : {Store{"memory", false}, Store{"shared files", true}}) {
    SCOPED_TRACE(store.name);
    std::unique_ptr<dmserver::testing::DmsimProcess> single;
    std::unique_ptr<SimCluster> cluster;
    std::vector<int> writerPorts, readerPorts;
    std::string password;
    if (store.shared) {
      cluster = startCluster({"primary", "standby"});
      ASSERT_TRUE(cluster);
      writerPorts = {cluster->port(0)};
      readerPorts = {cluster->port(1)};
      password = cluster->password();
    } else {
      std::string why;
      single = dmserver::testing::DmsimProcess::start({}, &why);
      ASSERT_TRUE(single) << why;
      writerPorts = readerPorts = {single->port()};
      password = single->password();
    }
    auto writers =
        connectorAt(writerPorts, password, {.doSwitch = 0, .loginMode = 4, .autoCommit = false});
    auto readers = connectorAt(readerPorts, password, {.doSwitch = 0, .loginMode = 4});
    auto writer = writers->Connect(bg());
    auto reader = readers->Connect(bg());
    ASSERT_TRUE(writer && reader);
    auto& w = **writer;
    auto& r = **reader;
    const std::string count = "SELECT COUNT(*) FROM T";
    ASSERT_TRUE(exec(w, "CREATE TABLE T (V INT)"));
    EXPECT_TRUE(w.trxFinished());

    ASSERT_TRUE(exec(w, "INSERT INTO T VALUES (1)"));
    EXPECT_FALSE(w.trxFinished()) << "the execution response reports the open transaction";
    EXPECT_EQ(scalar(w, count).value_or(-1), 1);
    // Uncommitted work is the writer's own: the shared store's reader sees
    // the last commit; one server's in-memory store refuses the read.
    auto before = scalar(r, count);
    if (store.shared) {
      EXPECT_EQ(before.value_or(-1), 0);
    } else {
      EXPECT_FALSE(before) << "read " << before.value_or(-1);
    }
    ASSERT_TRUE(exec(w, "COMMIT"));
    EXPECT_TRUE(w.trxFinished());
    EXPECT_EQ(scalar(r, count).value_or(-1), 1);

    ASSERT_TRUE(exec(w, "INSERT INTO T VALUES (2)"));
    auto undone = w.rollback();
    ASSERT_TRUE(undone) << undone.error().text();
    EXPECT_TRUE(w.trxFinished());
    ASSERT_TRUE(exec(w, "INSERT INTO T VALUES (3)"));
    ASSERT_TRUE(exec(w, "rollback"));
    EXPECT_EQ(scalar(w, count).value_or(-1), 1);

    ASSERT_TRUE(exec(w, "INSERT INTO T VALUES (4)"));
    ASSERT_TRUE(exec(w, "CREATE TABLE U (V INT)")) << "DDL commits what is open";
    EXPECT_TRUE(w.trxFinished());
    EXPECT_EQ(scalar(r, count).value_or(-1), 2);

    ASSERT_TRUE(exec(w, "INSERT INTO T VALUES (5)"));
    if (!store.shared) {
      // Another session's write meets the open transaction: it fails, and
      // the transaction goes on.
      auto other = readers->Connect(bg());
      ASSERT_TRUE(other);
      EXPECT_FALSE((*other)->exec(bg(), "INSERT INTO T VALUES (6)", {}));
    }
    (void)w.Close();  // the session goes: its open work is undone
    // The server ends the session when it notices the closed socket; until
    // then the in-memory store refuses the read.
    auto left = scalar(r, "SELECT COUNT(*) FROM T WHERE V >= 5");
    for (int i = 0; i < 200 && !left; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      left = scalar(r, "SELECT COUNT(*) FROM T WHERE V >= 5");
    }
    EXPECT_EQ(left.value_or(-1), 0);
    auto again = writers->Connect(bg());
    ASSERT_TRUE(again);
    EXPECT_EQ(scalar(**again, count).value_or(-1), 2);
    ASSERT_TRUE(exec(**again, "INSERT INTO T VALUES (7)"));
    ASSERT_TRUE(exec(**again, "COMMIT"));
    EXPECT_EQ(scalar(r, count).value_or(-1), 3);
  }
}

// --- Read/write separation.

// A pair's connection over a cluster whose table T holds `rows` rows.
struct Pair {
  std::shared_ptr<DmConnector> connector;
  ConnPtr conn;
};

Pair openPair(SimCluster& c, Options o, int rows = 1) {
  o.rwSeparate = true;
  Pair p;
  {
    auto setup = connectorFor(c, {.doSwitch = 0});
    auto conn = setup->Connect(bg());
    EXPECT_TRUE(conn) << conn.error().text();
    if (!conn) return p;
    EXPECT_TRUE(exec(**conn, "CREATE TABLE T (V INT)"));
    for (int i = 0; i < rows; ++i)
      EXPECT_TRUE(exec(**conn, fmt::format("INSERT INTO T VALUES ({})", i)));
  }
  p.connector = connectorFor(c, o);
  auto conn = p.connector->Connect(bg());
  EXPECT_TRUE(conn) << conn.error().text();
  if (conn) p.conn = std::move(*conn);
  return p;
}

TEST(ReadWriteSplit, ReadsFollowRwPercentInTheMembersLogs) {
  struct Case {
    std::int32_t percent;
    int onPrimary;  // of 40 reads, within ±1
  };
  for (const Case& k : {Case{0, 0}, Case{25, 10}, Case{100, 40}}) {
    auto c = startCluster({"primary", "standby"});
    ASSERT_TRUE(c);
    auto p = openPair(*c, {.doSwitch = 0, .rwPercent = k.percent});
    ASSERT_TRUE(p.conn);
    ASSERT_NE(openStandby(*p.conn), nullptr) << "the pair found its standby";
    for (int i = 0; i < 40; ++i)
      ASSERT_EQ(scalar(*p.conn, "SELECT COUNT(*) AS R_TAG FROM T").value_or(-1), 1);
    const int primary = c->count(0, "R_TAG"), standby = c->count(1, "R_TAG");
    EXPECT_EQ(primary + standby, 40) << k.percent;
    EXPECT_NEAR(primary, k.onPrimary, 1) << "rwPercent " << k.percent;
  }
}

TEST(ReadWriteSplit, EveryWritingTextRunsOnThePrimary) {
  auto c = startCluster({"primary", "standby"});
  ASSERT_TRUE(c);
  auto p = openPair(*c, {.doSwitch = 0, .rwPercent = 0});
  ASSERT_TRUE(p.conn && openStandby(*p.conn));
  // Each text carries a tag that the translation keeps. (GRANT and CALL do
  // not pass the translation today; the routing table of the unit tests
  // covers them.)
  const std::pair<const char*, const char*> writes[] = {
      {"INSERT\nINTO T VALUES (7001)", "7001"},
      {"MERGE INTO T USING (SELECT 7002 V FROM DUAL) S ON (T.V = S.V) WHEN NOT MATCHED THEN "
       "INSERT (V) VALUES (S.V)",
       "7002"},
      {"COMMENT ON TABLE T IS 'c7003'", "c7003"},
      {"BEGIN NULL; END;", "NULL"},
      {"SELECT V AS V7007 FROM T FOR UPDATE", "V7007"},
      {"WITH X AS (SELECT 7008 V FROM DUAL) INSERT INTO T SELECT V FROM X", "7008"},
  };
  for (const auto& [text, tag] : writes) {
    (void)p.conn->QueryContext(bg(), text, {});
    EXPECT_EQ(c->count(1, tag), 0) << text << " reached the standby";
    EXPECT_GE(c->count(0, tag), 1) << text << " never reached the primary";
  }
  // Reads still go to the standby.
  ASSERT_TRUE(scalar(*p.conn, "SELECT COUNT(*) AS R_TAG FROM T"));
  EXPECT_EQ(c->count(1, "R_TAG"), 1);
}

TEST(ReadWriteSplit, NoWriteRunsTwiceWhenTheStandbyRefusesIt) {
  // rwIgnoreSql sends every text to the standby (rwPercent 0); the standby
  // refuses the INSERT, which then runs on the primary exactly once, also
  // after a session setting ran on the standby before it.
  auto c = startCluster({"primary", "standby"});
  ASSERT_TRUE(c);
  auto p = openPair(*c, {.doSwitch = 0, .rwPercent = 0, .rwIgnoreSql = true}, 0);
  ASSERT_TRUE(p.conn && openStandby(*p.conn));
  ASSERT_TRUE(exec(*p.conn, "SP_SET_PARA_VALUE(1, 'X', 1)"));
  EXPECT_EQ(c->count(1, "SP_SET_PARA_VALUE"), 1) << "run on the standby";
  EXPECT_EQ(c->count(0, "SP_SET_PARA_VALUE"), 1) << "and repeated on the primary";
  auto insert = p.conn->PrepareContext(bg(), "INSERT INTO T VALUES (5)");
  ASSERT_TRUE(insert) << insert.error().text();
  auto ran = (*insert)->exec(bg(), {});
  ASSERT_TRUE(ran) << ran.error().text();
  (void)(*insert)->close();
  ASSERT_TRUE(exec(*p.conn, "INSERT INTO T VALUES (6)"));
  EXPECT_EQ(c->count(0, "INSERT INTO T VALUES (5)"), 1);
  EXPECT_EQ(c->count(0, "INSERT INTO T VALUES (6)"), 1);
  auto check = connectorFor(*c, {.doSwitch = 0});
  auto conn = check->Connect(bg());
  ASSERT_TRUE(conn);
  EXPECT_EQ(scalar(**conn, "SELECT COUNT(*) FROM T WHERE V = 5").value_or(-1), 1);
  EXPECT_EQ(scalar(**conn, "SELECT COUNT(*) FROM T WHERE V = 6").value_or(-1), 1);
}

TEST(ReadWriteSplit, StandbyKilledIsDroppedAndANewOneGetsTheSessionSettings) {
  auto c = startCluster({"primary", "standby", "standby"});
  ASSERT_TRUE(c);
  auto p = openPair(*c, {.doSwitch = 0, .rwPercent = 0, .rwStandbyRecoverTime = 100});
  ASSERT_TRUE(p.conn && openStandby(*p.conn));
  {
    // Schema APP's table T holds 3 rows, the login schema's 1.
    auto setup = connectorFor(*c, {.doSwitch = 0});
    auto conn = setup->Connect(bg());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(exec(**conn, "CREATE SCHEMA APP"));
    ASSERT_TRUE(exec(**conn, "CREATE TABLE APP.T (V INT)"));
    ASSERT_TRUE(exec(**conn, "INSERT INTO APP.T VALUES (1), (2), (3)"));
  }
  // A session setting: made on the primary and repeated on the standby.
  ASSERT_TRUE(exec(*p.conn, "SET SCHEMA APP"));
  EXPECT_EQ(scalar(*p.conn, "SELECT COUNT(*) AS A_TAG FROM T").value_or(-1), 3);
  const std::size_t first = openStandby(*p.conn)->serverPort() == c->port(1) ? 1 : 2;
  const std::size_t second = first == 1 ? 2 : 1;
  EXPECT_EQ(c->count(first, "A_TAG"), 1);
  EXPECT_EQ(c->count(first, "SET SCHEMA APP"), 1);
  EXPECT_EQ(c->count(0, "SET SCHEMA APP"), 1);

  c->kill(first);
  c->setStatus(first, "mount");
  // The read fails on the dead standby and runs on the primary instead.
  EXPECT_EQ(scalar(*p.conn, "SELECT COUNT(*) AS B_TAG FROM T").value_or(-1), 3);
  EXPECT_EQ(c->count(0, "B_TAG"), 1);
  EXPECT_EQ(openStandby(*p.conn), nullptr);

  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(scalar(*p.conn, "SELECT COUNT(*) AS C_TAG FROM T").value_or(-1), 3)
      << "the new standby reads schema APP";
  ASSERT_NE(openStandby(*p.conn), nullptr) << "a new standby after rwStandbyRecoverTime";
  EXPECT_EQ(openStandby(*p.conn)->serverPort(), c->port(second));
  // The setting reached the new standby before its first read.
  const auto log = c->statements(second);
  std::size_t setting = log.size(), read = log.size();
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].find("SET SCHEMA APP") != std::string::npos && setting == log.size()) setting = i;
    if (log[i].find("C_TAG") != std::string::npos) read = i;
  }
  EXPECT_LT(setting, read) << "replayed, then read";
  EXPECT_LT(read, log.size());
  EXPECT_EQ(c->count(0, "SET SCHEMA APP"), 1) << "never repeated on the primary";
}

TEST(ReadWriteSplit, ATransactionBegunOnThePrimaryIsKeptThere) {
  auto c = startCluster({"primary", "standby"});
  ASSERT_TRUE(c);
  auto p = openPair(*c, {.doSwitch = 0, .rwPercent = 0, .autoCommit = false});
  ASSERT_TRUE(p.conn && openStandby(*p.conn));
  EXPECT_EQ(scalar(*p.conn, "SELECT COUNT(*) AS BEFORE_TRX FROM T").value_or(-1), 1);
  EXPECT_EQ(c->count(1, "BEFORE_TRX"), 1) << "rwPercent 0 reads on the standby";

  ASSERT_TRUE(exec(*p.conn, "INSERT INTO T VALUES (2)"));
  ASSERT_FALSE(p.conn->trxFinished());
  // Reads inside the open transaction stay on the primary and see its work.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(scalar(*p.conn, "SELECT COUNT(*) AS IN_TRX FROM T").value_or(-1), 2);
  EXPECT_EQ(c->count(0, "IN_TRX"), 3);
  EXPECT_EQ(c->count(1, "IN_TRX"), 0);

  ASSERT_TRUE(commitThroughChain(*p.conn));
  EXPECT_EQ(c->count(1, "COMMIT"), 0);
  // After the transaction the standby serves reads again, committed rows and all.
  EXPECT_EQ(scalar(*p.conn, "SELECT COUNT(*) AS AFTER_TRX FROM T").value_or(-1), 2);
  EXPECT_EQ(c->count(1, "AFTER_TRX"), 1);
}

TEST(ReadWriteSplit, PairFailsOverToTheNewPrimary) {
  auto c = startCluster({"primary", "standby", "standby"});
  ASSERT_TRUE(c);
  auto p = openPair(*c, {.doSwitch = 1, .rwPercent = 50});
  ASSERT_TRUE(p.conn);
  failOver(*c, 0, 1);
  c->setStatus(1, "open");
  // A write needs the primary: the first attempt reports the switch.
  auto lost = exec(*p.conn, "INSERT INTO T VALUES (3)");
  ASSERT_FALSE(lost);
  EXPECT_EQ(codeOf(lost.error()), 20000) << lost.error().text();
  EXPECT_EQ(memberOf(*c, *p.conn), 1);
  EXPECT_EQ(c->count(1, "VALUES (3)"), 0) << "the switch never repeats the statement";
  ASSERT_TRUE(exec(*p.conn, "INSERT INTO T VALUES (2)"));
  EXPECT_EQ(c->count(1, "INSERT INTO T VALUES (2)"), 1);
}

}  // namespace
}  // namespace dm
