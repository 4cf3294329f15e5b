/*
 * Converts a column's text into an sqldb::Value according to the column type. Integer and floating
 * types go through from_chars. Date and time types go through parse_mysql_time when cfg.parse_time
 * is set. Blob and string columns whose charset is kBinaryCharset become Bytes. Everything else,
 * and any text that fails to parse, stays a string.
 */
#include "drivers/mysql/column_value.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <ctime>

namespace drivers::mysql {
namespace {

constexpr unsigned kBinaryCharset = 63;

// Reads exactly n decimal digits at pos into out. It fails when the range runs past the end or
// holds a non-digit. It has no sign or overflow handling, and callers here pass at most 6 digits.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// The UTC offset in seconds (tm_gmtoff) in force at the given instant, in the process time zone.
std::int32_t local_offset(std::chrono::sys_seconds utc_guess) {
  std::time_t t = utc_guess.time_since_epoch().count();
  std::tm tm{};
  localtime_r(&t, &tm);
  return static_cast<std::int32_t>(tm.tm_gmtoff);
}

}  // namespace

std::optional<sqldb::Timestamp> parse_mysql_time(std::string_view s, TimeLocation loc) {
  using namespace std::chrono;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  if (!digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d)) {
    return std::nullopt;
  }
  long long micros = 0;
  if (s.size() > 10) {
    if (s.size() < 19 || s[10] != ' ' || !digits(s, 11, 2, h) || s[13] != ':' ||
        !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se)) {
      return std::nullopt;
    }
    if (s.size() > 19) {
      // A fraction needs '.' plus 1 to 6 digits: length 20 is a bare dot, and more than 26 is
      // finer than microseconds.
      if (s[19] != '.' || s.size() > 26 || s.size() == 20) return std::nullopt;
      int frac = 0;
      std::size_t n = s.size() - 20;
      if (!digits(s, 20, n, frac)) return std::nullopt;
      micros = frac;
      // Scales the fraction to microseconds: ".5" has n=1, so 5 becomes 500000, while ".000123"
      // stays 123.
      for (std::size_t i = n; i < 6; ++i) micros *= 10;
    }
  }
  if (y == 0 && mo == 0 && d == 0) {
    sqldb::Timestamp zero;
    zero.utc = sys_days(year(1) / January / 1);
    return zero;
  }
  year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  // ok() rejects cases such as month 13 or day 31 in a 30-day month. digits() never yields
  // negatives, so only the upper bounds of the time fields need checking.
  if (!ymd.ok() || h > 23 || mi > 59 || se > 59) return std::nullopt;
  auto local = sys_days(ymd) + hours(h) + minutes(mi) + seconds(se);
  sqldb::Timestamp ts;
  if (loc == TimeLocation::local) {
    // The offset in force at that local time: guess with the offset at the
    // same wall-clock instant read as UTC, then correct once.
    std::int32_t off = local_offset(local);
    off = local_offset(local - seconds(off));
    ts.offset_seconds = off;
  }
  // In UTC mode no offset is set above, so only the Timestamp's default offset is subtracted.
  // Microseconds are added after the wall-clock shift.
  ts.utc = local - seconds(ts.offset_seconds) + microseconds(micros);
  return ts;
}

sqldb::Value column_value(std::string_view text, const MYSQL_FIELD& f, const Config& cfg) {
  switch (f.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR: {
      std::int64_t v = 0;
      // The whole text must be consumed, so trailing characters also keep the value as a string.
      auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
      if (ec == std::errc() && p == text.data() + text.size()) return v;
      return std::string(text);  // unsigned beyond the int64 range
    }
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE: {
      double v = 0;
      auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
      if (ec == std::errc() && p == text.data() + text.size()) return v;
      return std::string(text);
    }
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
      if (cfg.parse_time) {
        if (auto ts = parse_mysql_time(text, cfg.loc)) return *ts;
      }
      return std::string(text);
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_BIT:
    case MYSQL_TYPE_GEOMETRY:
      // Only a charset equal to kBinaryCharset yields Bytes, and VARCHAR stays text even then.
      if (f.charsetnr == kBinaryCharset && f.type != MYSQL_TYPE_VARCHAR) {
        return sqldb::Bytes(text.begin(), text.end());
      }
      return std::string(text);
    default: return std::string(text);
  }
}

}  // namespace drivers::mysql
