#pragma once
// InterruptWatch: what an interrupt (SIGINT, Ctrl-C) does while dmsql runs.
//
// The first interrupt writes a short note and runs `cancel`, which cancels
// the run's context: the DM driver then cancels the statement in flight
// (its connection is closed, so the server stops working for it) and the
// run ends with status 130. A second interrupt ends the process at once
// with status 130.
//
// SIGINT is blocked in the constructing thread and so in every thread made
// after it; one thread of the watch waits for it. Construct the watch
// before any other thread exists, and only one at a time.

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

namespace dmsql {

inline constexpr int kInterruptedStatus = 130;

class InterruptWatch {
 public:
  InterruptWatch(std::function<void()> cancel, std::FILE* err);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  bool interrupted() const { return interrupted_.load(); }

 private:
  std::function<void()> cancel_;
  std::FILE* err_;
  std::atomic<bool> interrupted_{false};
  std::jthread waiter_;
};

}  // namespace dmsql
