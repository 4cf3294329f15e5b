// The cancellation watcher of a connection.
//
// While an operation of the owner is watched, the watcher thread waits on
// the operation's context. Three things end the wait: the owner's finish
// (the operation completed; the watcher acknowledges so the owner knows the
// context can no longer cancel it), the connection's close, or the context
// firing, which cancels the connection: the error is recorded and the socket
// closed, nothing more. Releasing server-side statements is left to the
// owner's close, which never races an exchange that is still running.

#include "dm/dm_connection.h"

namespace dm {

void DmConnection::startWatcher() {
  if (watcherThread_.joinable()) return;
  watcherThread_ = std::jthread([this](std::stop_token stop) { watchLoop(stop); });
}

void DmConnection::watchLoop(std::stop_token stop) {
  std::unique_lock lock(mu_);
  while (true) {
    cv_.wait(lock, stop, [this] { return closech_ || watcher_.has_value(); });
    if (closech_ || stop.stop_requested()) return;
    const sqldb::Context ctx = *watcher_;
    watcher_.reset();
    const std::stop_token wake = watchStop_.get_token();
    lock.unlock();
    const auto fired = ctx.wait(wake);
    lock.lock();
    if (finished_) {
      finishTaken_ = true;
      cv_.notify_all();
      continue;
    }
    if (closech_) return;
    if (!fired) continue;
    lock.unlock();
    cancel(*fired);
    lock.lock();
  }
}

sqldb::Result<void> DmConnection::watchCancel(const sqldb::Context& ctx) {
  callerDeadline_ = ctx.deadline();
  if (watching) {
    // An earlier watched operation never finished; its context may still
    // fire at any moment, so the connection cannot be trusted any more.
    (void)closeImpl();
    return sqldb::ok();
  }
  if (auto done = ctx.err()) return sqldb::fail(*done);
  // A context that can never end needs no watching, and no thread for it.
  if (!Access || isClosed() || !ctx.may_end()) return sqldb::ok();
  startWatcher();
  {
    std::lock_guard lock(mu_);
    watchStop_ = std::stop_source();
    watcher_ = ctx;
    finished_ = false;
    finishTaken_ = false;
  }
  cv_.notify_all();
  watching = true;
  return sqldb::ok();
}

void DmConnection::finish() {
  if (!watching) return;
  std::unique_lock lock(mu_);
  finished_ = true;
  watchStop_.request_stop();
  cv_.notify_all();
  cv_.wait(lock, [this] { return finishTaken_ || closech_; });
  finished_ = false;
  finishTaken_ = false;
  watcher_.reset();
  watching = false;
}

void DmConnection::cancel(const sqldb::Error& err) {
  {
    std::lock_guard lock(mu_);
    if (!canceled_) canceled_ = err;
  }
  markClosedAndAbort();
}

bool DmConnection::markClosedAndAbort() {
  if (closed_.exchange(true, std::memory_order_acq_rel)) return false;
  {
    std::lock_guard lock(mu_);
    closech_ = true;
    watchStop_.request_stop();
  }
  cv_.notify_all();
  if (Access) Access->abort();
  return true;
}

}  // namespace dm
