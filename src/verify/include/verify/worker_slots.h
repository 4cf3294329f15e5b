#pragma once
// The comparisons a run may have going at once, shared by every table of
// the run: a table's own worker waits for a slot before each key range, and
// takes helpers for its other ranges only from slots that are free, so
// that one large table uses the workers the other tables leave idle.

#include <condition_variable>
#include <mutex>

namespace verify {

class WorkerSlots {
 public:
  explicit WorkerSlots(int n) : free_(n < 1 ? 1 : n) {}
  WorkerSlots(const WorkerSlots&) = delete;
  WorkerSlots& operator=(const WorkerSlots&) = delete;

  void acquire() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return free_ > 0; });
    --free_;
  }
  bool try_acquire() {
    std::lock_guard lock(mu_);
    if (free_ == 0) return false;
    --free_;
    return true;
  }
  void release() {
    {
      std::lock_guard lock(mu_);
      ++free_;
    }
    cv_.notify_one();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int free_;  // guarded by mu_
};

}  // namespace verify
