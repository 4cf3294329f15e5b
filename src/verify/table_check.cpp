/*
 * Plans and runs the content check of one table between DM and MySQL. discover matches the two
 * sides' columns by name without regard to case, keeps those of a comparable MySQL type and puts
 * the DM key first. build_reads and with_conditions turn that plan into one SELECT per side.
 * check_table splits a keyed table into key ranges, sampled on DM or taken from resume data, and
 * hands them to a TableRun. The TableRun compares ranges on the caller's thread and on helper
 * threads as free slots allow, then sums the per-range results.
 */
#include "verify/table_check.h"

#include <fmt/format.h>

#include <atomic>
#include <cctype>
#include <mutex>
#include <optional>
#include <thread>

#include "key_choice.h"
#include "key_range.h"

namespace verify {
namespace {

using sqldb::Error;
using sqldb::fail;

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Wraps name in q and doubles any q inside it, so a"b quoted with " gives "a""b".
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
  // rows_.next() returning false means either the end or an error; err() tells them apart, so a
  // failed read is not taken for the end of the rows.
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

// Returns the table's MySQL columns in ordinal order, with the data type lowercased for
// kind_for_mysql_type.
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
    // WHERE 1 = 0 returns no rows but still yields the DM column names. The rows are drained
    // before err() is read, so a failed statement is reported.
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
  // Keeps MySQL's column order. A column missing on DM, or of a type kind_for_mysql_type does not
  // map, is skipped with a reason. If several DM names match ignoring case, the last one wins.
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
  // DM columns with no MySQL match are only reported, never compared.
  for (const std::string& n : dm_names) {
    bool found = false;
    for (const MySqlColumn& c : mine) found = found || upper(n) == upper(c.name);
    if (!found) d.skipped.push_back(fmt::format("{} (MySQL 中没有此列)", n));
  }
  // Key columns first, in key order; a key that is not wholly comparable
  // is no key.
  std::vector<ColumnPlan> ordered;
  // The key comes from dm_key. If any key column was skipped or is a LOB, ordered is cleared and
  // key_count becomes 0, so check_table runs one unkeyed, unsplit comparison. For example, a key
  // (id, doc) with doc a LOB gives no key at all.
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
  // Non-key columns follow in MySQL's order; a column already placed in the key is recognised by
  // its exact DM name and not repeated.
  for (const ColumnPlan& c : columns) {
    if (std::none_of(ordered.begin(), ordered.begin() + static_cast<long>(d.plan.key_count),
                     [&](const ColumnPlan& o) { return o.dm_name == c.dm_name; })) {
      ordered.push_back(c);
    }
  }
  d.plan.columns = std::move(ordered);
  return d;
}

namespace {

// The parts of both sides' reads that every range shares.
struct Reads {
  std::string dm_head, my_head;    // SELECT ... FROM ...
  std::string dm_where, my_where;  // -where, or empty
  std::string dm_order, my_order;  // ORDER BY ..., or empty
};

// Both SELECTs list columns in plan order, so value i on either side belongs to plan.columns[i].
Reads build_reads(const TablePlan& plan, const TableRef& t) {
  Reads r;
  std::string dm_cols, my_cols;
  for (std::size_t i = 0; i < plan.columns.size(); ++i) {
    dm_cols += (i ? ", " : "") + dm_quoted(plan.columns[i].dm_name);
    my_cols += (i ? ", " : "") + mysql_quoted(plan.columns[i].name);
  }
  if (plan.columns.empty()) dm_cols = my_cols = "1";
  r.dm_head = fmt::format("SELECT {} FROM {}.{}", dm_cols, dm_quoted(t.owner), dm_quoted(t.table));
  r.my_head = fmt::format("SELECT {} FROM {}.{}", my_cols, mysql_quoted(t.schema),
                          mysql_quoted(t.mysql_table));
  // ORDER BY covers only the key columns, in key order. Without a key both orders stay empty,
  // since the multiset comparison does not depend on row order.
  for (std::size_t i = 0; i < plan.key_count; ++i) {
    const ColumnPlan& c = plan.columns[i];
    r.dm_order += (i ? ", " : " ORDER BY ") + dm_quoted(c.dm_name);
    // MySQL orders text by its collation (case-insensitive as a rule);
    // DM by the bytes. Both must walk the key the same way.
    const bool textual = c.kind == ColumnKind::text || c.kind == ColumnKind::char_text ||
                         c.kind == ColumnKind::binary;
    r.my_order +=
        (i ? ", " : " ORDER BY ") +
        (textual ? fmt::format("CAST({} AS BINARY)", mysql_quoted(c.name)) : mysql_quoted(c.name));
  }
  return r;
}

// Joins the filter and the range condition with AND. With where a > 1, range id >= ? and order "
// ORDER BY id", the result is head WHERE a > 1 AND id >= ? ORDER BY id. When both are empty, no
// WHERE is added.
std::string with_conditions(const std::string& head, const std::string& where,
                            const std::string& range, const std::string& order) {
  std::string sql = head;
  if (!where.empty() || !range.empty()) sql += " WHERE ";
  sql += where;
  if (!where.empty() && !range.empty()) sql += " AND ";
  return sql + range + order;
}

// One table's comparison: its plan, reads and ranges, run on the caller's
// thread and on helpers from the run's free slots.
class TableRun {
 public:
  TableRun(const sqldb::Context& ctx, const sqldb::DB& dm, const sqldb::DB& mysql,
           const TableRef& t, const ContentOptions& options, const TablePlan& plan, Reads reads)
      : ctx_(ctx),
        dm_(dm),
        mysql_(mysql),
        t_(t),
        options_(options),
        plan_(plan),
        reads_(std::move(reads)) {
    // Queries run under a cancellable child of ctx, so the first failing range can stop the
    // others. The destructor cancels it as well, ending any query still open when the run goes
    // away.
    auto [run_ctx, cancel] = ctx.with_cancel();
    ctx_ = run_ctx;
    cancel_ = std::move(cancel);
  }
  ~TableRun() { cancel_(); }

  // Ranges that resume already recorded take their stored result and are not read again; the rest
  // go to pending_ in order. After work() and every helper finish, an error returns the first
  // failure. Otherwise every results_ entry holds a value, and they are summed in range order.
  sqldb::Result<ContentResult> go(std::vector<KeyRange> ranges) {
    ranges_ = std::move(ranges);
    results_.resize(ranges_.size());
    for (std::size_t i = 0; i < ranges_.size(); ++i) {
      if (!options_.resume) break;
      if (auto r = options_.resume->range(t_, i, ranges_[i].name())) results_[i] = std::move(*r);
    }
    for (std::size_t i = 0; i < ranges_.size(); ++i) {
      if (!results_[i]) pending_.push_back(i);
    }
    work();
    for (std::thread& h : helpers_) h.join();
    if (error_) return fail(*error_);

    ContentResult total;
    total.keyed = plan_.key_count > 0;
    for (std::size_t i = 0; i < plan_.key_count; ++i) total.key.push_back(plan_.columns[i].name);
    for (std::optional<ContentResult>& r : results_) {
      total.rows_compared += r->rows_compared;
      total.missing_on_dm += r->missing_on_dm;
      total.missing_on_mysql += r->missing_on_mysql;
      total.changed += r->changed;
      // Ranges come in key order, so the first differences of the table
      // are the first of its first ranges.
      for (RowDiff& d : r->diffs) {
        if (total.diffs.size() < options_.max_diffs) total.diffs.push_back(std::move(d));
      }
    }
    return total;
  }

 private:
  // The caller's loop: a slot per range, waiting for one if need be, and
  // helpers for whatever slots are free besides.
  void work() {
    for (;;) {
      if (options_.slots) options_.slots->acquire();
      // next_ is shared with the helpers, so each pending index is taken by exactly one thread.
      const std::size_t next = next_++;
      if (next >= pending_.size() || stopped_) {
        if (options_.slots) options_.slots->release();
        return;
      }
      // Each helper starts out holding the slot that try_acquire won here and releases it itself.
      // Without slots, every range runs on this thread, one after another.
      while (options_.slots && next_ < pending_.size() && options_.slots->try_acquire()) {
        helpers_.emplace_back([this] { help(); });
      }
      compare(pending_[next]);
      if (options_.slots) options_.slots->release();
    }
  }

  // A helper holds a slot; it goes on while it can take one.
  void help() {
    // After each range the slot is released and taken again only if one is free. When no range is
    // left, the slot still held is released before returning.
    do {
      const std::size_t next = next_++;
      if (next >= pending_.size() || stopped_) {
        options_.slots->release();
        return;
      }
      compare(pending_[next]);
      options_.slots->release();
    } while (options_.slots->try_acquire());
  }

  // A range counts as done only once resume has stored it, and a failure to store is treated like
  // a failed comparison. On failure, stopped_ keeps threads from starting new ranges and cancel_
  // interrupts queries in flight.
  void compare(std::size_t i) {
    auto r = compare_range(ranges_[i]);
    if (r && options_.resume) {
      if (auto w = options_.resume->range_done(t_, i, ranges_[i].name(), *r); !w) {
        r = fail(w.error());
      }
    }
    if (r) {
      results_[i] = std::move(*r);
      return;
    }
    std::lock_guard lock(mu_);
    // The first failure is the cause; the others are the cancel it made.
    if (!error_) error_ = r.error();
    stopped_ = true;
    cancel_();
  }

  sqldb::Result<ContentResult> compare_range(const KeyRange& range) {
    const Condition dm_range = range_condition(plan_, range, Dialect::dm);
    const Condition my_range = range_condition(plan_, range, Dialect::mysql);
    // Both queries are opened before merging so their rows stream side by side. The check closure
    // returns ctx_'s error, which lets a cancellation caused by another range end this merge at
    // its next check.
    SQLDB_ASSIGN_OR_RETURN(
        auto dm_rows,
        dm_.query_values(
            ctx_, with_conditions(reads_.dm_head, reads_.dm_where, dm_range.sql, reads_.dm_order),
            dm_range.args));
    SQLDB_ASSIGN_OR_RETURN(
        auto my_rows,
        mysql_.query_values(
            ctx_, with_conditions(reads_.my_head, reads_.my_where, my_range.sql, reads_.my_order),
            my_range.args));
    SqlSource dm_source(std::move(dm_rows));
    SqlSource my_source(std::move(my_rows));
    MergeOptions merge{options_.max_diffs,
                       [this]() -> sqldb::Result<void> {
                         if (auto e = ctx_.err()) return fail(*e);
                         return sqldb::ok();
                       },
                       options_.progress, options_.read_ahead};
    return plan_.key_count > 0 ? merge_keyed(dm_source, my_source, plan_, merge)
                               : compare_multiset(dm_source, my_source, plan_, merge);
  }

  sqldb::Context ctx_;
  std::function<void()> cancel_;
  const sqldb::DB& dm_;
  const sqldb::DB& mysql_;
  const TableRef& t_;
  const ContentOptions& options_;
  const TablePlan& plan_;
  const Reads reads_;
  std::vector<KeyRange> ranges_;
  std::vector<std::size_t> pending_;
  // Each range's slot is written by the one thread that compares it and
  // read after every helper has been joined.
  std::vector<std::optional<ContentResult>> results_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stopped_{false};
  std::vector<std::thread> helpers_;  // started and joined by the caller's thread
  std::mutex mu_;
  std::optional<Error> error_;  // guarded by mu_
};

}  // namespace

sqldb::Result<ContentResult> check_table(const sqldb::Context& ctx, const sqldb::DB& dm,
                                         const sqldb::DB& mysql, const TableRef& t,
                                         const ContentOptions& options) {
  // A table that resume marks as done returns its stored result without touching either database.
  if (options.resume) {
    if (auto done = options.resume->table(t)) return std::move(*done);
  }
  SQLDB_ASSIGN_OR_RETURN(Discovered d, discover(ctx, dm, mysql, t));
  Reads reads = build_reads(d.plan, t);
  // The where callback yields the MySQL condition first and the DM one second; both stay empty
  // without it.
  if (options.where) {
    SQLDB_ASSIGN_OR_RETURN(auto where, options.where(t));
    reads.my_where = where.first;
    reads.dm_where = where.second;
  }
  // There is one default range unless the table is keyed and range_rows is positive. Bounds stored
  // by resume are reused rather than sampled again, so range indexes and names line up with the
  // range results stored earlier. New bounds are sampled from DM under its filter and stored
  // before any range runs.
  std::vector<KeyRange> ranges(1);
  if (d.plan.key_count > 0 && options.range_rows > 0) {
    std::optional<std::vector<KeyRange>> known;
    if (options.resume) {
      if (auto b = options.resume->bounds(t)) known = ranges_between(d.plan, std::move(*b));
    }
    if (known) {
      ranges = std::move(*known);
    } else {
      SQLDB_ASSIGN_OR_RETURN(
          ranges,
          sample_ranges(ctx, dm, fmt::format("{}.{}", dm_quoted(t.owner), dm_quoted(t.table)),
                        reads.dm_where, d.plan, options.range_rows));
      if (options.resume) {
        SQLDB_RETURN_IF_ERROR(options.resume->bounds_found(t, bounds_of(ranges)));
      }
    }
  }
  // Row reads on MySQL may use a separate pool, while discovery above always used mysql.
  const sqldb::DB& row_pool = options.mysql_rows ? *options.mysql_rows : mysql;
  TableRun run(ctx, dm, row_pool, t, options, d.plan, std::move(reads));
  SQLDB_ASSIGN_OR_RETURN(ContentResult result, run.go(std::move(ranges)));
  result.skipped = std::move(d.skipped);
  if (options.resume) SQLDB_RETURN_IF_ERROR(options.resume->table_done(t, result));
  return result;
}

}  // namespace verify
