#include "rowtally/app.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "cli/flag_set.h"
#include "cli/logger.h"
#include "cli/secret_mask.h"
#include "comparecounts/compare_run.h"
#include "dm/diagnostic_output.h"
#include "rowtally/options.h"
#include "rowtally/progress.h"
#include "rowtally/report.h"
#include "rowtally/report_json.h"
#include "sqldb/db.h"
#include "sqlconvert/convertor/dm.h"
#include "verify/resume_log.h"
#include "verify/table_check.h"
#include "verify/worker_slots.h"

#ifndef ROWTALLY_DEFAULT_DM_DSN
#error "ROWTALLY_DEFAULT_DM_DSN must come from the build settings"
#endif
#ifndef ROWTALLY_DEFAULT_MYSQL_DSN
#error "ROWTALLY_DEFAULT_MYSQL_DSN must come from the build settings"
#endif
#ifndef ROWTALLY_VERSION
#error "ROWTALLY_VERSION must come from the build settings"
#endif

namespace rowtally {

namespace {

// Option parsing stops at the first argument that is not an option; what
// follows is not read, and the user is told so.
void log_ignored_arguments(const std::vector<std::string>& rest) {
  if (rest.empty()) return;
  std::string shown;
  for (const auto& arg : rest) {
    if (!shown.empty()) shown += ' ';
    shown += cli::quote_argument(arg);
  }
  cli::logf("以下命令行参数未被读取（选项在第一个非选项参数处结束）: {}", shown);
}

// The condition of -where for DM: the translator's form of a query that
// holds it, cut after its WHERE. A condition that is not one expression of
// one statement is refused.
sqldb::Result<std::string> dm_condition(const std::string& condition) {
  const std::string probe = "SELECT 1 FROM t WHERE " + condition;
  sqlconvert::convertor::DM translator(probe, sqlconvert::convertor::KeyLookup{},
                                       sqlconvert::convertor::KeyLookup{});
  auto each = translator.ExecEach();
  if (each.size() != 1 || each[0].outcome != sqlconvert::convertor::Outcome::translated) {
    return sqldb::fail(sqldb::Error("-where 条件无法转换为 DM 语法: " + condition));
  }
  // The probe's own words come back first, in whichever case the
  // translator prints keywords.
  const std::string& text = each[0].text;
  constexpr std::string_view kHead = "select 1 from t where ";
  if (text.size() <= kHead.size() ||
      comparecounts::to_lower(std::string_view(text).substr(0, kHead.size())) != kHead) {
    return sqldb::fail(sqldb::Error("-where 条件无法转换为 DM 语法: " + condition));
  }
  return text.substr(kHead.size());
}

// The -where conditions of the table (MySQL's, DM's), or two empty texts.
sqldb::Result<std::pair<std::string, std::string>> where_for(const WhereFlag& where,
                                                             const verify::TableRef& t) {
  const WhereFlag::Entry* found = nullptr;
  for (const auto& e : where.entries) {
    if (comparecounts::to_upper(e.schema) == t.owner &&
        comparecounts::to_upper(e.table) == comparecounts::to_upper(t.table)) {
      found = &e;
    }
  }
  if (!found) return std::pair<std::string, std::string>{};
  SQLDB_ASSIGN_OR_RETURN(std::string dm, dm_condition(found->condition));
  return std::pair<std::string, std::string>{"(" + found->condition + ")", "(" + dm + ")"};
}

}  // namespace

int run(int argc, const char* const* argv) {
  cli::FlagSet& flags = cli::command_line();
  static Options opts(env_or("DM_DSN", ROWTALLY_DEFAULT_DM_DSN),
                      env_or("MYSQL_DSN", ROWTALLY_DEFAULT_MYSQL_DSN));
  define_options(flags, opts);
  cli::parse_command_line(argc, argv);
  if (*opts.version) {
    std::printf("rowtally %s\n", ROWTALLY_VERSION);
    return 0;
  }
  log_ignored_arguments(flags.args());

  const bool json = opts.format.value == Format::json;
  // Standard output carries the JSON document and nothing else. In a parallel
  // run a failure cancels the other counts, and the driver's lines about those
  // cancelled queries are no part of the report either.
  if (json || opts.parallel.value > 1) dm::setDiagnosticOutput(stderr);
  Progress progress(*opts.progress && ::isatty(STDERR_FILENO) == 1);

  auto [ctx, cancel] = sqldb::Context::background().with_timeout(*opts.timeout);

  progress.phase("连接 DM " + opts.dm_dsn.string());
  auto dm = sqldb::DB::open("dm", opts.dm_dsn.value());
  if (!dm) cli::fatalf("连接 DM 失败: {}", dm.error().text());
  if (auto r = dm->ping(ctx); !r) cli::fatalf("DM 连通性检测失败: {}", r.error().text());

  progress.phase("连接 MySQL " + opts.mysql_dsn.string());
  auto mysql = sqldb::DB::open("mysql", opts.mysql_dsn.value());
  if (!mysql) cli::fatalf("连接 MySQL 失败: {}", mysql.error().text());
  if (auto r = mysql->ping(ctx); !r) cli::fatalf("MySQL 连通性检测失败: {}", r.error().text());

  std::vector<std::string> schemas = opts.schema.Values();
  if (schemas.empty()) cli::fatal_line("至少指定一个 schema");

  comparecounts::CompareOptions options{
      .parallel = opts.parallel.value,
      .filter = {opts.include.values(), opts.exclude.values()},
      .keep_going = *opts.keep_going,
      .both_sides = *opts.both_sides,
      .strict = *opts.strict,
      .progress = &progress,
  };
  verify::ContentOptions content;
  std::optional<sqldb::DB> mysql_rows;
  verify::WorkerSlots slots(opts.parallel.value);
  std::unique_ptr<verify::ResumeLog> resume;
  if (opts.verify.value == Verify::content) {
    // Rows are read through a pool of its own that streams them; the DSN
    // parsed once already, so only the added option can fail here.
    const std::string& dsn = opts.mysql_dsn.value();
    auto streaming = sqldb::DB::open(
        "mysql", dsn + (dsn.find('?') == std::string::npos ? "?" : "&") + "streamResults=true");
    if (!streaming) cli::fatalf("连接 MySQL 失败: {}", streaming.error().text());
    mysql_rows = *streaming;
    mysql_rows->set_max_idle_conns(opts.parallel.value + 1);
    content.mysql_rows = &*mysql_rows;
    content.max_diffs = opts.max_diffs.value;
    content.where = [&where = opts.where](const verify::TableRef& t) {
      return where_for(where, t);
    };
    content.progress = [&progress](std::uint64_t rows) { progress.rows_compared(rows); };
    content.range_rows = opts.range_rows.value;
    content.slots = &slots;
    if (!opts.resume->empty()) {
      auto opened =
          verify::ResumeLog::open(*opts.resume, verify::options_digest(resume_relevant(opts)));
      if (!opened) cli::fatalf("续传状态不可用: {}", opened.error().text());
      resume = std::move(*opened);
      content.resume = resume.get();
    }
    options.content = &content;
  } else {
    if (!opts.where.entries.empty()) cli::log_line("-where 只在 -verify content 时使用");
    if (!opts.resume->empty()) cli::log_line("-resume 只在 -verify content 时使用");
  }
  auto compared = comparecounts::Compare(ctx, *dm, *mysql, schemas, options);
  progress.stop();
  if (!compared) cli::fatalf("对比失败: {}", compared.error().text());

  auto diffs = differences(compared->tables);
  std::string report = json ? report_json(schemas, *compared, diffs, *opts.diff_only)
                            : report_text(*compared, diffs, *opts.diff_only);
  std::fwrite(report.data(), 1, report.size(), stdout);
  std::fflush(stdout);
  logSummary(diffs, compared->empty_on_dm);

  if (!diffs.empty() || !compared->empty_on_dm.empty()) cli::exit_now(1);
  if (mysql_rows) (void)mysql_rows->close();
  (void)mysql->close();
  (void)dm->close();
  cancel();
  return 0;
}

}  // namespace rowtally
