#pragma once
// Connectors from the driver's configuration: the parsed connector settings
// turned into what connecting reads, and the configuration's endpoint groups
// walked by the selection logic.

#include <memory>
#include <string_view>

#include "dm/config/connector_creation.h"
#include "dm/config/connector_settings.h"
#include "dm/config/endpoint.h"
#include "dm/connect_settings.h"
#include "dm/dm_driver.h"
#include "dm/ha/endpoint_group.h"

namespace dm {

// An endpoint group of the configuration (a service-file group shared by
// several connectors, or the one-endpoint group of a DSN address).
class ConfigEndpointGroup final : public ha::EndpointGroup {
 public:
  explicit ConfigEndpointGroup(std::shared_ptr<config::epGroup> group);

  std::size_t size() const override { return group_->epList.size(); }
  std::string host(std::size_t index) const override { return group_->epList[index]->host; }
  std::int32_t port(std::size_t index) const override { return group_->epList[index]->port; }
  std::vector<std::size_t> selector(std::int32_t epSelector) override;
  void refreshStatus(std::size_t index, bool alive, const ha::ServerFacts& facts,
                     std::int32_t loginMode) override;
  std::int32_t sort(std::size_t index) const override;
  std::string text(std::size_t index) const override;

 private:
  std::shared_ptr<config::epGroup> group_;
};

// What connecting reads, from a connector's settings and the process-wide
// log and statistics settings.
ConnectSettings connectSettingsFrom(const config::ConnectorSettings& settings,
                                    const config::LogStatSettings& processWide);

// The driver's filters from the service file's global properties.
FilterSwitches driverFilterSwitches(const config::Properties& global,
                                    const config::LogStatSettings& processWide);

// The configurator of the driver: DSN, service file and defaults, under the
// connector-creation lock. `env` points tests at their own service file.
sqldb::Result<ConnectorSpec> configureConnector(std::string_view dsn,
                                                const config::ConfigEnvironment& env = {});

}  // namespace dm
