#include "comparecounts/compare_run.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>

#include "mysql_catalogue.h"
#include "content_log.h"
#include "ordered_log.h"
#include "sqldb/text_escape.h"

namespace comparecounts {
namespace {

using sqldb::Error;
using sqldb::fail;
using Clock = std::chrono::steady_clock;

std::string esc(std::string_view name) { return sqldb::field_escaped(name); }

struct Task {
  std::size_t slot = 0;
  std::string schema;  // the user's form
  std::string owner;   // upper case
  std::string table;   // DM's name, or MySQL's for a MySQL-only table
  bool mysql_only = false;
};

// A queue of counting tasks served by `n` threads; closing it lets them
// finish what is queued and end.
class Workers {
 public:
  template <typename F>
  Workers(int n, F work) {
    for (int i = 0; i < n; ++i) {
      threads_.emplace_back([this, work] {
        while (auto task = pop()) work(*task);
      });
    }
  }
  ~Workers() { close(); }

  void push(Task task) {
    {
      std::lock_guard lock(mu_);
      queue_.push_back(std::move(task));
    }
    cv_.notify_one();
  }
  // Lets the threads finish and joins them.
  void close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
    threads_.clear();
  }

 private:
  std::optional<Task> pop() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return closed_ || !queue_.empty(); });
    if (queue_.empty()) return std::nullopt;
    Task t = std::move(queue_.front());
    queue_.pop_front();
    return t;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Task> queue_;  // guarded by mu_
  bool closed_ = false;     // guarded by mu_
  std::vector<std::jthread> threads_;
};

class Run {
 public:
  Run(const sqldb::Context& ctx, const sqldb::DB& dm, const sqldb::DB& mysql,
      const CompareOptions& options)
      : parent_(ctx), ctx_(ctx), dm_(dm), mysql_(mysql), options_(options), catalogue_(mysql) {
    // Only concurrent counts have others to cancel; a sequential run keeps
    // the caller's context as it is.
    if (options.parallel > 1) {
      auto [run_ctx, cancel] = ctx.with_cancel();
      ctx_ = run_ctx;
      cancel_ = std::move(cancel);
    }
  }
  ~Run() {
    if (cancel_) cancel_();
  }

  sqldb::Result<Comparison> go(std::span<const std::string> schemas) {
    if (options_.parallel > 1) {
      workers_.emplace(options_.parallel, [this](const Task& t) { execute(t); });
    }
    for (const std::string& schema : schemas) {
      if (failed()) break;
      compare_schema(schema);
    }
    if (workers_) workers_->close();
    std::lock_guard lock(mu_);
    if (failure_) return fail(*failure_);
    return Comparison{log_.take_results(), std::move(empty_on_dm_), options_.content != nullptr};
  }

 private:
  void compare_schema(const std::string& schema) {
    const std::string owner = to_upper(schema);
    log_.write({fmt::format("开始对比 schema {}", esc(owner))});
    if (options_.progress) options_.progress->listing(owner);
    auto listed = listDMBaseTables(ctx_, dm_, owner);
    if (!listed) {
      return fail_at(log_.reserve(),
                     Error::wrap(listed.error(), fmt::format("列出 DM 表失败({}): ", esc(owner))));
    }
    std::vector<std::string> tables = std::move(*listed);
    std::erase_if(tables, [&](const std::string& t) { return !options_.filter.passes(schema, t); });
    std::sort(tables.begin(), tables.end());

    std::vector<std::string> mysql_only;
    bool noted_empty = false;
    if (options_.both_sides || (options_.strict && tables.empty())) {
      auto mine = mysql_tables_without_dm(schema, tables);
      if (!mine) {
        return fail_at(
            log_.reserve(),
            Error::wrap(mine.error(), fmt::format("列出 MySQL 表失败({}): ", esc(schema))));
      }
      if (tables.empty() && !mine->empty() && options_.strict) {
        empty_on_dm_.push_back({schema, static_cast<std::int64_t>(mine->size())});
        noted_empty = true;
        log_.write({fmt::format("!!! schema {} 在 DM 中没有表，MySQL 中有 {} 张表 !!!", esc(owner),
                                mine->size())});
      }
      if (options_.both_sides) mysql_only = std::move(*mine);
    }
    if (tables.empty() && mysql_only.empty()) {
      if (!noted_empty) log_.write({fmt::format("schema {} 没有需要对比的表", esc(owner))});
      return;
    }
    if (options_.progress) options_.progress->queued(tables.size() + mysql_only.size());
    for (auto& table : tables) {
      if (failed()) return;
      submit(Task{log_.reserve(), schema, owner, std::move(table), false});
    }
    for (auto& table : mysql_only) {
      if (failed()) return;
      submit(Task{log_.reserve(), schema, owner, std::move(table), true});
    }
  }

  // The base tables of `schema` on MySQL that no DM table in `dm_tables`
  // is counted against and that pass the filter, in byte order.
  sqldb::Result<std::vector<std::string>> mysql_tables_without_dm(
      const std::string& schema, const std::vector<std::string>& dm_tables) {
    SQLDB_ASSIGN_OR_RETURN(auto listed, catalogue_.tables(ctx_, schema));
    std::unordered_set<std::string> taken;
    for (const std::string& t : dm_tables) {
      auto name = mysql_counterpart(*listed, t);
      if (name && *name) taken.insert(**name);
    }
    std::vector<std::string> out;
    for (const MySqlTable& t : *listed) {
      if (t.base && !taken.contains(t.name) && options_.filter.passes(schema, t.name)) {
        out.push_back(t.name);
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  void submit(Task task) {
    if (workers_) {
      workers_->push(std::move(task));
    } else {
      execute(task);
    }
  }

  void execute(const Task& t) {
    // Checked before every table, without waiting; the deadline's own error.
    if (auto e = ctx_.err()) return fail_at(t.slot, *e);
    if (options_.progress) options_.progress->counting(t.schema, t.table);
    const auto start = Clock::now();
    TableResult r;
    r.counts.Schema = t.schema;
    r.counts.Table = t.table;
    // A side counts as counted only once its count came back.
    r.dm_counted = false;
    r.mysql_counted = false;
    std::optional<Error> error;
    if (t.mysql_only) {
      r.outcome = Outcome::missing_dm;
    } else if (auto dm = countDM(ctx_, dm_, t.owner, t.table); dm) {
      r.counts.DMCount = *dm;
      r.dm_counted = true;
    } else {
      error = Error::wrap(dm.error(),
                          fmt::format("统计 DM 表 {}.{} 行数失败: ", esc(t.owner), esc(t.table)));
    }
    if (!error) {
      auto my = t.mysql_only ? countMySQLExact(ctx_, mysql_, t.schema, t.table)
                             : count_mysql(t.schema, t.table);
      if (my) {
        r.counts.MySQLCount = *my;
        r.mysql_counted = true;
      } else {
        error = Error::wrap(
            my.error(), fmt::format("统计 MySQL 表 {}.{} 行数失败: ", esc(t.schema), esc(t.table)));
      }
    }
    if (!error && options_.content && !t.mysql_only) {
      verify::TableRef ref{t.schema, t.owner, t.table, to_lower(t.table)};
      if (options_.progress) {
        options_.progress->comparing(
            t.schema, t.table,
            static_cast<std::uint64_t>(std::max(r.counts.DMCount, r.counts.MySQLCount)));
      }
      auto content = verify::check_table(ctx_, dm_, mysql_, ref, *options_.content);
      if (content) {
        r.content = std::move(*content);
      } else {
        error = Error::wrap(content.error(),
                            fmt::format("校验表 {}.{} 内容失败: ", esc(t.owner), esc(t.table)));
      }
    }
    r.took = Clock::now() - start;
    if (options_.progress) options_.progress->counted(t.schema, t.table);
    if (error) {
      // A count that failed because the run is ending is no table's fault.
      if (!options_.keep_going || ctx_.err()) return fail_at(t.slot, *error);
      r.outcome = Outcome::failed;
      r.error = error->text();
    }
    // The line first: the result moves into the log.
    std::vector<std::string> lines{error ? r.error : result_line(r)};
    if (r.content) content_lines(r.counts.Schema, r.counts.Table, *r.content, lines);
    log_.fill(t.slot, std::move(lines), std::move(r));
  }

  // The Part's lower-case name first; when MySQL has no table of that name,
  // the one it has under the same name in another case.
  sqldb::Result<std::int64_t> count_mysql(const std::string& schema, const std::string& table) {
    auto n = countMySQL(ctx_, mysql_, schema, table);
    if (n || ctx_.err()) return n;
    auto listed = catalogue_.tables(ctx_, schema);
    if (!listed) return n;
    SQLDB_ASSIGN_OR_RETURN(auto name, mysql_counterpart(**listed, table));
    if (!name || *name == to_lower(table)) return n;
    return countMySQLExact(ctx_, mysql_, schema, *name);
  }

  static std::string result_line(const TableResult& r) {
    const Result& c = r.counts;
    if (r.outcome == Outcome::missing_dm) {
      return fmt::format("!!! 仅 MySQL 有此表 !!! {}.{} -> MySQL={}", esc(to_lower(c.Schema)),
                         esc(to_lower(c.Table)), c.MySQLCount);
    }
    if (c.DMCount == c.MySQLCount) {
      return fmt::format("✔ {}.{} 行数一致: {}", esc(c.Schema), esc(c.Table), c.DMCount);
    }
    return fmt::format("!!! 行数不一致 !!! {}.{} -> DM={} | MySQL={}", esc(to_lower(c.Schema)),
                       esc(to_lower(c.Table)), c.DMCount, c.MySQLCount);
  }

  // Ends the run at `slot`: the log stops before it, and the other counts
  // are cancelled. The failure reported is the earliest in table order
  // among those the run did not cause itself by cancelling.
  void fail_at(std::size_t slot, const Error& error) {
    log_.fail(slot);
    std::lock_guard lock(mu_);
    const bool caused_by_us = cancelled_ && !parent_.err();
    if (!caused_by_us && (!failure_ || slot < failure_slot_)) {
      failure_ = error;
      failure_slot_ = slot;
    }
    cancelled_ = true;
    if (cancel_) cancel_();
  }

  bool failed() {
    std::lock_guard lock(mu_);
    return failure_.has_value();
  }

  const sqldb::Context& parent_;
  sqldb::Context ctx_;
  std::function<void()> cancel_;
  const sqldb::DB& dm_;
  const sqldb::DB& mysql_;
  const CompareOptions& options_;
  MySqlCatalogue catalogue_;
  OrderedLog log_;
  std::vector<EmptyOnDm> empty_on_dm_;  // written by the coordinating thread only

  std::mutex mu_;
  std::optional<Error> failure_;    // guarded by mu_
  std::size_t failure_slot_ = 0;    // guarded by mu_
  bool cancelled_ = false;          // guarded by mu_
  std::optional<Workers> workers_;  // last: its threads end before the rest goes
};

}  // namespace

sqldb::Result<Comparison> Compare(const sqldb::Context& ctx, const sqldb::DB& dm,
                                  const sqldb::DB& mysql, std::span<const std::string> schemas,
                                  const CompareOptions& options) {
  if (schemas.empty()) return fail(Error("至少需要提供一个 schema"));
  if (options.parallel > 1) {
    // Every worker holds one connection per side, and the listing one more
    // on DM; idle ones are kept for the next table instead of reconnecting.
    dm.set_max_idle_conns(options.parallel + 1);
    mysql.set_max_idle_conns(options.parallel + 1);
  }
  Run run(ctx, dm, mysql, options);
  return run.go(schemas);
}

}  // namespace comparecounts
