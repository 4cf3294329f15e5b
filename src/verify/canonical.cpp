/*
 * Turns a driver value into one comparable canonical form per column kind, orders such forms, and
 * renders them for the log. canonicalize dispatches on the kind to helpers in the anonymous
 * namespace: number_text with canonical_decimal for exact numbers, double_of with shortest for
 * floats, text_of for text and bytes, lob for large objects, and wall_clock with temporal for
 * dates and times. Each helper reports a value it cannot read through an error built by cannot.
 * compare_canon and shown take a Canon built by canonicalize and must be given the same kind.
 */
#include "verify/canonical.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cmath>

#include "dm/types/dm_datetime.h"
#include "dm/types/dm_lob.h"
#include "sqldb/convert.h"
#include "sqldb/text_escape.h"

namespace verify {
namespace {

using sqldb::Error;
using sqldb::fail;
using CustomPtr = std::shared_ptr<const sqldb::CustomValue>;

// Characters of text, and hex digits of binary, that shown prints before cutting. feed also keeps
// up to 4 bytes beyond this from a large object's start.
constexpr std::size_t kShownChars = 100;
// Largest piece, in bytes or characters, asked of a DM large object per read.
constexpr std::int32_t kLobPiece = 64 * 1024;

// kNames is indexed by the enum's value, so it must follow the order of ColumnKind's declaration.
Error cannot(ColumnKind k, std::string_view what) {
  static constexpr const char* kNames[] = {"number", "float", "double", "text", "char",    "binary",
                                           "text",   "blob",  "date",   "time", "datetime"};
  return Error(fmt::format("cannot compare {} as {}", what, kNames[static_cast<int>(k)]));
}

// Strips only spaces and tabs from both ends. Any other whitespace stays and makes the later parse
// fail.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// --- numbers -------------------------------------------------------------

std::string shortest(double d) {
  if (d == 0) return "0";  // +0 and -0 alike
  if (std::isnan(d)) return "nan";
  char buf[64];
  // to_chars with no format gives the shortest text that reads back to the same double: 0.1 gives
  // "0.1" and 1e20 gives "1e+20".
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, end);
}

// Same rule at float precision, so a FLOAT narrowed from the double 0.1 still prints "0.1".
std::string shortest(float f) {
  if (f == 0) return "0";
  if (std::isnan(f)) return "nan";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  return std::string(buf, end);
}

// Exact-number text from whichever alternative the driver returned. Every branch yields canonical
// form, so the two servers' texts can be compared directly.
sqldb::Result<std::string> number_text(const sqldb::Value& v, ColumnKind k) {
  if (auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (auto* b = std::get_if<bool>(&v)) return std::string(*b ? "1" : "0");
  if (auto* d = std::get_if<double>(&v)) {
    // NaN and infinities have no decimal form and are refused.
    if (!std::isfinite(*d)) return fail(cannot(k, shortest(*d)));
    return canonical_decimal(shortest(*d));
  }
  if (auto* s = std::get_if<std::string>(&v)) return canonical_decimal(*s);
  if (auto* bytes = std::get_if<sqldb::Bytes>(&v)) {
    // BIT(n) arrives as its bytes, most significant first.
    if (bytes->size() > 8) return fail(cannot(k, "a bit string over 64 bits"));
    std::uint64_t n = 0;
    // Big-endian accumulation: bytes {0x01, 0x02} give 258. The size check above keeps the result
    // within 64 bits.
    for (std::uint8_t byte : *bytes) n = (n << 8) | byte;
    return std::to_string(n);
  }
  if (auto* c = std::get_if<CustomPtr>(&v)) return canonical_decimal((*c)->to_string());
  return fail(cannot(k, "this value"));
}

// The float value of v. A text must be a number with only blanks around it, so " 1.5 " passes and
// "1.5x" fails.
sqldb::Result<double> double_of(const sqldb::Value& v, ColumnKind k) {
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  if (auto* b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
  std::string text;
  if (auto* s = std::get_if<std::string>(&v)) {
    text = *s;
  } else if (auto* c = std::get_if<CustomPtr>(&v)) {
    text = (*c)->to_string();
  } else {
    return fail(cannot(k, "this value"));
  }
  std::string_view t = trim(text);
  double d = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
  if (ec != std::errc() || end != t.data() + t.size()) return fail(cannot(k, "'" + text + "'"));
  return d;
}

// --- large objects -------------------------------------------------------

void feed(Canon& c, Digester& dg, std::string_view piece) {
  // Only the first kShownChars + 4 bytes are kept for showing. length and digest cover every
  // piece, so the object is never held whole.
  if (c.text.size() < kShownChars + 4) {
    c.text.append(piece.substr(0, kShownChars + 4 - c.text.size()));
  }
  c.length += piece.size();
  dg.update(piece);
}

// Length, digest and leading bytes of a large object. Plain strings and bytes are fed at once. A
// DM BLOB or CLOB is read in pieces of at most kLobPiece, from 1-based positions up to its
// reported length.
sqldb::Result<Canon> lob(const sqldb::Value& v, ColumnKind k) {
  Canon c;
  Digester dg;
  if (auto* s = std::get_if<std::string>(&v)) {
    feed(c, dg, *s);
  } else if (auto* b = std::get_if<sqldb::Bytes>(&v)) {
    feed(c, dg, std::string_view(reinterpret_cast<const char*>(b->data()), b->size()));
  } else if (auto* cv = std::get_if<CustomPtr>(&v)) {
    if (auto* blob = dynamic_cast<const dm::types::DmBlob*>(cv->get())) {
      SQLDB_ASSIGN_OR_RETURN(std::int64_t n, blob->GetLength());
      for (std::int64_t pos = 1; pos <= n;) {
        const auto want = static_cast<std::int32_t>(std::min<std::int64_t>(kLobPiece, n - pos + 1));
        SQLDB_ASSIGN_OR_RETURN(auto piece, blob->getBytes(pos, want));
        // An empty piece would never advance pos, so it ends the loop.
        if (piece.empty()) break;
        feed(c, dg, std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()));
        // Advances by the bytes actually returned, which may be fewer than asked.
        pos += static_cast<std::int64_t>(piece.size());
      }
    } else if (auto* clob = dynamic_cast<const dm::types::DmClob*>(cv->get())) {
      SQLDB_ASSIGN_OR_RETURN(std::int64_t n, clob->GetLength());  // characters
      // The CLOB length counts characters, so pos moves by the count asked, not by the returned
      // text's bytes. With n = 70000 the reads are (1, 65536) and (65537, 4464).
      for (std::int64_t pos = 1; pos <= n; pos += kLobPiece) {
        const auto want = static_cast<std::int32_t>(std::min<std::int64_t>(kLobPiece, n - pos + 1));
        SQLDB_ASSIGN_OR_RETURN(auto piece, clob->getSubString(pos, want));
        feed(c, dg, piece);
      }
    } else {
      // Any other custom value is digested through its text form.
      feed(c, dg, (*cv)->to_string());
    }
  } else {
    return fail(cannot(k, "this value"));
  }
  c.digest = dg.finish();
  return c;
}

// --- date and time -------------------------------------------------------

struct WallClock {
  int year = 0, month = 0, day = 0;
  long long hours = 0;  // TIME values may exceed a day
  int minutes = 0, seconds = 0;
  long micros = 0;
  bool negative = false;  // TIME only
};

// Wall clock of a time point in the zone it carries. The offset is added before splitting into
// days, so 23:30 UTC with offset +3600 becomes 00:30 of the next day. hours stays below 24 here.
WallClock wall_of(const sqldb::Timestamp& ts) {
  using namespace std::chrono;
  const auto local = ts.utc + seconds(ts.offset_seconds);
  const auto day = floor<days>(local);
  const year_month_day ymd(day);
  const auto in_day = floor<microseconds>(local - day);
  WallClock w;
  w.year = static_cast<int>(ymd.year());
  w.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  w.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  const long long us = in_day.count();
  w.hours = us / 3'600'000'000LL;
  w.minutes = static_cast<int>(us / 60'000'000LL % 60);
  w.seconds = static_cast<int>(us / 1'000'000LL % 60);
  w.micros = static_cast<long>(us % 1'000'000LL);
  return w;
}

// Reads at most max_digits leading digits into out and consumes them. Returns true only when at
// least one digit was read; no sign is accepted.
bool read_int(std::string_view& s, std::size_t max_digits, long long& out) {
  std::size_t n = 0;
  out = 0;
  while (n < s.size() && n < max_digits && s[n] >= '0' && s[n] <= '9')
    out = out * 10 + (s[n++] - '0');
  s.remove_prefix(n);
  return n > 0;
}

// Reads an optional '.' and fraction as microseconds. Digits beyond six are dropped and fewer are
// scaled up, so ".5" gives 500000 and ".1234567" gives 123456. Always returns true.
bool read_fraction(std::string_view& s, long& micros) {
  micros = 0;
  if (s.empty() || s.front() != '.') return true;
  s.remove_prefix(1);
  int n = 0;
  while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
    if (n < 6) micros = micros * 10 + (s.front() - '0');
    ++n;
    s.remove_prefix(1);
  }
  for (; n < 6; ++n) micros *= 10;
  return true;
}

// "[-]H:MM:SS[.f]".
bool parse_time_text(std::string_view s, WallClock& w) {
  long long m = 0, sec = 0;
  if (!s.empty() && s.front() == '-') {
    w.negative = true;
    s.remove_prefix(1);
  }
  // Hours take up to four digits, so TIME values past a day, such as 838:59:59, parse.
  if (!read_int(s, 4, w.hours) || s.empty() || s.front() != ':') return false;
  s.remove_prefix(1);
  if (!read_int(s, 2, m) || s.empty() || s.front() != ':') return false;
  s.remove_prefix(1);
  if (!read_int(s, 2, sec)) return false;
  w.minutes = static_cast<int>(m);
  w.seconds = static_cast<int>(sec);
  return read_fraction(s, w.micros);
}

// "YYYY-MM-DD[( |T)H:MM:SS[.f]][ zone]"; a zone is the zone the wall clock
// was written in and is left aside.
bool parse_datetime_text(std::string_view s, WallClock& w) {
  long long y = 0, mo = 0, d = 0;
  if (!read_int(s, 4, y) || s.empty() || s.front() != '-') return false;
  s.remove_prefix(1);
  if (!read_int(s, 2, mo) || s.empty() || s.front() != '-') return false;
  s.remove_prefix(1);
  if (!read_int(s, 2, d)) return false;
  w.year = static_cast<int>(y);
  w.month = static_cast<int>(mo);
  w.day = static_cast<int>(d);
  // A bare date is accepted and leaves the time fields at zero.
  if (s.empty()) return true;
  if (s.front() != ' ' && s.front() != 'T') return false;
  s.remove_prefix(1);
  // The time ends at the next blank, so a zone after it is dropped. A negative time is refused
  // inside a datetime.
  const std::size_t end = s.find(' ');
  return parse_time_text(s.substr(0, end), w) && !w.negative;
}

sqldb::Result<WallClock> wall_clock(const sqldb::Value& v, ColumnKind k) {
  if (auto* ts = std::get_if<sqldb::Timestamp>(&v)) return wall_of(*ts);
  std::string text;
  if (auto* s = std::get_if<std::string>(&v)) {
    text = *s;
  } else if (auto* c = std::get_if<CustomPtr>(&v)) {
    if (auto* dt = dynamic_cast<const dm::types::DmTimestamp*>(c->get())) {
      // The fields as written, in the zone they were written in (a TIME
      // has no date to make a time point of).
      WallClock w;
      // The fields are copied as the driver holds them. Nanoseconds are truncated to microseconds
      // on the line below.
      w.year = dt->dt.year;
      w.month = dt->dt.month;
      w.day = dt->dt.day;
      w.hours = dt->dt.hour;
      w.minutes = dt->dt.minute;
      w.seconds = dt->dt.second;
      w.micros = dt->dt.nanosecond / 1000;
      return w;
    }
    text = (*c)->to_string();
  } else {
    return fail(cannot(k, "this value"));
  }
  WallClock w;
  std::string_view t = trim(text);
  // A TIME column takes the time parser unless a '-' appears after the first character. So
  // "-1:00:00" parses as a time, while a full date-time text goes to the datetime parser and
  // temporal keeps only its time part.
  const bool parsed = k == ColumnKind::time && t.find('-', 1) == std::string_view::npos
                          ? parse_time_text(t, w)
                          : parse_datetime_text(t, w);
  if (!parsed) return fail(cannot(k, "'" + text + "'"));
  return w;
}

// Hours are padded to at least two digits and the fraction always has six, so 838 hours 5 minutes
// gives "838:05:00.000000".
std::string time_text(const WallClock& w) {
  return fmt::format("{}{:02}:{:02}:{:02}.{:06}", w.negative ? "-" : "", w.hours, w.minutes,
                     w.seconds, w.micros);
}

// The kind alone picks the output: date only, time only, or both joined by one blank, whatever the
// source value held.
sqldb::Result<std::string> temporal(const sqldb::Value& v, ColumnKind k) {
  SQLDB_ASSIGN_OR_RETURN(WallClock w, wall_clock(v, k));
  const std::string date = fmt::format("{:04}-{:02}-{:02}", w.year, w.month, w.day);
  if (k == ColumnKind::date) return date;
  if (k == ColumnKind::time) return time_text(w);
  return date + " " + time_text(w);
}

// --- text ---------------------------------------------------------------

sqldb::Result<std::string> text_of(const sqldb::Value& v, ColumnKind k) {
  // Bytes are copied unchanged into the string and integers are printed in decimal. Other
  // alternatives fail.
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* b = std::get_if<sqldb::Bytes>(&v)) return std::string(b->begin(), b->end());
  if (auto* c = std::get_if<CustomPtr>(&v)) return (*c)->to_string();
  if (auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  return fail(cannot(k, "this value"));
}

// At most `n` characters of UTF-8 `s`, cut on a character boundary.
std::string_view prefix_chars(std::string_view s, std::size_t n, bool& cut) {
  // Each step passes one lead byte, then skips the 10xxxxxx continuation bytes. For "héllo" with n
  // = 2 it returns "hé", 3 bytes, and sets cut.
  std::size_t i = 0, chars = 0;
  while (i < s.size() && chars < n) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  cut = i < s.size();
  return s.substr(0, i);
}

}  // namespace

bool Canon::operator==(const Canon& o) const {
  // NULL equals only NULL. Otherwise length, digest and text must all match; for a non-LOB the
  // first two stay zero, so text decides.
  if (null || o.null) return null == o.null;
  return length == o.length && digest == o.digest && text == o.text;
}

// Parses a sign, digits with at most one point, and an optional exponent of at most 400, then
// moves the point by the exponent and trims zeros. "-001.2300e2" gives digits 0012300 with point
// 3, moved to 5, so whole 00123 and fraction 00 yield "-123". "5e-3" pads to 005 with point 0 and
// yields "0.005".
sqldb::Result<std::string> canonical_decimal(std::string_view text) {
  std::string_view s = trim(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  std::string digits;
  long long point = -1;  // digits before the decimal point
  std::size_t i = 0;
  for (; i < s.size(); ++i) {
    const char ch = s[i];
    if (ch >= '0' && ch <= '9') {
      digits += ch;
    } else if (ch == '.' && point < 0) {
      point = static_cast<long long>(digits.size());
    } else {
      break;
    }
  }
  // A text with no digit, such as "." or "-", is not a number.
  if (digits.empty()) return fail(Error(fmt::format("not a number: '{}'", text)));
  if (point < 0) point = static_cast<long long>(digits.size());
  if (i < s.size()) {
    if (s[i] != 'e' && s[i] != 'E') return fail(Error(fmt::format("not a number: '{}'", text)));
    std::string_view e = s.substr(i + 1);
    bool eneg = false;
    if (!e.empty() && (e.front() == '-' || e.front() == '+')) {
      eneg = e.front() == '-';
      e.remove_prefix(1);
    }
    long long exp = 0;
    if (!read_int(e, 4, exp) || !e.empty() || exp > 400) {
      return fail(Error(fmt::format("not a number: '{}'", text)));
    }
    point += eneg ? -exp : exp;
  }
  // Pad so that the point falls inside the digits.
  if (point < 0) {
    digits.insert(0, static_cast<std::size_t>(-point), '0');
    point = 0;
  }
  if (point > static_cast<long long>(digits.size())) {
    digits.append(static_cast<std::size_t>(point) - digits.size(), '0');
  }
  std::string whole = digits.substr(0, static_cast<std::size_t>(point));
  std::string frac = digits.substr(static_cast<std::size_t>(point));
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  frac.erase(frac.find_last_not_of('0') + 1);
  // Zero drops its sign, so "-0.00" gives "0".
  if (whole.empty() && frac.empty()) return std::string("0");
  std::string out = negative ? "-" : "";
  out += whole.empty() ? "0" : whole;
  if (!frac.empty()) out += "." + frac;
  return out;
}

// Relies on canonical form. Without leading zeros a longer integer part is larger, and without
// trailing zeros the fraction digits compare lexicographically. For two negatives the magnitude
// order is inverted at the end.
int compare_decimal(std::string_view a, std::string_view b) {
  const bool na = !a.empty() && a.front() == '-';
  const bool nb = !b.empty() && b.front() == '-';
  if (na != nb) return na ? -1 : 1;
  if (na) {
    a.remove_prefix(1);
    b.remove_prefix(1);
  }
  const std::string_view ai = a.substr(0, a.find('.'));
  const std::string_view bi = b.substr(0, b.find('.'));
  int c = 0;
  if (ai.size() != bi.size()) {
    c = ai.size() < bi.size() ? -1 : 1;
  } else {
    c = ai.compare(bi);
    if (c == 0) {
      const std::string_view af = ai.size() < a.size() ? a.substr(ai.size() + 1) : "";
      const std::string_view bf = bi.size() < b.size() ? b.substr(bi.size() + 1) : "";
      c = af.compare(bf);
    }
    c = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return na ? -c : c;
}

sqldb::Result<Canon> canonicalize(const sqldb::Value& v, ColumnKind k) {
  Canon c;
  if (sqldb::is_null(v)) {
    c.null = true;
    return c;
  }
  switch (k) {
    case ColumnKind::number: {
      SQLDB_ASSIGN_OR_RETURN(c.text, number_text(v, k));
      return c;
    }
    case ColumnKind::float32:
    case ColumnKind::float64: {
      SQLDB_ASSIGN_OR_RETURN(double d, double_of(v, k));
      // FLOAT values are narrowed to float first, so both servers' values compare at single
      // precision.
      c.text = k == ColumnKind::float32 ? shortest(static_cast<float>(d)) : shortest(d);
      return c;
    }
    case ColumnKind::text: {
      SQLDB_ASSIGN_OR_RETURN(c.text, text_of(v, k));
      return c;
    }
    case ColumnKind::char_text: {
      SQLDB_ASSIGN_OR_RETURN(c.text, text_of(v, k));
      // A blank-only CHAR value becomes empty, because find_last_not_of returns npos and npos + 1
      // is 0.
      c.text.erase(c.text.find_last_not_of(' ') + 1);
      return c;
    }
    case ColumnKind::binary: {
      SQLDB_ASSIGN_OR_RETURN(c.text, text_of(v, k));
      c.text.erase(c.text.find_last_not_of('\0') + 1);
      return c;
    }
    case ColumnKind::text_lob:
    // LOB kinds build the whole Canon themselves, including length and digest.
    case ColumnKind::blob: return lob(v, k);
    case ColumnKind::date:
    case ColumnKind::time:
    case ColumnKind::datetime: {
      SQLDB_ASSIGN_OR_RETURN(c.text, temporal(v, k));
      return c;
    }
  }
  // Reached only for a kind value outside the enumerators.
  return fail(cannot(k, "this value"));
}

// Numbers are ordered by decimal value, floats by parsed value, and everything else byte-wise. The
// result is normalised to -1, 0 or 1.
int compare_canon(const Canon& a, const Canon& b, ColumnKind k) {
  if (k == ColumnKind::number) return compare_decimal(a.text, b.text);
  if (k == ColumnKind::float32 || k == ColumnKind::float64) {
    double x = 0, y = 0;
    std::from_chars(a.text.data(), a.text.data() + a.text.size(), x);
    std::from_chars(b.text.data(), b.text.data() + b.text.size(), y);
    return x < y ? -1 : (y < x ? 1 : 0);
  }
  const int c = a.text.compare(b.text);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string shown(const Canon& c, ColumnKind k) {
  if (c.null) return "NULL";
  switch (k) {
    case ColumnKind::number:
    case ColumnKind::float32:
    case ColumnKind::float64:
    case ColumnKind::date:
    case ColumnKind::time:
    case ColumnKind::datetime: return c.text;
    case ColumnKind::text_lob:
    // A LOB shows its full length and its first 4 digest bytes as 8 hex digits.
    case ColumnKind::blob: return fmt::format("<{} bytes, sha256 {}>", c.length, hex(c.digest, 4));
    case ColumnKind::binary: {
      // Shows at most 50 bytes, which is kShownChars hex digits, and appends the full size when
      // cut.
      const std::size_t n = std::min(c.text.size(), kShownChars / 2);
      std::string out = "0x";
      for (std::size_t i = 0; i < n; ++i) {
        out += fmt::format("{:02X}", static_cast<unsigned char>(c.text[i]));
      }
      if (n < c.text.size()) out += fmt::format("...({} bytes)", c.text.size());
      return out;
    }
    case ColumnKind::text:
    case ColumnKind::char_text: break;
  }
  bool cut = false;
  std::string out = "'";
  // Line feeds are escaped too, so the shown value stays on one log line.
  out += sqldb::escape_controls(prefix_chars(c.text, kShownChars, cut), sqldb::LineFeeds::escape);
  out += "'";
  if (cut) out += fmt::format("...({} bytes)", c.text.size());
  return out;
}

}  // namespace verify
