#include "verify/table_check.h"

#include <fmt/format.h>

#include <cctype>
#include <optional>

#include "key_choice.h"

namespace verify {
namespace {

using sqldb::Error;
using sqldb::fail;

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string quoted_with(std::string_view name, char q) {
  std::string out(1, q);
  for (char c : name) {
    out += c;
    if (c == q) out += q;
  }
  return out + q;
}

class SqlSource final : public RowSource {
 public:
  explicit SqlSource(sqldb::Rows rows) : rows_(std::move(rows)) {}
  sqldb::Result<bool> next() override {
    if (rows_.next()) return true;
    SQLDB_RETURN_IF_ERROR(rows_.err());
    return false;
  }
  const std::vector<sqldb::Value>& row() const override { return rows_.values(); }

 private:
  sqldb::Rows rows_;
};

struct MySqlColumn {
  std::string name;
  std::string data_type;
};

sqldb::Result<std::vector<MySqlColumn>> mysql_columns(const sqldb::Context& ctx,
                                                      const sqldb::DB& mysql, const TableRef& t) {
  SQLDB_ASSIGN_OR_RETURN(
      auto rows, mysql.query(ctx,
                             "SELECT COLUMN_NAME, DATA_TYPE FROM information_schema.COLUMNS "
                             "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? ORDER BY ORDINAL_POSITION",
                             t.schema, t.mysql_table));
  std::vector<MySqlColumn> out;
  while (rows.next()) {
    MySqlColumn c;
    SQLDB_RETURN_IF_ERROR(rows.scan(c.name, c.data_type));
    for (char& ch : c.data_type)
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    out.push_back(std::move(c));
  }
  SQLDB_RETURN_IF_ERROR(rows.err());
  return out;
}

}  // namespace

std::string dm_quoted(std::string_view name) { return quoted_with(name, '"'); }
std::string mysql_quoted(std::string_view name) { return quoted_with(name, '`'); }

sqldb::Result<Discovered> discover(const sqldb::Context& ctx, const sqldb::DB& dm,
                                   const sqldb::DB& mysql, const TableRef& t) {
  SQLDB_ASSIGN_OR_RETURN(auto mine, mysql_columns(ctx, mysql, t));
  std::vector<std::string> dm_names;
  {
    SQLDB_ASSIGN_OR_RETURN(
        auto rows, dm.query(ctx, fmt::format("SELECT * FROM {}.{} WHERE 1 = 0", dm_quoted(t.owner),
                                             dm_quoted(t.table))));
    dm_names = rows.columns();
    while (rows.next()) {
    }
    SQLDB_RETURN_IF_ERROR(rows.err());
  }
  SQLDB_ASSIGN_OR_RETURN(auto key, dm_key(ctx, dm, t));

  Discovered d;
  std::vector<ColumnPlan> columns;
  for (const MySqlColumn& c : mine) {
    std::optional<std::string> dm_name;
    for (const std::string& n : dm_names) {
      if (upper(n) == upper(c.name)) dm_name = n;
    }
    if (!dm_name) {
      d.skipped.push_back(fmt::format("{} (DM 中没有此列)", c.name));
      continue;
    }
    auto kind = kind_for_mysql_type(c.data_type);
    if (!kind) {
      d.skipped.push_back(fmt::format("{} (类型 {} 无法比较)", c.name, c.data_type));
      continue;
    }
    columns.push_back({c.name, *dm_name, *kind});
  }
  for (const std::string& n : dm_names) {
    bool found = false;
    for (const MySqlColumn& c : mine) found = found || upper(n) == upper(c.name);
    if (!found) d.skipped.push_back(fmt::format("{} (MySQL 中没有此列)", n));
  }
  // Key columns first, in key order; a key that is not wholly comparable
  // is no key.
  std::vector<ColumnPlan> ordered;
  for (const std::string& k : key) {
    auto it = std::find_if(columns.begin(), columns.end(),
                           [&](const ColumnPlan& c) { return upper(c.dm_name) == upper(k); });
    if (it == columns.end() || is_lob(it->kind)) {
      ordered.clear();
      break;
    }
    ordered.push_back(*it);
  }
  d.plan.key_count = ordered.size();
  for (const ColumnPlan& c : columns) {
    if (std::none_of(ordered.begin(), ordered.begin() + static_cast<long>(d.plan.key_count),
                     [&](const ColumnPlan& o) { return o.dm_name == c.dm_name; })) {
      ordered.push_back(c);
    }
  }
  d.plan.columns = std::move(ordered);
  return d;
}

sqldb::Result<ContentResult> check_table(const sqldb::Context& ctx, const sqldb::DB& dm,
                                         const sqldb::DB& mysql, const TableRef& t,
                                         const ContentOptions& options) {
  SQLDB_ASSIGN_OR_RETURN(Discovered d, discover(ctx, dm, mysql, t));
  const TablePlan& plan = d.plan;
  std::string dm_sql = "SELECT ", my_sql = "SELECT ";
  for (std::size_t i = 0; i < plan.columns.size(); ++i) {
    if (i) {
      dm_sql += ", ";
      my_sql += ", ";
    }
    dm_sql += dm_quoted(plan.columns[i].dm_name);
    my_sql += mysql_quoted(plan.columns[i].name);
  }
  if (plan.columns.empty()) {
    dm_sql += "1";
    my_sql += "1";
  }
  dm_sql += fmt::format(" FROM {}.{}", dm_quoted(t.owner), dm_quoted(t.table));
  my_sql += fmt::format(" FROM {}.{}", mysql_quoted(t.schema), mysql_quoted(t.mysql_table));
  if (options.where) {
    SQLDB_ASSIGN_OR_RETURN(auto where, options.where(t));
    if (!where.first.empty()) {
      my_sql += " WHERE " + where.first;
      dm_sql += " WHERE " + where.second;
    }
  }
  if (plan.key_count > 0) {
    dm_sql += " ORDER BY ";
    my_sql += " ORDER BY ";
    for (std::size_t i = 0; i < plan.key_count; ++i) {
      if (i) {
        dm_sql += ", ";
        my_sql += ", ";
      }
      const ColumnPlan& c = plan.columns[i];
      dm_sql += dm_quoted(c.dm_name);
      // MySQL orders text by its collation (case-insensitive as a rule);
      // DM by the bytes. Both must walk the key the same way.
      const bool textual = c.kind == ColumnKind::text || c.kind == ColumnKind::char_text ||
                           c.kind == ColumnKind::binary;
      my_sql +=
          textual ? fmt::format("CAST({} AS BINARY)", mysql_quoted(c.name)) : mysql_quoted(c.name);
    }
  }
  SQLDB_ASSIGN_OR_RETURN(auto dm_rows, dm.query(ctx, dm_sql));
  const sqldb::DB& row_pool = options.mysql_rows ? *options.mysql_rows : mysql;
  SQLDB_ASSIGN_OR_RETURN(auto my_rows, row_pool.query(ctx, my_sql));
  SqlSource dm_source(std::move(dm_rows));
  SqlSource my_source(std::move(my_rows));
  MergeOptions merge{options.max_diffs,
                     [&ctx]() -> sqldb::Result<void> {
                       if (auto e = ctx.err()) return fail(*e);
                       return sqldb::ok();
                     },
                     options.progress};
  auto result = plan.key_count > 0 ? merge_keyed(dm_source, my_source, plan, merge)
                                   : compare_multiset(dm_source, my_source, plan, merge);
  if (result) result->skipped = std::move(d.skipped);
  return result;
}

}  // namespace verify
