// Connectors from the configuration: DSN and service-file settings reaching
// what connecting reads, and selection state kept in the configuration's
// endpoints.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "dm/config_connector.h"
#include "dm/errors/dm_error.h"
#include "dm/ha/calc_sort.h"

namespace dm {
namespace {

// Each test gets its own temporary directory, named by process id and fixture address. The default
// service file points at a path there that does not exist, so only a file the test writes is read.
class ConfigConnectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("dm_cfg_" + std::to_string(::getpid()) + "_" +
            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(dir_);
    env_.store = &store_;
    env_.defaultServiceFile = (dir_ / "absent.conf").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string writeServiceFile(const std::string& text) {
    const auto path = dir_ / "dm_svc.conf";
    std::ofstream(path) << text;
    return path.string();
  }

  std::filesystem::path dir_;
  config::ServiceStore store_;
  config::ConfigEnvironment env_;
};

// Each query key lands in its field: compatibleMode=oracle becomes 1 and doSwitch=1 turns on the
// reconnect filter switch. The single host:port gives a group of one endpoint.
TEST_F(ConfigConnectorTest, DsnSettingsReachTheConnectPath) {
  auto spec = configureConnector(
      "dm://alice:s3cret@127.0.0.1:5299?loginMode=1&switchTimes=3&switchInterval=25&socketTimeout=7"
      "&epSelector=1&doSwitch=1&LobMode=2&compatibleMode=oracle",
      env_);
  ASSERT_TRUE(spec) << spec.error().text();
  const ConnectSettings& s = spec->settings;
  EXPECT_EQ(s.session.user, "alice");
  EXPECT_EQ(s.session.password, "s3cret");
  EXPECT_EQ(s.session.socketTimeout, 7);
  EXPECT_EQ(s.policy.loginMode, 1);
  EXPECT_EQ(s.policy.switchTimes, 3);
  EXPECT_EQ(s.policy.switchInterval, 25);
  EXPECT_EQ(s.policy.epSelector, 1);
  EXPECT_TRUE(s.filterSwitches.reconnect);
  EXPECT_EQ(s.lobMode, 2);
  EXPECT_EQ(s.compatibleMode, 1);
  ASSERT_TRUE(spec->group);
  ASSERT_EQ(spec->group->size(), 1u);
  EXPECT_EQ(spec->group->host(0), "127.0.0.1");
  EXPECT_EQ(spec->group->port(0), 5299);
}

// isBdtaRS, compress and compressId land in the session part of the settings, while the batch and
// result keys sit on the settings themselves.
TEST_F(ConfigConnectorTest, DsnSettingsOfTheExecutionRequestsReachTheConnectPath) {
  auto spec = configureConnector(
      "dm://alice:s3cret@127.0.0.1:5299?batchAllowMaxErrors=5&batchType=2&batchNotOnCall=true"
      "&continueBatchOnError=true&enRsCache=true&maxRows=9&isBdtaRS=true&compress=1&compressId=1",
      env_);
  ASSERT_TRUE(spec) << spec.error().text();
  const ConnectSettings& s = spec->settings;
  EXPECT_EQ(s.batchAllowMaxErrors, 5);
  EXPECT_EQ(s.batchType, 2);
  EXPECT_TRUE(s.batchNotOnCall);
  EXPECT_TRUE(s.continueBatchOnError);
  EXPECT_TRUE(s.enRsCache);
  EXPECT_EQ(s.maxRows, 9);
  EXPECT_TRUE(s.session.isBdtaRS);
  EXPECT_EQ(s.session.compress, 1);
  EXPECT_EQ(s.session.compressID, 1);
}

// The service file defines group dmsvr with three addresses and a section of settings. The DSN
// names it as DMSVR and still finds it, and the map key checked below is lower case.
TEST_F(ConfigConnectorTest, ServiceFileGroupWithItsSettings) {
  env_.defaultServiceFile = writeServiceFile(
      "dmsvr=(127.0.0.1:7001,127.0.0.1:7002,127.0.0.1:7003)\n[dmsvr]\nLOGIN_MODE=2\nSWITCH_TIME="
      "4\n");
  auto spec = configureConnector("dm://SYSDBA:x@DMSVR", env_);
  ASSERT_TRUE(spec) << spec.error().text();
  ASSERT_EQ(spec->group->size(), 3u);
  EXPECT_EQ(spec->group->port(2), 7003);
  EXPECT_EQ(spec->settings.policy.loginMode, 2);
  EXPECT_EQ(spec->settings.policy.switchTimes, 4);

  // Selection state lands in the shared configuration endpoints.
  spec->group->refreshStatus(1, true, {ha::kModeStandby, ha::kStatusOpen, true}, 2);
  EXPECT_EQ(spec->group->sort(1), 13);
  EXPECT_EQ(spec->group->text(1), "127.0.0.1:7002 (STANDBY, OPEN, DSC CONTROL)");
  spec->group->refreshStatus(1, false, {}, 2);
  EXPECT_EQ(spec->group->sort(1), ha::kSortDead);
  EXPECT_EQ(spec->group->text(1), "127.0.0.1:7002 (UNKNOWN, UNKNOWN)");

  // Two connectors over the same configured group share its state.
  ASSERT_EQ(store_.ServerGroupMap.count("dmsvr"), 1u);
  // A second group built over the same stored entry sees the dead sort set through the first.
  ConfigEndpointGroup other(store_.ServerGroupMap.find("dmsvr")->second);
  EXPECT_EQ(other.sort(1), ha::kSortDead);
  // Successive attempts of one group start at successive endpoints.
  const auto first = spec->group->selector(0);
  const auto second = other.selector(0);
  // Each selector call on this configured group starts one endpoint further on, modulo its three
  // endpoints.
  EXPECT_EQ(second[0], (first[0] + 1) % 3);
}

// A scheme other than dm is refused with DSN_INVALID_SCHEMA. The text check shows that the message
// comes from the loaded catalog and not as its raw id.
TEST_F(ConfigConnectorTest, DsnErrorsAreReturned) {
  auto spec = configureConnector("mysql://root@127.0.0.1:3306", env_);
  ASSERT_FALSE(spec);
  const DmError* dm = as_dm_error(spec.error());
  ASSERT_NE(dm, nullptr) << spec.error().text();
  EXPECT_EQ(dm->ErrCode, DSN_INVALID_SCHEMA.code);
  // The catalog is loaded even though the DSN never got as far as the
  // driver's initialisation: the error reads as text, not as its message id.
  EXPECT_EQ(spec.error().text().find(DSN_INVALID_SCHEMA.catalog_id), std::string::npos)
      << spec.error().text();
}

}  // namespace
}  // namespace dm
