#pragma once
// DmDriver: the DM driver as the generic layer sees it, registered under the
// name "dm". One instance exists per process (globalDmDriver).
//
// Opening a pool only parses: under the driver's connector-creation lock the
// DSN, the service file and the process-wide settings are turned into a
// connector; nothing connects until the pool's first use.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "dm/connect_settings.h"
#include "dm/dm_connector.h"
#include "dm/filterable.h"
#include "dm/ha/endpoint_group.h"
#include "sqldb/driver.h"

namespace dm {

// What configuring a connector from a DSN yields.
struct ConnectorSpec {
  ConnectSettings settings;
  std::shared_ptr<ha::EndpointGroup> group;
  // The driver's own filters, rebuilt from the service file's global
  // properties whenever a connector is made; nullopt leaves them unchanged.
  std::optional<FilterSwitches> driverFilters;
};

// Turns a DSN into connector settings (DSN, service file, process-wide
// settings); runs under the connector-creation lock. Installed by the
// configuration module at start-up.
using ConnectorConfigurator = std::function<sqldb::Result<ConnectorSpec>(std::string_view dsn)>;

class DmDriver final : public sqldb::driver::Driver, public filterable {
 public:
  DmDriver();

  // OpenConnector: a new connector for `dsn`, or the configuration's error.
  sqldb::Result<std::shared_ptr<DmConnector>> OpenConnector(std::string_view dsn);
  // Open: OpenConnector, then one connection at once with no deadline.
  sqldb::Result<ConnPtr> Open(std::string_view dsn);

  sqldb::Result<std::shared_ptr<sqldb::driver::Connector>> open_connector(
      std::string_view dsn) override;

  void setConfigurator(ConnectorConfigurator configurator);
  ConnectorConfigurator configurator();
  // The connector-creation lock: serialises every connector's creation.
  std::mutex& connectorLock() { return connector_mu_; }

 private:
  std::mutex connector_mu_;
  ConnectorConfigurator configurator_;  // guarded by connector_mu_
};

// The process's driver; made and registered under "dm" on first use.
DmDriver& globalDmDriver();
// Registers the driver with the generic layer (idempotent). Call at start-up;
// the library also registers itself when its driver is first referenced.
void registerDmDriver();

}  // namespace dm
