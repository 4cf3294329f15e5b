/*
 * Turns parsed connection properties into ConnectorSettings field by field. Each setting reads its
 * key, falls back to its current value and is clamped to a range. A few keys are read as numbers
 * or names through digitsOrName and nameOnly. Log and statistics settings start from fixed
 * defaults and are also written into the process-wide LogStatSettings. A mutex-guarded default
 * password is taken in by withDefaults.
 */
#include "dm/config/connector_settings.h"

#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>

#include "dm/config/dsn.h"
#include "dm/config/text_util.h"
#include "dm/errors/dm_error.h"

namespace dm::config {

namespace {

constexpr std::int64_t kMaxInt32 = 2147483647;

std::mutex& defaultPasswordMu() {
  static std::mutex mu;
  return mu;
}
std::string& defaultPasswordStorage() {
  // Function-local statics, so they are created on first use and setDefaultPassword can run before
  // any settings are built.
  static std::string password;  // guarded by defaultPasswordMu()
  return password;
}

// A property that is either a number in min..max (when its trimmed value is
// digits) or a name (upper-cased, trimmed) that `byName` maps; `def` for a
// missing or empty value, an out-of-range number or an unknown name.
std::int64_t digitsOrName(
    const Properties& props, std::string_view key, std::int64_t def, std::int64_t min,
    std::int64_t max, const std::function<std::optional<std::int64_t>(std::string_view)>& byName) {
  std::optional<std::string> raw = props.Get(key);
  if (!raw || raw->empty()) return def;
  std::string_view value = trimSpace(*raw);
  // Digits go through a one-entry Properties so GetInt's range handling applies. "7" for logLevel
  // (0..4) gives the default.
  if (isDigits(value)) {
    Properties one;
    one.Set("v", value);
    return one.GetInt("v", def, min, max);
  }
  // Names are upper-cased before lookup, so "warn" and "WARN" map alike.
  return byName(toUpperAscii(value)).value_or(def);
}

// A name property (trimmed, any case) mapped by `byName`; `def` otherwise.
std::int64_t nameOnly(const Properties& props, std::string_view key, std::int64_t def,
                      const std::function<std::optional<std::int64_t>(std::string_view)>& byName) {
  std::optional<std::string> raw = props.Get(key);
  if (!raw) return def;
  // Unlike digitsOrName, a present empty value still goes to byName, so the result depends on what
  // the mapping returns for "".
  return byName(toUpperAscii(trimSpace(*raw))).value_or(def);
}

std::string directory(const Properties& props, std::string_view key) {
  std::string dir = props.GetTrimString(key, startDirectory());
  // Always ends in '/': "logs" becomes "logs/", and an empty value becomes "/".
  if (dir.empty() || dir.back() != '/') dir.push_back('/');
  return dir;
}

std::string joinPath(const std::string& dir, std::string_view file) {
  // "certs/" plus "client-key.pem" gives "certs/client-key.pem"; "certs" gets the slash added.
  if (dir.empty() || dir.back() == '/') return dir + std::string(file);
  return dir + "/" + std::string(file);
}

}  // namespace

std::int16_t localUtcOffsetMinutes() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return 0;
  // tm_gmtoff is in seconds east of UTC, so +8 hours gives 28800 / 60 = 480. A failed localtime_r
  // gives 0.
  return static_cast<std::int16_t>(local.tm_gmtoff / 60);
}

void setDefaultPassword(std::string password) {
  std::lock_guard lock(defaultPasswordMu());
  defaultPasswordStorage() = std::move(password);
}

std::string defaultPassword() {
  std::lock_guard lock(defaultPasswordMu());
  return defaultPasswordStorage();
}

ConnectorSettings ConnectorSettings::withDefaults(std::string_view dsn) {
  ConnectorSettings s;
  // The URL is stored masked; the password comes from the process default, empty until
  // setDefaultPassword is called.
  s.url = maskDSN(dsn);
  s.password = defaultPassword();
  s.localTimezone = localUtcOffsetMinutes();
  s.logDir = startDirectory();
  s.statDir = startDirectory();
  return s;
}

std::int64_t logLevelOf(const Properties& props, std::int64_t def) {
  // A number is limited to 0..4, but the names are not range-checked: "ALL" gives 9 and "DEBUG"
  // gives 5. An unknown name returns 0 rather than nullopt, so it yields 0, not def.
  return digitsOrName(props, "logLevel", def, 0, 4, [](std::string_view name) {
    if (name == "OFF") return std::int64_t{0};
    if (name == "ERROR") return std::int64_t{1};
    if (name == "WARN") return std::int64_t{2};
    if (name == "SQL") return std::int64_t{3};
    if (name == "INFO") return std::int64_t{4};
    if (name == "DEBUG") return std::int64_t{5};
    if (name == "ALL") return std::int64_t{9};
    return std::int64_t{0};
  });
}

std::string remap(std::string_view origin, std::string_view mapping) {
  if (origin.empty() || mapping.empty()) return std::string(origin);
  std::size_t pos = 0;
  for (;;) {
    // Each "(from, to, ...)" group is scanned in turn; only the first two fields count. For origin
    // "h1" and mapping "(h0, x)(h1, y)", the second group returns "y".
    std::size_t open = mapping.find('(', pos);
    if (open == std::string_view::npos) break;
    std::size_t comma = mapping.find(',', open + 1);
    if (comma == std::string_view::npos) break;
    std::size_t close = mapping.find(')', comma + 1);
    if (close == std::string_view::npos) break;
    pos = close + 1;

    std::string_view inner = trimSpace(mapping.substr(open + 1, close - open - 1));
    std::size_t first = inner.find(',');
    std::string_view from = trimSpace(inner.substr(0, first));
    std::string_view rest = inner.substr(first + 1);
    std::string_view to = trimSpace(rest.substr(0, rest.find(',')));
    // The first matching group wins; with no match, or a malformed mapping that stops the scan,
    // the origin comes back unchanged.
    if (from == origin) return std::string(to);
  }
  return std::string(origin);
}

sqldb::Result<void> setAttributes(ConnectorSettings& s, const Properties& p,
                                  LogStatSettings& processWide) {
  // An empty property set returns before anything is touched, including the user default and the
  // process-wide log settings.
  if (p.Len() == 0) return sqldb::ok();

  if (p.Has("url")) s.url = maskDSN(p.GetTrimString("url", s.url));
  s.host = p.GetTrimString("host", s.host);
  s.port = static_cast<std::int32_t>(p.GetInt("port", s.port, 0, 65535));
  // user defaults to "" rather than to s.user, so an absent key clears it, and the SYSDBA default
  // below then applies.
  s.user = p.GetString("user", "");
  s.password = p.GetString("password", s.password);
  s.rwStandby = p.GetBool("rwStandby", s.rwStandby);
  // isCompress is read before compress, so an explicit compress value overrides it; isCompress
  // alone gives 2.
  if (p.GetBool("isCompress", false)) s.compress = 2;
  s.compress = p.GetInt("compress", s.compress, 0, 2);
  s.compressID = static_cast<std::int8_t>(p.GetInt("compressId", s.compressID, 0, 1));
  s.enRsCache = p.GetBool("enRsCache", s.enRsCache);
  s.localTimezone = static_cast<std::int16_t>(p.GetInt("timeZone", s.localTimezone, -720, 720));
  s.rsCacheSize = p.GetInt("rsCacheSize", s.rsCacheSize, 0, kMaxInt32);
  s.rsRefreshFreq = p.GetInt("rsRefreshFreq", s.rsRefreshFreq, 0, kMaxInt32);
  s.loginMode = static_cast<std::int32_t>(p.GetInt("loginMode", s.loginMode, 0, 4));
  s.loginStatus = p.GetInt("loginStatus", s.loginStatus, 0, kMaxInt32);
  s.loginDscCtrl = p.GetBool("loginDscCtrl", s.loginDscCtrl);
  s.switchTimes = static_cast<std::int32_t>(p.GetInt("switchTimes", s.switchTimes, 0, kMaxInt32));
  s.switchInterval = p.GetInt("switchInterval", s.switchInterval, 0, kMaxInt32);
  s.epSelector = static_cast<std::int32_t>(p.GetInt("epSelector", s.epSelector, 0, 1));
  s.loginEncrypt = p.GetBool("loginEncrypt", s.loginEncrypt);
  s.loginCertificate = p.GetTrimString("loginCertificate", s.loginCertificate);
  s.dec2Double = p.GetBool("dec2double", s.dec2Double);
  s.rwSeparate = p.GetBool("rwSeparate", s.rwSeparate);
  s.rwAutoDistribute = p.GetBool("rwAutoDistribute", s.rwAutoDistribute);
  s.rwPercent = static_cast<std::int32_t>(p.GetInt("rwPercent", s.rwPercent, 0, 100));
  s.rwHA = p.GetBool("rwHA", s.rwHA);
  s.rwStandbyRecoverTime = p.GetInt("rwStandbyRecoverTime", s.rwStandbyRecoverTime, 0, kMaxInt32);
  s.rwIgnoreSql = p.GetBool("rwIgnoreSql", s.rwIgnoreSql);
  s.doSwitch = static_cast<std::int32_t>(p.GetInt("doSwitch", s.doSwitch, 0, 2));
  // The mapping returns kClusterNone for an unknown name, so an unrecognised cluster replaces the
  // current value instead of keeping it.
  s.cluster = static_cast<std::int32_t>(nameOnly(p, "cluster", s.cluster, [](std::string_view n) {
    if (n == "DSC") return kClusterDSC;
    if (n == "RW") return kClusterRW;
    if (n == "DW") return kClusterDW;
    if (n == "MPP") return kClusterMPP;
    return kClusterNone;
  }));
  s.cipherPath = p.GetTrimString("cipherPath", s.cipherPath);
  // As with isCompress, comOra sets 1 first, and a compatibleMode given as well wins.
  if (p.GetBool("comOra", false)) s.compatibleMode = 1;
  s.compatibleMode = digitsOrName(p, "compatibleMode", s.compatibleMode, 0, 2,
                                  [](std::string_view n) -> std::optional<std::int64_t> {
                                    if (n == "ORACLE") return 1;
                                    if (n == "MYSQL") return 2;
                                    return std::nullopt;
                                  });
  s.keyWords = p.GetStringArray("keywords", s.keyWords);
  s.appName = p.GetTrimString("appName", s.appName);
  s.osName = p.GetTrimString("osName", s.osName);
  s.mppLocal = p.GetBool("mppLocal", s.mppLocal);
  s.socketTimeout = p.GetInt("socketTimeout", s.socketTimeout, 0, kMaxInt32);
  s.connectTimeout = p.GetInt("connectTimeout", s.connectTimeout, 0, kMaxInt32);
  s.sessionTimeout = p.GetInt("sessionTimeout", s.sessionTimeout, 0, kMaxInt32);
  s.osAuthType = static_cast<std::int8_t>(digitsOrName(
      p, "osAuthType", s.osAuthType, 0, 4, [](std::string_view n) -> std::optional<std::int64_t> {
        if (n == "ON" || n == "OFF") return 0;
        if (n == "SYSDBA") return 1;
        if (n == "SYSSSO") return 2;
        if (n == "SYSAUDITOR") return 3;
        if (n == "AUTO") return 4;
        return std::nullopt;
      }));
  // OS authentication names the user itself; a user given as well is a
  // conflict the caller must resolve.
  if (s.osAuthType != 0) {
    // A user given together with OS authentication fails with ECGO_OSAUTH_ERROR before any later
    // setting is read.
    if (!s.user.empty()) return sqldb::fail(raise(ECGO_OSAUTH_ERROR));
    // Otherwise the user is taken from the environment variable "user" (empty if unset) and the
    // password is cleared.
    const char* osUser = std::getenv("user");
    s.user = osUser != nullptr ? osUser : "";
    s.password.clear();
  } else if (s.user.empty()) {
    s.user = "SYSDBA";
  }
  s.continueBatchOnError = p.GetBool("continueBatchOnError", s.continueBatchOnError);
  s.batchAllowMaxErrors = static_cast<std::int32_t>(
      p.GetInt("batchAllowMaxErrors", s.batchAllowMaxErrors, 0, kMaxInt32));
  s.escapeProcess = p.GetBool("escapeProcess", s.escapeProcess);
  s.autoCommit = p.GetBool("autoCommit", s.autoCommit);
  s.maxRows = p.GetInt("maxRows", s.maxRows, 0, kMaxInt32);
  s.rowPrefetch = p.GetInt("rowPrefetch", s.rowPrefetch, 0, kMaxInt32);
  s.bufPrefetch = p.GetInt("bufPrefetch", s.bufPrefetch, 32, 65536);
  s.lobMode = p.GetInt("LobMode", s.lobMode, 1, 2);
  s.lobLocator = p.GetBool("LobLocator", s.lobLocator);
  s.stmtPoolMaxSize = p.GetInt("StmtPoolSize", s.stmtPoolMaxSize, 0, kMaxInt32);
  s.ignoreCase = p.GetBool("ignoreCase", s.ignoreCase);
  s.alwayseAllowCommit = p.GetBool("AlwayseAllowCommit", s.alwayseAllowCommit);
  s.batchType = p.GetInt("batchType", s.batchType, 1, 2);
  s.batchNotOnCall = p.GetBool("batchNotOnCall", s.batchNotOnCall);
  s.isBdtaRS = p.GetBool("isBdtaRS", s.isBdtaRS);
  s.sslFilesPath = p.GetTrimString("sslFilesPath", s.sslFilesPath);
  s.sslCertPath = p.GetTrimString("sslCertPath", s.sslCertPath);
  // An explicit certificate path wins; otherwise one is built from sslFilesPath when that is set,
  // and the key path is handled the same way below.
  if (s.sslCertPath.empty() && !s.sslFilesPath.empty()) {
    s.sslCertPath = joinPath(s.sslFilesPath, "client-cert.pem");
  }
  s.sslKeyPath = p.GetTrimString("sslKeyPath", s.sslKeyPath);
  if (s.sslKeyPath.empty() && !s.sslFilesPath.empty()) {
    s.sslKeyPath = joinPath(s.sslFilesPath, "client-key.pem");
  }
  s.kerberosLoginConfPath = p.GetTrimString("kerberosLoginConfPath", s.kerberosLoginConfPath);
  s.uKeyName = p.GetTrimString("uKeyName", s.uKeyName);
  s.uKeyPin = p.GetTrimString("uKeyPin", s.uKeyPin);
  s.svcConfPath = p.GetString("confPath", s.svcConfPath);
  // columnNameUpperCase sets 1 first, and a columnNameCase name given as well wins.
  if (p.GetBool("columnNameUpperCase", false)) s.columnNameCase = 1;
  s.columnNameCase = nameOnly(p, "columnNameCase", s.columnNameCase,
                              [](std::string_view n) -> std::optional<std::int64_t> {
                                if (n == "UPPER") return 1;
                                if (n == "LOWER") return 2;
                                return std::nullopt;
                              });
  s.schema = p.GetTrimString("schema", s.schema);

  // Log and statistics: the table's fixed defaults, and the values read act
  // process-wide as well.
  s.logLevel = logLevelOf(p, 0);
  s.logDir = directory(p, "logDir");
  // These use fixed defaults instead of the current field, so an absent key resets the value on
  // every call.
  s.logBufferSize = p.GetInt("logBufferSize", 32768, 1, kMaxInt32);
  s.logFlushFreq = p.GetInt("logFlushFreq", 10, 1, kMaxInt32);
  s.logFlushQueueSize = p.GetInt("logFlusherQueueSize", 100, 1, kMaxInt32);
  s.statEnable = p.GetBool("statEnable", false);
  s.statDir = directory(p, "statDir");
  s.statFlushFreq = p.GetInt("statFlushFreq", 3, 1, kMaxInt32);
  s.statHighFreqSqlCount = p.GetInt("statHighFreqSqlCount", 100, 0, 1000);
  s.statSlowSqlCount = p.GetInt("statSlowSqlCount", 100, 0, 1000);
  s.statSqlMaxCount = p.GetInt("statSqlMaxCount", 100000, 0, 100000);
  // Numbers are limited to 1..2, while LATEST maps to 0, which is also the default.
  s.statSqlRemoveMode = digitsOrName(p, "statSqlRemoveMode", 0, 1, 2,
                                     [](std::string_view n) -> std::optional<std::int64_t> {
                                       if (n == "OLDEST" || n == "ELDEST") return 1;
                                       if (n == "LATEST") return 0;
                                       return std::nullopt;
                                     });

  // The caller receives these through processWide, and mergeConfigs stores them as the
  // process-wide log and statistics settings.
  processWide.logLevel = s.logLevel;
  processWide.logDir = s.logDir;
  processWide.logBufferSize = s.logBufferSize;
  processWide.logFlushFreq = s.logFlushFreq;
  processWide.logFlushQueueSize = s.logFlushQueueSize;
  processWide.statEnable = s.statEnable;
  processWide.statDir = s.statDir;
  processWide.statFlushFreq = s.statFlushFreq;
  processWide.statHighFreqSqlCount = s.statHighFreqSqlCount;
  processWide.statSlowSqlCount = s.statSlowSqlCount;
  processWide.statSqlMaxCount = s.statSqlMaxCount;
  processWide.statSqlRemoveMode = s.statSqlRemoveMode;
  return sqldb::ok();
}

}  // namespace dm::config
