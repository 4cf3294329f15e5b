/*
 * Implements the pool's hand-out and return cycle. get() reuses the most recently returned idle
 * connection or makes a new one, counting it in num_open_ before connecting so the max_open limit
 * holds while the connect runs outside the lock. put() keeps a returned connection idle only while
 * the pool is open, the connection is sound and fewer than max_idle are idle; otherwise it closes
 * it and frees its slot. Each change to num_open_ or idle_ notifies cv_, on which get() waits at
 * the limit.
 */
#include "sqldb/pool.h"

#include <algorithm>

namespace sqldb::detail {

Error database_closed_error() { return Error("sql: database is closed"); }

Pool::Pool(std::shared_ptr<driver::Connector> connector) : connector_(std::move(connector)) {}

Pool::~Pool() { (void)close(); }

Result<std::unique_ptr<PooledConn>> Pool::get(const Context& ctx, ConnStrategy strategy) {
  std::unique_lock lock(mu_);
  for (;;) {
    if (closed_) return fail(database_closed_error());
    // After every wake-up a waiter rechecks closure and its own context, so it gives up once
    // either ends.
    if (auto e = ctx.err()) return fail(*e);
    if (strategy == ConnStrategy::cached_or_new && !idle_.empty()) {
      // Taking from the back reuses the most recently returned connection first.
      auto pc = std::move(idle_.back());
      idle_.pop_back();
      lock.unlock();
      if (pc->used) {
        auto reset = pc->conn->reset_session(ctx);
        if (!reset) {
          // put() closes it and frees its slot when the error is bad_connection; any other reset
          // error keeps it idle if there is room.
          put(std::move(pc), &reset.error());
          return fail(reset.error());
        }
      }
      return pc;
    }
    if (max_open_ <= 0 || num_open_ < max_open_) break;
    // Every connection is busy: wait for one to come back, waking now and
    // then to notice a cancel that has no deadline of its own.
    auto wake = Context::Clock::now() + std::chrono::milliseconds(50);
    if (auto dl = ctx.deadline(); dl && *dl < wake) wake = *dl;
    cv_.wait_until(lock, wake);
  }
  // The slot is reserved before unlocking, so callers connecting at the same time cannot together
  // exceed max_open_.
  ++num_open_;
  lock.unlock();
  auto conn = connector_->connect(ctx);
  if (!conn) {
    lock.lock();
    --num_open_;
    // The freed slot may let a waiting get() connect.
    cv_.notify_one();
    return fail(conn.error());
  }
  auto pc = std::make_unique<PooledConn>();
  pc->conn = std::move(*conn);
  return pc;
}

void Pool::put(std::unique_ptr<PooledConn> pc, const Error* err) {
  if (!pc) return;
  // Marks it so the next get() runs reset_session before reuse.
  pc->used = true;
  bool discard = (err && err->is(Marker::bad_connection)) || !pc->conn->is_valid();
  std::unique_lock lock(mu_);
  if (!discard && !closed_ && static_cast<int>(idle_.size()) < max_idle_) {
    idle_.push_back(std::move(pc));
    cv_.notify_one();
    return;
  }
  --num_open_;
  cv_.notify_one();
  lock.unlock();
  (void)pc->conn->close();
}

Result<void> Pool::close() {
  std::deque<std::unique_ptr<PooledConn>> idle;
  {
    std::lock_guard lock(mu_);
    if (closed_) return ok();
    closed_ = true;
    idle.swap(idle_);
    // In-use connections stay counted until put() closes them.
    num_open_ -= static_cast<int>(idle.size());
  }
  cv_.notify_all();
  std::optional<Error> first;
  for (auto& pc : idle) {
    auto r = pc->conn->close();
    if (!r && !first) first = r.error();
  }
  connector_->close();
  if (first) return fail(*first);
  return ok();
}

void Pool::set_max_open(int n) {
  std::lock_guard lock(mu_);
  max_open_ = std::max(n, 0);
  if (max_open_ > 0 && max_idle_ > max_open_) max_idle_ = max_open_;
}

void Pool::set_max_idle(int n) {
  std::deque<std::unique_ptr<PooledConn>> extra;
  {
    std::lock_guard lock(mu_);
    max_idle_ = std::max(n, 0);
    if (max_open_ > 0 && max_idle_ > max_open_) max_idle_ = max_open_;
    // The oldest idle connections, at the front, are trimmed first and closed after the lock is
    // released.
    while (static_cast<int>(idle_.size()) > max_idle_) {
      extra.push_back(std::move(idle_.front()));
      idle_.pop_front();
      --num_open_;
    }
  }
  for (auto& pc : extra) (void)pc->conn->close();
}

Pool::Stats Pool::stats() const {
  std::lock_guard lock(mu_);
  Stats s;
  s.open = num_open_;
  s.idle = static_cast<int>(idle_.size());
  s.in_use = s.open - s.idle;
  return s;
}

}  // namespace sqldb::detail
