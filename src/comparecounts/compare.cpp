#include "comparecounts/compare.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "cli/logger.h"
#include "sqldb/text_escape.h"

namespace comparecounts {
namespace {

using sqldb::Error;
using sqldb::fail;

constexpr std::string_view kListTables =
    "SELECT TABLE_NAME FROM ALL_TABLES WHERE OWNER = ? ORDER BY TABLE_NAME";
constexpr std::string_view kListViews = "SELECT VIEW_NAME FROM ALL_VIEWS WHERE OWNER = ?";

std::string quote(std::string_view name, char q) {
  std::string out(1, q);
  for (char c : name) {
    if (c == q) out.push_back(q);
    out.push_back(c);
  }
  out.push_back(q);
  return out;
}

sqldb::Result<std::int64_t> count_rows(const sqldb::Context& ctx, const sqldb::DB& db,
                                       const std::string& sql) {
  sqldb::NullInt64 n;
  SQLDB_RETURN_IF_ERROR(db.query_row(ctx, sql).scan(n));
  if (!n.valid) return fail(Error("COUNT(*) 返回 NULL"));
  return n.value;
}

}  // namespace

std::string to_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string to_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string quote_dm_identifier(std::string_view name) { return quote(name, '"'); }
std::string quote_mysql_identifier(std::string_view name) { return quote(name, '`'); }

sqldb::Result<std::vector<std::string>> listDMBaseTables(const sqldb::Context& ctx,
                                                         const sqldb::DB& dm,
                                                         const std::string& owner) {
  std::vector<std::string> tables;
  tables.reserve(64);
  {
    SQLDB_ASSIGN_OR_RETURN(auto rows, dm.query(ctx, kListTables, owner));
    while (rows.next()) {
      std::string name;
      SQLDB_RETURN_IF_ERROR(rows.scan(name));
      tables.push_back(std::move(name));
    }
    SQLDB_RETURN_IF_ERROR(rows.err());
  }

  auto views = dm.query(ctx, kListViews, owner);
  if (!views) return tables;  // no view listing: keep every table
  std::unordered_set<std::string> view_names;
  while (views->next()) {
    std::string name;
    SQLDB_RETURN_IF_ERROR(views->scan(name));
    view_names.insert(to_upper(name));
  }
  SQLDB_RETURN_IF_ERROR(views->err());
  std::erase_if(tables, [&](const std::string& t) { return view_names.contains(to_upper(t)); });
  return tables;
}

sqldb::Result<std::int64_t> countDM(const sqldb::Context& ctx, const sqldb::DB& dm,
                                    const std::string& owner, const std::string& table) {
  return count_rows(ctx, dm,
                    fmt::format("SELECT COUNT(*) FROM {}.{}", quote_dm_identifier(owner),
                                quote_dm_identifier(table)));
}

sqldb::Result<std::int64_t> countMySQL(const sqldb::Context& ctx, const sqldb::DB& mysql,
                                       const std::string& schema, const std::string& table) {
  return count_rows(ctx, mysql,
                    fmt::format("SELECT COUNT(*) FROM {}.{}", quote_mysql_identifier(schema),
                                quote_mysql_identifier(to_lower(table))));
}

sqldb::Result<std::vector<Result>> CompareSchemas(const sqldb::Context& ctx, const sqldb::DB& dm,
                                                  const sqldb::DB& mysql,
                                                  std::span<const std::string> schemas) {
  if (schemas.empty()) return fail(Error("至少需要提供一个 schema"));
  std::vector<Result> results;
  // Names go into log lines and error texts escaped as the report writes
  // them: a catalogue name holding a line feed must not start a line.
  for (const std::string& schema : schemas) {
    std::string owner = to_upper(schema);
    cli::logf("开始对比 schema {}", sqldb::field_escaped(owner));
    auto listed = listDMBaseTables(ctx, dm, owner);
    if (!listed) {
      return fail(Error::wrap(listed.error(),
                              fmt::format("列出 DM 表失败({}): ", sqldb::field_escaped(owner))));
    }
    std::vector<std::string> tables = std::move(*listed);
    if (tables.empty()) {
      cli::logf("schema {} 没有需要对比的表", sqldb::field_escaped(owner));
      continue;
    }
    std::sort(tables.begin(), tables.end());
    for (const std::string& table : tables) {
      if (auto e = ctx.err()) return fail(*e);
      auto dm_count = countDM(ctx, dm, owner, table);
      if (!dm_count) {
        return fail(Error::wrap(dm_count.error(), fmt::format("统计 DM 表 {}.{} 行数失败: ",
                                                              sqldb::field_escaped(owner),
                                                              sqldb::field_escaped(table))));
      }
      auto my_count = countMySQL(ctx, mysql, schema, table);
      if (!my_count) {
        return fail(Error::wrap(my_count.error(), fmt::format("统计 MySQL 表 {}.{} 行数失败: ",
                                                              sqldb::field_escaped(schema),
                                                              sqldb::field_escaped(table))));
      }
      results.push_back(Result{schema, table, *dm_count, *my_count});
      if (*dm_count == *my_count) {
        cli::logf("✔ {}.{} 行数一致: {}", sqldb::field_escaped(schema), sqldb::field_escaped(table),
                  *dm_count);
      } else {
        cli::logf("!!! 行数不一致 !!! {}.{} -> DM={} | MySQL={}",
                  sqldb::field_escaped(to_lower(schema)), sqldb::field_escaped(to_lower(table)),
                  *dm_count, *my_count);
      }
    }
  }
  return results;
}

}  // namespace comparecounts
