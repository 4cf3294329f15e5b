#include "rowtally/options.h"

#include <cstdlib>

#include "cli/secret_mask.h"
#include "dm/config/dsn.h"
#include "drivers/mysql/dsn.h"

namespace rowtally {

Options::Options(std::string dm_default, std::string mysql_default)
    : dm_dsn(std::move(dm_default), dm::config::maskDSN),
      // A DM DSN given here by mistake keeps its query secrets hidden too.
      mysql_dsn(std::move(mysql_default), [](std::string_view dsn) {
        return dm::config::maskDSN(drivers::mysql::mask_dsn(dsn));
      }) {}

std::string env_or(const char* name, std::string fallback) {
  const char* v = std::getenv(name);
  if (v && *v) return v;
  return fallback;
}

void define_options(cli::FlagSet& set, Options& opts) {
  cli::add_secret_mask(dm::config::maskDSN);
  cli::add_secret_mask(drivers::mysql::mask_dsn);
  set.var(opts.schema, "schema", "要对比的 schema，支持重复或逗号分隔");
  set.var(opts.dm_dsn, "dm-dsn", "DM 连接串 (dm://user:pass@host:port)");
  set.var(opts.mysql_dsn, "mysql-dsn",
          "MySQL 连接串，例：user:pass@tcp(127.0.0.1:3306)/?parseTime=true");
  opts.timeout = set.duration_var("timeout", std::chrono::hours(10), "整体对比超时时间");
  opts.diff_only = set.bool_var("diff-only", false, "仅在 stdout 输出不一致的表");
  // The DM driver's login security owns -DM_HOME and registers it before the
  // tool's options when it is linked in; without it the option is still
  // accepted and listed.
  if (!set.lookup("DM_HOME")) set.string_var("DM_HOME", "", "Where DMDB installed");
}

}  // namespace rowtally
