/*
 * Reads service configuration text line by line into a ServiceStore. Each line is a comment, a
 * section header, a setting whose key appears in kSettingKeys, or a server-name definition that
 * becomes an endpoint group. Settings go through SetServerGroupProperties, which maps the file key
 * to a property name and stores the value plainly, appended in parentheses, only when the charset
 * is supported, or under two names for the time zone. A group defined on a line copies the global
 * settings as they stand at that line, so global settings written below it do not reach it; a
 * later [name] section adds to that copy.
 */
#include "dm/config/service_file.h"

#include <array>
#include <fstream>
#include <istream>
#include <sstream>
#include <utility>
#include <vector>

#include "dm/config/text_util.h"
#include "dm/i18n/locale.h"

namespace dm::config {

namespace {

enum class Apply { plain, append, charset, timeZone };

struct SettingKey {
  std::string_view fileKey;
  std::string_view property;
  Apply apply = Apply::plain;
};

// File keys are matched without regard to case by a linear scan. Several file keys map to one
// property, for example COMPRESS and COMPRESS_MSG both set compress, and the line read later wins.
constexpr std::array kSettingKeys{
    SettingKey{"ADDRESS_REMAP", "addressRemap", Apply::append},
    SettingKey{"ALWAYS_ALLOW_COMMIT", "AlwayseAllowCommit"},
    SettingKey{"APP_NAME", "appName"},
    SettingKey{"AUTO_COMMIT", "autoCommit"},
    SettingKey{"BATCH_ALLOW_MAX_ERRORS", "batchAllowMaxErrors"},
    SettingKey{"BATCH_CONTINUE_ON_ERROR", "continueBatchOnError"},
    SettingKey{"CONTINUE_BATCH_ON_ERROR", "continueBatchOnError"},
    SettingKey{"BATCH_NOT_ON_CALL", "batchNotOnCall"},
    SettingKey{"BATCH_TYPE", "batchType"},
    SettingKey{"BUF_PREFETCH", "bufPrefetch"},
    SettingKey{"CIPHER_PATH", "cipherPath"},
    SettingKey{"CLUSTER", "cluster"},
    SettingKey{"COLUMN_NAME_UPPER_CASE", "columnNameUpperCase"},
    SettingKey{"COLUMN_NAME_CASE", "columnNameCase"},
    SettingKey{"COMPATIBLE_MODE", "compatibleMode"},
    SettingKey{"COMPRESS", "compress"},
    SettingKey{"COMPRESS_MSG", "compress"},
    SettingKey{"COMPRESS_ID", "compressId"},
    SettingKey{"CONNECT_TIMEOUT", "connectTimeout"},
    SettingKey{"DO_SWITCH", "doSwitch"},
    SettingKey{"AUTO_RECONNECT", "doSwitch"},
    SettingKey{"ENABLE_RS_CACHE", "enRsCache"},
    SettingKey{"EP_SELECTION", "epSelector"},
    SettingKey{"ESCAPE_PROCESS", "escapeProcess"},
    SettingKey{"IS_BDTA_RS", "isBdtaRS"},
    SettingKey{"KEY_WORDS", "keywords"},
    SettingKey{"KEYWORDS", "keywords"},
    SettingKey{"LANGUAGE", "language"},
    SettingKey{"LOB_MODE", "LobMode"},
    SettingKey{"LOG_DIR", "logDir"},
    SettingKey{"LOG_FLUSH_FREQ", "logFlushFreq"},
    SettingKey{"LOG_LEVEL", "logLevel"},
    SettingKey{"LOGIN_DSC_CTRL", "loginDscCtrl"},
    SettingKey{"LOGIN_ENCRYPT", "loginEncrypt"},
    SettingKey{"LOGIN_MODE", "loginMode"},
    SettingKey{"LOGIN_STATUS", "loginStatus"},
    SettingKey{"MAX_ROWS", "maxRows"},
    SettingKey{"MPP_LOCAL", "mppLocal"},
    SettingKey{"OS_NAME", "osName"},
    SettingKey{"RS_CACHE_SIZE", "rsCacheSize"},
    SettingKey{"RS_REFRESH_FREQ", "rsRefreshFreq"},
    SettingKey{"RW_HA", "rwHA"},
    SettingKey{"RW_IGNORE_SQL", "rwIgnoreSql"},
    SettingKey{"RW_PERCENT", "rwPercent"},
    SettingKey{"RW_SEPARATE", "rwSeparate"},
    SettingKey{"RW_STANDBY_RECOVER_TIME", "rwStandbyRecoverTime"},
    SettingKey{"SCHEMA", "schema"},
    SettingKey{"SESS_ENCODE", "sessEncode", Apply::charset},
    SettingKey{"SESSION_TIMEOUT", "sessionTimeout"},
    SettingKey{"SOCKET_TIMEOUT", "socketTimeout"},
    SettingKey{"SSL_FILES_PATH", "sslFilesPath"},
    SettingKey{"STAT_DIR", "statDir"},
    SettingKey{"STAT_ENABLE", "statEnable"},
    SettingKey{"STAT_FLUSH_FREQ", "statFlushFreq"},
    SettingKey{"STAT_HIGH_FREQ_SQL_COUNT", "statHighFreqSqlCount"},
    SettingKey{"STAT_SLOW_SQL_COUNT", "statSlowSqlCount"},
    SettingKey{"STAT_SQL_MAX_COUNT", "statSqlMaxCount"},
    SettingKey{"STAT_SQL_REMOVE_MODE", "statSqlRemoveMode"},
    SettingKey{"SWITCH_INTERVAL", "switchInterval"},
    SettingKey{"SWITCH_TIME", "switchTimes"},
    SettingKey{"SWITCH_TIMES", "switchTimes"},
    SettingKey{"TIME_ZONE", "timeZone", Apply::timeZone},
    SettingKey{"USER_REMAP", "userRemap", Apply::append},
};

const SettingKey* findSettingKey(std::string_view key) {
  for (const SettingKey& k : kSettingKeys) {
    if (equalsIgnoreCase(k.fileKey, key)) return &k;
  }
  return nullptr;
}

// One endpoint of a server-name list, or nullopt for an empty element.
std::shared_ptr<ep> parseEndpoint(std::string_view text) {
  text = trimSpace(text);
  if (text.empty()) return nullptr;
  std::string_view host = text;
  std::string_view port;
  bool hasPort = false;
  // A '[' with no closing ']' keeps the whole text as the host with the default port; text after
  // ']' that does not begin with ':' is dropped.
  if (text.starts_with('[')) {
    std::size_t close = text.find(']');
    if (close != std::string_view::npos) {
      host = text.substr(1, close - 1);
      std::string_view after = text.substr(close + 1);
      if (after.starts_with(':')) {
        port = trimSpace(after.substr(1));
        hasPort = true;
      }
    }
  } else if (std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = trimSpace(text.substr(colon + 1));
    hasPort = true;
  }
  std::int32_t portNumber = kDefaultPort;
  if (hasPort) {
    // The port is read through a temporary Properties so GetInt's rules apply: "5237" gives 5237,
    // "-1" stays -1, and "52x6" or "99999999999" gives 0.
    Properties p;
    p.Set("port", port);
    portNumber = static_cast<std::int32_t>(p.GetInt("port", 0, INT32_MIN, INT32_MAX));
  }
  return std::make_shared<ep>(std::string(trimSpace(host)), portNumber);
}

void readLines(std::istream& in, ServiceStore& store);

}  // namespace

ServiceStore& processServiceStore() {
  // Allocated once and never freed, so it is still there while other static objects are destroyed.
  static ServiceStore* store = new ServiceStore();  // lives for the process
  return *store;
}

bool IsSupportedCharset(std::string_view name) {
  return equalsIgnoreCase(name, "UTF-8") || equalsIgnoreCase(name, "GB18030") ||
         equalsIgnoreCase(name, "EUC-KR");
}

bool SetServerGroupProperties(Properties& props, std::string_view key, std::string_view value) {
  const SettingKey* k = findSettingKey(key);
  if (k == nullptr) return false;
  switch (k->apply) {
    case Apply::plain: props.Set(k->property, value); break;
    case Apply::append:
      // Each value is wrapped in parentheses and appended to the value already there: lines "a"
      // then "b" give "(a)(b)".
      props.Set(k->property, props.Get(k->property).value_or("") + "(" + std::string(value) + ")");
      break;
    case Apply::charset:
      // An unsupported charset is dropped, but the key still counts as a setting and true is
      // returned.
      if (IsSupportedCharset(value)) props.Set(k->property, value);
      break;
    case Apply::timeZone:
      props.Set(k->property, value);
      props.Set("localTimezone", value);
      break;
  }
  return true;
}

std::shared_ptr<epGroup> parseServerName(std::string_view name, std::string_view value) {
  std::vector<std::shared_ptr<ep>> eps;
  std::string_view rest = value;
  for (;;) {
    std::size_t comma = rest.find(',');
    // Empty elements, such as the middle one of "a,,b", yield nullptr and are skipped.
    if (auto e = parseEndpoint(rest.substr(0, comma))) eps.push_back(std::move(e));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (eps.empty()) return nullptr;
  return newEPGroup(std::string(name), std::move(eps));
}

void load(std::string_view path, ServiceStore& store) {
  std::ifstream in{std::string(path.empty() ? kDefaultServiceFile : path)};
  // A file that cannot be opened leaves the store unchanged.
  if (!in) return;
  readLines(in, store);
}

void loadText(std::string_view text, ServiceStore& store) {
  std::istringstream in{std::string(text)};
  readLines(in, store);
}

namespace {

void readLines(std::istream& in, ServiceStore& store) {
  // Where setting lines go: the global set, a group's set, or nowhere after
  // a header that names no known group (a misspelt header must not let its
  // settings land in the previous section).
  Properties* target = &store.GlobalProperties;
  std::string line;
  while (std::getline(in, line)) {
    std::string_view text = line;
    // Everything from the first '#' onward is dropped, including a '#' inside a value.
    if (std::size_t hash = text.find('#'); hash != std::string_view::npos) {
      text = text.substr(0, hash);
    }
    text = trimSpace(text);
    if (text.empty()) continue;

    if (text.front() == '[' && text.back() == ']' && text.size() >= 2) {
      std::string name = toLowerAscii(trimSpace(text.substr(1, text.size() - 2)));
      auto group = store.ServerGroupMap.find(name);
      if (group == store.ServerGroupMap.end()) {
        target = nullptr;
        continue;
      }
      // A group that has no settings yet starts from a copy of the current global settings; one
      // that already has them keeps and extends its set, so a second section for the same group
      // adds to the first.
      if (!group->second->props) group->second->props = store.GlobalProperties;
      target = &*group->second->props;
      continue;
    }

    std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = trimSpace(text.substr(0, eq));
    std::string_view value = text.substr(eq + 1);
    // Only the text up to a second '=' is kept and then one pair of enclosing parentheses is
    // removed: "K=a=b" gives "a", and "K=(x,y)" gives "x,y".
    value = trimSpace(value.substr(0, value.find('=')));
    if (value.size() >= 2 && value.front() == '(' && value.back() == ')') {
      value = trimSpace(value.substr(1, value.size() - 2));
    }
    // An empty value is skipped, so a line such as "K=" never clears an earlier setting.
    if (key.empty() || value.empty()) continue;

    // Setting keys are tried before server names, so a line whose key is a setting key never
    // defines a group.
    if (findSettingKey(key) != nullptr) {
      if (target != nullptr) SetServerGroupProperties(*target, key, value);
      continue;
    }
    // A line whose value names no endpoint yields nullptr and is ignored.
    auto group = parseServerName(key, value);
    if (!group) continue;
    group->props = store.GlobalProperties;
    std::string name = toLowerAscii(key);
    // A section already open for the replaced group keeps writing to the
    // old object's settings, which no later lookup sees; point it at the
    // new one so the file reads top to bottom as written.
    auto existing = store.ServerGroupMap.find(name);
    if (existing != store.ServerGroupMap.end() && existing->second->props &&
        target == &*existing->second->props) {
      target = &*group->props;
    }
    // Replaces any group of the same name in the map; a connector that already holds the old
    // shared pointer keeps the old group.
    store.ServerGroupMap.insert_or_assign(std::move(name), std::move(group));
  }
}

}  // namespace

void setDriverAttributes(const Properties& global) {
  // An empty language value also gives "cn", because GetString treats an empty value as missing.
  i18n::parseLanguage(global.GetString("language", "cn"));
}

}  // namespace dm::config
