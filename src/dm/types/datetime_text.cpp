// The general date-time text syntax, both directions.
#include <cctype>
#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "dm/errors/dm_error.h"
#include "dm/types/dm_datetime.h"
#include "dm/types/type_code.h"

namespace dm::types {

namespace {

// Error for text that breaks the syntax; the quoted input is cut to its first 64 characters.
sqldb::Error badFormat(std::string_view text, std::string_view why) {
  return raise(ECGO_INVALID_DATETIME_FORMAT, fmt::format("\n'{}': {}", text.substr(0, 64), why));
}

// The cast to unsigned char keeps bytes above 127 from reaching std::isspace as negative values.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// A signed decimal number within [lo, hi]: optional sign, digits, nothing
// else.
template <typename T>
std::optional<T> readNumber(std::string_view s) {
  // One leading '+' is dropped because std::from_chars takes only '-'; a second '+' is refused, so
  // "+7" gives 7 and "++7" gives nothing.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  T v{};
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole view must be consumed, so "7a" is refused; a value outside T sets ec and is refused
  // too.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Splits at the first of '-', '.' or '/' that occurs at least twice, tried in that order;
// "2024-03-05" gives first 4 and second 7. The same character must close the month, so
// "2024-03/05" finds no date.
sqldb::Result<void> readDate(std::string_view part, bool negativeYear, DateTimeFields& f,
                             std::string_view text) {
  std::size_t first = std::string_view::npos;
  for (char sep : {'-', '.', '/'}) {
    const std::size_t a = part.find(sep);
    if (a != std::string_view::npos && part.find(sep, a + 1) != std::string_view::npos) {
      first = a;
      break;
    }
  }
  if (first == std::string_view::npos) return sqldb::fail(badFormat(text, "no date"));
  const std::size_t second = part.find(part[first], first + 1);
  // Refuses an empty year, an empty month (adjacent separators) or an empty day; anything after a
  // third separator stays in the day text and fails as a number.
  if (first == 0 || second == first + 1 || second == part.size() - 1) {
    return sqldb::fail(badFormat(text, "misplaced date separator"));
  }
  const auto y = readNumber<std::int32_t>(part.substr(0, first));
  const auto m = readNumber<std::int32_t>(part.substr(first + 1, second - first - 1));
  const auto d = readNumber<std::int32_t>(part.substr(second + 1));
  if (!y || !m || !d) return sqldb::fail(badFormat(text, "date field is not a number"));
  // The caller stripped the year's minus sign before splitting, so it is applied here to the
  // parsed magnitude.
  f.year = negativeYear ? -*y : *y;
  f.month = *m;
  f.day = *d;
  if (!checkDate(f.year, f.month, f.day)) return sqldb::fail(badFormat(text, "no such date"));
  return sqldb::ok();
}

sqldb::Result<void> readTime(std::string_view part, DateTimeFields& f, std::string_view text) {
  const std::size_t c1 = part.find(':');
  const std::size_t c2 = c1 == std::string_view::npos ? c1 : part.find(':', c1 + 1);
  // c1 of 0 means no hour, c2 of npos means fewer than two colons, and the last two tests mean an
  // empty minute or second.
  if (c1 == 0 || c2 == std::string_view::npos || c2 == c1 + 1 || c2 == part.size() - 1) {
    return sqldb::fail(badFormat(text, "time is not h:m:s"));
  }
  std::string_view secText = part.substr(c2 + 1);
  std::int32_t nanos = 0;
  if (const std::size_t dot = secText.find('.'); dot != std::string_view::npos) {
    const std::string_view frac = secText.substr(dot + 1);
    if (frac.empty() || frac.size() > 9) return sqldb::fail(badFormat(text, "fraction digits"));
    for (char c : frac) {
      if (c < '0' || c > '9') return sqldb::fail(badFormat(text, "fraction is not a number"));
      nanos = nanos * 10 + (c - '0');
    }
    // Pads the fraction out to nanoseconds: ".5" reads 5, then eight multiplications by ten give
    // 500000000; ".123" gives 123000000.
    for (std::size_t i = frac.size(); i < 9; ++i) nanos *= 10;
    secText = secText.substr(0, dot);
  }
  const auto h = readNumber<std::int32_t>(part.substr(0, c1));
  const auto m = readNumber<std::int32_t>(part.substr(c1 + 1, c2 - c1 - 1));
  const auto s = readNumber<std::int32_t>(secText);
  if (!h || !m || !s) return sqldb::fail(badFormat(text, "time field is not a number"));
  // Signs pass readNumber, so negative fields are caught here; seconds stop at 59.
  if (*h < 0 || *h > 23 || *m < 0 || *m > 59 || *s < 0 || *s > 59) {
    return sqldb::fail(badFormat(text, "time field out of range"));
  }
  f.hour = *h;
  f.minute = *m;
  f.second = *s;
  f.nanosecond = nanos;
  return sqldb::ok();
}

// Reads an optional sign, hours and optional ":minutes", each trimmed, into a minute offset:
// "+08:00" gives 480 and "-5" gives -300.
sqldb::Result<void> readZone(std::string_view part, DateTimeFields& f, std::string_view text) {
  bool negative = false;
  if (!part.empty() && (part.front() == '-' || part.front() == '+')) {
    negative = part.front() == '-';
    part.remove_prefix(1);
  }
  const std::size_t colon = part.find(':');
  const auto h = readNumber<std::int16_t>(trim(part.substr(0, colon)));
  std::optional<std::int16_t> m = std::int16_t{0};
  if (colon != std::string_view::npos) m = readNumber<std::int16_t>(trim(part.substr(colon + 1)));
  if (!h || !m) return sqldb::fail(badFormat(text, "zone is not a number"));
  // Computed in 16 bits, as the server does: a wrapped sum is negative.
  const auto offset = static_cast<std::int16_t>(*h * 60 + *m);
  const std::int32_t zone = negative ? -offset : offset;
  // A signed field inside the part, as in "-0:-30", also makes offset negative and is refused
  // whatever the leading sign.
  if (offset < 0 || zone < kMinZone || zone > kMaxZone) {
    return sqldb::fail(badFormat(text, "zone out of range"));
  }
  f.zone = zone;
  return sqldb::ok();
}

// A colon after the first character is what marks a lone or leading part as a time rather than a
// date.
bool colonAfterFirst(std::string_view part) {
  const std::size_t c = part.find(':');
  return c != std::string_view::npos && c > 0;
}

// Cuts rather than rounds: 123456789 at scale 3 gives ".123"; scales above nine keep all nine
// digits.
std::string fraction(std::int32_t nanos, std::int32_t scale) {
  if (scale <= 0) return {};
  std::string digits = fmt::format("{:09}", nanos);
  digits.resize(static_cast<std::size_t>(std::min(scale, 9)));
  return "." + digits;
}

}  // namespace

sqldb::Result<std::int32_t> toDTFromString(std::string_view original, DateTimeFields& f) {
  std::string_view text = trim(original);
  // Only all-blank input is refused; an empty string becomes one empty part, skips the date read
  // and returns DATE with the 1900-01-01 defaults.
  if (text.empty() && !original.empty()) return sqldb::fail(badFormat(original, "only blanks"));
  bool negativeYear = false;
  if (!text.empty() && text.front() == '-') {
    negativeYear = true;
    text = trim(text.substr(1));
  }
  std::vector<std::string_view> parts;
  // Each single space ends a part, so two spaces in a row leave an empty part between them.
  for (std::size_t at = 0;;) {
    const std::size_t sp = text.find(' ', at);
    parts.push_back(text.substr(at, sp == std::string_view::npos ? sp : sp - at));
    if (sp == std::string_view::npos) break;
    at = sp + 1;
  }
  // A time-only value still carries the 1900-01-01 date set here.
  f = DateTimeFields{};
  f.year = 1900;
  f.month = 1;
  f.day = 1;
  std::string_view date, time, zone;
  std::int32_t code = DATE;
  // One part is TIME when colonAfterFirst holds, else DATE; two parts are time and zone by the
  // same test, else date and time; three are date, time and zone.
  switch (parts.size()) {
    case 1:
      if (colonAfterFirst(parts[0])) {
        time = parts[0];
        code = TIME;
      } else {
        date = parts[0];
      }
      break;
    case 2:
      if (colonAfterFirst(parts[0])) {
        time = parts[0];
        zone = parts[1];
        code = TIME_TZ;
      } else {
        date = parts[0];
        time = parts[1];
        code = DATETIME;
      }
      break;
    case 3:
      date = parts[0];
      time = parts[1];
      zone = parts[2];
      code = DATETIME_TZ;
      break;
    default: return sqldb::fail(badFormat(original, "too many parts"));
  }
  if (!date.empty()) SQLDB_RETURN_IF_ERROR(readDate(date, negativeYear, f, original));
  // Every code but DATE has a time part.
  if (code != DATE) SQLDB_RETURN_IF_ERROR(readTime(time, f, original));
  if (code == TIME_TZ || code == DATETIME_TZ) SQLDB_RETURN_IF_ERROR(readZone(zone, f, original));
  return code;
}

// The year is padded to four digits with its sign written apart, so -44 prints "-0044"; only TIME
// and TIME_TZ omit the date. A DATETIME of 2024-03-05 10:20:30.5 at scale 3 prints "2024-03-05
// 10:20:30.500".
std::string dateTimeText(const DateTimeFields& f, std::int32_t code, std::int32_t scale) {
  std::string out;
  const bool hasDate = code != TIME && code != TIME_TZ;
  const bool hasTime = code != DATE;
  const bool hasZone = code == TIME_TZ || code == DATETIME_TZ || code == DATETIME2_TZ;
  if (hasDate) {
    out = fmt::format("{}{:04}-{:02}-{:02}", f.year < 0 ? "-" : "", f.year < 0 ? -f.year : f.year,
                      f.month, f.day);
  }
  if (hasTime) {
    if (!out.empty()) out.push_back(' ');
    out += fmt::format("{:02}:{:02}:{:02}{}", f.hour, f.minute, f.second,
                       fraction(f.nanosecond, scale));
  }
  // A zone code still prints nothing when the fields hold kNoZone; -330 minutes prints " -05:30".
  if (hasZone && f.zone != kNoZone) {
    const std::int32_t z = f.zone < 0 ? -f.zone : f.zone;
    out += fmt::format(" {}{:02}:{:02}", f.zone < 0 ? '-' : '+', z / 60, z % 60);
  }
  return out;
}

}  // namespace dm::types
