// The driver against real dmsim processes on loopback: logging in, login
// failures, endpoint groups of several servers with their roles and states,
// a server slower than the caller's deadline, and a closed connection.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "dm/access_transport.h"
#include "dm/dm_connection.h"
#include "dm/dm_connector.h"
#include "dm/errors/dm_error.h"
#include "dm/ha/endpoint_group.h"
#include "dmserver/test_fixture.h"

namespace dm {
namespace {

using dmserver::testing::DmsimProcess;
using std::chrono::milliseconds;

std::unique_ptr<DmsimProcess> startSim(std::vector<std::string> args) {
  std::string why;
  auto sim = DmsimProcess::start(std::move(args), &why);
  // EXPECT rather than ASSERT, so the helper can still return a null pointer; each caller then
  // stops itself with ASSERT_TRUE.
  EXPECT_TRUE(sim) << why;
  return sim;
}

// Host and port of one endpoint, in the form connectorFor turns into group addresses.
struct Target {
  std::string host;
  int port;
};

Target of(const DmsimProcess& sim) { return {sim.host(), sim.port()}; }

// A port nothing listens on (taken from the system, then released).
Target deadPort() {
  // Starting a sim and stopping it leaves a port that was just in use and now refuses connections.
  auto sim = startSim({});
  // If no sim could start, the failure is already recorded and port 1 on loopback is used instead.
  if (!sim) return {"127.0.0.1", 1};
  Target t = of(*sim);
  sim->stop();
  return t;
}

std::shared_ptr<DmConnector> connectorFor(std::vector<Target> targets, const std::string& user,
                                          const std::string& password,
                                          ha::LoginPolicy policy = {}) {
  ConnectSettings s;
  s.session.user = user;
  s.session.password = password;
  s.policy = policy;
  // A switchInterval of exactly 1000 is cut to 10 so that walks over the group do not wait. A
  // caller that sets another value, as the slow-server test does with 30000, keeps its own.
  if (s.policy.switchInterval == 1000) s.policy.switchInterval = 10;
  std::vector<ha::SimpleEndpointGroup::Address> eps;
  for (auto& t : targets) eps.push_back({t.host, t.port});
  auto group = std::make_shared<ha::SimpleEndpointGroup>("sims", std::move(eps));
  group->setStartPos(-1);
  return std::make_shared<DmConnector>(std::move(s), group, accessDialer());
}

// The port the connection's session was dialled to.
int portOf(DmConnection& conn) {
  // dynamic_cast yields null for any other transport type, giving -1, which matches no wanted
  // port.
  auto* t = dynamic_cast<AccessTransport*>(conn.transport());
  return t ? t->settings().port : -1;
}

// Gives 0 when the error carries no DmError, so checks for a negative server code fail on
// driver-side errors.
std::int32_t codeOf(const sqldb::Error& e) {
  const DmError* dm = as_dm_error(e);
  return dm ? dm->ErrCode : 0;
}

TEST(Dmsim, LogsInAndReportsTheServersRole) {
  auto sim = startSim({"--mode", "primary", "--status", "open"});
  ASSERT_TRUE(sim);
  auto connector = connectorFor({of(*sim)}, "SYSDBA", sim->password());
  auto conn = connector->Connect(sqldb::Context::background());
  ASSERT_TRUE(conn) << conn.error().text();
  EXPECT_EQ((*conn)->SvrMode, 1);
  EXPECT_EQ((*conn)->SvrStat, 4);
  // The cast holds because connectorFor always builds a SimpleEndpointGroup; entry 0 is the only
  // endpoint.
  const auto st = static_cast<ha::SimpleEndpointGroup&>(connector->group()).status(0);
  EXPECT_TRUE(st.alive);
  // The group's text for an entry joins the address with the role and state the login reported.
  EXPECT_EQ(connector->group().text(0), sim->address() + " (PRIMARY, OPEN)");
}

TEST(Dmsim, LoginFailuresComeBackAsServerErrors) {
  // The process id in the file name keeps concurrent runs from sharing a users file.
  const auto users = std::filesystem::temp_directory_path() /
                     ("dmsim_users_" + std::to_string(::getpid()) + ".txt");
  // The temporary stream is flushed and closed at the end of this statement, before the sim is
  // started and reads the file.
  std::ofstream(users) << "ALICE:Alice-pw-1\n";
  auto sim = startSim({"--users", users.string()});
  ASSERT_TRUE(sim);
  auto refusing = startSim({"--fault", "refuse-login"});
  ASSERT_TRUE(refusing);

  struct Case {
    const char* name;
    Target target;
    std::string user, password;
  };
  const Case cases[] = {
      {"wrong password", of(*sim), "ALICE", "not-it"},
      {"unknown user", of(*sim), "BOB", "Alice-pw-1"},
      {"server refusing", of(*refusing), "SYSDBA", refusing->password()},
  };
  for (const auto& c : cases) {
    auto conn = connectorFor({c.target}, c.user, c.password)->Connect(sqldb::Context::background());
    ASSERT_FALSE(conn) << c.name;
    EXPECT_LT(codeOf(conn.error()), 0)
        << c.name << ": a server error code, got " << conn.error().text();
    // Whatever the cause, the error text must not contain the password that was tried.
    EXPECT_EQ(conn.error().text().find(c.password), std::string::npos)
        << c.name << ": password shown";
  }
  // The same sim accepts ALICE's right password, so the failures above came from the credentials
  // and not from the sim.
  auto ok = connectorFor({of(*sim)}, "ALICE", "Alice-pw-1")->Connect(sqldb::Context::background());
  EXPECT_TRUE(ok) << ok.error().text();
  std::filesystem::remove(users);
}

TEST(Dmsim, EndpointGroupsChooseByRoleAndState) {
  auto normal = startSim({"--mode", "normal"});
  auto primary = startSim({"--mode", "primary"});
  auto standby = startSim({"--mode", "standby"});
  auto standby2 = startSim({"--mode", "standby", "--status", "mount"});
  ASSERT_TRUE(normal && primary && standby && standby2);
  // An endpoint that refuses connections; the group must skip it and move to the next one.
  const Target down = deadPort();
  const std::string pw = normal->password();

  struct Case {
    const char* name;
    std::vector<Target> group;
    ha::LoginPolicy policy;
    int wantPort;  // 0: fails with 6091
  };
  // Builds a policy that differs from the default only in loginMode.
  auto mode = [](std::int32_t m) {
    ha::LoginPolicy p;
    p.loginMode = m;
    return p;
  };
  // With the default policy the normal server wins even when listed last. mode(1) and mode(2) pick
  // the primary or the standby whatever their position. A group with no primary under mode(1)
  // fails with ECGO_INVALID_SERVER_MODE.
  const Case cases[] = {
      {"first down, second normal", {down, of(*normal)}, {}, normal->port()},
      {"two standbys: the open one wins the second pass",
       {of(*standby2), of(*standby)},
       {},
       standby->port()},
      {"three roles, default prefers normal",
       {of(*standby), of(*primary), of(*normal)},
       {},
       normal->port()},
      {"three roles, primary wanted",
       {of(*standby), of(*normal), of(*primary)},
       mode(1),
       primary->port()},
      {"three roles, standby wanted",
       {of(*primary), of(*normal), of(*standby)},
       mode(2),
       standby->port()},
      {"primary only among standbys", {of(*standby), of(*standby2)}, mode(1), 0},
  };
  for (const auto& c : cases) {
    auto connector = connectorFor(c.group, "SYSDBA", pw, c.policy);
    auto conn = connector->Connect(sqldb::Context::background());
    // Expected failures stop here, so no port is checked for them.
    if (c.wantPort == 0) {
      ASSERT_FALSE(conn) << c.name;
      EXPECT_EQ(codeOf(conn.error()), ECGO_INVALID_SERVER_MODE.code)
          << c.name << ": " << conn.error().text();
      continue;
    }
    ASSERT_TRUE(conn) << c.name << ": " << conn.error().text();
    // The dialled port identifies which sim of the group the session ended on.
    EXPECT_EQ(portOf(**conn), c.wantPort) << c.name;
  }
}

TEST(Dmsim, SlowServerEndsAtTheDeadlineWithTheDeadlineError) {
  auto fast = startSim({});
  ASSERT_TRUE(fast);
  // Logging in to an undelayed sim first shows the setup works, so the later failure can only come
  // from the delay.
  ASSERT_TRUE(
      connectorFor({of(*fast)}, "SYSDBA", fast->password())->Connect(sqldb::Context::background()));
  // The sim's delay of 5000 ms is far past the 300 ms deadline, so the deadline must end the
  // attempt.
  auto slow = startSim({"--fault", "delay-ms=5000"});
  ASSERT_TRUE(slow);
  ha::LoginPolicy policy;
  // A switch interval this long cannot end the attempt before the context's deadline does.
  policy.switchInterval = 30000;
  auto connector = connectorFor({of(*slow)}, "SYSDBA", slow->password(), policy);
  auto [ctx, cancel] = sqldb::Context::background().with_timeout(milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  auto conn = connector->Connect(ctx);
  const auto took = std::chrono::steady_clock::now() - start;
  cancel();
  ASSERT_FALSE(conn);
  EXPECT_TRUE(conn.error().is(sqldb::Marker::deadline_exceeded)) << conn.error().text();
  // 300 ms of deadline plus 700 ms of slack stays well under the sim's 5000 ms delay.
  EXPECT_LT(took, milliseconds(300 + 700)) << "within a few hundred milliseconds of the deadline";
}

TEST(Dmsim, ClosedConnectionAnswersBadConnection) {
  auto sim = startSim({});
  ASSERT_TRUE(sim);
  auto conn =
      connectorFor({of(*sim)}, "SYSDBA", sim->password())->Connect(sqldb::Context::background());
  ASSERT_TRUE(conn) << conn.error().text();
  ASSERT_TRUE((*conn)->Close());
  // A second Close on an already closed connection still succeeds.
  ASSERT_TRUE((*conn)->Close());
  auto ping = (*conn)->Ping(sqldb::Context::background());
  ASSERT_FALSE(ping);
  // Use after Close reports the generic bad_connection marker, not a server error.
  EXPECT_TRUE(ping.error().is(sqldb::Marker::bad_connection)) << ping.error().text();
  EXPECT_FALSE((*conn)->is_valid());
}

// The values of the first column of `sql`, read to the end of its rows.
std::vector<sqldb::Value> firstColumn(DmConnection& conn, const std::string& sql) {
  auto rows = conn.QueryContext(sqldb::Context::background(), sql, {});
  EXPECT_TRUE(rows) << rows.error().text();
  if (!rows) return {};
  std::vector<sqldb::Value> got, row;
  sqldb::Result<void> next;
  while ((next = (*rows)->next(row))) got.push_back(row.at(0));
  EXPECT_TRUE(next.error().is(sqldb::Marker::end_of_rows)) << next.error().text();
  EXPECT_TRUE((*rows)->close());
  return got;
}

TEST(Dmsim, AConnectionKeepsItsConnectorUntilItIsDestroyed) {
  auto sim = startSim({});
  ASSERT_TRUE(sim);
  auto connector = connectorFor({of(*sim)}, "SYSDBA", sim->password());
  const std::weak_ptr<DmConnector> watch = connector;
  auto conn = connector->Connect(sqldb::Context::background());
  ASSERT_TRUE(conn) << conn.error().text();
  // Only the connection may now hold the connector; the weak_ptr shows whether it does.
  connector.reset();
  ASSERT_FALSE(watch.expired()) << "the connection holds its connector";

  const std::vector<sqldb::Value> one = {sqldb::Value(std::int64_t{1})};
  EXPECT_EQ(firstColumn(**conn, "select 1"), one);
  // Logging in again walks the connector's endpoint group.
  ASSERT_TRUE((*conn)->reconnect());
  EXPECT_EQ(firstColumn(**conn, "select 1"), one);
  EXPECT_TRUE((*conn)->Close());
  EXPECT_TRUE((*conn)->Close());
  // Destroying the connection itself drops its hold, so no other owner of the connector remains.
  conn->reset();
  EXPECT_TRUE(watch.expired()) << "the last connection releases the connector";
}

// The connection is reached through the generic sqldb::driver::Connector interface, and the
// connector is held by nothing but its connection.
TEST(Dmsim, ATemporaryConnectorServesItsConnectionThroughTheGenericLayer) {
  auto sim = startSim({});
  ASSERT_TRUE(sim);
  // The connector dies at the end of this statement.
  auto conn =
      std::shared_ptr<sqldb::driver::Connector>(connectorFor({of(*sim)}, "SYSDBA", sim->password()))
          ->connect(sqldb::Context::background());
  ASSERT_TRUE(conn) << conn.error().text();
  EXPECT_TRUE((*conn)->ping(sqldb::Context::background()));
  auto rows = (*conn)->query(sqldb::Context::background(), "select 2", {});
  ASSERT_TRUE(rows) << rows.error().text();
  std::vector<sqldb::Value> row;
  ASSERT_TRUE((*rows)->next(row));
  // The single column holds 2 as a 64-bit integer.
  EXPECT_EQ(row, std::vector<sqldb::Value>{sqldb::Value(std::int64_t{2})});
  EXPECT_TRUE((*rows)->close());
  EXPECT_TRUE((*conn)->close());
}

}  // namespace
}  // namespace dm
