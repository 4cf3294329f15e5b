#pragma once
// Building a connector's settings when a DM pool is opened.
//
// Creation is serialised process-wide by the connector-creation lock: the
// service file is read, the message language chosen and the process-wide
// log and statistics settings written by one creation at a time. The lock
// belongs to the driver object; it lives here so that everything it guards
// is defined next to it.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "dm/config/connector_settings.h"
#include "dm/config/properties.h"
#include "dm/config/service_file.h"
#include "sqldb/result.h"

namespace dm::config {

// The driver's connector-creation lock.
std::mutex& connectorCreationLock();

// Where creation reads from and what it notifies. The defaults are the
// process's own: the process-wide store and "/etc/dm_svc.conf". Tests point
// both elsewhere.
struct ConfigEnvironment {
  ServiceStore* store = nullptr;  // nullptr: processServiceStore()
  // The file read when the DSN names none with `svcConfPath`.
  std::string defaultServiceFile = std::string(kDefaultServiceFile);
  // Called with the global properties after every reading, so the driver
  // rebuilds its own filter chain from them. Optional.
  std::function<void(const Properties& global)> onGlobalProperties;
};

// The per-connector driver initialisation: reads the service file (`path`,
// or the environment's default file when empty), applies the process-wide
// global settings (language), notifies the environment and loads the
// message catalog of the current language. Caller holds the lock.
void driverInit(std::string_view svcConfPath, const ConfigEnvironment& env);

// Fills `settings` from `dsn`: DSN properties over the server group's over
// the global ones, the address resolved to a server group or to a one-
// endpoint group at host[:port]. Errors: the DSN parser's, an address that
// is neither a group nor host[:port], 6073. Caller holds the lock.
sqldb::Result<void> mergeConfigs(ConnectorSettings& settings, std::string_view dsn,
                                 const ConfigEnvironment& env = {});

// Defaults for `dsn`, then mergeConfigs under the connector-creation lock:
// what opening a pool does before it builds the connector's filter chain.
sqldb::Result<ConnectorSettings> newConnectorSettings(std::string_view dsn,
                                                      const ConfigEnvironment& env = {});

}  // namespace dm::config
