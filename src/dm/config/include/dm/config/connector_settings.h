#pragma once
// ConnectorSettings: every setting of one DM pool's connector, filled once
// from built-in defaults, the service file and the DSN, and read-only
// afterwards (the connect path updates `host` and `port` as it walks the
// endpoint group). The connector object that makes connections holds one.
//
// `password` and `uKeyPin` are secrets: never log, show or store them; `url`
// already holds the DSN with its secrets masked.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dm/config/endpoint.h"
#include "dm/config/log_stat_settings.h"
#include "dm/config/properties.h"
#include "sqldb/result.h"

namespace dm::config {

// `cluster` values.
inline constexpr std::int32_t kClusterNone = 0;
inline constexpr std::int32_t kClusterRW = 1;
inline constexpr std::int32_t kClusterDW = 2;
inline constexpr std::int32_t kClusterDSC = 3;
inline constexpr std::int32_t kClusterMPP = 4;

struct ConnectorSettings {
  std::int64_t compress = 0;   // 0 off, 1 and 2 compression modes
  std::int8_t compressID = 0;  // compression algorithm selector
  bool newClientType = false;
  std::string charCode;  // empty: the server's encoding is used
  bool enRsCache = false;
  std::int64_t rsCacheSize = 20;
  std::int64_t rsRefreshFreq = 10;
  std::int32_t loginMode = 4;
  std::int64_t loginStatus = 0;
  bool loginDscCtrl = false;
  std::int32_t switchTimes = 1;
  std::int64_t switchInterval = 1000;  // milliseconds
  std::int32_t epSelector = 0;
  std::vector<std::string> keyWords;
  bool loginEncrypt = true;
  std::string loginCertificate;
  bool dec2Double = false;
  bool rwHA = false;
  bool rwStandby = false;
  bool rwSeparate = false;
  std::int32_t rwPercent = 25;
  bool rwAutoDistribute = true;
  std::int64_t rwStandbyRecoverTime = 1000;
  bool rwIgnoreSql = false;
  std::int32_t doSwitch = 0;
  std::int32_t cluster = kClusterNone;
  std::string cipherPath;
  std::string url;  // the DSN, secrets masked
  std::string user = "SYSDBA";
  std::string password;  // secret
  std::string host;
  std::shared_ptr<epGroup> group;
  std::int32_t port = 0;
  std::string appName;
  std::string osName = "linux";
  bool mppLocal = false;
  std::int64_t socketTimeout = 0;  // seconds bounding the TCP dial, 0 = none
  std::int64_t connectTimeout = 5000;
  std::int64_t sessionTimeout = 0;
  std::int8_t osAuthType = 0;
  bool continueBatchOnError = false;
  std::int32_t batchAllowMaxErrors = 0;
  bool escapeProcess = false;
  bool autoCommit = true;
  std::int64_t maxRows = 0;
  std::int64_t rowPrefetch = 10;
  std::int64_t bufPrefetch = 0;
  std::int64_t lobMode = 1;
  bool lobLocator = false;
  std::int64_t stmtPoolMaxSize = 15;
  bool ignoreCase = true;
  bool alwayseAllowCommit = true;
  std::int64_t batchType = 1;
  bool batchNotOnCall = false;
  bool isBdtaRS = false;
  std::string sslCertPath;
  std::string sslKeyPath;
  std::string sslFilesPath;
  std::string kerberosLoginConfPath;
  std::string uKeyName;
  std::string uKeyPin;  // secret
  std::string svcConfPath;
  std::int64_t columnNameCase = 0;  // 0 as reported, 1 upper, 2 lower
  bool caseSensitive = true;
  std::int64_t compatibleMode = 0;  // 0 none, 1 oracle, 2 mysql
  std::int16_t localTimezone = 0;   // minutes east of UTC
  std::string schema;
  std::int64_t logLevel = 0;
  std::string logDir;
  std::int64_t logFlushFreq = 10;
  std::int64_t logFlushQueueSize = 100;
  std::int64_t logBufferSize = 32768;
  bool statEnable = false;
  std::string statDir;
  std::int64_t statFlushFreq = 3;
  std::int64_t statSlowSqlCount = 100;
  std::int64_t statHighFreqSqlCount = 100;
  std::int64_t statSqlMaxCount = 100000;
  std::int64_t statSqlRemoveMode = 0;

  // The defaults of a new connector for `dsn` (init): `url` is the masked
  // DSN, `localTimezone` the local zone's current offset, the log and
  // statistics directories the start-up working directory, the password the
  // configured default.
  static ConnectorSettings withDefaults(std::string_view dsn);
};

// The password used when a DSN carries no user information. Empty unless
// the embedding program configures one.
void setDefaultPassword(std::string password);
std::string defaultPassword();

// Applies `props` to `settings` key by key (setAttributes); does nothing
// when `props` is empty. Malformed or out-of-range values leave the default.
// Fails with 6073 when OS authentication is asked for together with a user.
// The log and statistics values read are also stored in `processWide`.
sqldb::Result<void> setAttributes(ConnectorSettings& settings, const Properties& props,
                                  LogStatSettings& processWide);

// The `logLevel` rule: digits 0..4, or a name ("off" 0, "error" 1, "warn" 2,
// "sql" 3, "info" 4, "debug" 5, "all" 9, other names 0); `def` when missing
// or out of range.
std::int64_t logLevelOf(const Properties& props, std::int64_t def);

// `mapping` holds pieces "(from,to)"; the trimmed `to` of the first piece
// whose trimmed `from` equals `origin`, else `origin`.
std::string remap(std::string_view origin, std::string_view mapping);

// The local time zone's offset from UTC in minutes, now.
std::int16_t localUtcOffsetMinutes();

}  // namespace dm::config
