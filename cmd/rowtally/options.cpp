#include "rowtally/options.h"

#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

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

sqldb::Result<void> FormatFlag::set(std::string_view text) {
  if (text == "text") {
    value = Format::text;
  } else if (text == "json") {
    value = Format::json;
  } else {
    return sqldb::fail(sqldb::Error("want text or json"));
  }
  return sqldb::ok();
}

sqldb::Result<void> ParallelFlag::set(std::string_view text) {
  int n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < 1 || n > kMaxParallel) {
    return sqldb::fail(sqldb::Error(fmt::format("want a whole number from 1 to {}", kMaxParallel)));
  }
  value = n;
  return sqldb::ok();
}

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
  set.var(opts.parallel, "parallel", "每侧同时统计的表数（连接数）；报告与日志的顺序不变");
  opts.progress = set.bool_var("progress", true,
                               "stderr 是终端时显示一行进度（阶段、已完成/总数、用时、预计剩余）");
  set.var(opts.format, "format", "stdout 报告格式：text 或 json");
  set.var(opts.include, "include",
          "只对比匹配的表（* 与 ?，不分大小写；含点时匹配 schema.table），支持重复或逗号分隔");
  set.var(opts.exclude, "exclude", "不对比匹配的表（写法同 -include），支持重复或逗号分隔");
  opts.keep_going = set.bool_var("keep-going", false,
                                 "某张表统计失败时记为 ERROR 并继续（连接与列表失败仍然终止）");
  opts.both_sides =
      set.bool_var("both-sides", false, "也列出只有 MySQL 有的表（MISSING_DM，算作不一致）");
  opts.strict = set.bool_var("strict", false, "DM 中没有表而 MySQL 中有表的 schema 算作不一致");
  opts.version = set.bool_var("version", false, "显示版本并退出");
  // The DM driver's login security owns -DM_HOME and registers it before the
  // tool's options when it is linked in; without it the option is still
  // accepted and listed.
  if (!set.lookup("DM_HOME")) set.string_var("DM_HOME", "", "Where DMDB installed");
}

}  // namespace rowtally
