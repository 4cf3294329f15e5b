#pragma once
// The progress line: while standard error is a terminal, one line below
// the log shows the phase (connecting to which server, listing which
// schema, counting which table), tables done of those found so far, the
// time since the start and an estimate of the time left (from the tables
// done, or for a content check from the rows compared against the tables'
// counts). It is redrawn
// twice a second, so a stalled server shows as a clock running on one
// phase. Nothing is written when it is not enabled.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "comparecounts/compare_run.h"

namespace rowtally {

struct ProgressState {
  std::size_t done = 0;
  std::size_t total = 0;   // tables found so far
  std::string phase;       // what the run waits for now
  std::size_t others = 0;  // further tables being counted at the same time
  std::uint64_t rows = 0;  // rows compared by content so far
  // The larger of the two counts of each table whose rows are compared,
  // summed over the `counted_tables` tables counted so far.
  std::uint64_t rows_expected = 0;
  std::size_t counted_tables = 0;
};

// The line for `state` after `elapsed`, cut to `width` terminal columns
// (a CJK character takes two).
std::string progress_text(const ProgressState& state, std::chrono::seconds elapsed,
                          std::size_t width);

// The time left of a content check after `elapsed`: the rows still to
// compare, at the pace of the rows compared so far. The rows to compare
// are the counts known so far, scaled up to every table found by their
// average. Nothing before the first row compared or the first count.
std::optional<std::chrono::seconds> content_time_left(const ProgressState& state,
                                                      std::chrono::seconds elapsed);

// "45s", "2m05s", "1h02m03s".
std::string short_duration(std::chrono::seconds d);

class Progress final : public comparecounts::ProgressObserver {
 public:
  explicit Progress(bool enabled);
  ~Progress() override { stop(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Removes the line for good.
  void stop();
  void phase(std::string text);

  void listing(const std::string& owner) override;
  void queued(std::size_t n) override;
  void counting(const std::string& schema, const std::string& table) override;
  void counted(const std::string& schema, const std::string& table) override;
  void comparing(const std::string& schema, const std::string& table, std::uint64_t rows) override;
  // `n` more rows were compared by content (from any worker).
  void rows_compared(std::uint64_t n);

 private:
  void draw();

  const bool enabled_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mu_;
  ProgressState state_;             // guarded by mu_; phase only between counts
  std::list<std::string> running_;  // tables being counted, oldest first; guarded by mu_
  bool stopped_ = false;            // guarded by mu_
  std::jthread ticker_;
};

}  // namespace rowtally
