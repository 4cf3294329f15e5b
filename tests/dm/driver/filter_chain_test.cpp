// The filter chain: which filters a chain gets, their fixed order, and
// dispatch through them to the object's own implementation.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dm/dm_connection.h"
#include "dm/dm_connector.h"
#include "dm/filter_chain.h"
#include "dm/ha/endpoint_group.h"
#include "fake_transport.h"

namespace dm {
namespace {

// Table-driven. Per the cases, a connector `doSwitch` of 2 or 7 sets `reconnect`, while for
// properties 1 does and 3 does not.
TEST(FilterSwitches, ConnectorAndPropertyRules) {
  struct Case {
    const char* name;
    FilterSwitches got;
    FilterSwitches want;
  };
  const Case cases[] = {
      {"all off", switchesForConnector(0, false, 0, false), {}},
      {"log level on", switchesForConnector(3, false, 0, false), {.log = true}},
      {"statistics on", switchesForConnector(0, true, 0, false), {.stat = true}},
      {"connector doSwitch 2", switchesForConnector(0, false, 2, false), {.reconnect = true}},
      {"connector doSwitch out of range still switches",
       switchesForConnector(0, false, 7, false),
       {.reconnect = true}},
      {"rw split", switchesForConnector(0, false, 0, true), {.rw = true}},
      {"properties doSwitch 1", switchesForProperties(0, false, 1, false), {.reconnect = true}},
      {"properties doSwitch 3 is not a reconnect", switchesForProperties(0, false, 3, false), {}},
      {"properties all", switchesForProperties(5, true, 2, true), {true, true, true, true}},
  };
  // The case name is streamed so that a failure says which row broke.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// A filter that records its name on the way in and out of a ping.
struct Recorder : passFilter {
  std::string name;
  // Not owned; it points at the fixture's vector, which must outlive the filter.
  std::vector<std::string>* trace;
  Recorder(std::string n, std::vector<std::string>* t) : name(std::move(n)), trace(t) {}
  sqldb::Result<void> DmConnectionPing(filterChain& chain, DmConnection& c,
                                       const sqldb::Context& ctx) override {
    trace->push_back(name + ">");
    // Forwarding continues to the next filter or to the implementation, so the entries before and
    // after this call show how the filters nest.
    auto r = chain.DmConnectionPing(c, ctx);
    trace->push_back("<" + name);
    return r;
  }
};

class FilterChainTest : public ::testing::Test {
 protected:
  // Clears all four factories, since the ones installed here capture `this` and would otherwise
  // reach later tests.
  void TearDown() override {
    for (auto k : {FilterKind::log, FilterKind::stat, FilterKind::reconnect, FilterKind::rw}) {
      setFilterFactory(k, nullptr);
    }
  }
  void installRecorders() {
    // Installed in the order rw, log, reconnect, stat, which is not the order the chain uses.
    setFilterFactory(FilterKind::rw, [this] { return std::make_shared<Recorder>("rw", &trace); });
    setFilterFactory(FilterKind::log, [this] { return std::make_shared<Recorder>("log", &trace); });
    setFilterFactory(FilterKind::reconnect,
                     [this] { return std::make_shared<Recorder>("reconnect", &trace); });
    setFilterFactory(FilterKind::stat,
                     [this] { return std::make_shared<Recorder>("stat", &trace); });
  }
  std::vector<std::string> trace;
};

TEST_F(FilterChainTest, FiltersRunInFixedOrderAroundTheImplementation) {
  installRecorders();
  auto log = std::make_shared<testing::TransportLog>();
  ConnectSettings settings;
  // With `stat` off, only three filters are expected.
  settings.filterSwitches = {.log = true, .stat = false, .reconnect = true, .rw = true};
  auto group = std::make_shared<ha::SimpleEndpointGroup>(
      "g", std::vector<ha::SimpleEndpointGroup::Address>{{"a", 1}});
  // The default script for host "a" is reachable and logs in with mode 0 and status 4.
  auto connector =
      std::make_shared<DmConnector>(settings, group, testing::scriptedDialer({{"a", {}}}, log));
  auto conn = connector->Connect(sqldb::Context::background());
  ASSERT_TRUE(conn) << conn.error().text();
  ASSERT_EQ((*conn)->filterChain->filters.size(), 3u);

  // Twice: each public operation restarts the chain at its first filter.
  for (int round = 0; round < 2; ++round) {
    trace.clear();
    auto ping = (*conn)->Ping(sqldb::Context::background());
    EXPECT_FALSE(ping) << "the implementation ran: statements are not there yet";
    // Outermost first: log wraps reconnect, which wraps rw, whatever the installation order was.
    EXPECT_EQ(trace,
              (std::vector<std::string>{"log>", "reconnect>", "rw>", "<rw", "<reconnect", "<log"}));
  }
}

TEST_F(FilterChainTest, SwitchedOnKindWithoutImplementationLeavesNoSlot) {
  setFilterFactory(FilterKind::stat, [this] { return std::make_shared<Recorder>("stat", &trace); });
  // All four kinds are switched on, but only `stat` has a factory, so the chain holds exactly one
  // filter.
  auto chain = createFilterChain({true, true, true, true});
  ASSERT_EQ(chain->filters.size(), 1u);
  // The cast holds because the only factory installed makes `Recorder`s.
  EXPECT_EQ(static_cast<Recorder*>(chain->filters[0].get())->name, "stat");
  // No switches on gives an empty chain.
  EXPECT_TRUE(createFilterChain({}).get()->empty());
}

}  // namespace
}  // namespace dm
