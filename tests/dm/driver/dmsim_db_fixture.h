#pragma once
// A dmsim process whose session encoding is the test's parameter, and a
// pool of driver connections to it.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "dm/dm_driver.h"
#include "dmserver/test_fixture.h"
#include "sqldb/context.h"
#include "sqldb/db.h"

namespace dm::testing {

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
