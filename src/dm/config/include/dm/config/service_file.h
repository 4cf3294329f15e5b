#pragma once
// The driver's service configuration file: named server groups, settings
// for every connection (global properties) and settings for one group.
//
//   # comment
//   LANGUAGE=en
//   dmsvr=(10.0.0.5:5236,[::1]:5237)
//   [dmsvr]
//   LOGIN_MODE=1
//
// What a reading yields accumulates in a ServiceStore: each reading adds or
// replaces properties and groups and never removes one. The process-wide
// store is written and read only under the driver's connector-creation lock
// (see connector_creation.h); groups in it are shared with the connectors
// that name them.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "dm/config/endpoint.h"
#include "dm/config/properties.h"

namespace dm::config {

inline constexpr std::string_view kDefaultServiceFile = "/etc/dm_svc.conf";

struct ServiceStore {
  Properties GlobalProperties;
  // Group name in lower case -> group.
  std::map<std::string, std::shared_ptr<epGroup>, std::less<>> ServerGroupMap;
};

// The process-wide store. Guarded by the connector-creation lock.
ServiceStore& processServiceStore();

// Reads the file at `path` (the default file when `path` is empty) into
// `store`. A missing or unreadable file reads as an empty one; malformed
// lines are skipped; nothing is reported. Settings under a section header
// that names no known group are ignored up to the next valid header.
void load(std::string_view path, ServiceStore& store);
// The same, from the file's text.
void loadText(std::string_view text, ServiceStore& store);

// Applies one setting line to `props` when `key` (any case) is a setting key
// of the file; returns whether it was one.
bool SetServerGroupProperties(Properties& props, std::string_view key, std::string_view value);

// The group a server-name line defines: comma-separated endpoints, each
// "host:port", "host" (port 5236) or "[v6]:port"; a port text that is not a
// decimal number gives port 0. nullptr when the list names no endpoint.
std::shared_ptr<epGroup> parseServerName(std::string_view name, std::string_view value);

// "UTF-8", "GB18030" and "EUC-KR", without regard to case.
bool IsSupportedCharset(std::string_view name);

// Applies the global properties that act process-wide: the message language
// (the `language` key, "cn" when missing).
void setDriverAttributes(const Properties& global);

}  // namespace dm::config
