#pragma once
// The process log: one line per call on standard error, prefixed with the
// local date and time as "YYYY/MM/DD HH:MM:SS ". Each line is written with a
// single write so lines from several threads do not interleave.

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>

namespace cli {

// Writes `message` as one log line (a line feed is added when missing).
// Control characters other than tab and line feed are written as escapes
// (see text_escape.h); a caller quoting a foreign text escapes its line
// feeds itself.
void log_line(std::string_view message);

// Writes the line, flushes standard output and ends the process with status
// 1 at once (exit_now): no destructors, no further output.
[[noreturn]] void fatal_line(std::string_view message);

// Ends the process with `status` at once, after the exit hook has run and
// standard output and error are flushed.
[[noreturn]] void exit_now(int status);
// The one hook exit_now runs first (for example to write out buffered
// driver diagnostics); an empty function removes it.
void set_exit_hook(std::function<void()> hook);

template <typename... Args>
void logf(fmt::format_string<Args...> format, Args&&... args) {
  log_line(fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
[[noreturn]] void fatalf(fmt::format_string<Args...> format, Args&&... args) {
  fatal_line(fmt::format(format, std::forward<Args>(args)...));
}

// The prefix for the current local time, e.g. "2024/03/05 06:07:08 ".
std::string log_prefix();

// Sends log lines (prefix included) to `sink` instead of standard error;
// an empty function restores standard error. For tests.
void set_log_sink(std::function<void(std::string_view)> sink);

}  // namespace cli
