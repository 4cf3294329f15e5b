#pragma once
// statFlusher: the background task that writes the statistics tables every
// `flushFreq` to files dm_go_stat_<date>_<number>.txt.
//
// Like the log writer it is never in the program's way: while no file can
// be opened the unwritten cycles are capped at `pendingCap` bytes (oldest
// dropped) and the failure is reported once on standard error; a failing
// write drops that cycle and is reported once.
//
// Thread-safe: flushNow() may run from any thread while the task runs; one
// lock orders the cycles.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "dm/diag/diag_file.h"
#include "dm/diag/notice.h"
#include "dm/diag/pending_buffer.h"
#include "dm/diag/stat_store.h"
#include "dm/diag/stat_table.h"

namespace dm::diag {

struct StatFlusherOptions {
  std::chrono::milliseconds flushFreq{3000};
  // Read at every cycle: whether statistics are on and the table sizes,
  // and the directory when a file is created.
  std::function<StatCycleSettings()> settings = [] { return StatCycleSettings{}; };
  std::function<std::string()> dir;
  std::size_t pendingCap = 4u << 20;
  std::int64_t maxFileSize = 104857600;
  SystemClock now;
  std::function<int(const std::string& path)> open;
  ReportSink report;
  bool startTask = true;  // false: cycles run only through flushNow()
};

class statFlusher {
 public:
  statFlusher(std::shared_ptr<const statStore> store, StatFlusherOptions options);
  ~statFlusher();
  statFlusher(const statFlusher&) = delete;
  statFlusher& operator=(const statFlusher&) = delete;

  // Runs one cycle now (when the store holds an endpoint) and writes it
  // out; waits at most `limit` for a cycle under way. True when written.
  bool flushNow(std::chrono::milliseconds limit);
  // Bytes of cycles not written out yet.
  std::size_t pendingBytes();

 private:
  void run(std::stop_token stop);
  void cycle();
  void writeOut();

  std::shared_ptr<const statStore> store_;
  StatFlusherOptions options_;
  Notice fileNotice_;
  Notice writeNotice_;
  std::timed_mutex cycleMu_;  // one cycle at a time; guards what follows
  PendingBuffer buffer_;
  DiagFile file_;
  std::mutex waitMu_;
  std::condition_variable_any wake_;
  std::jthread task_;
};

}  // namespace dm::diag
