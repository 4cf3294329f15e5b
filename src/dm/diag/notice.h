#pragma once
// Notice: a problem of a diagnostics writer, reported once on standard
// error (never standard output, which carries a program's results).

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

namespace dm::diag {

using ReportSink = std::function<void(std::string_view line)>;

// Writes `line` plus a line feed to standard error in one write.
void reportToStderr(std::string_view line);

class Notice {
 public:
  explicit Notice(ReportSink sink = nullptr) : sink_(std::move(sink)) {}
  // Reports `line` when this notice has not reported before; thread-safe.
  void once(const std::string& line);
  bool reported() const { return done_.load(std::memory_order_acquire); }

 private:
  ReportSink sink_;
  std::atomic<bool> done_{false};
};

}  // namespace dm::diag
