#pragma once
// LogRecord: what the driver log records of one intercepted operation, and
// the texts it is written as.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sqldb/error.h"
#include "sqldb/value.h"

namespace dm::diag {

// One parameter of an operation: its type name and its value text (a text
// in double quotes, any other value in its generic text form).
struct LogParam {
  std::string type;
  std::string text;
};

struct LogRecord {
  std::string source;
  std::string method;
  std::vector<LogParam> params;
  std::optional<std::string> returnValue;  // already in its log text
  std::optional<sqldb::Error> e;
  std::int64_t usedTime = 0;  // nanoseconds
  std::string sql;
};

// "{ source } method(types): return;  [PARAMS]: values; [USED TIME]: 1.5ms"
std::string ToString(const LogRecord& record);

// A duration as a decimal number with its unit: "850ns", "12.5µs", "1.5ms",
// "2.25s", "1m30s", "1h2m3.5s".
std::string formatDuration(std::int64_t nanos);

// Parameter forms.
LogParam textParam(std::string_view text);
LogParam valuesParam(std::string_view type, std::span<const sqldb::Value> values);
LogParam argsParam(std::string_view type, std::span<const sqldb::NamedValue> args);
// A value's text: a text in double quotes, null "nil", else its generic text.
std::string valueText(const sqldb::Value& v);

// The three line forms (local time "year-month-day hour:minute:second"),
// trimmed at both ends and ending in "\n".
std::string infoLine(std::chrono::system_clock::time_point t, std::string_view text);
std::string sqlLine(std::chrono::system_clock::time_point t, std::string_view text);
// After the text, on lines of their own: a driver error's message and its
// stack listing; any other error's text.
std::string errorLine(std::chrono::system_clock::time_point t, std::string_view text,
                      const sqldb::Error& e);

// "2024-03-05 06:07:08" in local time.
std::string FormatTime(std::chrono::system_clock::time_point t);

}  // namespace dm::diag
