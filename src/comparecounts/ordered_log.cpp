/*
 * Keeps log lines and results in the order of the sequential run while workers finish in any
 * order. reserve hands out increasing slot numbers, and fill or fail marks a slot ready.
 * flush_locked then drains ready slots from the front, logging their lines and appending their
 * results, until it meets an unready or failed slot. Every member takes mu_.
 */
#include "ordered_log.h"

#include <algorithm>

#include "cli/logger.h"

namespace comparecounts {

std::size_t OrderedLog::reserve() {
  std::lock_guard lock(mu_);
  pending_.emplace_back();
  // A global slot number: first_ counts the slots already flushed and popped, so numbers keep
  // rising across flushes.
  return first_ + pending_.size() - 1;
}

void OrderedLog::fill(std::size_t slot, std::vector<std::string> lines,
                      std::optional<TableResult> result) {
  std::lock_guard lock(mu_);
  // A slot below first_ has already left the queue, so a late fill is dropped.
  if (slot < first_) return;
  Slot& s = pending_[slot - first_];
  s.ready = true;
  s.lines = std::move(lines);
  s.result = std::move(result);
  flush_locked();
}

void OrderedLog::fail(std::size_t slot) {
  std::lock_guard lock(mu_);
  if (slot < first_) return;
  Slot& s = pending_[slot - first_];
  s.ready = true;
  s.failed = true;
  flush_locked();
}

void OrderedLog::expect_results(std::size_t n) {
  std::lock_guard lock(mu_);
  const std::size_t wanted = results_.size() + pending_.size() + n;
  // Still geometric over many small schemas.
  if (wanted > results_.capacity()) results_.reserve(std::max(wanted, results_.capacity() * 3 / 2));
}

std::vector<TableResult> OrderedLog::take_results() {
  std::lock_guard lock(mu_);
  return std::move(results_);
}

void OrderedLog::flush_locked() {
  while (!stopped_ && !pending_.empty() && pending_.front().ready) {
    Slot& s = pending_.front();
    if (s.failed) {
      // stopped_ stays set and the failed slot is never popped, so no later slot is logged or
      // collected.
      stopped_ = true;
      return;
    }
    for (const std::string& line : s.lines) cli::log_line(line);
    if (s.result) results_.push_back(std::move(*s.result));
    pending_.pop_front();
    ++first_;
  }
}

}  // namespace comparecounts
