#pragma once
// LogWriter: the background task that batches driver log lines and appends
// them to daily files dm_go_<date>_<number>.log.
//
// Callers put finished lines into a bounded queue. The task takes them one
// by one into its buffer and writes the buffer out when `queueSize` lines
// have gathered, when no line came for `flushFreq`, and when asked to flush.
//
// It is never in the program's way:
// - A caller facing a full queue waits at most `maxPutWait`, and not at all
//   once the task has ended; a line that cannot be queued is dropped and
//   counted, and the first drop is reported once.
// - While no file can be opened the buffer is capped at `pendingCap` bytes
//   (the oldest lines go first), and the failure is reported once.
// - A failing write drops that batch (counted) and is reported once; the
//   file stays open, so a full disk does not spawn files.
// When the task ends abnormally it stops taking lines, writes out what is
// queued and closes its file.
//
// Reports go to `report` (standard error by default), never into a file.
// Thread-safe: any thread may put and flush; only the task touches the
// buffer and the file.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "dm/diag/diag_file.h"
#include "dm/diag/notice.h"
#include "dm/diag/pending_buffer.h"

namespace dm::diag {

struct LogWriterOptions {
  std::chrono::milliseconds flushFreq{10};
  std::size_t queueSize = 100;
  std::size_t bufferSize = 32768;
  // The current log level (0 drops every line) and log directory, read when
  // a line is taken and when a file is created.
  std::function<std::int64_t()> level = [] { return std::int64_t{1}; };
  std::function<std::string()> dir;
  std::size_t pendingCap = 4u << 20;
  std::chrono::milliseconds maxPutWait{1000};
  std::int64_t maxFileSize = 104857600;
  SystemClock now;                                   // dates of the files; empty: the system clock
  std::function<int(const std::string& path)> open;  // empty: exclusive 0600 creation
  ReportSink report;                                 // empty: standard error
  // Runs before each line is taken; a throw ends the task abnormally.
  std::function<void()> beforeLine;
};

class LogWriter {
 public:
  explicit LogWriter(LogWriterOptions options);
  // Stops the task after it has written out everything queued.
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // Queues one line (it should end with "\n"). False when it was dropped.
  bool put(std::string line);
  // Has the task write out every line queued so far; waits at most `limit`.
  // True when everything was written out (or the task has ended).
  bool flush(std::chrono::milliseconds limit);

  bool running() const;
  std::uint64_t droppedLines() const;
  // The path of the file open now (empty: none).
  std::string currentFile() const;

 private:
  void run();
  void doRun();
  void drainAfterEnd();
  void take(std::string& line, std::size_t& count);
  void append(const std::string& line);
  void writeOut();

  LogWriterOptions options_;
  Notice dropNotice_;
  Notice fileNotice_;
  Notice writeNotice_;

  // Shared with callers, guarded by mu_.
  mutable std::mutex mu_;
  std::condition_variable lineReady_;
  std::condition_variable spaceFree_;
  std::condition_variable flushed_;
  std::deque<std::string> queue_;
  bool alive_ = true;
  bool stop_ = false;
  std::uint64_t flushAsked_ = 0;
  std::uint64_t flushDone_ = 0;
  std::uint64_t dropped_ = 0;
  std::string currentFile_;

  // The task's own state.
  PendingBuffer buffer_;
  DiagFile file_;
  std::jthread task_;
};

}  // namespace dm::diag
