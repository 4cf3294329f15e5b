/*
 * Adapts parsed configuration for the driver. ConfigEndpointGroup gives the endpoint-selection
 * code access to a shared config::epGroup, reading and updating each endpoint's status under that
 * endpoint's mutex. connectSettingsFrom copies connector settings field by field into
 * ConnectSettings. configureConnector parses the DSN, catching the driver's filter switches
 * through a hook placed in front of the caller's own, and then builds the spec.
 */
#include "dm/config_connector.h"

#include <chrono>

#include "dm/ha/calc_sort.h"
#include "dm/ha/endpoint_text.h"
#include "dm/ha/ep_selector.h"

namespace dm {

ConfigEndpointGroup::ConfigEndpointGroup(std::shared_ptr<config::epGroup> group)
    : group_(std::move(group)) {}

// The order comes from ha::selectorOrder, using the group's start position and the group mutex.
std::vector<std::size_t> ConfigEndpointGroup::selector(std::int32_t epSelector) {
  return ha::selectorOrder(group_->epList.size(), epSelector, group_->epStartPos, group_->mu);
}

// `index` is not checked and must be below size(). A dead endpoint gets unknown mode and status,
// no DSC control and the dead sort, whatever `facts` holds. The time stamp is system-clock
// nanoseconds since the epoch.
void ConfigEndpointGroup::refreshStatus(std::size_t index, bool alive, const ha::ServerFacts& facts,
                                        std::int32_t loginMode) {
  config::ep& e = *group_->epList[index];
  std::lock_guard lock(e.mu);
  e.alive = alive;
  e.statusRefreshTs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  if (alive) {
    e.serverMode = facts.mode;
    e.serverStatus = facts.status;
    e.dscControl = facts.dscControl;
    e.sort = ha::calcSort(loginMode, facts.mode, facts.status);
  } else {
    e.serverMode = ha::kModeUnknown;
    e.serverStatus = ha::kStatusUnknown;
    e.dscControl = false;
    e.sort = ha::kSortDead;
  }
}

std::int32_t ConfigEndpointGroup::sort(std::size_t index) const {
  const config::ep& e = *group_->epList[index];
  std::lock_guard lock(e.mu);
  return e.sort;
}

// Server facts are copied under the lock and formatted after it is released; host and port are
// read without the lock.
std::string ConfigEndpointGroup::text(std::size_t index) const {
  const config::ep& e = *group_->epList[index];
  ha::ServerFacts facts;
  {
    std::lock_guard lock(e.mu);
    facts = {e.serverMode, e.serverStatus, e.dscControl};
  }
  return ha::endpointText(e.host, e.port, facts);
}

// compress, compressID, sessionTimeout and osAuthType are narrowed by static_cast. rwSeparate and
// rwStandby are set in both the session settings and the connect settings.
ConnectSettings connectSettingsFrom(const config::ConnectorSettings& c,
                                    const config::LogStatSettings& processWide) {
  ConnectSettings s;
  session::SessionSettings& ss = s.session;
  ss.host = c.host;
  ss.port = c.port;
  ss.socketTimeout = c.socketTimeout;
  ss.compress = static_cast<std::int32_t>(c.compress);
  ss.compressID = static_cast<std::uint8_t>(c.compressID);
  ss.loginEncrypt = c.loginEncrypt;
  ss.isBdtaRS = c.isBdtaRS;
  ss.loginCertificate = c.loginCertificate;
  ss.uKeyName = c.uKeyName;
  ss.charCode = c.charCode;
  ss.sslCertPath = c.sslCertPath;
  ss.sslKeyPath = c.sslKeyPath;
  ss.cipherPath = c.cipherPath;
  ss.user = c.user;
  ss.password = c.password;
  ss.appName = c.appName;
  ss.osName = c.osName;
  ss.localTimezone = c.localTimezone;
  ss.sessionTimeout = static_cast<std::int32_t>(c.sessionTimeout);
  ss.mppLocal = c.mppLocal;
  ss.rwSeparate = c.rwSeparate;
  ss.osAuthType = static_cast<std::uint8_t>(c.osAuthType);
  ss.rwStandby = c.rwStandby;
  ss.bufPrefetch = c.bufPrefetch;

  s.schema = c.schema;
  s.autoCommit = c.autoCommit;
  s.stmtPoolMaxSize = c.stmtPoolMaxSize;
  s.doSwitch = c.doSwitch;
  s.rwSeparate = c.rwSeparate;
  s.cluster = c.cluster;
  s.rwPercent = c.rwPercent;
  s.rwHA = c.rwHA;
  s.rwIgnoreSql = c.rwIgnoreSql;
  s.rwStandby = c.rwStandby;
  s.rwStandbyRecoverTime = c.rwStandbyRecoverTime;
  s.alwayseAllowCommit = c.alwayseAllowCommit;
  s.maxRows = c.maxRows;
  s.columnNameCase = c.columnNameCase;
  s.lobMode = c.lobMode;
  s.lobLocator = c.lobLocator;
  s.compatibleMode = c.compatibleMode;
  s.continueBatchOnError = c.continueBatchOnError;
  s.batchAllowMaxErrors = c.batchAllowMaxErrors;
  s.batchType = c.batchType;
  s.batchNotOnCall = c.batchNotOnCall;
  s.enRsCache = c.enRsCache;
  s.rsCacheSize = c.rsCacheSize;
  s.escapeProcess = c.escapeProcess;
  s.keyWords = c.keyWords;
  s.policy.loginMode = c.loginMode;
  s.policy.loginStatus = c.loginStatus;
  s.policy.loginDscCtrl = c.loginDscCtrl;
  s.policy.switchTimes = c.switchTimes;
  s.policy.switchInterval = c.switchInterval;
  s.policy.epSelector = c.epSelector;
  // Combines the process-wide log level and statistics switch with this connector's doSwitch and
  // rwSeparate.
  s.filterSwitches =
      switchesForConnector(processWide.logLevel, processWide.statEnable, c.doSwitch, c.rwSeparate);
  return s;
}

FilterSwitches driverFilterSwitches(const config::Properties& global,
                                    const config::LogStatSettings& processWide) {
  // Properties absent from the global set fall back to the defaults given here, with statEnable
  // taken from the process-wide setting.
  return switchesForProperties(
      config::logLevelOf(global, 0), global.GetBool("statEnable", processWide.statEnable),
      global.GetInt("doSwitch", 0, 0, 2), global.GetBool("rwSeparate", false));
}

sqldb::Result<ConnectorSpec> configureConnector(std::string_view dsn,
                                                const config::ConfigEnvironment& env) {
  ConnectorSpec spec;
  config::ConfigEnvironment withDriver = env;
  // Captures spec and env by reference, so the hook is valid only during newConnectorSettings. An
  // empty global property set leaves driverFilters at its default. The caller's own hook still
  // runs afterwards.
  withDriver.onGlobalProperties = [&spec, &env](const config::Properties& global) {
    if (global.Len() > 0) {
      spec.driverFilters = driverFilterSwitches(global, config::processLogStatSettings());
    }
    if (env.onGlobalProperties) env.onGlobalProperties(global);
  };
  SQLDB_ASSIGN_OR_RETURN(auto settings, config::newConnectorSettings(dsn, withDriver));
  spec.settings = connectSettingsFrom(settings, config::processLogStatSettings());
  // The spec gets an endpoint group only when the parsed settings carry one.
  if (settings.group) spec.group = std::make_shared<ConfigEndpointGroup>(settings.group);
  return spec;
}

}  // namespace dm
