#include "comparecounts/compare_run.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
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
// finish what is queued and end. The queue holds a few tasks per thread at
// most: pushing waits for room, so a schema of many thousands of tables
// never sits in memory as tasks (and as reserved log slots) all at once.
class Workers {
 public:
  template <typename F>
  Workers(int n, F work) : capacity_(static_cast<std::size_t>(n) * kQueuedPerThread) {
    for (int i = 0; i < n; ++i) {
      threads_.emplace_back([this, work] {
        while (auto task = pop()) work(*task);
      });
    }
  }
  ~Workers() { close(); }

  void push(Task task) {
    {
      std::unique_lock lock(mu_);
      room_.wait(lock, [this] { return queue_.size() < capacity_; });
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
    room_.notify_one();
    return t;
  }

  // Enough that no thread waits for the next task while the coordinating
  // thread reserves its slot.
  static constexpr std::size_t kQueuedPerThread = 4;
  const std::size_t capacity_;
  std::mutex mu_;
  std::condition_variable cv_;    // a task was queued, or the queue closed
  std::condition_variable room_;  // a task was taken
  std::deque<Task> queue_;  // guarded by mu_
  bool closed_ = false;     // guarded by mu_
  std::vector<std::jthread> threads_;
};

class Run {
 public:
  Run(const sqldb::Context& ctx, const sqldb::DB& dm, const sqldb::DB& mysql,
      const CompareOptions& options)
      : ctx_(ctx), dm_(dm), mysql_(mysql), options_(options), catalogue_(mysql) {}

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
    const std::size_t head = log_.reserve();
    log_.fill(head, {fmt::format("开始对比 schema {}", esc(owner))});
    // The listing comes after that line in the sequential run.
    Work listing(*this, head);
    if (!listing.ctx) return;
    const sqldb::Context& ctx = *listing.ctx;
    if (options_.progress) options_.progress->listing(owner);
    auto listed = listDMBaseTables(ctx, dm_, owner);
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
      auto mine = mysql_tables_without_dm(ctx, schema, tables);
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
    log_.expect_results(tables.size() + mysql_only.size());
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
      const sqldb::Context& ctx, const std::string& schema,
      const std::vector<std::string>& dm_tables) {
    SQLDB_ASSIGN_OR_RETURN(auto listed, catalogue_.tables(ctx, schema));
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
    Work work(*this, t.slot);
    if (!work.ctx) return;
    const sqldb::Context& ctx = *work.ctx;
    // Checked before every table, without waiting; the deadline's own error.
    if (auto e = ctx.err()) return fail_at(t.slot, *e);
    if (options_.progress) options_.progress->counting(t.schema, t.table);
    const auto start = Clock::now();
    TableResult r;
    r.counts.Schema = t.schema;
    r.counts.Table = t.table;
    // A side counts as counted only once its count came back.
    r.dm_counted = false;
    r.mysql_counted = false;
    std::optional<Error> error;
    const verify::TableRef ref{t.schema, t.owner, t.table, to_lower(t.table)};
    verify::ResumeLog* resume =
        options_.content && !t.mysql_only ? options_.content->resume : nullptr;
    // A resumed run takes the counts the interrupted one made.
    const auto known = resume ? resume->counts(ref) : std::nullopt;
    if (known) {
      r.counts.DMCount = known->dm;
      r.counts.MySQLCount = known->mysql;
      r.dm_counted = r.mysql_counted = true;
    } else if (t.mysql_only) {
      r.outcome = Outcome::missing_dm;
    } else if (auto dm = countDM(ctx, dm_, t.owner, t.table); dm) {
      r.counts.DMCount = *dm;
      r.dm_counted = true;
    } else {
      error = Error::wrap(dm.error(),
                          fmt::format("统计 DM 表 {}.{} 行数失败: ", esc(t.owner), esc(t.table)));
    }
    if (!error && !known) {
      auto my = t.mysql_only ? countMySQLExact(ctx, mysql_, t.schema, t.table)
                             : count_mysql(ctx, t.schema, t.table);
      if (my) {
        r.counts.MySQLCount = *my;
        r.mysql_counted = true;
      } else {
        error = Error::wrap(
            my.error(), fmt::format("统计 MySQL 表 {}.{} 行数失败: ", esc(t.schema), esc(t.table)));
      }
      if (!error && resume) {
        if (auto w = resume->counts_found(ref, {r.counts.DMCount, r.counts.MySQLCount}); !w) {
          error = w.error();
        }
      }
    }
    if (!error && options_.content && !t.mysql_only) {
      if (options_.progress) {
        options_.progress->comparing(
            t.schema, t.table,
            static_cast<std::uint64_t>(std::max(r.counts.DMCount, r.counts.MySQLCount)));
      }
      auto content = verify::check_table(ctx, dm_, mysql_, ref, *options_.content);
      if (content) {
        r.content = std::make_shared<const verify::ContentResult>(std::move(*content));
      } else {
        error = Error::wrap(content.error(),
                            fmt::format("校验表 {}.{} 内容失败: ", esc(t.owner), esc(t.table)));
      }
    }
    r.took = Clock::now() - start;
    if (options_.progress) options_.progress->counted(t.schema, t.table);
    if (error) {
      // A count that failed because the run is ending is no table's fault.
      if (!options_.keep_going || ctx.err()) return fail_at(t.slot, *error);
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
  sqldb::Result<std::int64_t> count_mysql(const sqldb::Context& ctx, const std::string& schema,
                                          const std::string& table) {
    auto n = countMySQL(ctx, mysql_, schema, table);
    if (n || ctx.err()) return n;
    auto listed = catalogue_.tables(ctx, schema);
    if (!listed) return n;
    SQLDB_ASSIGN_OR_RETURN(auto name, mysql_counterpart(**listed, table));
    if (!name || *name == to_lower(table)) return n;
    return countMySQLExact(ctx, mysql_, schema, *name);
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

  // Ends the run at `slot`: the log stops before it, and the work of later
  // slots is cancelled. The work before it goes on, as it would have been
  // done in the sequential run, so the log up to the failure is that run's;
  // one of those failing too moves the end to it.
  void fail_at(std::size_t slot, const Error& error) {
    std::vector<std::function<void()>> later;
    {
      std::lock_guard lock(mu_);
      // Past the end already: never shown, and maybe caused by cancelling.
      if (failure_ && slot >= failure_slot_) return;
      failure_ = error;
      failure_slot_ = slot;
      for (auto it = running_.upper_bound(slot); it != running_.end(); ++it) {
        later.push_back(it->second);
      }
    }
    log_.fail(slot);
    for (const auto& cancel : later) cancel();
  }

  // The context of the work for one slot: in a parallel run a child of the
  // run's own, which a failure at an earlier slot cancels; none when the
  // run already ends before the slot.
  struct Work {
    Work(Run& run, std::size_t slot) : run_(run), slot_(slot) {
      if (!run.workers_) {
        ctx = run.ctx_;
        return;
      }
      std::lock_guard lock(run.mu_);
      if (run.failure_ && slot > run.failure_slot_) return;
      auto [child, cancel] = run.ctx_.with_cancel();
      ctx = std::move(child);
      run.running_.emplace(slot, std::move(cancel));
    }
    ~Work() {
      if (!run_.workers_) return;
      std::lock_guard lock(run_.mu_);
      run_.running_.erase(slot_);
    }
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;

    std::optional<sqldb::Context> ctx;

   private:
    Run& run_;
    std::size_t slot_;
  };

  bool failed() {
    std::lock_guard lock(mu_);
    return failure_.has_value();
  }

  const sqldb::Context& ctx_;
  const sqldb::DB& dm_;
  const sqldb::DB& mysql_;
  const CompareOptions& options_;
  MySqlCatalogue catalogue_;
  OrderedLog log_;
  std::vector<EmptyOnDm> empty_on_dm_;  // written by the coordinating thread only

  std::mutex mu_;
  std::optional<Error> failure_;    // guarded by mu_
  std::size_t failure_slot_ = 0;    // guarded by mu_
  std::map<std::size_t, std::function<void()>> running_;  // cancels by slot; guarded by mu_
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
