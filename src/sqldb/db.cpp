/*
 * Provides the database handle: it finds a registered driver, wraps its connector in a shared
 * connection pool, and runs pings, queries and statements on pooled connections. Each operation
 * goes through with_retry, which asks the pool for a connection, binds the arguments through the
 * driver's checker and hands the connection back with any error so the pool can judge it. Rows
 * returned from a query take over the pooled connection together with a reference to the pool.
 * Copies of DB share one pool.
 */
#include "sqldb/db.h"

#include <fmt/format.h>

namespace sqldb {
namespace {

using detail::ConnStrategy;

// Runs `op` with the bad-connection retry policy.
template <typename T, typename Op>
Result<T> with_retry(Op&& op) {
  // Attempts use the cached_or_new strategy kMaxBadConnRetries times, stopping at the first
  // success or at any error not marked bad_connection; only after that many bad connections does a
  // final attempt demand a fresh connection.
  Result<T> r = fail(bad_connection_error());
  for (int i = 0; i < kMaxBadConnRetries; ++i) {
    r = op(ConnStrategy::cached_or_new);
    if (r || !r.error().is(Marker::bad_connection)) return r;
  }
  return op(ConnStrategy::always_new);
}

// Arguments get 1-based ordinals and are checked one by one by the connection; the first rejected
// one fails the call with a "$N" prefix, as in "sql: converting argument $2 type: ".
Result<std::vector<NamedValue>> named_args(driver::Conn& conn, std::span<const Value> args) {
  std::vector<NamedValue> out;
  out.reserve(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    NamedValue nv{static_cast<int>(i + 1), {}, args[i]};
    auto r = conn.check_named_value(nv);
    if (!r) {
      return fail(
          Error::wrap(r.error(), fmt::format("sql: converting argument ${} type: ", i + 1)));
    }
    out.push_back(std::move(nv));
  }
  return out;
}

}  // namespace

Result<DB> DB::open(std::string_view driver_name, std::string_view dsn) {
  auto driver = driver::find_driver(driver_name);
  if (!driver) {
    return fail(Error(fmt::format("sql: unknown driver \"{}\" (forgotten import?)", driver_name)));
  }
  SQLDB_ASSIGN_OR_RETURN(auto connector, driver->open_connector(dsn));
  return open_connector(std::move(connector));
}

DB DB::open_connector(std::shared_ptr<driver::Connector> connector) {
  return DB(std::make_shared<detail::Pool>(std::move(connector)));
}

Result<void> DB::ping(const Context& ctx) const {
  return with_retry<void>([&](ConnStrategy s) -> Result<void> {
    SQLDB_ASSIGN_OR_RETURN(auto pc, pool_->get(ctx, s));
    auto r = pc->conn->ping(ctx);
    // The error, if any, goes back with the connection so a bad connection can be dropped instead
    // of reused.
    pool_->put(std::move(pc), r ? nullptr : &r.error());
    return r;
  });
}

Result<Rows> DB::query_values(const Context& ctx, std::string_view sql,
                              std::span<const Value> args) const {
  return with_retry<Rows>([&](ConnStrategy s) -> Result<Rows> {
    SQLDB_ASSIGN_OR_RETURN(auto pc, pool_->get(ctx, s));
    auto nargs = named_args(*pc->conn, args);
    if (!nargs) {
      // An argument the driver rejects is not the connection's fault, so it is returned with no
      // error.
      pool_->put(std::move(pc), nullptr);
      return fail(nargs.error());
    }
    auto rows = pc->conn->query(ctx, sql, *nargs);
    if (!rows) {
      pool_->put(std::move(pc), &rows.error());
      return fail(rows.error());
    }
    // On success the connection is not put back here; the Rows object receives it along with the
    // pool.
    return Rows(pool_, std::move(pc), std::move(*rows), ctx);
  });
}

Result<driver::ExecResult> DB::exec_values(const Context& ctx, std::string_view sql,
                                           std::span<const Value> args) const {
  return with_retry<driver::ExecResult>([&](ConnStrategy s) -> Result<driver::ExecResult> {
    SQLDB_ASSIGN_OR_RETURN(auto pc, pool_->get(ctx, s));
    auto nargs = named_args(*pc->conn, args);
    if (!nargs) {
      pool_->put(std::move(pc), nullptr);
      return fail(nargs.error());
    }
    auto r = pc->conn->exec(ctx, sql, *nargs);
    pool_->put(std::move(pc), r ? nullptr : &r.error());
    return r;
  });
}

Result<void> DB::close() const { return pool_->close(); }
void DB::set_max_open_conns(int n) const { pool_->set_max_open(n); }
void DB::set_max_idle_conns(int n) const { pool_->set_max_idle(n); }
detail::Pool::Stats DB::stats() const { return pool_->stats(); }

}  // namespace sqldb
