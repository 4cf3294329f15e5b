#pragma once
// One side's rows, produced by a thread of its own into a bounded queue of
// row batches while the merge consumes them, so that the two servers'
// answers and the canonicalisation overlap with the merge. Memory stays at
// most `max_batches` + 2 batches of `batch_rows` rows.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "sqldb/result.h"
#include "verify/canonical.h"

namespace verify {

using CanonRow = std::vector<Canon>;

class ReadAhead {
 public:
  // Fills the row with the next one, given the row before it (null for the
  // first); false at the end. Runs on the reading thread only.
  using Produce = std::function<sqldb::Result<bool>(CanonRow& out, const CanonRow* prev)>;

  ReadAhead(Produce produce, std::size_t batch_rows, std::size_t max_batches);
  // Stops the reading thread and waits for it; a read it is in cannot be
  // interrupted, only its result dropped.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next row, valid until the following call; null at the end. The
  // error of the reading thread comes back after the rows read before it.
  sqldb::Result<const CanonRow*> next();

 private:
  struct Batch {
    std::vector<CanonRow> rows;
    std::size_t size = 0;
  };
  void read();

  Produce produce_;
  const std::size_t batch_rows_;
  const std::size_t max_batches_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Batch> full_;             // guarded by mu_
  std::vector<Batch> free_;            // guarded by mu_
  bool ended_ = false;                 // guarded by mu_: no more batches
  bool stop_ = false;                  // guarded by mu_
  std::optional<sqldb::Error> error_;  // guarded by mu_

  Batch current_;  // the consumer's
  std::size_t at_ = 0;
  std::jthread thread_;  // last: started once the rest is built
};

}  // namespace verify
