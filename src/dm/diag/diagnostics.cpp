#include "dm/diag/diagnostics.h"

#include <memory>
#include <mutex>

#include "dm/config/log_stat_settings.h"
#include "dm/diag/log_filter.h"
#include "dm/diag/log_writer.h"
#include "dm/filter_chain.h"

namespace dm::diag {

namespace {

// The process-wide background tasks; they live until the process ends
// (never destroyed, so a writer may still run while the process exits).
struct Tasks {
  std::mutex mu;
  LogWriter* log = nullptr;  // guarded by mu; set once
  std::shared_ptr<const Logger> logger;
};

Tasks& tasks() {
  static Tasks* t = new Tasks();
  return *t;
}

LogWriter* logWriter() {
  Tasks& t = tasks();
  std::lock_guard lock(t.mu);
  return t.log;
}

}  // namespace

// Starts the log writer once per process.
std::shared_ptr<const Logger> runLog() {
  Tasks& t = tasks();
  std::lock_guard lock(t.mu);
  if (t.log == nullptr) {
    const config::LogStatSettings s = config::processLogStatSettings();
    LogWriterOptions o;
    o.flushFreq = std::chrono::milliseconds(s.logFlushFreq);
    o.queueSize = static_cast<std::size_t>(s.logFlushQueueSize);
    o.bufferSize = static_cast<std::size_t>(s.logBufferSize);
    o.level = [] { return config::processLogLevel(); };
    o.dir = [] { return config::processLogStatSettings().logDir; };
    t.log = new LogWriter(std::move(o));
    LogWriter* writer = t.log;
    t.logger = std::make_shared<const Logger>(
        [] { return config::processLogLevel(); },
        [writer](std::string line) { writer->put(std::move(line)); });
  }
  return t.logger;
}

void installDiagnostics() {
  setFilterFactory(FilterKind::log, [] { return std::make_shared<logFilter>(runLog()); });
}

bool flushDiagnostics(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool done = true;
  if (LogWriter* w = logWriter()) done = w->flush(limit) && done;
  (void)deadline;
  return done;
}

}  // namespace dm::diag
