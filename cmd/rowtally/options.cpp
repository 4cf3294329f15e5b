/*
 * Implements the option values' parsers, the Options constructor and the registration of every
 * option on a flag set. Each flag's set turns one occurrence of its argument into a stored value
 * or an error, writing the value only on success. define_options binds the plain fields of Options
 * to storage the flag set returns and adds the DSN masks before any option is listed.
 * resume_relevant renders the options that shape a content check as name=value texts, which the
 * run digests to check a -resume state.
 */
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

// Only the exact lowercase words match; "JSON" or " json" fail and the earlier value stays.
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

sqldb::Result<void> VerifyFlag::set(std::string_view text) {
  if (text == "counts") {
    value = Verify::counts;
  } else if (text == "content") {
    value = Verify::content;
  } else {
    return sqldb::fail(sqldb::Error("want counts or content"));
  }
  return sqldb::ok();
}

namespace {

// std::from_chars for an unsigned type takes digits only: empty text, a sign or a leading space
// fail, a number beyond size_t's range fails with result_out_of_range, and "12x" fails because end
// stops before the x.
sqldb::Result<void> set_whole_number(std::string_view text, std::size_t& value) {
  std::size_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return sqldb::fail(sqldb::Error("want a whole number"));
  }
  value = n;
  return sqldb::ok();
}

}  // namespace

sqldb::Result<void> MaxDiffsFlag::set(std::string_view text) {
  return set_whole_number(text, value);
}

sqldb::Result<void> RangeRowsFlag::set(std::string_view text) {
  return set_whole_number(text, value);
}

namespace {

// A schema or table name as the option names it: letters, digits, _ and $
// (the names an unquoted identifier may have on both servers).
bool plain_name(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '$';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// Example: "app.orders: id > 5" splits at the first colon into the name "app.orders" and the
// condition "id > 5", then the name at its first dot. A condition may hold colons, but "a.b.c:x"
// fails because "b.c" is not a plain name.
sqldb::Result<void> WhereFlag::set(std::string_view text) {
  const std::size_t colon = text.find(':');
  const std::string_view name = text.substr(0, colon);
  const std::size_t dot = name.find('.');
  if (colon == std::string_view::npos || dot == std::string_view::npos ||
      !plain_name(name.substr(0, dot)) || !plain_name(name.substr(dot + 1))) {
    return sqldb::fail(sqldb::Error("want schema.table:condition"));
  }
  std::string_view condition = text.substr(colon + 1);
  while (!condition.empty() && condition.front() == ' ') condition.remove_prefix(1);
  if (condition.empty()) return sqldb::fail(sqldb::Error("the condition is empty"));
  // Entries accumulate in command-line order, repeats for the same table included; nothing here
  // replaces an earlier entry.
  entries.push_back({std::string(name.substr(0, dot)), std::string(name.substr(dot + 1)),
                     std::string(condition)});
  return sqldb::ok();
}

std::string WhereFlag::string() const {
  std::string out;
  for (const auto& e : entries) {
    if (!out.empty()) out += ' ';
    out += e.schema + "." + e.table + ":" + e.condition;
  }
  return out;
}

// Parsed as int, so "0", "65", "-3" and "4 " are all refused; only 1 to kMaxParallel passes.
sqldb::Result<void> ParallelFlag::set(std::string_view text) {
  int n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < 1 || n > kMaxParallel) {
    return sqldb::fail(sqldb::Error(fmt::format("want a whole number from 1 to {}", kMaxParallel)));
  }
  value = n;
  return sqldb::ok();
}

// An empty variable counts as unset, so DM_DSN= in the environment still yields the fallback.
std::string env_or(const char* name, std::string fallback) {
  const char* v = std::getenv(name);
  if (v && *v) return v;
  return fallback;
}

// Each scalar option gives one line in a fixed order; the bools print as 0 or 1, since
// std::to_string takes them as int.
std::vector<std::string> resume_relevant(const Options& opts) {
  std::vector<std::string> out{
      "dm=" + opts.dm_dsn.string(),
      "mysql=" + opts.mysql_dsn.string(),
      "verify=" + opts.verify.string(),
      "max-diffs=" + opts.max_diffs.string(),
      "range-rows=" + opts.range_rows.string(),
      "keep-going=" + std::to_string(*opts.keep_going),
      "both-sides=" + std::to_string(*opts.both_sides),
      "strict=" + std::to_string(*opts.strict),
  };
  // Each list item gets its own line in the order given, so the same items given in another order
  // yield different texts.
  for (const auto& s : opts.schema.Values()) out.push_back("schema=" + s);
  for (const auto& s : opts.include.values()) out.push_back("include=" + s);
  for (const auto& s : opts.exclude.values()) out.push_back("exclude=" + s);
  for (const auto& w : opts.where.entries) {
    out.push_back("where=" + w.schema + "." + w.table + ":" + w.condition);
  }
  return out;
}

void define_options(cli::FlagSet& set, Options& opts) {
  cli::add_secret_mask(dm::config::maskDSN);
  cli::add_secret_mask(drivers::mysql::mask_dsn);
  set.var(opts.schema, "schema", "要对比的 schema，支持重复或逗号分隔");
  set.var(opts.dm_dsn, "dm-dsn", "DM 连接串 (dm://user:pass@host:port)");
  set.var(opts.mysql_dsn, "mysql-dsn",
          "MySQL 连接串，例：user:pass@tcp(127.0.0.1:3306)/?parseTime=true");
  // The pointer fields of Options stay null until this point, when the flag set hands back the
  // storage it owns; they must not be read before define_options has run.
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
  set.var(opts.verify, "verify",
          "counts：只对比行数；content：再按键逐行逐值对比内容（无键的表按行摘要对比）");
  set.var(opts.max_diffs, "max-diffs", "-verify content 时每张表在日志中列出的不同行数上限");
  set.var(opts.where, "where",
          "schema.table:条件（MySQL 语法），-verify content 时只对比满足条件的行，可重复");
  opts.resume = set.string_var(
      "resume", "",
      "-verify content 的续传状态文件：记录已完成的表与键区间；中断后以相同选项重跑时跳过它们");
  set.var(opts.range_rows, "range-rows",
          "-verify content 时大表按键分段，每段行数（0：不分段）；-parallel 可同时对比多段");
  // The DM driver's login security owns -DM_HOME and registers it before the
  // tool's options when it is linked in; without it the option is still
  // accepted and listed.
  if (!set.lookup("DM_HOME")) set.string_var("DM_HOME", "", "Where DMDB installed");
}

}  // namespace rowtally
