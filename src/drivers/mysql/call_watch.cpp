/*
 * Blocks a helper thread on the Context; if the Context ends before finish() takes mu_, the helper
 * stores the Context's error and runs the interrupt callback once, under that lock.
 */
#include "drivers/mysql/call_watch.h"

namespace drivers::mysql {

CallWatch::CallWatch(const sqldb::Context& ctx, std::function<void()> interrupt)
    : interrupt_(std::move(interrupt)) {
  thread_ = std::jthread([this, ctx](std::stop_token stop) {
    auto err = ctx.wait(stop);
    if (!err) return;
    std::lock_guard lock(mu_);
    // The call may have returned meanwhile; then there is nothing to stop.
    if (finished_) return;
    fired_ = *err;
    interrupt_();
  });
}

CallWatch::~CallWatch() { finish(); }

void CallWatch::finish() {
  {
    std::lock_guard lock(mu_);
    // Set under mu_ before the stop request, so a helper that has already woken sees it and skips
    // the interrupt.
    finished_ = true;
  }
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

bool CallWatch::fired() const {
  std::lock_guard lock(mu_);
  return fired_.has_value();
}

std::optional<sqldb::Error> CallWatch::error() const {
  std::lock_guard lock(mu_);
  return fired_;
}

}  // namespace drivers::mysql
