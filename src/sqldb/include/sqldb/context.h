#pragma once
// Context: a deadline and a cancel signal that every blocking operation takes.
//
// Contexts form a tree: a child made with with_deadline/with_cancel is done
// when its parent is done, when its own deadline passes or when its own
// cancel function runs. Contexts are cheap to copy and safe to share across
// threads; err() and wait() may be called from any thread.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "sqldb/error.h"

namespace sqldb {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // A context that is never done.
  static Context background();

  // A child that is also done at `deadline` (the earlier of its parent's and
  // this one holds), plus the function that cancels it early.
  std::pair<Context, std::function<void()>> with_deadline(Clock::time_point deadline) const;
  std::pair<Context, std::function<void()>> with_timeout(Clock::duration timeout) const;
  std::pair<Context, std::function<void()>> with_cancel() const;

  // The effective deadline, if any.
  std::optional<Clock::time_point> deadline() const;

  // False only for background() itself, which is never done: nothing needs
  // to watch it.
  bool may_end() const;

  // Without waiting: nullopt while the context is live, else
  // "context canceled" or "context deadline exceeded".
  std::optional<Error> err() const;

  // Blocks until the context is done or `stop` is requested. Returns err()
  // (nullopt when woken by `stop`).
  std::optional<Error> wait(std::stop_token stop) const;

  struct State;

 private:
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::pair<Context, std::function<void()>> child(std::optional<Clock::time_point> deadline) const;

  std::shared_ptr<State> state_;
};

}  // namespace sqldb
