/*
 * Turns LogRecords into driver log text. ToString lays out the source, the method with its
 * parameter types, the return value, the parameter values and the time used. formatDuration prints
 * nanoseconds with the largest fitting unit. The line functions add a level tag and a local
 * timestamp, then trim the result so each entry ends in exactly one newline.
 */
#include "dm/diag/log_record.h"

#include <fmt/core.h>

#include "dm/diag/diag_file.h"
#include "dm/errors/dm_error.h"
#include "dm/i18n/catalog.h"
#include "dm/i18n/locale.h"
#include "sqldb/convert.h"

namespace dm::diag {

namespace {

// Only the two ends are trimmed, and newlines inside the text are kept. "  abc \n" becomes
// "abc\n", and an empty line becomes "\n".
std::string trimmedLine(std::string line) {
  const auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  std::size_t begin = 0;
  while (begin < line.size() && isSpace(line[begin])) ++begin;
  std::size_t end = line.size();
  while (end > begin && isSpace(line[end - 1])) --end;
  line = line.substr(begin, end - begin);
  line.push_back('\n');
  return line;
}

// Fraction digits of `value` / `unit` with trailing zeros dropped.
std::string decimal(std::int64_t value, std::int64_t unit) {
  std::string out = std::to_string(value / unit);
  std::int64_t frac = value % unit;
  if (frac == 0) return out;
  int width = 0;
  // width is the number of zeros in unit. For decimal(1500000, 1000000): out is "1", frac is
  // 500000, width is 6, and the digits "500000" are stripped to "5", giving "1.5".
  for (std::int64_t u = unit; u > 1; u /= 10) ++width;
  std::string digits = fmt::format("{:0{}}", frac, width);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return out + "." + digits;
}

}  // namespace

std::string formatDuration(std::int64_t nanos) {
  if (nanos == 0) return "0s";
  std::string sign;
  // The magnitude is taken in unsigned arithmetic, and the sign is added back as a prefix.
  std::uint64_t n = nanos < 0 ? 0 - static_cast<std::uint64_t>(nanos) : nanos;
  if (nanos < 0) sign = "-";
  const auto v = static_cast<std::int64_t>(n);
  if (n < 1000) return sign + std::to_string(n) + "ns";
  if (n < 1000000) return sign + decimal(v, 1000) + "µs";
  if (n < 1000000000) return sign + decimal(v, 1000000) + "ms";
  std::string out = sign;
  // Example with 3723500000000ns: hours is 1, minutes is 62 % 60 = 2, and rest is 3500000000,
  // which gives "1h2m3.5s". When there are hours, minutes are always printed, even as "0m".
  const std::int64_t hours = v / 3600000000000;
  const std::int64_t minutes = (v / 60000000000) % 60;
  const std::int64_t rest = v % 60000000000;
  if (hours > 0) out += std::to_string(hours) + "h";
  if (hours > 0 || minutes > 0) out += std::to_string(minutes) + "m";
  return out + decimal(rest, 1000000000) + "s";
}

std::string valueText(const sqldb::Value& v) {
  if (sqldb::is_null(v)) return "nil";
  if (const auto* s = std::get_if<std::string>(&v)) return "\"" + *s + "\"";
  return sqldb::value_text(v);
}

LogParam textParam(std::string_view text) { return {"string", "\"" + std::string(text) + "\""}; }

LogParam valuesParam(std::string_view type, std::span<const sqldb::Value> values) {
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += " ";
    text += valueText(values[i]);
  }
  text += "]";
  return {std::string(type), std::move(text)};
}

LogParam argsParam(std::string_view type, std::span<const sqldb::NamedValue> args) {
  std::string text = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) text += " ";
    text += valueText(args[i].value);
  }
  text += "]";
  return {std::string(type), std::move(text)};
}

std::string ToString(const LogRecord& r) {
  std::string out;
  if (!r.source.empty()) out += "{ " + r.source + " } ";
  out += r.method + "(";
  for (std::size_t i = 0; i < r.params.size(); ++i) {
    if (i > 0) out += ", ";
    // A parameter with an empty type name is shown as "nil".
    out += r.params[i].type.empty() ? "nil" : r.params[i].type;
  }
  out += ")";
  if (r.returnValue) out += ": " + *r.returnValue;
  out += ";  ";
  if (!r.params.empty()) {
    out += "[PARAMS]: ";
    for (std::size_t i = 0; i < r.params.size(); ++i) {
      if (i > 0) out += ", ";
      out += r.params[i].text;
    }
    out += "; ";
  }
  // A usedTime of 0 or less leaves the timing part out entirely.
  if (r.usedTime > 0) out += "[USED TIME]: " + formatDuration(r.usedTime);
  return out;
}

std::string FormatTime(std::chrono::system_clock::time_point t) { return localDateTime(t); }

std::string infoLine(std::chrono::system_clock::time_point t, std::string_view text) {
  return trimmedLine(fmt::format("[INFO  - {}]{}", FormatTime(t), text));
}

std::string sqlLine(std::chrono::system_clock::time_point t, std::string_view text) {
  return trimmedLine(fmt::format("[SQL   - {}]{}", FormatTime(t), text));
}

std::string errorLine(std::chrono::system_clock::time_point t, std::string_view text,
                      const sqldb::Error& e) {
  const DmError* dm = as_dm_error(e);
  // An error that is not a driver error carries no code or stack, so only its own text follows the
  // line.
  if (dm == nullptr) {
    return trimmedLine(fmt::format("[ERROR - {}]{}\n{}", FormatTime(t), text, e.text()));
  }
  // The message first: the stack alone does not tell an operator what
  // failed. It is the error's own text without its stack, which would cost
  // a second symbol look-up.
  return trimmedLine(fmt::format("[ERROR - {}]{}\nError {}: {}{}\n{}", FormatTime(t), text,
                                 dm->ErrCode, i18n::Get(dm->ErrText, i18n::Locale.load()),
                                 dm->Detail(), dm->FormatStack()));
}

}  // namespace dm::diag
