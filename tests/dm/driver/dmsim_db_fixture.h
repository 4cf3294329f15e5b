#pragma once
// A dmsim process whose session encoding is the test's parameter, and a
// pool of driver connections to it.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "dm/access_transport.h"
#include "dm/dm_connector.h"
#include "dm/dm_driver.h"
#include "dm/ha/endpoint_group.h"
#include "dmserver/test_fixture.h"
#include "sqldb/context.h"
#include "sqldb/db.h"

namespace dm::testing {

// A connector straight to `sim`, outside any pool: its connections show
// the driver's own objects. A connection must not outlive its connector.
inline std::shared_ptr<DmConnector> directConnector(const dmserver::testing::DmsimProcess& sim) {
  ConnectSettings s;
  s.session.user = "SYSDBA";
  s.session.password = sim.password();
  auto group = std::make_shared<ha::SimpleEndpointGroup>(
      "sim", std::vector<ha::SimpleEndpointGroup::Address>{{sim.host(), sim.port()}});
  return std::make_shared<DmConnector>(std::move(s), group, accessDialer());
}

class DmsimDb : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    registerDmDriver();
    std::string why;
    sim_ = dmserver::testing::DmsimProcess::start({"--charset", GetParam()}, &why);
    ASSERT_TRUE(sim_) << why;
    auto db = sqldb::DB::open("dm", "dm://SYSDBA:" + sim_->password() + "@" + sim_->address());
    ASSERT_TRUE(db) << db.error().text();
    db_.emplace(std::move(*db));
  }

  std::unique_ptr<dmserver::testing::DmsimProcess> sim_;
  std::optional<sqldb::DB> db_;
  const sqldb::Context ctx_ = sqldb::Context::background();
};

}  // namespace dm::testing
