#include "dm/config/connector_creation.h"

#include "dm/config/dsn.h"
#include "dm/config/log_stat_settings.h"
#include "dm/config/text_util.h"
#include "dm/i18n/catalog.h"
#include "dm/i18n/locale.h"

namespace dm::config {

std::mutex& connectorCreationLock() {
  static std::mutex mu;
  return mu;
}

namespace {

ServiceStore& storeOf(const ConfigEnvironment& env) {
  return env.store != nullptr ? *env.store : processServiceStore();
}

}  // namespace

void driverInit(std::string_view svcConfPath, const ConfigEnvironment& env) {
  ServiceStore& store = storeOf(env);
  load(svcConfPath.empty() ? std::string_view(env.defaultServiceFile) : svcConfPath, store);
  // Without any global setting the language goes back to the default.
  setDriverAttributes(store.GlobalProperties);
  if (env.onGlobalProperties) env.onGlobalProperties(store.GlobalProperties);
  i18n::loadBuiltinCatalog(i18n::Locale.load());
}

sqldb::Result<void> mergeConfigs(ConnectorSettings& settings, std::string_view dsn,
                                 const ConfigEnvironment& env) {
  auto parsedOrError = ParseDSN(dsn);
  if (!parsedOrError) {
    // The catalog normally arrives with driverInit, which a malformed DSN
    // never reaches: load the current language's so the error reads as text
    // rather than as its message id.
    i18n::loadBuiltinCatalog(i18n::Locale.load());
    return sqldb::fail(std::move(parsedOrError.error()));
  }
  ParsedDSN parsed = std::move(*parsedOrError);
  Properties& props = parsed.props;

  driverInit(props.GetString("svcConfPath", ""), env);
  ServiceStore& store = storeOf(env);

  std::string addressRemap = props.GetTrimString("addressRemap", "");
  if (addressRemap.empty()) addressRemap = store.GlobalProperties.GetTrimString("addressRemap", "");
  std::string userRemap = props.GetTrimString("userRemap", "");
  if (userRemap.empty()) userRemap = store.GlobalProperties.GetTrimString("userRemap", "");
  std::string address = remap(parsed.address, addressRemap);
  if (std::optional<std::string> user = props.Get("user")) {
    props.Set("user", remap(*user, userRemap));
  }

  auto named = store.ServerGroupMap.find(toLowerAscii(address));
  if (named != store.ServerGroupMap.end()) {
    settings.group = named->second;
    // The first endpoint stands for the group until a connection picks one.
    settings.host = named->second->epList.front()->host;
    settings.port = named->second->epList.front()->port;
    if (named->second->props) props.SetDiffProperties(*named->second->props);
  } else {
    // The host is dialled as written: a name goes to the system resolver,
    // never silently to some other machine.
    SQLDB_ASSIGN_OR_RETURN(HostPort hp, splitAddress(address));
    settings.group = newAddressGroup(hp.host, hp.port);
    settings.host = hp.host;
    settings.port = hp.port;
  }
  props.SetDiffProperties(store.GlobalProperties);

  if (props.GetBool("rwSeparate", false)) {
    props.SetIfNotExist("loginMode", "1");
    props.SetIfNotExist("loginStatus", "4");
    props.SetIfNotExist("doSwitch", "true");
  }

  LogStatSettings processWide = processLogStatSettings();
  SQLDB_RETURN_IF_ERROR(setAttributes(settings, props, processWide));
  setProcessLogStatSettings(processWide);
  return sqldb::ok();
}

sqldb::Result<ConnectorSettings> newConnectorSettings(std::string_view dsn,
                                                      const ConfigEnvironment& env) {
  ConnectorSettings settings = ConnectorSettings::withDefaults(dsn);
  std::lock_guard lock(connectorCreationLock());
  SQLDB_RETURN_IF_ERROR(mergeConfigs(settings, dsn, env));
  return settings;
}

}  // namespace dm::config
