#pragma once
// OrderedLog: the log lines and results of a run, written in the order of
// the sequential run whatever order the work finishes in.
//
// Each piece of work takes a slot, in sequential order, before it starts;
// filling a slot writes every filled slot from the front on. A slot marked
// failed is never written, nor is anything after it: the run ends there.
// Safe to use from several threads; writing happens under the lock, so
// lines leave in order.

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "comparecounts/compare_run.h"

namespace comparecounts {

class OrderedLog {
 public:
  std::size_t reserve();
  void fill(std::size_t slot, std::vector<std::string> lines,
            std::optional<TableResult> result = std::nullopt);
  void fail(std::size_t slot);
  // A slot taken and filled at once.
  void write(std::vector<std::string> lines) { fill(reserve(), std::move(lines)); }

  // Makes room for `n` more results at once: a schema of many tables
  // otherwise grows the list by doubling, and its peak holds the old and
  // the new copy side by side.
  void expect_results(std::size_t n);

  // The results written so far, in order.
  std::vector<TableResult> take_results();

 private:
  struct Slot {
    bool ready = false;
    bool failed = false;
    std::vector<std::string> lines;
    std::optional<TableResult> result;
  };
  void flush_locked();

  std::mutex mu_;
  std::deque<Slot> pending_;          // slots from first_ on; guarded by mu_
  std::size_t first_ = 0;             // guarded by mu_
  bool stopped_ = false;              // guarded by mu_
  std::vector<TableResult> results_;  // guarded by mu_
};

}  // namespace comparecounts
