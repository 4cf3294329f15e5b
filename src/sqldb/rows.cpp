/*
 * Implements iteration over a driver result while it holds the pooled connection. next() and
 * next_result_set() first call may_step(), which refuses once the rows are closed or the context
 * has ended. Any failed step goes through stop(), which records the error unless it is the end of
 * rows, then closes. close() is the one place that closes the driver rows and hands the connection
 * back through release(), with the recorded error or the driver's close error so the pool can
 * discard a bad connection. The move operations mark the source closed, so its destructor releases
 * nothing.
 */
#include "sqldb/rows.h"

#include <fmt/format.h>

namespace sqldb {

Rows::Rows(std::shared_ptr<detail::Pool> pool, std::unique_ptr<detail::PooledConn> conn,
           std::unique_ptr<driver::Rows> rows, Context ctx)
    : pool_(std::move(pool)), conn_(std::move(conn)), rows_(std::move(rows)), ctx_(std::move(ctx)) {
  columns_ = rows_->columns();
}

Rows::Rows(Rows&& o) noexcept
    : pool_(std::move(o.pool_)),
      conn_(std::move(o.conn_)),
      rows_(std::move(o.rows_)),
      ctx_(std::move(o.ctx_)),
      row_(std::move(o.row_)),
      columns_(std::move(o.columns_)),
      err_(std::move(o.err_)),
      has_row_(o.has_row_),
      closed_(o.closed_) {
  o.closed_ = true;
}

Rows& Rows::operator=(Rows&& o) noexcept {
  if (this == &o) return *this;
  (void)close();
  pool_ = std::move(o.pool_);
  conn_ = std::move(o.conn_);
  rows_ = std::move(o.rows_);
  ctx_ = std::move(o.ctx_);
  row_ = std::move(o.row_);
  columns_ = std::move(o.columns_);
  err_ = std::move(o.err_);
  has_row_ = o.has_row_;
  closed_ = o.closed_;
  o.closed_ = true;
  return *this;
}

Rows::~Rows() { (void)close(); }

bool Rows::may_step() {
  // Clearing the row first makes scan() fail after a failed or refused step.
  has_row_ = false;
  if (closed_) return false;
  if (auto e = ctx_.err()) return stop(*e);
  return true;
}

bool Rows::stop(const Error& e) {
  if (!e.is(Marker::end_of_rows)) err_ = e;
  (void)close();
  return false;
}

bool Rows::next() {
  if (!may_step()) return false;
  auto r = rows_->next(row_);
  if (!r) {
    // The end of a set that another follows keeps the rows for it.
    if (r.error().is(Marker::end_of_rows) && rows_->has_next_result_set()) return false;
    return stop(r.error());
  }
  has_row_ = true;
  return true;
}

bool Rows::next_result_set() {
  if (!may_step()) return false;
  auto r = rows_->next_result_set();
  if (!r) return stop(r.error());
  columns_ = rows_->columns();
  return true;
}

Result<void> Rows::err() const {
  if (err_) return fail(*err_);
  return ok();
}

Result<void> Rows::close() {
  if (closed_) return ok();
  closed_ = true;
  has_row_ = false;
  auto r = rows_->close();
  if (err_) {
    // A recorded iteration error takes precedence, so a bad connection seen while reading still
    // gets the connection discarded.
    release(&*err_);
  } else if (!r) {
    release(&r.error());
  } else {
    release(nullptr);
  }
  rows_.reset();
  return r;
}

void Rows::release(const Error* err) {
  if (pool_ && conn_) pool_->put(std::move(conn_), err);
}

std::vector<std::string> Rows::columns() const { return columns_; }

Result<void> Rows::check_scan(std::size_t n) const {
  // After next() answers false, closed_ is true and has_row_ false, so this message is reported
  // rather than the missing-Next one.
  if (closed_ && !has_row_) return fail(Error("sql: Rows are closed"));
  if (!has_row_) return fail(Error("sql: Scan called without calling Next"));
  if (n != row_.size()) {
    return fail(Error(
        fmt::format("sql: expected {} destination arguments in Scan, not {}", row_.size(), n)));
  }
  return ok();
}

Error Rows::scan_error(std::size_t i, const Error& cause) const {
  std::string name = i < columns_.size() ? columns_[i] : std::string();
  return Error::wrap(cause,
                     fmt::format("sql: Scan error on column index {}, name \"{}\": ", i, name));
}

}  // namespace sqldb
