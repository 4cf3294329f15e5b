/*
 * Builds and redraws the one-line progress status on standard error. Observer callbacks from the
 * comparison update a shared ProgressState and a list of running tables under mu_. draw copies a
 * snapshot of that state, renders it through progress_text (elapsed time, throughput and an
 * estimate of time left) and cuts it to the terminal width. A background thread redraws every half
 * second until stop; after stop, stopped_ turns every later draw into a no-op. A disabled instance
 * starts no thread and draws nothing.
 */
#include "rowtally/progress.h"

#include <fmt/format.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>

#include "cli/logger.h"
#include "sqldb/text_escape.h"

namespace rowtally {
namespace {

using std::chrono::seconds;

std::size_t terminal_width() {
  winsize ws{};
  // Falls back to 80 columns when standard error is not a terminal or reports a zero width.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

// Columns a UTF-8 sequence starting with code point `cp` takes.
std::size_t columns_of(char32_t cp) {
  const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                    (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                    (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                    (cp >= 0xFFE0 && cp <= 0xFFE6);
  return wide ? 2 : 1;
}

// `text` cut after as many whole characters as fit in `width` columns
// (one column kept free: a line that fills the last column wraps on some
// terminals, and the next redraw would then start a line too low).
std::string fit(std::string_view text, std::size_t width) {
  // Example: width 80 allows 79 columns, so a line of wide characters stops after 39 of them; a
  // width of 0 or 1 still allows one column.
  const std::size_t limit = width > 1 ? width - 1 : 1;
  std::size_t used = 0, i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The sequence length comes from the lead byte; a stray continuation byte counts as a one-byte
    // character, and a sequence cut off by the end of the text is shortened.
    std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    len = std::min(len, text.size() - i);
    char32_t cp = len == 1 ? lead : lead & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
    const std::size_t cols = columns_of(cp);
    // A character that would overflow the limit ends the cut before it, so no multi-byte character
    // is split.
    if (used + cols > limit) break;
    used += cols;
    i += len;
  }
  return std::string(text.substr(0, i));
}

}  // namespace

std::string short_duration(seconds d) {
  // Negative durations show as 0s; 59 s gives "59s" and 3600 s gives "1h00m00s".
  const long long s = std::max<long long>(d.count(), 0);
  if (s < 60) return fmt::format("{}s", s);
  if (s < 3600) return fmt::format("{}m{:02}s", s / 60, s % 60);
  return fmt::format("{}h{:02}m{:02}s", s / 3600, s % 3600 / 60, s % 60);
}

std::optional<seconds> content_time_left(const ProgressState& state, seconds elapsed) {
  // Example: 2 of 10 tables counted, with 3000 rows expected, scale to 15000 rows; 5000 rows
  // compared in 10 s leaves 10 × 10000 / 5000 = 20 s. Taking the larger of total and
  // counted_tables keeps the scale factor at 1 or more.
  if (state.rows == 0 || state.counted_tables == 0) return std::nullopt;
  const double tables = static_cast<double>(std::max(state.total, state.counted_tables));
  const double expected =
      static_cast<double>(state.rows_expected) * tables / static_cast<double>(state.counted_tables);
  const double rows = static_cast<double>(state.rows);
  // Rows missing on one side make the merge read more than either count.
  if (rows >= expected) return seconds(0);
  return seconds(
      static_cast<long long>(static_cast<double>(elapsed.count()) * (expected - rows) / rows));
}

std::string progress_text(const ProgressState& state, seconds elapsed, std::size_t width) {
  std::string line = fmt::format("[{}/{}] {}", state.done, state.total, state.phase);
  if (state.others > 0) line += fmt::format(" (+{})", state.others);
  line += " | 已用 " + short_duration(elapsed);
  // Whole rows per second, shown only once a full second has passed, which also keeps the divisor
  // above zero.
  if (state.rows > 0 && elapsed.count() > 0) {
    line += fmt::format(" | {} 行/秒", state.rows / static_cast<std::uint64_t>(elapsed.count()));
  }
  if (auto left = content_time_left(state, elapsed)) {
    line += " | 预计剩余 " + short_duration(*left);
  } else if (state.done > 0 && state.total > state.done) {
    const auto left = elapsed * static_cast<long long>(state.total - state.done) /
                      static_cast<long long>(state.done);
    line += " | 预计剩余 " + short_duration(left);
  }
  return fit(line, width);
}

Progress::Progress(bool enabled) : enabled_(enabled) {
  if (!enabled_) return;
  ticker_ = std::jthread([this](std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    while (true) {
      // The predicate never holds, so the ticker wakes only on the 500 ms timeout or when stop is
      // requested through the jthread's stop token.
      cv.wait_for(lock, stop, std::chrono::milliseconds(500), [] { return false; });
      if (stop.stop_requested()) return;
      draw();
    }
  });
}

void Progress::stop() {
  if (!enabled_) return;
  {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    stopped_ = true;
  }
  // stopped_ is set first so that a racing draw returns; assigning an empty jthread then requests
  // stop and joins the ticker before the line is cleared.
  ticker_ = {};
  cli::set_status_line("");
}

void Progress::phase(std::string text) {
  {
    std::lock_guard lock(mu_);
    state_.phase = std::move(text);
  }
  draw();
}

void Progress::listing(const std::string& owner) {
  phase("列出 schema " + sqldb::field_escaped(owner) + " 的表");
}

void Progress::queued(std::size_t n) {
  std::lock_guard lock(mu_);
  state_.total += n;
}

void Progress::counting(const std::string& schema, const std::string& table) {
  {
    std::lock_guard lock(mu_);
    running_.push_back(sqldb::field_escaped(schema) + "." + sqldb::field_escaped(table));
  }
  draw();
}

void Progress::counted(const std::string& schema, const std::string& table) {
  {
    std::lock_guard lock(mu_);
    const std::string name = sqldb::field_escaped(schema) + "." + sqldb::field_escaped(table);
    // Only the first matching name is removed, so two concurrent counts under the same escaped
    // name stay balanced.
    if (auto it = std::find(running_.begin(), running_.end(), name); it != running_.end()) {
      running_.erase(it);
    }
    ++state_.done;
  }
  draw();
}

void Progress::comparing(const std::string&, const std::string&, std::uint64_t rows) {
  std::lock_guard lock(mu_);
  state_.rows_expected += rows;
  ++state_.counted_tables;
}

void Progress::rows_compared(std::uint64_t n) {
  std::lock_guard lock(mu_);
  state_.rows += n;
}

void Progress::draw() {
  if (!enabled_) return;
  std::string line;
  {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    // While counts run, the oldest running table replaces the phase in the snapshot only;
    // state_.phase itself is left as it was.
    ProgressState shown = state_;
    if (!running_.empty()) {
      shown.phase = "统计 " + running_.front();
      shown.others = running_.size() - 1;
    }
    line = progress_text(
        shown, std::chrono::duration_cast<seconds>(std::chrono::steady_clock::now() - start_),
        terminal_width());
    // Drawn under the lock: a later state never gets overwritten by an
    // earlier one.
    cli::set_status_line(line);
  }
}

}  // namespace rowtally
