/*
 * Implements cancelable, deadline-bearing contexts as a tree of shared State objects. Each child
 * copies its parent's deadline, takes the earlier of the two, and registers a weak pointer in its
 * parent, so cancelling a parent walks down and cancels every child still alive. Contexts are
 * cheap handles sharing one State; the function returned with each child is the only way to cancel
 * it, and it holds a weak reference so it never keeps that State alive. Waiters block on the
 * State's condition variable until cancel, deadline or a stop request.
 */
#include "sqldb/context.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace sqldb {

// Shared by every Context copy made from one child call; parents own their children only weakly,
// so a dropped child is freed and later pruned.
struct Context::State {
  std::optional<Clock::time_point> deadline;
  std::mutex mu;
  std::condition_variable_any cv;
  bool canceled = false;                       // guarded by mu
  std::vector<std::weak_ptr<State>> children;  // guarded by mu

  // Idempotent: only the first call flips the flag and takes the children. Waiters are woken and
  // children cancelled after the lock is released, so the recursion never holds a parent's and a
  // child's mutex together.
  void cancel() {
    std::vector<std::weak_ptr<State>> kids;
    {
      std::lock_guard lock(mu);
      if (canceled) return;
      canceled = true;
      kids.swap(children);
    }
    cv.notify_all();
    for (auto& weak : kids) {
      if (auto kid = weak.lock()) kid->cancel();
    }
  }
};

Context Context::background() {
  // One process-wide root with no deadline; nothing hands out a cancel function for it, so it is
  // never canceled.
  static const auto root = std::make_shared<State>();
  return Context(root);
}

std::pair<Context, std::function<void()>> Context::child(
    std::optional<Clock::time_point> deadline) const {
  auto state = std::make_shared<State>();
  state->deadline = state_->deadline;
  // The child never outlives its parent's deadline: with a parent deadline of 10s from now, asking
  // for 5s keeps 5s and asking for 20s keeps 10s.
  if (deadline && (!state->deadline || *deadline < *state->deadline)) state->deadline = deadline;
  bool parent_canceled;
  {
    std::lock_guard lock(state_->mu);
    parent_canceled = state_->canceled;
    if (!parent_canceled) {
      auto& kids = state_->children;
      // Expired weak pointers from children already destroyed are pruned here so a long-lived
      // parent's list does not grow without bound.
      std::erase_if(kids, [](const std::weak_ptr<State>& w) { return w.expired(); });
      kids.push_back(state);
    }
  }
  // A child of an already canceled parent is canceled at once, outside the parent's lock, instead
  // of being registered where no cancel would ever reach it.
  if (parent_canceled) state->cancel();
  std::weak_ptr<State> weak = state;
  return {Context(state), [weak] {
            if (auto s = weak.lock()) s->cancel();
          }};
}

std::pair<Context, std::function<void()>> Context::with_deadline(Clock::time_point deadline) const {
  return child(deadline);
}

std::pair<Context, std::function<void()>> Context::with_timeout(Clock::duration timeout) const {
  return child(Clock::now() + timeout);
}

std::pair<Context, std::function<void()>> Context::with_cancel() const {
  return child(std::nullopt);
}

std::optional<Context::Clock::time_point> Context::deadline() const { return state_->deadline; }

// Only the background context can never end; every child has a cancel function even without a
// deadline.
bool Context::may_end() const { return state_ != background().state_; }

std::optional<Error> Context::err() const {
  {
    std::lock_guard lock(state_->mu);
    // Cancellation is reported ahead of an expired deadline when both hold.
    if (state_->canceled) return canceled_error();
  }
  if (state_->deadline && Clock::now() >= *state_->deadline) return deadline_exceeded_error();
  return std::nullopt;
}

// Blocks until canceled, the deadline passes or the stop token is requested; in the last case
// err() may find nothing wrong and return nullopt.
std::optional<Error> Context::wait(std::stop_token stop) const {
  std::unique_lock lock(state_->mu);
  auto done = [this] { return state_->canceled; };
  if (state_->deadline) {
    state_->cv.wait_until(lock, stop, *state_->deadline, done);
  } else {
    state_->cv.wait(lock, stop, done);
  }
  lock.unlock();
  return err();
}

}  // namespace sqldb
