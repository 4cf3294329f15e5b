#include "rowtally/app.h"

#include <cstdio>
#include <cstdlib>

#include "cli/flag_set.h"
#include "cli/logger.h"
#include "comparecounts/compare.h"
#include "rowtally/options.h"
#include "rowtally/report.h"
#include "sqldb/db.h"

#ifndef ROWTALLY_DEFAULT_DM_DSN
#error "ROWTALLY_DEFAULT_DM_DSN must come from the build settings"
#endif
#ifndef ROWTALLY_DEFAULT_MYSQL_DSN
#error "ROWTALLY_DEFAULT_MYSQL_DSN must come from the build settings"
#endif

namespace rowtally {

int run(int argc, const char* const* argv) {
  cli::FlagSet& flags = cli::command_line();
  static Options opts(env_or("DM_DSN", ROWTALLY_DEFAULT_DM_DSN),
                      env_or("MYSQL_DSN", ROWTALLY_DEFAULT_MYSQL_DSN));
  define_options(flags, opts);
  cli::parse_command_line(argc, argv);

  auto [ctx, cancel] = sqldb::Context::background().with_timeout(*opts.timeout);

  auto dm = sqldb::DB::open("dm", opts.dm_dsn.value());
  if (!dm) cli::fatalf("连接 DM 失败: {}", dm.error().text());
  if (auto r = dm->ping(ctx); !r) cli::fatalf("DM 连通性检测失败: {}", r.error().text());

  auto mysql = sqldb::DB::open("mysql", opts.mysql_dsn.value());
  if (!mysql) cli::fatalf("连接 MySQL 失败: {}", mysql.error().text());
  if (auto r = mysql->ping(ctx); !r) cli::fatalf("MySQL 连通性检测失败: {}", r.error().text());

  std::vector<std::string> schemas = opts.schema.Values();
  if (schemas.empty()) cli::fatal_line("至少指定一个 schema");

  auto results = comparecounts::CompareSchemas(ctx, *dm, *mysql, schemas);
  if (!results) cli::fatalf("对比失败: {}", results.error().text());

  auto diffs = differences(*results);
  std::string report = report_text(*results, diffs, *opts.diff_only);
  std::fwrite(report.data(), 1, report.size(), stdout);
  std::fflush(stdout);
  logSummary(diffs);

  if (!diffs.empty()) cli::exit_now(1);
  (void)mysql->close();
  (void)dm->close();
  cancel();
  return 0;
}

}  // namespace rowtally
