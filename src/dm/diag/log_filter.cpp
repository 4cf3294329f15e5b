/*
 * Implements logFilter's interceptors. Each one passes the call on down the chain first and then
 * gives the result to logDone, which decides from the log level whether a line is written and
 * builds the LogRecord only in that case. Statements and rows that come back are wrapped in
 * LoggedStmt and LoggedRows. These log their own calls under a source text made of their owner's
 * name plus their own lazily taken number. Connectors and connections keep their number in their
 * objId field, which is assigned under a mutex.
 */
#include "dm/diag/log_filter.h"

#include <fmt/core.h>

#include <chrono>
#include <mutex>
#include <optional>

#include "dm/diag/log_record.h"
#include "dm/diag/wrapped_objects.h"
#include "dm/dm_connection.h"
#include "dm/dm_connector.h"
#include "dm/dm_statement.h"
#include "dm/filter_chain.h"

namespace dm::diag {

namespace {

using Steady = std::chrono::steady_clock;

// An object number taken the first time the log names the object.
class LazyNumber {
 public:
  // A value of -1 in n_ means no number has been taken yet. This way an object that is never named
  // in a line uses up no number. There is no locking, so each object must be used from one thread
  // at a time.
  explicit LazyNumber(ObjectKind kind) : kind_(kind) {}
  std::int64_t get() {
    if (n_ < 0) n_ = nextObjectId(kind_);
    return n_;
  }

 private:
  ObjectKind kind_;
  std::int64_t n_ = -1;
};

// objId below zero means the object has no number yet. One mutex covers every kind, so two threads
// naming the same object cannot give it two numbers. A connection numbered 7, for example, is
// named "conn-7".
std::string numberOf(filterable& f, ObjectKind kind, std::string_view prefix) {
  // Connectors may connect on several threads at once.
  static std::mutex mu;
  std::lock_guard lock(mu);
  if (f.objId < 0) f.objId = nextObjectId(kind);
  return fmt::format("{}-{}", prefix, f.objId);
}

std::string connName(DmConnection& c) { return numberOf(c, ObjectKind::connection, "conn"); }

std::string connReturnText(DmConnection& c) {
  std::string out = connName(c);
  // A SessionID of -1 means there is no session. Other values are printed in hex, so 255 becomes
  // "sessionID-0xff".
  if (c.SessionID != -1) out += fmt::format(", sessionID-0x{:x}", c.SessionID);
  return out;
}

// Writes the line of one finished operation, building the record only when
// a line will be written. `fill(record, succeeded)` adds source, parameters
// and return value.
template <class Fill>
void logDone(const Logger& log, const sqldb::Error* err, std::string_view method,
             std::string_view sql, std::optional<Steady::time_point> start, Fill&& fill) {
  const std::int64_t level = log.level();
  const bool asSql = err == nullptr && !sql.empty() && level > 2;
  // At level 2, a success returns here without building a record. At level 3, a success with SQL
  // text becomes an SQL line, and one without SQL text is skipped. At level 4, every success is
  // written. An error is written at every level.
  if (err == nullptr && !asSql && level < 4) return;
  LogRecord r;
  r.method = std::string(method);
  r.sql = std::string(sql);
  // start is set only at levels above 2 (see startOf), so lower levels never read the clock.
  // ToString leaves out a usedTime of 0.
  if (start) {
    r.usedTime =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - *start).count();
  }
  // fill is told whether the call succeeded, so it reads the returned value only when the result
  // holds one.
  fill(r, err == nullptr);
  if (err != nullptr) {
    r.e = *err;
    log.ErrorWithErr(ToString(r), *err);
  } else if (asSql) {
    log.Sql(ToString(r));
  } else {
    log.Info(ToString(r));
  }
}

template <class T>
const sqldb::Error* errorOf(const sqldb::Result<T>& r) {
  return r ? nullptr : &r.error();
}

// close() of a wrapped statement or rows.
template <class Inner>
sqldb::Result<void> loggedClose(const Logger& log, Inner& inner, const std::string& source) {
  // The inner close runs first, and its result is returned unchanged whatever the log does.
  auto r = inner.close();
  logDone(log, errorOf(r), "close", {}, std::nullopt,
          [&](LogRecord& rec, bool) { rec.source = source; });
  return r;
}

std::optional<Steady::time_point> startOf(const Logger& log) {
  if (log.level() > 2) return Steady::now();
  return std::nullopt;
}

class LoggedRows final : public WrappedRows {
 public:
  LoggedRows(std::unique_ptr<sqldb::driver::Rows> inner, std::shared_ptr<const Logger> log,
             std::string owner)
      : WrappedRows(std::move(inner)), log_(std::move(log)), owner_(std::move(owner)) {}

  std::string name() { return fmt::format("rows-{}", number_.get()); }

  std::vector<std::string> columns() const override {
    auto cols = inner_->columns();
    // columns() is const, but source() may take a number for this object the first time it is
    // called.
    auto* self = const_cast<LoggedRows*>(this);
    logDone(*log_, nullptr, "columns", {}, std::nullopt, [&](LogRecord& r, bool) {
      r.source = self->source();
      r.returnValue = "unknown";
    });
    return cols;
  }

  sqldb::Result<void> next(std::vector<sqldb::Value>& dest) override {
    auto r = inner_->next(dest);
    // Reaching the end of the rows is how every complete read ends.
    const sqldb::Error* err =
        (!r && !r.error().is(sqldb::Marker::end_of_rows)) ? &r.error() : nullptr;
    logDone(*log_, err, "next", {}, std::nullopt, [&](LogRecord& rec, bool) {
      rec.source = source();
      // dest is logged after next, so on success the line shows the values that were just fetched.
      rec.params.push_back(valuesParam("[]Value", dest));
    });
    return r;
  }

  sqldb::Result<void> close() override { return loggedClose(*log_, *inner_, source()); }

  bool has_next_result_set() override {
    const bool more = inner_->has_next_result_set();
    logDone(*log_, nullptr, "hasNextResultSet", {}, std::nullopt, [&](LogRecord& rec, bool) {
      rec.source = source();
      rec.returnValue = "unknown";
    });
    return more;
  }

  sqldb::Result<void> next_result_set() override { return inner_->next_result_set(); }

 private:
  // owner_ was fixed when the rows were wrapped, for example "conn-3, stmt-5", and this adds ",
  // rows-K".
  std::string source() { return owner_ + ", " + name(); }

  std::shared_ptr<const Logger> log_;
  std::string owner_;  // "conn-N, stmt-M"
  LazyNumber number_{ObjectKind::rows};
};

// Wraps rows the chain returned; the rows of a one-query statement name a
// statement of their own.
std::unique_ptr<LoggedRows> wrapRows(RowsPtr rows, std::shared_ptr<const Logger> log,
                                     std::string owner) {
  return std::make_unique<LoggedRows>(std::move(rows), std::move(log), std::move(owner));
}

class LoggedStmt final : public WrappedStmt {
 public:
  LoggedStmt(std::unique_ptr<sqldb::driver::Stmt> inner, std::shared_ptr<const Logger> log,
             std::string conn)
      : WrappedStmt(std::move(inner)), log_(std::move(log)), conn_(std::move(conn)) {}

  std::string name() { return fmt::format("stmt-{}", number_.get()); }

  std::string returnText() {
    // When the inner statement is not a DmStatement, handle 0 is shown.
    const DmStatement* s = dmStatementOf(inner_.get());
    return fmt::format("{}, handle-{}", name(), s != nullptr ? s->id() : 0);
  }

  int num_input() const override {
    const int n = inner_->num_input();
    auto* self = const_cast<LoggedStmt*>(this);
    logDone(*log_, nullptr, "numInput", {}, std::nullopt, [&](LogRecord& r, bool) {
      r.source = self->source();
      r.returnValue = "unknown";
    });
    return n;
  }

  sqldb::Result<sqldb::driver::ExecResult> exec(const sqldb::Context& ctx,
                                                std::span<const sqldb::NamedValue> args) override {
    return inner_->exec(ctx, args);
  }

  sqldb::Result<std::unique_ptr<sqldb::driver::Rows>> query(
      const sqldb::Context& ctx, std::span<const sqldb::NamedValue> args) override {
    // start is taken before the inner query, so the time used covers the whole call.
    const auto start = startOf(*log_);
    auto r = inner_->query(ctx, args);
    LoggedRows* rows = nullptr;
    if (r) {
      // The rows are given this statement's source as their owner, so their lines read "conn-N,
      // stmt-M, rows-K".
      auto wrapped = wrapRows(std::move(*r), log_, source());
      rows = wrapped.get();
      *r = std::move(wrapped);
    }
    const DmStatement* s = dmStatementOf(inner_.get());
    // If the inner statement is not a DmStatement, sql is empty. A success is then an INFO line
    // from level 4 rather than an SQL line from level 3.
    const std::string sql = s != nullptr ? s->nativeSql() : std::string();
    logDone(*log_, errorOf(r), "queryCtx", sql, start, [&](LogRecord& rec, bool ok) {
      rec.source = source();
      rec.params.push_back(argsParam("[]NamedValue", args));
      // rows was set in the same success branch above, so it is not null when ok is true.
      if (ok) rec.returnValue = rows->name();
    });
    return r;
  }

  sqldb::Result<void> close() override { return loggedClose(*log_, *inner_, source()); }

 private:
  std::string source() { return conn_ + ", " + name(); }

  std::shared_ptr<const Logger> log_;
  std::string conn_;
  LazyNumber number_{ObjectKind::statement};
};

template <class Call>
sqldb::Result<StmtPtr> loggedPrepare(const std::shared_ptr<const Logger>& log, DmConnection& c,
                                     std::string_view method, std::string_view sql, Call&& call) {
  auto r = call();
  LoggedStmt* stmt = nullptr;
  if (r) {
    // The connection's name is worked out once, here, and stored in the statement.
    auto wrapped = std::make_unique<LoggedStmt>(std::move(*r), log, connName(c));
    stmt = wrapped.get();
    *r = std::move(wrapped);
  }
  logDone(*log, errorOf(r), method, sql, std::nullopt, [&](LogRecord& rec, bool ok) {
    rec.source = connName(c);
    rec.params.push_back(textParam(sql));
    // returnText takes the statement's number, so the statement is numbered when it is first
    // logged.
    if (ok) rec.returnValue = stmt->returnText();
  });
  return r;
}

template <class Call>
sqldb::Result<RowsPtr> loggedQuery(const std::shared_ptr<const Logger>& log, DmConnection& c,
                                   std::string_view method, std::string_view sql,
                                   std::span<const sqldb::NamedValue> args, Call&& call) {
  const auto start = startOf(*log);
  auto r = call();
  LoggedRows* rows = nullptr;
  if (r) {
    // A one-shot query has no LoggedStmt, so a statement number is taken here at once, only to
    // name the owner of the rows.
    LazyNumber stmt(ObjectKind::statement);
    auto wrapped =
        wrapRows(std::move(*r), log, fmt::format("{}, stmt-{}", connName(c), stmt.get()));
    rows = wrapped.get();
    *r = std::move(wrapped);
  }
  logDone(*log, errorOf(r), method, sql, start, [&](LogRecord& rec, bool ok) {
    rec.source = connName(c);
    rec.params.push_back(textParam(sql));
    rec.params.push_back(argsParam("[]NamedValue", args));
    if (ok) rec.returnValue = rows->name();
  });
  return r;
}

template <class Call>
sqldb::Result<void> loggedPlain(const Logger& log, DmConnection& c, std::string_view method,
                                Call&& call) {
  auto r = call();
  logDone(log, errorOf(r), method, {}, std::nullopt,
          [&](LogRecord& rec, bool) { rec.source = connName(c); });
  return r;
}

}  // namespace

sqldb::Result<ConnPtr> logFilter::DmConnectorConnect(filterChain& chain, DmConnector& c,
                                                     const sqldb::Context& ctx) {
  auto r = chain.DmConnectorConnect(c, ctx);
  logDone(*logger_, errorOf(r), "connect", {}, std::nullopt, [&](LogRecord& rec, bool ok) {
    rec.source = numberOf(c, ObjectKind::connector, "contor");
    // The result is dereferenced twice, first to the connection pointer and then to the
    // connection. This happens only when ok is true.
    if (ok) rec.returnValue = connReturnText(**r);
  });
  return r;
}

sqldb::Result<void> logFilter::DmConnectionClose(filterChain& chain, DmConnection& c) {
  return loggedPlain(*logger_, c, "close", [&] { return chain.DmConnectionClose(c); });
}

sqldb::Result<void> logFilter::DmConnectionPing(filterChain& chain, DmConnection& c,
                                                const sqldb::Context& ctx) {
  return loggedPlain(*logger_, c, "ping", [&] { return chain.DmConnectionPing(c, ctx); });
}

sqldb::Result<RowsPtr> logFilter::DmConnectionQuery(filterChain& chain, DmConnection& c,
                                                    std::string_view sql,
                                                    std::span<const sqldb::NamedValue> args) {
  return loggedQuery(logger_, c, "query", sql, args,
                     [&] { return chain.DmConnectionQuery(c, sql, args); });
}

sqldb::Result<RowsPtr> logFilter::DmConnectionQueryContext(
    filterChain& chain, DmConnection& c, const sqldb::Context& ctx, std::string_view sql,
    std::span<const sqldb::NamedValue> args) {
  return loggedQuery(logger_, c, "queryCtx", sql, args,
                     [&] { return chain.DmConnectionQueryContext(c, ctx, sql, args); });
}

sqldb::Result<StmtPtr> logFilter::DmConnectionPrepare(filterChain& chain, DmConnection& c,
                                                      std::string_view sql) {
  return loggedPrepare(logger_, c, "prepareStatement", sql,
                       [&] { return chain.DmConnectionPrepare(c, sql); });
}

sqldb::Result<StmtPtr> logFilter::DmConnectionPrepareContext(filterChain& chain, DmConnection& c,
                                                             const sqldb::Context& ctx,
                                                             std::string_view sql) {
  return loggedPrepare(logger_, c, "prepareStatementCtx", sql,
                       [&] { return chain.DmConnectionPrepareContext(c, ctx, sql); });
}

sqldb::Result<void> logFilter::DmConnectionResetSession(filterChain& chain, DmConnection& c,
                                                        const sqldb::Context& ctx) {
  return loggedPlain(*logger_, c, "resetSession",
                     [&] { return chain.DmConnectionResetSession(c, ctx); });
}

sqldb::Result<void> logFilter::DmConnectionCheckNamedValue(filterChain& chain, DmConnection& c,
                                                           sqldb::NamedValue& value) {
  auto r = chain.DmConnectionCheckNamedValue(c, value);
  logDone(*logger_, errorOf(r), "checkNamedValue", {}, std::nullopt, [&](LogRecord& rec, bool) {
    rec.source = connName(c);
    // value is read after the chain call, so the line shows it as it stands once the chain has had
    // it.
    rec.params.push_back({"NamedValue", valueText(value.value)});
  });
  return r;
}

}  // namespace dm::diag
