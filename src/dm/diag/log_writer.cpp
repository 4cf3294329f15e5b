/*
 * Runs the driver log's writer thread. put() adds lines to a bounded queue under mu_; when the
 * queue is full it waits at most maxPutWait, and otherwise counts the line as dropped. The thread
 * in run() moves lines into buffer_ and writes the buffer to a DiagFile through writePending. It
 * does this every queueSize lines, when flushFreq passes, or when flush() asks, with requests
 * matched by ticket number. When the loop ends, alive_ is cleared, waiters are released, and the
 * remaining queued lines are drained and written before the file is closed.
 */
#include "dm/diag/log_writer.h"

#include "dm/diag/write_out.h"

#include <utility>

namespace dm::diag {

LogWriter::LogWriter(LogWriterOptions options)
    : options_(std::move(options)),
      dropNotice_(options_.report),
      fileNotice_(options_.report),
      writeNotice_(options_.report),
      buffer_(options_.pendingCap),
      file_(DiagFileOptions{"dm_go", ".log", options_.maxFileSize, options_.now, options_.open}) {
  // This is done before the thread starts. With a size of 0, put could never enqueue a line.
  if (options_.queueSize == 0) options_.queueSize = 1;
  // The thread is started last, so every member exists before run() reads any of them.
  task_ = std::jthread([this] { run(); });
}

LogWriter::~LogWriter() {
  {
    std::lock_guard lock(mu_);
    // doRun checks the queue before stop_, so lines queued before destruction are still taken into
    // the buffer.
    stop_ = true;
  }
  lineReady_.notify_all();
  if (task_.joinable()) task_.join();
}

bool LogWriter::put(std::string line) {
  std::unique_lock lock(mu_);
  if (alive_ && queue_.size() >= options_.queueSize) {
    spaceFree_.wait_for(lock, options_.maxPutWait,
                        [this] { return !alive_ || queue_.size() < options_.queueSize; });
  }
  if (!alive_ || queue_.size() >= options_.queueSize) {
    ++dropped_;
    const bool ended = !alive_;
    // mu_ is released before the notice, so the report callback never runs while the lock is held.
    lock.unlock();
    dropNotice_.once(ended ? "dm log: the log writer has stopped; log lines are dropped"
                           : "dm log: the log writer is behind; log lines are dropped");
    return false;
  }
  queue_.push_back(std::move(line));
  lock.unlock();
  lineReady_.notify_one();
  return true;
}

bool LogWriter::flush(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  if (!alive_) return true;
  // For example, flushAsked_ goes from 3 to 4. The call then waits until the thread sets
  // flushDone_ to 4 or more after writing out. It also returns true when the writer stopped
  // meanwhile.
  const std::uint64_t ticket = ++flushAsked_;
  lineReady_.notify_one();
  return flushed_.wait_for(lock, limit, [&] { return !alive_ || flushDone_ >= ticket; });
}

bool LogWriter::running() const {
  std::lock_guard lock(mu_);
  return alive_;
}

std::uint64_t LogWriter::droppedLines() const {
  std::lock_guard lock(mu_);
  return dropped_;
}

std::string LogWriter::currentFile() const {
  std::lock_guard lock(mu_);
  return currentFile_;
}

void LogWriter::run() {
  try {
    doRun();
  } catch (...) {
    // Ended abnormally: fall through to stop taking lines and keep what
    // is queued.
  }
  {
    std::lock_guard lock(mu_);
    alive_ = false;
  }
  spaceFree_.notify_all();
  flushed_.notify_all();
  try {
    drainAfterEnd();
  } catch (...) {
    // Nothing more can be done for these lines.
  }
  file_.close();
}

void LogWriter::take(std::string& line, std::size_t& count) {
  // At level 0 a taken line is discarded and not counted as dropped.
  if (options_.level() == 0) return;
  if (count >= options_.queueSize) {
    writeOut();
    count = 0;
  }
  append(line);
  ++count;
}

void LogWriter::append(const std::string& line) {
  // The buffer can drop lines on its own cap, so its drop count is compared before and after and
  // the difference is added to dropped_.
  const std::uint64_t before = buffer_.dropped();
  buffer_.append(line);
  if (buffer_.dropped() != before) {
    std::lock_guard lock(mu_);
    dropped_ += buffer_.dropped() - before;
  }
}

void LogWriter::doRun() {
  std::size_t count = 0;
  std::string line;
  for (;;) {
    std::unique_lock lock(mu_);
    lineReady_.wait_for(lock, options_.flushFreq,
                        [this] { return !queue_.empty() || flushAsked_ > flushDone_ || stop_; });
    // A flush request is handled only once the queue is empty, so every line queued before it is
    // in the buffer when it is written.
    if (!queue_.empty()) {
      line = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      spaceFree_.notify_one();
      if (options_.beforeLine) options_.beforeLine();
      take(line, count);
      continue;
    }
    if (stop_) return;
    if (flushAsked_ > flushDone_) {
      // asked is captured before the write, so a request that arrives during the write gets
      // another pass.
      const std::uint64_t asked = flushAsked_;
      lock.unlock();
      writeOut();
      count = 0;
      lock.lock();
      flushDone_ = asked;
      lock.unlock();
      flushed_.notify_all();
      continue;
    }
    lock.unlock();
    // This branch runs on the flushFreq timeout and writes out any pending lines, as long as
    // logging is not off.
    if (options_.level() != 0 && !buffer_.empty()) {
      writeOut();
      count = 0;
    }
  }
}

void LogWriter::drainAfterEnd() {
  for (;;) {
    std::string line;
    {
      std::lock_guard lock(mu_);
      if (queue_.empty()) break;
      line = std::move(queue_.front());
      queue_.pop_front();
    }
    append(line);
    // While draining, the buffer is written each time it reaches bufferSize, whatever the level.
    if (buffer_.size() >= options_.bufferSize) writeOut();
  }
  writeOut();
}

void LogWriter::writeOut() {
  // The directory is read again on every write. An empty directory means no file is opened.
  const std::string dir = options_.dir ? options_.dir() : std::string();
  const std::size_t dropped = writePending(file_, buffer_, dir, {"log", fileNotice_, writeNotice_});
  std::lock_guard lock(mu_);
  dropped_ += dropped;
  currentFile_ = file_.path();
}

}  // namespace dm::diag
