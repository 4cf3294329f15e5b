/*
 * Runs a producer on a thread of its own that fills fixed-size batches of canonical rows into a
 * bounded queue, while next() hands the rows out one at a time on the consumer's thread. The two
 * threads share full_, free_, ended_, stop_ and error_ under mu_, and one condition variable wakes
 * either side. The reader waits while max_batches_ batches are queued; the consumer waits for a
 * batch or the end. Spent batches return through free_, so their row vectors are reused.
 */
#include "read_ahead.h"

namespace verify {

ReadAhead::ReadAhead(Produce produce, std::size_t batch_rows, std::size_t max_batches)
    : produce_(std::move(produce)),
      batch_rows_(batch_rows == 0 ? 1 : batch_rows),
      max_batches_(max_batches == 0 ? 1 : max_batches) {
  thread_ = std::jthread([this] { read(); });
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard lock(mu_);
    // Set under the lock so a reader waiting on cv_ cannot miss it.
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ReadAhead::read() {
  // The last row of the batch handed over, kept for the key-order check of
  // the next batch's first row.
  CanonRow tail;
  bool have_tail = false;
  for (;;) {
    Batch b;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stop_ || full_.size() < max_batches_; });
      if (stop_) return;
      if (!free_.empty()) {
        b = std::move(free_.back());
        free_.pop_back();
      }
    }
    b.rows.resize(batch_rows_);
    b.size = 0;
    std::optional<sqldb::Error> error;
    bool end = false;
    while (b.size < batch_rows_) {
      // The row before the one being filled: the previous row of this batch, else the last row of
      // the batch before, else null for the stream's first row.
      const CanonRow* prev = b.size > 0 ? &b.rows[b.size - 1] : have_tail ? &tail : nullptr;
      auto more = produce_(b.rows[b.size], prev);
      if (!more) {
        error = more.error();
        break;
      }
      if (!*more) {
        end = true;
        break;
      }
      ++b.size;
    }
    if (b.size > 0) {
      // Copied, because the batch itself is about to be moved into full_.
      tail = b.rows[b.size - 1];
      have_tail = true;
    }
    {
      std::lock_guard lock(mu_);
      // An empty batch is not queued, so an end that falls exactly on a batch boundary only sets
      // ended_.
      if (b.size > 0) full_.push_back(std::move(b));
      if (error) error_ = std::move(error);
      if (error || end) ended_ = true;
    }
    cv_.notify_all();
    if (error || end) return;
  }
}

sqldb::Result<const CanonRow*> ReadAhead::next() {
  // Rows left in the current batch are served without taking the lock.
  if (at_ < current_.size) return &current_.rows[at_++];
  std::unique_lock lock(mu_);
  if (!current_.rows.empty()) {
    free_.push_back(std::move(current_));
    current_ = Batch{};
    cv_.notify_all();
  }
  cv_.wait(lock, [this] { return !full_.empty() || ended_; });
  // The error is reported only once every batch queued before it has been handed out.
  if (full_.empty()) {
    if (error_) return sqldb::fail(*error_);
    return nullptr;
  }
  current_ = std::move(full_.front());
  full_.pop_front();
  lock.unlock();
  cv_.notify_all();
  at_ = 0;
  return &current_.rows[at_++];
}

}  // namespace verify
