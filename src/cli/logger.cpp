/*
 * Writes prefixed log lines either to a test sink or to standard error, and ends the process
 * through exit_now. log_line builds the whole line first: the time prefix, the message with
 * control characters escaped and a final line feed. It then hands the line to the sink, or emits
 * it with raw write calls, while holding the sink mutex so lines never interleave. fatal_line logs
 * and then calls exit_now. exit_now runs the hook, flushes both stdio streams and calls _Exit.
 */
#include "cli/logger.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "sqldb/text_escape.h"

namespace cli {
namespace {

std::mutex& sink_mutex() {
  static std::mutex mu;
  return mu;
}

std::function<void(std::string_view)>& sink() {
  static std::function<void(std::string_view)> s;  // guarded by sink_mutex()
  return s;
}

// Loops because write may take fewer bytes than asked; an error or zero return drops the rest of
// the line without reporting.
void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string log_prefix() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} ", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void log_line(std::string_view message) {
  std::string line = log_prefix();
  // Messages carry texts from servers and catalogues; only the line feeds
  // of a multi-line message (a driver error's stack listing) pass as they are.
  line += sqldb::escape_controls(message, sqldb::LineFeeds::keep);
  // The prefix is always 20 characters, so line is never empty and back() is valid even for an
  // empty message.
  if (line.back() != '\n') line += '\n';
  std::lock_guard lock(sink_mutex());
  if (sink()) {
    sink()(line);
    return;
  }
  // Text still in stdio's stderr buffer goes out first, so it precedes this line, which bypasses
  // stdio.
  std::fflush(stderr);
  write_all(STDERR_FILENO, line);
}

void fatal_line(std::string_view message) {
  // Standard output is flushed before the fatal line, so output already printed appears ahead of
  // it.
  std::fflush(stdout);
  log_line(message);
  exit_now(1);
}

namespace {
std::function<void()>& exit_hook() {
  static std::function<void()> h;
  return h;
}
}  // namespace

void set_exit_hook(std::function<void()> hook) { exit_hook() = std::move(hook); }

void exit_now(int status) {
  if (exit_hook()) exit_hook()();
  std::fflush(stdout);
  std::fflush(stderr);
  // _Exit skips static destructors and atexit handlers, which is why both streams are flushed just
  // above.
  std::_Exit(status);
}

void set_log_sink(std::function<void(std::string_view)> s) {
  std::lock_guard lock(sink_mutex());
  sink() = std::move(s);
}

}  // namespace cli
