// Endpoint selection: sort values, role checks, rotation and the pass walk
// over fake endpoints.

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "dm/errors/dm_error.h"
#include "dm/ha/calc_sort.h"
#include "dm/ha/check_server_mode.h"
#include "dm/ha/endpoint_text.h"
#include "dm/ha/ep_selector.h"
#include "dm/ha/group_connect.h"

namespace dm::ha {
namespace {

// Short aliases keep each table row on one line.
constexpr std::int32_t N = kModeNormal, P = kModePrimary, S = kModeStandby;
constexpr std::int32_t MOUNT = kStatusMount, OPEN = kStatusOpen, SUSPEND = kStatusSuspend;

TEST(CalcSort, TableOfModesAndStatusBonus) {
  struct Case {
    std::int32_t loginMode, mode, status, want;
  };
  // Judging by the rows, the value is a role weight that depends on loginMode plus a status bonus.
  // Under loginMode 0, an open normal server gets 303: the role's 300 plus 3 for OPEN, since {0,
  // -1, OPEN} gives 3 with no role weight. A value of -1 marks a role the mode rejects, such as
  // anything but a primary under loginMode 1.
  const Case cases[] = {
      {0, N, OPEN, 303},  {0, P, MOUNT, 2002}, {0, S, SUSPEND, 11}, {0, -1, OPEN, 3},
      {1, P, OPEN, 23},   {1, N, OPEN, -1},    {1, S, MOUNT, -1},   {1, -1, -1, -1},
      {2, S, OPEN, 13},   {2, P, OPEN, -1},    {3, N, -1, 30},      {3, P, SUSPEND, 201},
      {3, S, OPEN, 1003}, {3, 7, MOUNT, 2},    {4, N, OPEN, 3},     {4, P, MOUNT, 2},
      {4, S, 9, 0},       {9, P, OPEN, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(calcSort(c.loginMode, c.mode, c.status), c.want)
        << "loginMode " << c.loginMode << " mode " << c.mode << " status " << c.status;
  }
}

TEST(CheckServerMode, RoleStatusAndControlNodeByPass) {
  struct Case {
    LoginPolicy policy;
    ServerFacts server;
    bool last;
    bool fits;
  };
  // Designated initializers leave every other policy field at its default.
  auto mode = [](std::int32_t m) { return LoginPolicy{.loginMode = m}; };
  const Case cases[] = {
      // Earlier passes are strict about the role.
      {mode(0), {P, OPEN, false}, false, true},
      {mode(0), {N, OPEN, false}, false, false},
      {mode(1), {P, OPEN, false}, false, true},
      {mode(2), {S, OPEN, false}, false, true},
      {mode(3), {S, OPEN, false}, false, true},
      {mode(3), {P, OPEN, false}, false, false},
      {mode(4), {N, OPEN, false}, false, true},
      {mode(4), {S, OPEN, false}, false, false},
      {mode(7), {N, OPEN, false}, false, false},
      // The final pass takes any server except for the primary-only and
      // standby-only modes.
      {mode(4), {S, OPEN, false}, true, true},
      {mode(0), {N, OPEN, false}, true, true},
      {mode(3), {-1, -1, false}, true, true},
      {mode(1), {S, OPEN, false}, true, false},
      {mode(2), {P, OPEN, false}, true, false},
      // Status and control-node requirements hold on every pass.
      {{.loginMode = 4, .loginStatus = 4}, {N, MOUNT, false}, true, false},
      {{.loginMode = 4, .loginStatus = 4}, {N, OPEN, false}, false, true},
      {{.loginMode = 4, .loginDscCtrl = true}, {N, OPEN, false}, true, false},
      {{.loginMode = 4, .loginDscCtrl = true}, {N, OPEN, true}, true, true},
  };
  int row = 0;
  for (const auto& c : cases) {
    // An empty optional means the server fits; otherwise the error must be an invalid-server-mode
    // DmError.
    auto err = checkServerMode(c.policy, c.server, c.last);
    EXPECT_EQ(!err.has_value(), c.fits) << "row " << row;
    if (err) {
      const DmError* dm = as_dm_error(*err);
      ASSERT_NE(dm, nullptr) << "row " << row;
      EXPECT_EQ(dm->ErrCode, ECGO_INVALID_SERVER_MODE.code) << "row " << row;
    }
    ++row;
  }
}

TEST(EndpointText, NamesRoleStatusAndControlNode) {
  EXPECT_EQ(endpointText("10.0.0.5", 5236, {P, OPEN, true}),
            "10.0.0.5:5236 (PRIMARY, OPEN, DSC CONTROL)");
  // The host is trimmed before formatting.
  EXPECT_EQ(endpointText("  db1 ", 5237, {S, MOUNT, false}), "db1:5237 (STANDBY, MOUNT)");
  EXPECT_EQ(endpointText("h", 1, {N, SUSPEND, false}), "h:1 (NORMAL, SUSPEND)");
  EXPECT_EQ(endpointText("h", 1, {-1, -1, false}), "h:1 (UNKNOWN, UNKNOWN)");
  // A role or status outside the known constants prints as UNKNOWN, whatever its number.
  EXPECT_EQ(endpointText("h", 1, {9, 0, false}), "h:1 (UNKNOWN, UNKNOWN)");
}

TEST(EpSelector, SuccessiveAttemptsStartAtSuccessiveEndpoints) {
  std::mutex mu;
  // pos holds the index where the previous attempt started; each call moves it one step on, modulo
  // the endpoint count, and returns the rotation starting there.
  std::int32_t pos = -1;  // a fresh group whose random pick was 0
  // From -1 the first start is 0; after three calls it wraps back to 0, which is where pos ends.
  EXPECT_EQ(selectorOrder(3, 0, pos, mu), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(selectorOrder(3, 0, pos, mu), (std::vector<std::size_t>{1, 2, 0}));
  EXPECT_EQ(selectorOrder(3, 0, pos, mu), (std::vector<std::size_t>{2, 0, 1}));
  EXPECT_EQ(selectorOrder(3, 0, pos, mu), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(pos, 0);

  // The configured order never rotates and leaves the position alone.
  pos = 1;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(selectorOrder(3, 1, pos, mu), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(pos, 1);

  // A position beyond a list that shrank still lands inside it.
  pos = 7;
  // pos 7 over two endpoints: (7 + 1) % 2 = 0, so the order starts at 0.
  EXPECT_EQ(selectorOrder(2, 0, pos, mu), (std::vector<std::size_t>{0, 1}));
  // An empty list gives an empty order.
  EXPECT_TRUE(selectorOrder(0, 0, pos, mu).empty());
}

TEST(EpSelector, InitialPositionIsOneBeforeARandomEndpoint) {
  // With zero or one endpoint there is nothing to pick at random, so the position is -1.
  EXPECT_EQ(initialStartPos(0), -1);
  EXPECT_EQ(initialStartPos(1), -1);
  std::set<std::int32_t> seen;
  for (int i = 0; i < 200; ++i) {
    const auto p = initialStartPos(4);
    // For four endpoints the pick is 0..3, and the position one before it is -1..2.
    ASSERT_GE(p, -1);
    ASSERT_LE(p, 2);
    seen.insert(p);
  }
  EXPECT_GT(seen.size(), 1u) << "the first endpoint should not always be the same";
}

// A group of fake servers. Each connection is the index of the endpoint it
// reached; the walk's attempts and closes are recorded.
struct FakeServer {
  bool up = true;
  ServerFacts facts;
};

FakeServer down() { return {false, {}}; }

struct FakeGroup {
  std::vector<FakeServer> servers;
  LoginPolicy policy;
  // The sort value of an endpoint that was never tried starts at INT32_MAX, so when a later pass
  // orders higher values first it comes ahead of any value computed at connect.
  std::vector<std::int32_t> sorts;
  std::vector<std::size_t> attempts;
  std::vector<std::size_t> closed;

  explicit FakeGroup(std::vector<FakeServer> s, LoginPolicy p = {})
      : servers(std::move(s)), policy(p), sorts(servers.size(), INT32_MAX) {}

  EndpointOps<std::size_t> ops() {
    EndpointOps<std::size_t> o;
    // Each attempt is recorded. A down server is marked kSortDead and fails with a dial error
    // naming "ep<i>"; a reachable one gets its calcSort value, as a real login would.
    o.connect = [this](std::size_t i, const sqldb::Context&) -> sqldb::Result<std::size_t> {
      attempts.push_back(i);
      if (!servers[i].up) {
        sorts[i] = kSortDead;
        return sqldb::fail(raise(ECGO_COMMUNITION_ERROR, "\tdial address: ep" + std::to_string(i)));
      }
      sorts[i] = calcSort(policy.loginMode, servers[i].facts.mode, servers[i].facts.status);
      return i;
    };
    o.facts = [this](const std::size_t& i) { return servers[i].facts; };
    // Only connections that connectGroup rejects are recorded here; the connection it returns
    // stays open.
    o.close = [this](std::size_t& i) { closed.push_back(i); };
    o.sort = [this](std::size_t i) { return sorts[i]; };
    return o;
  }

  sqldb::Result<std::size_t> connect(std::vector<std::size_t> selector,
                                     const sqldb::Context& ctx = sqldb::Context::background()) {
    return connectGroup<std::size_t>(selector, policy, ctx, ops());
  }
};

// Returns 0 when the error is not a DmError, such as a plain deadline error.
std::int32_t codeOf(const sqldb::Error& e) {
  const DmError* dm = as_dm_error(e);
  return dm ? dm->ErrCode : 0;
}

LoginPolicy quick(LoginPolicy p = {}) {
  // A one-unit switch interval keeps the pauses between passes short.
  p.switchInterval = 1;
  return p;
}

TEST(GroupConnect, SingleDownEndpointFailsAfterOneAttemptAndOnePause) {
  // switchTimes is 5, yet a single endpoint gets one attempt; the 60 ms interval is still waited
  // once before failing.
  FakeGroup g({down()}, LoginPolicy{.switchTimes = 5, .switchInterval = 60});
  const auto start = std::chrono::steady_clock::now();
  auto got = g.connect({0});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(got);
  EXPECT_EQ(codeOf(got.error()), ECGO_COMMUNITION_ERROR.code);
  EXPECT_EQ(g.attempts, (std::vector<std::size_t>{0}));
  EXPECT_GE(took, std::chrono::milliseconds(60));
  EXPECT_EQ(g.sorts[0], kSortDead);
}

TEST(GroupConnect, SingleEndpointTakesItsServerWhateverItsRole) {
  for (std::int32_t mode : {N, P, S}) {
    // Every role is accepted when there is only one endpoint, even under the default loginMode.
    FakeGroup g({{.facts = {mode, OPEN, false}}}, quick());
    auto got = g.connect({0});
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, 0u);
  }
}

TEST(GroupConnect, FirstDownSecondNormalEndsOnSecondInFirstPass) {
  // Both selector orders must end on endpoint 1 without a second pass.
  for (std::vector<std::size_t> selector : {std::vector<std::size_t>{0, 1}, {1, 0}}) {
    FakeGroup g({down(), {.facts = {N, OPEN, false}}}, quick());
    auto got = g.connect(selector);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, 1u);
    EXPECT_EQ(g.attempts.back(), 1u);
    EXPECT_LE(g.attempts.size(), 2u) << "only the first pass should run";
  }
}

TEST(GroupConnect, TwoStandbysDefaultModeSecondPassTakesFirstInSortedOrder) {
  FakeGroup g({{.facts = {S, OPEN, false}}, {.facts = {S, OPEN, false}}}, quick());
  auto got = g.connect({1, 0});
  ASSERT_TRUE(got) << got.error().text();
  // Pass one tries 1 then 0 and rejects both; equal sort values keep the
  // selector's order in pass two.
  EXPECT_EQ(g.attempts, (std::vector<std::size_t>{1, 0, 1}));
  // Both pass-one rejects are closed; the connection returned in pass two is not.
  EXPECT_EQ(g.closed, (std::vector<std::size_t>{1, 0}));
  EXPECT_EQ(*got, 1u);
}

TEST(GroupConnect, LaterPassesPreferHigherSort) {
  // loginMode 3 wants a standby in pass one and there is none, so pass two
  // tries the endpoints by the sort values pass one left behind.
  FakeGroup g(
      {{.facts = {N, OPEN, false}}, {.facts = {P, MOUNT, false}}, {.facts = {P, OPEN, false}}},
      quick({.loginMode = 3}));
  auto got = g.connect({0, 1, 2});
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, 2u) << "open primary (203) beats mounted primary (202) and normal (33)";
  // Pass one tries all three and fits none; pass two tries the best one first and takes it.
  EXPECT_EQ(g.attempts, (std::vector<std::size_t>{0, 1, 2, 2}));
}

TEST(GroupConnect, PrimaryOnlyWithStandbysFailsAfterEveryPass) {
  FakeGroup g({{.facts = {S, OPEN, false}}, {.facts = {S, OPEN, false}}},
              quick({.loginMode = 1, .switchTimes = 2}));
  auto got = g.connect({0, 1});
  ASSERT_FALSE(got);
  EXPECT_EQ(codeOf(got.error()), ECGO_INVALID_SERVER_MODE.code);
  // switchTimes 2 gives three passes; the final pass also rejects standbys because loginMode 1 is
  // primary-only.
  EXPECT_EQ(g.attempts.size(), 6u) << "three passes over two endpoints";
  EXPECT_EQ(g.closed.size(), 6u) << "every rejected connection is closed";
}

TEST(GroupConnect, ThreeEndpointsRolesPickedByMode) {
  const std::vector<FakeServer> trio = {
      {.facts = {S, OPEN, false}}, {.facts = {P, OPEN, false}}, {.facts = {N, OPEN, false}}};
  struct Case {
    LoginPolicy policy;
    std::size_t want;
  };
  // Modes 0 and 1 pick the primary at index 1, modes 2 and 3 the standby at index 0, and mode 4
  // the normal server at index 2.
  const Case cases[] = {
      {quick({.loginMode = 0}), 1}, {quick({.loginMode = 1}), 1}, {quick({.loginMode = 2}), 0},
      {quick({.loginMode = 3}), 0}, {quick({.loginMode = 4}), 2},
  };
  for (const auto& c : cases) {
    FakeGroup g(trio, c.policy);
    auto got = g.connect({0, 1, 2});
    ASSERT_TRUE(got) << "loginMode " << c.policy.loginMode << ": " << got.error().text();
    EXPECT_EQ(*got, c.want) << "loginMode " << c.policy.loginMode;
    EXPECT_LE(g.attempts.size(), 3u)
        << "loginMode " << c.policy.loginMode << " should fit in pass one";
  }
}

TEST(GroupConnect, StatusRequirementSkipsMountedServer) {
  // loginStatus OPEN rejects the mounted server, which is closed, and the walk continues to the
  // open one.
  FakeGroup g({{.facts = {N, MOUNT, false}}, {.facts = {N, OPEN, false}}},
              quick({.loginStatus = OPEN}));
  auto got = g.connect({0, 1});
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 1u);
  EXPECT_EQ(g.closed, (std::vector<std::size_t>{0}));
}

TEST(GroupConnect, PassReportsItsFirstError) {
  // One pass: the dial error of the first endpoint wins over the misfit of
  // the second.
  FakeGroup g({down(), {.facts = {S, OPEN, false}}}, quick({.loginMode = 1, .switchTimes = 0}));
  auto got = g.connect({0, 1});
  ASSERT_FALSE(got);
  EXPECT_EQ(codeOf(got.error()), ECGO_COMMUNITION_ERROR.code);
  EXPECT_NE(got.error().text().find("ep0"), std::string::npos) << got.error().text();
}

TEST(GroupConnect, EmptyGroupIsACommunicationError) {
  FakeGroup g({}, quick());
  // With no endpoints the walk does not succeed: it reports a communication error.
  auto got = g.connect({});
  ASSERT_FALSE(got);
  EXPECT_EQ(codeOf(got.error()), ECGO_COMMUNITION_ERROR.code);
}

TEST(GroupConnect, DeadlineCutsThePauseBetweenPasses) {
  // The 30000 interval would pause for 30 s between passes; the 80 ms deadline ends that pause, so
  // only pass one's two attempts happen.
  FakeGroup g({down(), down()}, LoginPolicy{.switchTimes = 3, .switchInterval = 30000});
  auto [ctx, cancel] = sqldb::Context::background().with_timeout(std::chrono::milliseconds(80));
  const auto start = std::chrono::steady_clock::now();
  auto got = g.connect({0, 1}, ctx);
  const auto took = std::chrono::steady_clock::now() - start;
  cancel();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is(sqldb::Marker::deadline_exceeded)) << got.error().text();
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(g.attempts.size(), 2u) << "no endpoint is tried once the deadline passed";
}

TEST(GroupConnect, LoginCutByDeadlineEndsTheWalk) {
  FakeGroup g({{.facts = {N, OPEN, false}}, {.facts = {N, OPEN, false}}}, quick());
  auto ops = g.ops();
  // Every login fails with a deadline error, and the walk returns it at once without trying
  // endpoint 1.
  ops.connect = [&](std::size_t i, const sqldb::Context&) -> sqldb::Result<std::size_t> {
    g.attempts.push_back(i);
    return sqldb::fail(sqldb::deadline_exceeded_error());
  };
  auto got = connectGroup<std::size_t>(std::vector<std::size_t>{0, 1}, g.policy,
                                       sqldb::Context::background(), ops);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is(sqldb::Marker::deadline_exceeded));
  EXPECT_EQ(g.attempts, (std::vector<std::size_t>{0}));
}

}  // namespace
}  // namespace dm::ha
