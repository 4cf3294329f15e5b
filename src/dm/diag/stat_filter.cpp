/*
 * Counts connections, prepared statements, query executions, errors and fetched rows into the
 * endpoint's connectionStat and the per-SQL sqlStat. Each connection gets a statInfo on first use;
 * connect attaches the endpoint's shared connectionStat, and the other hooks pass straight through
 * when none is attached. A query runs queryStart, the call down the chain, then queryEnd or
 * queryError. A successful result is wrapped in StatRows, which adds rows and hold time at close,
 * and a prepared statement in StatStmt, whose queries take the same steps.
 */
#include "dm/diag/stat_filter.h"

#include "dm/diag/wrapped_objects.h"
#include "dm/dm_connection.h"
#include "dm/dm_connector.h"
#include "dm/dm_statement.h"
#include "dm/filter_chain.h"
#include "sqldb/convert.h"

namespace dm::diag {

namespace {

// "[a,b]" of the first `limit` arguments; empty without arguments.
std::string argText(std::span<const sqldb::NamedValue> args, std::size_t limit) {
  // No arguments or a zero limit give an empty text, not "[]"; with three arguments and limit 2
  // only the first two values are joined by commas.
  if (args.empty() || limit == 0) return {};
  std::string out = "[";
  const std::size_t n = std::min(limit, args.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += ",";
    out += sqldb::value_text(args[i].value);
  }
  return out + "]";
}

// Made on first use, so a connection not counted at connect still has a statInfo, with connStat
// left null.
statInfo& infoOf(filterable& f) {
  if (!f.statInfo) f.statInfo = std::make_shared<statInfo>();
  return *f.statInfo;
}

// Opens one execution: marks it a query (type 1) with a first result set ahead, counts it on the
// endpoint and stamps the start time that queryEnd and queryError measure from.
void queryStart(statInfo& info, connectionStat& cs, std::string_view text, bool inTransaction,
                const StatSettings& settings) {
  info.lastExecuteSql.assign(text);
  info.firstResultSet = true;
  info.lastExecuteType = 1;
  cs.executeCount.fetch_add(1, std::memory_order_relaxed);
  const std::int64_t now = nowNano();
  info.lastExecuteStartNano = now;
  // The sqlStat is looked up again only when missing, made for another text, or evicted;
  // createSqlStat may return null when the map is full, and then only endpoint counters move.
  if (!info.sqlStat || info.sqlStat->Sql != text ||
      info.sqlStat->Removed.load(std::memory_order_relaxed)) {
    info.sqlStat = cs.createSqlStat(info.lastExecuteSql, settings.sqlRemoveMode);
  }
  if (sqlStat* s = info.sqlStat.get()) {
    s->ExecuteLastStartTime.store(now, std::memory_order_relaxed);
    // fetch_add returns the old count, so two already running make 3, and ConcurrentMax rises to 3
    // if lower.
    const std::int64_t running = s->RunningCount.fetch_add(1, std::memory_order_relaxed) + 1;
    raiseTo(s->ConcurrentMax, running);
    if (inTransaction) s->InTransactionCount.fetch_add(1, std::memory_order_relaxed);
  }
}

// Queries get type 1 in queryStart, so their combined histogram entry comes from StatRows::close
// instead.
void recordTime(statInfo& info, sqlStat& s, std::int64_t t, const std::string& args) {
  s.recordExecuteTime(t, args, nowNano());
  if (info.lastExecuteType != 1 && !info.firstResultSet) {
    s.executeAndHoldHistogram.add(t / 1000000);
  }
}

void queryEnd(statInfo& info, const std::string& args) {
  info.lastExecuteTimeNano = nowNano() - info.lastExecuteStartNano;
  if (sqlStat* s = info.sqlStat.get()) {
    s->ExecuteSuccessCount.fetch_add(1, std::memory_order_relaxed);
    s->RunningCount.fetch_sub(1, std::memory_order_relaxed);
    recordTime(info, *s, info.lastExecuteTimeNano, args);
  }
}

// Counts the failure on the endpoint and the sqlStat; the error text is set under the sqlStat
// mutex because strings are not atomic, and the elapsed time still joins the execution totals.
void queryError(statInfo& info, connectionStat& cs, const sqldb::Error& err,
                const std::string& args) {
  cs.errorCount.fetch_add(1, std::memory_order_relaxed);
  info.lastExecuteTimeNano = nowNano() - info.lastExecuteStartNano;
  if (sqlStat* s = info.sqlStat.get()) {
    s->RunningCount.fetch_sub(1, std::memory_order_relaxed);
    s->ExecuteErrorCount.fetch_add(1, std::memory_order_relaxed);
    s->ExecuteErrorLastTime.store(nowNano(), std::memory_order_relaxed);
    {
      std::lock_guard lock(s->mu);
      s->ExecuteErrorLast = err.text();
    }
    recordTime(info, *s, info.lastExecuteTimeNano, args);
  }
}

// Holds its own copy of the SQL text and a share of the sqlStat, so a later query on the same
// statement or connection does not change what it counts.
class StatRows final : public WrappedRows {
 public:
  StatRows(std::unique_ptr<sqldb::driver::Rows> inner, const statInfo& from)
      : WrappedRows(std::move(inner)) {
    info_.sql = from.lastExecuteSql;
    info_.sqlStat = from.sqlStat;
    info_.constructNano = nowNano();
  }

  std::vector<std::string> columns() const override { return inner_->columns(); }
  sqldb::Result<void> next(std::vector<sqldb::Value>& dest) override {
    auto r = inner_->next(dest);
    // Only successful next calls advance cursorIndex, which becomes the fetched-row count at
    // close.
    if (r) ++info_.cursorIndex;
    return r;
  }
  sqldb::Result<void> close() override {
    // Only the first close adds to the statistics; later closes just forward.
    if (info_.closeCount == 0 && info_.sqlStat) {
      sqlStat& s = *info_.sqlStat;
      s.addFetchRowCount(info_.cursorIndex);
      const std::int64_t held = nowNano() - info_.constructNano;
      s.ResultSetHoldTimeNano.fetch_add(held, std::memory_order_relaxed);
      // No execution time is recorded on rows: the sum is the holding time.
      s.ExecuteAndResultSetHoldTime.fetch_add(held, std::memory_order_relaxed);
      s.executeAndHoldHistogram.add(held / 1000000);
      // A query has no update count, so it is tallied in the first bucket, for values of 0 and
      // below.
      s.updateCountHistogram.buckets[0].fetch_add(1, std::memory_order_relaxed);
    }
    ++info_.closeCount;
    return inner_->close();
  }
  bool has_next_result_set() override { return inner_->has_next_result_set(); }
  sqldb::Result<void> next_result_set() override { return inner_->next_result_set(); }

 private:
  statInfo info_;
};

// exec passes straight through uncounted; query is timed like a connection query, with the
// connection's counters shared through connStat.
class StatStmt final : public WrappedStmt {
 public:
  StatStmt(std::unique_ptr<sqldb::driver::Stmt> inner, std::shared_ptr<connectionStat> cs,
           std::shared_ptr<std::atomic<std::int64_t>> liveStmts, StatSettings settings)
      : WrappedStmt(std::move(inner)), liveStmts_(std::move(liveStmts)), settings_(settings) {
    info_.connStat = std::move(cs);
    info_.constructNano = nowNano();
  }

  int num_input() const override { return inner_->num_input(); }
  sqldb::Result<sqldb::driver::ExecResult> exec(const sqldb::Context& ctx,
                                                std::span<const sqldb::NamedValue> args) override {
    return inner_->exec(ctx, args);
  }

  sqldb::Result<std::unique_ptr<sqldb::driver::Rows>> query(
      const sqldb::Context& ctx, std::span<const sqldb::NamedValue> args) override {
    // Text and transaction state come from the DM statement underneath; without one an empty text
    // and no transaction are recorded.
    DmStatement* s = dmStatementOf(inner_.get());
    DmConnection* conn = s != nullptr ? s->conn() : nullptr;
    const bool inTransaction = conn != nullptr && !conn->autoCommit();
    queryStart(info_, *info_.connStat, s != nullptr ? s->nativeSql() : std::string(), inTransaction,
               settings_);
    auto r = inner_->query(ctx, args);
    // Only a statement with parameters has its arguments recorded.
    const int params = inner_->num_input();
    // num_input caps the arguments shown: with 2 parameters and three arguments, two are recorded.
    const std::string text = params > 0 ? argText(args, static_cast<std::size_t>(params)) : "";
    if (!r) {
      queryError(info_, *info_.connStat, r.error(), text);
      return r;
    }
    queryEnd(info_, text);
    *r = std::make_unique<StatRows>(std::move(*r), info_);
    return r;
  }

  sqldb::Result<void> close() override {
    // closed_ keeps repeated closes from lowering the counts twice; the inner close still runs
    // every time.
    if (!closed_) {
      closed_ = true;
      info_.connStat->activeStmtCount.fetch_sub(1, std::memory_order_relaxed);
      liveStmts_->fetch_sub(1, std::memory_order_relaxed);
    }
    return inner_->close();
  }

 private:
  statInfo info_;
  std::shared_ptr<std::atomic<std::int64_t>> liveStmts_;
  StatSettings settings_;
  bool closed_ = false;
};

// Serves both connection query hooks; call runs the rest of the chain, every argument is recorded,
// and transaction state is read from autoCommit.
template <class Call>
sqldb::Result<RowsPtr> countedQuery(DmConnection& c, std::string_view sql,
                                    std::span<const sqldb::NamedValue> args,
                                    const StatSettings& settings, Call&& call) {
  statInfo& info = infoOf(c);
  if (!info.connStat) return call();  // connected without this filter
  queryStart(info, *info.connStat, sql, !c.autoCommit(), settings);
  auto r = call();
  const std::string text = argText(args, args.size());
  if (!r) {
    queryError(info, *info.connStat, r.error(), text);
    return r;
  }
  queryEnd(info, text);
  *r = std::make_unique<StatRows>(std::move(*r), info);
  return r;
}

// Counting happens only after the chain succeeds, so a failed prepare leaves every counter
// untouched.
template <class Call>
sqldb::Result<StmtPtr> countedPrepare(DmConnection& c, const StatSettings& settings, Call&& call) {
  auto r = call();
  statInfo& info = infoOf(c);
  if (!r || !info.connStat) return r;
  connectionStat& cs = *info.connStat;
  cs.stmtCount.fetch_add(1, std::memory_order_relaxed);
  raiseTo(cs.maxActiveStmtCount, cs.activeStmtCount.fetch_add(1, std::memory_order_relaxed) + 1);
  // liveStmts is shared with the StatStmt so that closing the connection can take its remaining
  // statements off the active count.
  info.liveStmts->fetch_add(1, std::memory_order_relaxed);
  *r = std::make_unique<StatStmt>(std::move(*r), info.connStat, info.liveStmts, settings);
  return r;
}

}  // namespace

sqldb::Result<ConnPtr> statFilter::DmConnectorConnect(filterChain& chain, DmConnector& c,
                                                      const sqldb::Context& ctx) {
  // A failed connect records nothing.
  auto r = chain.DmConnectorConnect(c, ctx);
  if (!r) return r;
  DmConnection& conn = **r;
  statInfo& info = infoOf(conn);
  // The endpoint is known by host and port only: a DSN text may carry a
  // password and is never recorded.
  info.connStat = store_->createConnStat(conn.serverAddress(), settings_.sqlMaxCount);
  info.constructNano = nowNano();
  connectionStat& cs = *info.connStat;
  // Connections with the same serverAddress share one connectionStat; sqlMaxCount takes effect
  // only when that endpoint is first created.
  cs.connCount.fetch_add(1, std::memory_order_relaxed);
  raiseTo(cs.maxActiveConnCount, cs.activeConnCount.fetch_add(1, std::memory_order_relaxed) + 1);
  return r;
}

sqldb::Result<void> statFilter::DmConnectionClose(filterChain& chain, DmConnection& c) {
  statInfo& info = infoOf(c);
  // closeCount stops a second close from counting; connections already closed or never counted go
  // straight down the chain.
  if (!c.isClosed() && info.connStat && info.closeCount == 0) {
    info.closeCount = 1;
    // Statements still open are taken off the active count in one step, and the live count is
    // reset to zero.
    info.connStat->activeStmtCount.fetch_sub(info.liveStmts->exchange(0),
                                             std::memory_order_relaxed);
    info.connStat->activeConnCount.fetch_sub(1, std::memory_order_relaxed);
  }
  return chain.DmConnectionClose(c);
}

sqldb::Result<RowsPtr> statFilter::DmConnectionQuery(filterChain& chain, DmConnection& c,
                                                     std::string_view sql,
                                                     std::span<const sqldb::NamedValue> args) {
  // Both query variants share countedQuery and differ only in the call forwarded down the chain.
  return countedQuery(c, sql, args, settings_,
                      [&] { return chain.DmConnectionQuery(c, sql, args); });
}

sqldb::Result<RowsPtr> statFilter::DmConnectionQueryContext(
    filterChain& chain, DmConnection& c, const sqldb::Context& ctx, std::string_view sql,
    std::span<const sqldb::NamedValue> args) {
  return countedQuery(c, sql, args, settings_,
                      [&] { return chain.DmConnectionQueryContext(c, ctx, sql, args); });
}

sqldb::Result<StmtPtr> statFilter::DmConnectionPrepare(filterChain& chain, DmConnection& c,
                                                       std::string_view sql) {
  return countedPrepare(c, settings_, [&] { return chain.DmConnectionPrepare(c, sql); });
}

sqldb::Result<StmtPtr> statFilter::DmConnectionPrepareContext(filterChain& chain, DmConnection& c,
                                                              const sqldb::Context& ctx,
                                                              std::string_view sql) {
  return countedPrepare(c, settings_,
                        [&] { return chain.DmConnectionPrepareContext(c, ctx, sql); });
}

}  // namespace dm::diag
