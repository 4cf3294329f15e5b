#pragma once
// DB: a pool of connections to one database, opened by driver name and DSN.
//
//   SQLDB_ASSIGN_OR_RETURN(auto db, sqldb::DB::open("mysql", dsn));
//   SQLDB_RETURN_IF_ERROR(db.ping(ctx));
//   sqldb::NullInt64 n;
//   SQLDB_RETURN_IF_ERROR(db.query_row(ctx, "SELECT COUNT(*) FROM t WHERE k = ?", key).scan(n));
//
// A DB is a handle: copies share one pool, and it is safe to use from
// several threads. Opening only parses the DSN (through the driver); the
// first call that needs a connection makes one. Each call takes a connection
// for itself and gives it back when done (for a query: when its Rows close).
//
// A call that fails with the bad-connection marker is retried: twice on a
// pooled (or new) connection, then once on a freshly made connection. The
// failed connection is closed and never handed out again.

#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "sqldb/convert.h"
#include "sqldb/driver.h"
#include "sqldb/pool.h"
#include "sqldb/rows.h"

namespace sqldb {

class DB {
 public:
  // Finds the driver registered as `driver_name` and lets it parse `dsn`.
  // Fails with «sql: unknown driver "x" (forgotten import?)» or the driver's
  // DSN error.
  static Result<DB> open(std::string_view driver_name, std::string_view dsn);
  // A pool over an already made connector.
  static DB open_connector(std::shared_ptr<driver::Connector> connector);

  // Checks that the database answers, connecting if needed.
  Result<void> ping(const Context& ctx) const;

  // Runs a query with positional arguments bound to its `?` markers.
  template <typename... A>
  Result<Rows> query(const Context& ctx, std::string_view sql, A&&... args) const {
    std::vector<Value> values{to_value(std::forward<A>(args))...};
    return query_values(ctx, sql, values);
  }
  Result<Rows> query_values(const Context& ctx, std::string_view sql,
                            std::span<const Value> args) const;

  // Runs a query expected to yield at most one row; see Row.
  template <typename... A>
  Row query_row(const Context& ctx, std::string_view sql, A&&... args) const {
    return Row(query(ctx, sql, std::forward<A>(args)...));
  }

  // Runs a statement that returns no rows.
  template <typename... A>
  Result<driver::ExecResult> exec(const Context& ctx, std::string_view sql, A&&... args) const {
    std::vector<Value> values{to_value(std::forward<A>(args))...};
    return exec_values(ctx, sql, values);
  }
  Result<driver::ExecResult> exec_values(const Context& ctx, std::string_view sql,
                                         std::span<const Value> args) const;

  // Closes the idle connections and refuses new calls; connections still in
  // use close when they come back.
  Result<void> close() const;

  // 0 means no limit (the default).
  void set_max_open_conns(int n) const;
  // Default 2.
  void set_max_idle_conns(int n) const;
  detail::Pool::Stats stats() const;

 private:
  explicit DB(std::shared_ptr<detail::Pool> pool) : pool_(std::move(pool)) {}

  std::shared_ptr<detail::Pool> pool_;
};

// How often a call is tried on pooled connections before one last try on a
// fresh connection.
inline constexpr int kMaxBadConnRetries = 2;

}  // namespace sqldb
