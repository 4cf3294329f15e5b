#include "rowtally/options.h"

#include <cstdlib>

namespace rowtally {

std::string mask_dsn_password(std::string_view dsn) {
  std::size_t start = 0;
  if (auto scheme = dsn.find("://"); scheme != std::string_view::npos) start = scheme + 3;
  std::size_t end = dsn.find('?', start);
  if (end == std::string_view::npos) end = dsn.size();
  std::string_view region = dsn.substr(start, end - start);
  auto at = region.rfind('@');
  if (at == std::string_view::npos) return std::string(dsn);
  auto colon = region.find(':');
  if (colon == std::string_view::npos || colon > at) return std::string(dsn);
  std::string out(dsn.substr(0, start + colon + 1));
  out += "xxxxx";
  out += dsn.substr(start + at);
  return out;
}

std::string env_or(const char* name, std::string fallback) {
  const char* v = std::getenv(name);
  if (v && *v) return v;
  return fallback;
}

void define_options(cli::FlagSet& set, Options& opts) {
  set.var(opts.schema, "schema", "要对比的 schema，支持重复或逗号分隔");
  set.var(opts.dm_dsn, "dm-dsn", "DM 连接串 (dm://user:pass@host:port)");
  set.var(opts.mysql_dsn, "mysql-dsn", "MySQL 连接串，例：user:pass@tcp(127.0.0.1:3306)/?parseTime=true");
  opts.timeout = set.duration_var("timeout", std::chrono::hours(10), "整体对比超时时间");
  opts.diff_only = set.bool_var("diff-only", false, "仅在 stdout 输出不一致的表");
  // The DM driver's login security owns -DM_HOME and registers it before the
  // tool's options when it is linked in; without it the option is still
  // accepted and listed.
  if (!set.lookup("DM_HOME")) set.string_var("DM_HOME", "", "Where DMDB installed");
}

}  // namespace rowtally
