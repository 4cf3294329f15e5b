/*
 * Keeps one process-wide driver, registered under the name "dm", that turns a DSN into a connector
 * and opens connections from it. A replaceable configurator turns the DSN into a connector spec.
 * The configurator and the driver's filter chain change only under connector_mu_, and
 * OpenConnector runs the configurator while holding that lock. nextObjectId hands out increasing
 * ids, one sequence per object kind.
 */
#include "dm/dm_driver.h"

#include <atomic>

#include "dm/access_transport.h"
#include "dm/config_connector.h"

namespace dm {

// Each kind indexes its own counter, so kind must lie within the array. Counters start at zero and
// the first id of each kind is 1. fetch_add keeps ids unique across threads; relaxed order gives
// no ordering against other memory.
std::int64_t nextObjectId(ObjectKind kind) {
  static std::atomic<std::int64_t> sources[6];
  return sources[static_cast<int>(kind)].fetch_add(1, std::memory_order_relaxed) + 1;
}

DmDriver::DmDriver() {
  idGenerator = ObjectKind::driver;
  filterChain = createFilterChain({});
  // The default configurator builds the spec with configureConnector; setConfigurator can replace
  // it at any time.
  configurator_ = [](std::string_view dsn) { return configureConnector(dsn); };
  installAccessDialer();
}

void DmDriver::setConfigurator(ConnectorConfigurator configurator) {
  std::lock_guard lock(connector_mu_);
  configurator_ = std::move(configurator);
}

// Returns a copy taken under the lock, so the caller can use it without holding connector_mu_.
ConnectorConfigurator DmDriver::configurator() {
  std::lock_guard lock(connector_mu_);
  return configurator_;
}

sqldb::Result<std::shared_ptr<DmConnector>> DmDriver::OpenConnector(std::string_view dsn) {
  ConnectorSpec spec;
  {
    std::lock_guard lock(connector_mu_);
    if (!configurator_) {
      return sqldb::fail(sqldb::Error("dm: connection properties are not available yet"));
    }
    SQLDB_ASSIGN_OR_RETURN(spec, configurator_(dsn));
    // Filters carried by a spec replace the chain of the whole driver, not only the chain of this
    // connector.
    if (spec.driverFilters) filterChain = createFilterChain(*spec.driverFilters);
  }
  // Checked after the lock is released. A spec without endpoints fails before any connector is
  // made.
  if (!spec.group || spec.group->size() == 0) {
    return sqldb::fail(sqldb::Error("dm: the connector has no endpoint to connect to"));
  }
  return std::make_shared<DmConnector>(std::move(spec.settings), std::move(spec.group));
}

sqldb::Result<ConnPtr> DmDriver::Open(std::string_view dsn) {
  SQLDB_ASSIGN_OR_RETURN(auto connector, OpenConnector(dsn));
  // Open has no caller context, so it connects under a background context. It calls connectImpl
  // directly rather than passing through Connect's filter chain.
  return connector->connectImpl(sqldb::Context::background());
}

sqldb::Result<std::shared_ptr<sqldb::driver::Connector>> DmDriver::open_connector(
    std::string_view dsn) {
  SQLDB_ASSIGN_OR_RETURN(auto connector, OpenConnector(dsn));
  return std::shared_ptr<sqldb::driver::Connector>(std::move(connector));
}

namespace {

std::shared_ptr<DmDriver> makeAndRegister() {
  auto driver = std::make_shared<DmDriver>();
  sqldb::driver::register_driver("dm", driver);
  return driver;
}

}  // namespace

DmDriver& globalDmDriver() {
  // A function-local static: the driver is made and registered once, on the first call, even when
  // several threads call at the same time.
  static const std::shared_ptr<DmDriver> driver = makeAndRegister();
  return *driver;
}

void registerDmDriver() { (void)globalDmDriver(); }

namespace {
// Registers at process start when this file is linked in.
const bool kRegistered = (registerDmDriver(), true);
}  // namespace

}  // namespace dm
