/*
 * Periodically formats every endpoint's statistics into a capped pending buffer and writes it to
 * stat files. The task and flushNow both run cycle under cycleMu_, so only one cycle at a time
 * touches the buffer and the file.
 */
#include "dm/diag/stat_flusher.h"

#include "dm/diag/log_record.h"
#include "dm/diag/write_out.h"

namespace dm::diag {

namespace {
// A cycle writes out mid-way once the buffer holds more than this many bytes.
constexpr std::size_t kWriteAbove = 32767;
}  // namespace

statFlusher::statFlusher(std::shared_ptr<const statStore> store, StatFlusherOptions options)
    : store_(std::move(store)),
      options_(std::move(options)),
      fileNotice_(options_.report),
      writeNotice_(options_.report),
      buffer_(options_.pendingCap),
      file_(DiagFileOptions{"dm_go_stat", ".txt", options_.maxFileSize, options_.now,
                            options_.open}) {
  // With startTask false no thread exists, and the destructor has nothing to join.
  if (options_.startTask) task_ = std::jthread([this](std::stop_token st) { run(st); });
}

statFlusher::~statFlusher() {
  if (task_.joinable()) {
    task_.request_stop();
    wake_.notify_all();
    task_.join();
  }
}

void statFlusher::run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    {
      std::unique_lock lock(waitMu_);
      // The predicate is always false, so only the timeout or a stop request ends the wait.
      wake_.wait_for(lock, stop, options_.flushFreq, [] { return false; });
    }
    if (stop.stop_requested()) return;
    try {
      std::lock_guard lock(cycleMu_);
      cycle();
    } catch (...) {
      // A failed cycle is lost; the next one starts afresh.
    }
  }
}

bool statFlusher::flushNow(std::chrono::milliseconds limit) {
  std::unique_lock lock(cycleMu_, std::defer_lock);
  if (!lock.try_lock_for(limit)) return false;
  cycle();
  // False while bytes remain pending, as after a failed open or write.
  return buffer_.empty();
}

std::size_t statFlusher::pendingBytes() {
  std::lock_guard lock(cycleMu_);
  return buffer_.size();
}

void statFlusher::cycle() {
  // Nothing is written before the first endpoint exists; bytes left from earlier cycles wait as
  // well.
  if (store_->empty()) return;
  const auto t = options_.now ? options_.now() : std::chrono::system_clock::now();
  for (const std::string& line : cycleLines(*store_, options_.settings(), FormatTime(t))) {
    // Each entry is one record of the cap, so a table chunk goes whole.
    buffer_.append(line + "\n");
    if (buffer_.size() > kWriteAbove) writeOut();
  }
  writeOut();
}

void statFlusher::writeOut() {
  const std::string dir = options_.dir ? options_.dir() : std::string();
  writePending(file_, buffer_, dir, {"stat", fileNotice_, writeNotice_});
}

}  // namespace dm::diag
