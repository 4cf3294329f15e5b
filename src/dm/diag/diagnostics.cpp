/*
 * Keeps one process-wide set of diagnostics writers and starts them on demand. runLog and runStat
 * each create their writer the first time they are called, under one mutex, and then return the
 * same logger or statistics store to every caller. installDiagnostics registers filter factories
 * that call them, so the first log or statistics filter the chain builds is what starts its
 * writer. flushDiagnostics asks whichever writers exist to write out, and both share one deadline.
 */
#include "dm/diag/diagnostics.h"

#include <memory>
#include <mutex>

#include "dm/config/log_stat_settings.h"
#include "dm/diag/log_filter.h"
#include "dm/diag/log_writer.h"
#include "dm/diag/stat_filter.h"
#include "dm/diag/stat_flusher.h"
#include "dm/filter_chain.h"

namespace dm::diag {

namespace {

// The process-wide background tasks; they live until the process ends
// (never destroyed, so a writer may still run while the process exits).
struct Tasks {
  std::mutex mu;
  LogWriter* log = nullptr;  // guarded by mu; set once
  std::shared_ptr<const Logger> logger;
  std::shared_ptr<statStore> stats;  // guarded by mu; set once
  statFlusher* flusher = nullptr;    // guarded by mu; set once
};

// A function-local static is initialised once even when several threads make the first call
// together, so every caller gets the same Tasks.
Tasks& tasks() {
  static Tasks* t = new Tasks();
  return *t;
}

// The pointer is read under mu, so a caller sees either null or a writer that runLog has fully
// constructed.
LogWriter* logWriter() {
  Tasks& t = tasks();
  std::lock_guard lock(t.mu);
  return t.log;
}

statFlusher* flusher() {
  Tasks& t = tasks();
  std::lock_guard lock(t.mu);
  return t.flusher;
}

StatCycleSettings cycleSettings() {
  const config::LogStatSettings s = config::processLogStatSettings();
  return {s.statEnable, s.statHighFreqSqlCount, s.statSlowSqlCount};
}

}  // namespace

// Starts the log writer once per process.
std::shared_ptr<const Logger> runLog() {
  Tasks& t = tasks();
  std::lock_guard lock(t.mu);
  // The flush frequency, queue size and buffer size are read only here, on the first call. The
  // level and directory lambdas read the settings again each time they are called.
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
    // The logger keeps the raw writer pointer. This stays valid because the writer, like Tasks, is
    // never deleted.
    t.logger = std::make_shared<const Logger>(
        [] { return config::processLogLevel(); },
        [writer](std::string line) { writer->put(std::move(line)); });
  }
  return t.logger;
}

// Starts the statistics flusher once per process; the store it reads.
std::shared_ptr<statStore> runStat() {
  Tasks& t = tasks();
  std::lock_guard lock(t.mu);
  if (t.flusher == nullptr) {
    t.stats = std::make_shared<statStore>();
    StatFlusherOptions o;
    o.flushFreq = std::chrono::seconds(config::processLogStatSettings().statFlushFreq);
    // A function rather than a value, so each statistics cycle reads the current settings.
    o.settings = cycleSettings;
    o.dir = [] { return config::processLogStatSettings().statDir; };
    t.flusher = new statFlusher(t.stats, std::move(o));
  }
  return t.stats;
}

void installDiagnostics() {
  setFilterFactory(FilterKind::log, [] { return std::make_shared<logFilter>(runLog()); });
  setFilterFactory(FilterKind::stat, [] {
    const config::LogStatSettings s = config::processLogStatSettings();
    return std::make_shared<statFilter>(runStat(),
                                        StatSettings{s.statSqlMaxCount, s.statSqlRemoveMode});
  });
}

bool flushDiagnostics(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool done = true;
  if (LogWriter* w = logWriter()) done = w->flush(limit);
  if (statFlusher* f = flusher()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The statistics flusher gets whatever time the log flush left, never less than zero. With a
    // limit of 500ms and a log flush that took 300ms, it gets about 200ms. flushNow is called
    // first in the expression, so it still runs when the log flush failed.
    done = f->flushNow(std::max(left, std::chrono::milliseconds(0))) && done;
  }
  return done;
}

}  // namespace dm::diag
