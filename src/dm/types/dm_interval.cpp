/*
 * Converts SQL interval literals, day-time (DAY to SECOND) and year-month (YEAR, MONTH), to and
 * from the fixed-size wire records the server uses. Text parsing fills a DmIntervalDT or
 * DmIntervalYM, checks field ranges and precisions, and packs subtype, lead precision and seconds
 * precision into one qualifier integer (scaleForSvr). encode writes the fields plus a qualifier,
 * and converts the value first through convertTo when the bind asks for another qualifier. The
 * newDmInterval*ByBytes functions read the same records back. Scan and Value connect both types to
 * the generic value variant.
 */
#include "dm/types/dm_interval.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "dm/errors/dm_error.h"
#include "dm/proto/byte_codec.h"
#include "dm/types/type_code.h"
#include "dm/types/write_value.h"

namespace dm::types {

namespace {

using proto::codec::append;
using I128 = __int128;

// Microseconds per unit; totalMicros and convertTo reduce a day-time value to one microsecond
// count and split it back with these.
constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kMicrosPerMinute = 60 * kMicrosPerSecond;
constexpr std::int64_t kMicrosPerHour = 60 * kMicrosPerMinute;
constexpr std::int64_t kMicrosPerDay = 24 * kMicrosPerHour;
// Wire sizes: year-month is three int32 words (years, months, qualifier), day-time six (days,
// hours, minutes, seconds, fraction, qualifier).
constexpr std::size_t kYMBytes = 12;
constexpr std::size_t kDTBytes = 24;

// The order matters: range tests such as type >= DAY && type <= DAY_TO_SECOND depend on the fields
// being grouped by leading field, and the value sits in bits 8 to 15 of the qualifier.
enum Subtype : std::uint8_t {
  YEAR = 0,
  YEAR_TO_MONTH,
  MONTH,
  DAY,
  DAY_TO_HOUR,
  DAY_TO_MINUTE,
  DAY_TO_SECOND,
  HOUR,
  HOUR_TO_MINUTE,
  HOUR_TO_SECOND,
  MINUTE,
  MINUTE_TO_SECOND,
  SECOND
};

// Every parse and range failure in this file shares one error code and differs only in the
// tab-prefixed message.
sqldb::Error invalid(std::string_view why) {
  return raise(ECGO_INVALID_TIME_INTERVAL, fmt::format("\t{}", why));
}

// Returns an owned copy because the parsers keep string_views into it for the rest of the parse.
std::string upperTrimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// from_chars rejects a leading '+', so it is stripped first; empty text, overflow past int32 or
// any trailing character gives nullopt.
std::optional<std::int32_t> readInt32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::int32_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Counts digits of the magnitude, and zero counts as one digit: 1234 gives 4, -7 gives 1.
std::int64_t digitCount(std::int64_t v) {
  if (v < 0) v = -v;
  std::int64_t n = 1;
  for (; v >= 10; v /= 10) ++n;
  return n;
}

// Has no overflow guard; callers keep n at 18 or below.
std::int64_t pow10(std::int64_t n) {
  std::int64_t p = 1;
  for (; n > 0; --n) p *= 10;
  return p;
}

// The microseconds cut or padded to six digits, read as an integer:
// '0.000249' is 249, not what a binary float makes of it.
std::optional<std::int64_t> readMicros(std::string_view digits) {
  // An empty fraction fails, so "04." is rejected rather than read as zero.
  if (digits.empty()) return std::nullopt;
  std::int64_t v = 0;
  // Reads exactly six digits, padding a short fraction with '0': "5" becomes 500000. Digits past
  // the sixth are only checked, so the value is truncated, not rounded.
  for (std::size_t i = 0; i < 6; ++i) {
    const char c = i < digits.size() ? digits[i] : '0';
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  for (std::size_t i = 6; i < digits.size(); ++i) {
    if (digits[i] < '0' || digits[i] > '9') return std::nullopt;
  }
  return v;
}

// The number in parentheses right after `at`, or -1 without parentheses.
sqldb::Result<std::vector<std::int64_t>> parsePrec(std::string_view q, std::size_t at) {
  std::vector<std::int64_t> out;
  while (at < q.size() && q[at] == ' ') ++at;
  // No '(' after the blanks returns an empty vector, which the caller reads as no precision given.
  if (at >= q.size() || q[at] != '(') return out;
  // The first ')' closes the list, so nested parentheses are not supported.
  const std::size_t close = q.find(')', at);
  if (close == std::string_view::npos) return sqldb::fail(invalid("unclosed precision"));
  std::string_view inner = q.substr(at + 1, close - at - 1);
  // Comma-separated entries are each trimmed and must be non-negative integers: "(2, 3)" gives [2,
  // 3], and an empty entry such as "(2,)" fails.
  while (true) {
    const std::size_t comma = inner.find(',');
    const auto n = readInt32(trim(inner.substr(0, comma)));
    if (!n || *n < 0) return sqldb::fail(invalid("precision is not a number"));
    out.push_back(*n);
    if (comma == std::string_view::npos) break;
    inner = inner.substr(comma + 1);
  }
  return out;
}

bool hasSeconds(std::uint8_t t) {
  return t == DAY_TO_SECOND || t == HOUR_TO_SECOND || t == MINUTE_TO_SECOND || t == SECOND;
}

// The leading field of a day-time value.
std::int64_t leadingField(const DmIntervalDT& v) {
  // SECOND falls to the default and leads with seconds.
  switch (v.type) {
    case DAY:
    case DAY_TO_HOUR:
    case DAY_TO_MINUTE:
    case DAY_TO_SECOND: return v.days;
    case HOUR:
    case HOUR_TO_MINUTE:
    case HOUR_TO_SECOND: return v.hours;
    case MINUTE:
    case MINUTE_TO_SECOND: return v.minutes;
    default: return v.seconds;
  }
}

// Trailing fields in range and the leading field within `lead` digits.
sqldb::Result<void> checkScale(const DmIntervalDT& v, std::int64_t lead) {
  // Only fields below the leading one are bounded, since the leading field may exceed its usual
  // range: '30' HOUR is valid, but hours 30 under DAY TO HOUR fail. A SECOND value's seconds are
  // limited only by `lead` digits.
  const bool dayLed = v.type >= DAY && v.type <= DAY_TO_SECOND;
  const bool hourLed = v.type >= HOUR && v.type <= HOUR_TO_SECOND;
  if (dayLed && v.hours > 23) return sqldb::fail(invalid("hours above 23"));
  if ((dayLed || hourLed) && v.minutes > 59) return sqldb::fail(invalid("minutes above 59"));
  if (v.type != SECOND && v.seconds > 59) return sqldb::fail(invalid("seconds above 59"));
  // Lead precision shares a 4-bit nibble in the qualifier and is capped below 10.
  if (lead >= 10) return sqldb::fail(invalid("lead precision of 10 or more"));
  if (digitCount(leadingField(v)) > lead) {
    return sqldb::fail(invalid(fmt::format("leading field wider than {} digits", lead)));
  }
  return sqldb::ok();
}

std::int64_t qualifierOf(std::int64_t subtype, std::int64_t lead, std::int64_t sec) {
  // Packs subtype, lead and seconds precision: DAY_TO_SECOND (6), lead 2, seconds 6 gives 6*256 +
  // 2*16 + 6 = 1574. The other checks keep lead and sec at 15 or below, so neither overflows its
  // nibble.
  return subtype * 256 + lead * 16 + sec;
}

std::string padded(std::int64_t v, std::int64_t width) {
  // Prints the magnitude only, zero-padded to at least one digit; String adds the sign in front of
  // the quote.
  return fmt::format("{:0{}}", v < 0 ? -v : v, static_cast<int>(std::max<std::int64_t>(width, 1)));
}

I128 totalMicros(const DmIntervalDT& v) {
  // Uses __int128 because nine digits of days times 86,400,000,000 microseconds per day (about
  // 8.6e19) is larger than int64 can hold.
  return I128(v.days) * kMicrosPerDay + I128(v.hours) * kMicrosPerHour +
         I128(v.minutes) * kMicrosPerMinute + I128(v.seconds) * kMicrosPerSecond + v.fraction;
}

// The wire form carries the sign on each field, so a zero interval has no
// sign to carry: "-0" is read as zero, or it would come back unsigned.
bool isZero(const DmIntervalDT& v) {
  return v.days == 0 && v.hours == 0 && v.minutes == 0 && v.seconds == 0 && v.fraction == 0;
}

}  // namespace

// Example: "interval '1 02:03:04.5' day to second(3)" gives DAY_TO_SECOND with days 1, hours 2,
// minutes 3, seconds 4, fraction 500000, lead scale 2 (one digit widened to the minimum), seconds
// scale 3.
sqldb::Result<DmIntervalDT> NewDmIntervalDTByString(std::string_view original) {
  if (original.empty()) return sqldb::fail(invalid("empty text"));
  const std::string text = upperTrimmed(original);
  if (text.rfind("INTERVAL ", 0) != 0) return sqldb::fail(invalid("no INTERVAL keyword"));
  // Everything after the first space, which starts-with "INTERVAL " guarantees exists.
  std::string_view rest = trim(std::string_view(text).substr(text.find(' ') + 1));
  DmIntervalDT v;
  // A sign may come before the quote, and another may come inside it; either minus makes the value
  // negative.
  if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
    v.negative = rest.front() == '-';
    rest = trim(rest.substr(1));
  }
  const std::size_t q1 = rest.find('\'');
  const std::size_t q2 = q1 == std::string_view::npos ? q1 : rest.find('\'', q1 + 1);
  // The opening quote must be the first character after the optional sign, and a closing one must
  // follow.
  if (q1 != 0 || q2 == std::string_view::npos) return sqldb::fail(invalid("no quoted value"));
  std::string_view value = trim(rest.substr(1, q2 - 1));
  const std::string_view qual = trim(rest.substr(q2 + 1));
  if (!value.empty() && (value.front() == '-' || value.front() == '+')) {
    if (value.front() == '-') v.negative = true;
    value = trim(value.substr(1));
  }

  // Start field, then "TO" and the end field after it.
  static constexpr std::string_view kFields[] = {"DAY", "HOUR", "MINUTE", "SECOND"};
  int start = -1;
  std::size_t startAt = 0;
  // The first of DAY, HOUR, MINUTE, SECOND found anywhere in the qualifier becomes the start
  // field, so "HOUR TO SECOND" starts at HOUR because DAY is absent.
  for (int i = 0; i < 4 && start < 0; ++i) {
    const std::size_t at = qual.find(kFields[i]);
    if (at != std::string_view::npos) {
      start = i;
      startAt = at;
    }
  }
  if (start < 0) return sqldb::fail(invalid("no qualifier"));
  int end = start;
  // TO is looked for only after the start word, and the end is the first later field found after
  // TO, so an end field that is not after the start, as in "HOUR TO DAY", fails.
  const std::size_t to = qual.find("TO", startAt + kFields[start].size());
  if (to != std::string_view::npos) {
    end = -1;
    for (int i = start + 1; i < 4; ++i) {
      if (qual.find(kFields[i], to + 2) != std::string_view::npos) {
        end = i;
        break;
      }
    }
    if (end < 0) return sqldb::fail(invalid("no end field after TO"));
  }
  // Rows are start fields and columns end fields; the zeros below the diagonal are never read
  // because end is never before start.
  static constexpr std::uint8_t kSubtypes[4][4] = {{DAY, DAY_TO_HOUR, DAY_TO_MINUTE, DAY_TO_SECOND},
                                                   {0, HOUR, HOUR_TO_MINUTE, HOUR_TO_SECOND},
                                                   {0, 0, MINUTE, MINUTE_TO_SECOND},
                                                   {0, 0, 0, SECOND}};
  v.type = kSubtypes[start][end];

  // Value pieces, separated by blanks, colons and points.
  std::vector<std::string_view> pieces;
  // The loop uses <= so that an empty value still yields one empty piece, which then fails as a
  // number. Doubled separators also produce an empty piece.
  for (std::size_t at = 0; at <= value.size();) {
    const std::size_t sep = value.find_first_of(" :.", at);
    pieces.push_back(value.substr(at, sep == std::string_view::npos ? sep : sep - at));
    if (sep == std::string_view::npos) break;
    at = sep + 1;
  }
  // The fraction counts only for subtypes with seconds; a '.' elsewhere becomes an extra piece and
  // is rejected as too many fields.
  const bool withFraction = hasSeconds(v.type) && value.find('.') != std::string_view::npos;
  const std::size_t fields = static_cast<std::size_t>(end - start + 1);
  // Without a fraction, fewer pieces than fields are allowed and the missing trailing fields stay
  // 0 ('5' DAY TO HOUR gives days 5, hours 0). With a fraction, every field must be present: '3.5'
  // SECOND has exactly two pieces.
  if (pieces.size() > fields + (withFraction ? 1 : 0) ||
      (withFraction && pieces.size() != fields + 1)) {
    return sqldb::fail(invalid("too many value fields"));
  }
  std::int64_t* targets[] = {&v.days, &v.hours, &v.minutes, &v.seconds};
  // Pieces fill fields in order from the start field, through the targets array indexed from
  // `start`.
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (withFraction && i + 1 == pieces.size()) {
      const auto micros = readMicros(pieces[i]);
      if (!micros) return sqldb::fail(invalid("fraction is not a number"));
      v.fraction = *micros;
      break;
    }
    const auto n = readInt32(pieces[i]);
    if (!n) return sqldb::fail(invalid(fmt::format("'{}' is not a number", pieces[i])));
    // A minus on any single field marks the whole interval negative; each field keeps only its
    // magnitude.
    if (*n < 0) v.negative = true;
    *targets[static_cast<std::size_t>(start) + i] = *n < 0 ? -static_cast<std::int64_t>(*n) : *n;
  }

  // Precisions: after the start field, and after SECOND.
  SQLDB_ASSIGN_OR_RETURN(auto leadPrec, parsePrec(qual, startAt + kFields[start].size()));
  // A lead of -1 means no lead precision was written.
  std::int64_t lead = leadPrec.empty() ? -1 : leadPrec[0];
  std::int64_t sec = -1;
  // SECOND alone carries both precisions in one parenthesis, as SECOND(lead, sec).
  if (v.type == SECOND) {
    if (leadPrec.size() > 1) sec = leadPrec[1];
  } else if (hasSeconds(v.type)) {
    // Other subtypes with seconds take the seconds precision from the parenthesis after the last
    // SECOND.
    const std::size_t s = qual.rfind("SECOND");
    SQLDB_ASSIGN_OR_RETURN(auto secPrec, parsePrec(qual, s + 6));
    if (!secPrec.empty()) sec = secPrec[0];
  }
  // Without an explicit lead, the leading field's own digit count is used, so only the
  // trailing-field limits can fail.
  const std::int64_t checked = lead >= 0 ? lead : digitCount(leadingField(v));
  SQLDB_RETURN_IF_ERROR(checkScale(v, checked));
  // The stored lead is never below 2: a written DAY(1) is checked against 1 digit but kept as 2.
  v.leadScale = std::max<std::int64_t>(checked, 2);
  // A seconds precision outside 0..5, or none at all, is stored as 6.
  v.secScale = sec >= 0 && sec <= 5 ? sec : 6;
  v.scaleForSvr = qualifierOf(v.type, v.leadScale, v.secScale);
  v.negative = v.negative && !isZero(v);
  v.Valid = true;
  return v;
}

std::string DmIntervalDT::String() const {
  if (!Valid) return "";
  // The fraction is formatted at six digits and then cut to secScale, so 500000 at scale 3 prints
  // ".500". It is truncated, not rounded, and scale 0 prints no point.
  std::string frac = fmt::format("{:06}", fraction);
  frac.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(secScale, 0, 6)));
  if (!frac.empty()) frac.insert(frac.begin(), '.');
  const std::string sign = negative ? "-" : "";
  const std::int64_t l = leadScale, s = secScale;
  auto two = [](std::int64_t x) { return padded(x, 2); };
  switch (type) {
    case DAY: return fmt::format("INTERVAL {}'{}' DAY({})", sign, padded(days, l), l);
    case DAY_TO_HOUR:
      return fmt::format("INTERVAL {}'{} {}' DAY({}) TO HOUR", sign, padded(days, l), two(hours),
                         l);
    case DAY_TO_MINUTE:
      return fmt::format("INTERVAL {}'{} {}:{}' DAY({}) TO MINUTE", sign, padded(days, l),
                         two(hours), two(minutes), l);
    case DAY_TO_SECOND:
      return fmt::format("INTERVAL {}'{} {}:{}:{}{}' DAY({}) TO SECOND({})", sign, padded(days, l),
                         two(hours), two(minutes), two(seconds), frac, l, s);
    case HOUR: return fmt::format("INTERVAL {}'{}' HOUR({})", sign, padded(hours, l), l);
    case HOUR_TO_MINUTE:
      return fmt::format("INTERVAL {}'{}:{}' HOUR({}) TO MINUTE", sign, padded(hours, l),
                         two(minutes), l);
    case HOUR_TO_SECOND:
      return fmt::format("INTERVAL {}'{}:{}:{}{}' HOUR({}) TO SECOND({})", sign, padded(hours, l),
                         two(minutes), two(seconds), frac, l, s);
    case MINUTE: return fmt::format("INTERVAL {}'{}' MINUTE({})", sign, padded(minutes, l), l);
    case MINUTE_TO_SECOND:
      return fmt::format("INTERVAL {}'{}:{}{}' MINUTE({}) TO SECOND({})", sign, padded(minutes, l),
                         two(seconds), frac, l, s);
    case SECOND:
      return fmt::format("INTERVAL {}'{}{}' SECOND({}, {})", sign, padded(seconds, l), frac, l, s);
    default: return "INTERVAL ";
  }
}

// Unpacks the qualifier the same way qualifierOf packed it: subtype in bits 8 to 15, lead in bits
// 4 to 7, seconds precision in bits 0 to 3.
sqldb::Result<DmIntervalDT> DmIntervalDT::convertTo(std::int32_t qualifier) const {
  const auto target = static_cast<std::uint8_t>((qualifier >> 8) & 0xFF);
  const std::int64_t lp = (qualifier >> 4) & 15;
  const std::int64_t sp = qualifier & 15;
  if (target < DAY || target > SECOND) return sqldb::fail(invalid("not a day-time qualifier"));
  // Rounding half up at the last field of the target is what each field's
  // carry rule amounts to.
  std::int64_t unit = 1;
  // The unit is the size of the target's last field; the value is rounded to a multiple of it.
  switch (target) {
    case DAY: unit = kMicrosPerDay; break;
    case DAY_TO_HOUR:
    case HOUR: unit = kMicrosPerHour; break;
    case DAY_TO_MINUTE:
    case HOUR_TO_MINUTE:
    case MINUTE: unit = kMicrosPerMinute; break;
    default:
      // For targets that end in seconds, a nonzero target precision at least as fine as the
      // current one keeps microseconds exact. Otherwise the value rounds to sp digits: sp 2 gives
      // unit 10000, and fraction 123456 becomes 120000.
      if (!(sp != 0 && sp >= secScale)) unit = pow10(6 - std::min<std::int64_t>(sp, 6));
      break;
  }
  I128 total = totalMicros(*this);
  // The total is a non-negative magnitude, since the sign is kept apart, so rounding half up here
  // rounds away from zero in signed terms.
  total = (total + unit / 2) / unit * unit;

  DmIntervalDT r;
  r.type = target;
  r.leadScale = lp;
  r.secScale = sp;
  r.scaleForSvr = qualifier;
  r.negative = negative;
  r.Valid = true;
  // Splits the rounded total into fields from the target's leading field downward, and the leading
  // field takes whatever is left over without wrapping.
  const bool dayLed = target <= DAY_TO_SECOND;
  const bool hourLed = target >= HOUR && target <= HOUR_TO_SECOND;
  const bool minuteLed = target == MINUTE || target == MINUTE_TO_SECOND;
  I128 rest = total;
  auto take = [&rest](I128 per) {
    const I128 q = rest / per;
    rest %= per;
    return q;
  };
  I128 lead = 0;
  if (dayLed) {
    lead = take(kMicrosPerDay);
    r.hours = static_cast<std::int64_t>(take(kMicrosPerHour));
    r.minutes = static_cast<std::int64_t>(take(kMicrosPerMinute));
  } else if (hourLed) {
    lead = take(kMicrosPerHour);
    r.minutes = static_cast<std::int64_t>(take(kMicrosPerMinute));
  } else if (minuteLed) {
    lead = take(kMicrosPerMinute);
  } else {
    lead = take(kMicrosPerSecond);
  }
  if (target != SECOND) r.seconds = static_cast<std::int64_t>(take(kMicrosPerSecond));
  r.fraction = static_cast<std::int64_t>(rest);
  // Fails when the leading field needs more than lp digits: lp 2 with 100 days overflows. The
  // exponent is capped at 18 to stay within pow10's int64 range.
  if (lead >= pow10(std::min<std::int64_t>(lp, 18))) {
    return sqldb::fail(
        raise(ECGO_INTERVAL_OVERFLOW, fmt::format("\tleading field wider than {} digits", lp)));
  }
  const auto leadValue = static_cast<std::int64_t>(lead);
  if (dayLed) r.days = leadValue;
  if (hourLed) r.hours = leadValue;
  if (minuteLed) r.minutes = leadValue;
  if (target == SECOND) r.seconds = leadValue;
  // Subtypes without seconds were rounded to their last field already, so only zeroes are left to
  // clear here.
  if (!hasSeconds(target)) {
    r.seconds = 0;
    r.fraction = 0;
  }
  r.negative = r.negative && !isZero(r);
  return r;
}

sqldb::Result<void> DmIntervalDT::encode(std::int32_t scale, proto::Bytes& out) const {
  // A scale of 0 means the value's own qualifier. A matching scale is only checked, and any other
  // scale converts the value first.
  if (scale == 0) scale = static_cast<std::int32_t>(scaleForSvr);
  DmIntervalDT v = *this;
  if (scale == scaleForSvr) {
    SQLDB_RETURN_IF_ERROR(checkScale(v, (scale >> 4) & 15));
  } else {
    SQLDB_ASSIGN_OR_RETURN(v, convertTo(scale));
  }
  const std::int64_t sign = v.negative ? -1 : 1;
  // Writes the sign onto each of the five fields, which newDmIntervalDTByBytes reverses by
  // treating any negative field as the sign. The qualifier word then completes the 24 bytes.
  for (std::int64_t f : {v.days, v.hours, v.minutes, v.seconds, v.fraction}) {
    append<std::int32_t>(out, static_cast<std::int32_t>(sign * f));
  }
  append<std::int32_t>(out, scale);
  return sqldb::ok();
}

sqldb::Result<DmIntervalDT> newDmIntervalDTByBytes(proto::ByteView b) {
  if (b.size() != kDTBytes) return sqldb::fail(invalid(fmt::format("{} bytes", b.size())));
  std::int64_t f[6];
  for (std::size_t i = 0; i < 6; ++i) f[i] = proto::codec::load<std::int32_t>(b.data() + 4 * i);
  DmIntervalDT v;
  v.scaleForSvr = f[5];
  v.leadScale = (f[5] >> 4) & 15;
  v.secScale = f[5] & 15;
  // The subtype is taken from byte 21, the second byte of the sixth word, which holds the
  // qualifier.
  v.type = b[21];
  for (std::size_t i = 0; i < 5; ++i) {
    // Any negative word marks the value negative, and every field is then stored as a magnitude.
    if (f[i] < 0) {
      v.negative = true;
      f[i] = -f[i];
    }
  }
  const bool dayLed = v.type >= DAY && v.type <= DAY_TO_SECOND;
  const bool hourLed = v.type >= HOUR && v.type <= HOUR_TO_SECOND;
  const bool minuteLed = v.type == MINUTE || v.type == MINUTE_TO_SECOND;
  // Only the fields that belong to the subtype are copied; the rest stay at their defaults.
  if (dayLed) {
    v.days = f[0];
    if (v.type >= DAY_TO_HOUR) v.hours = f[1];
    if (v.type >= DAY_TO_MINUTE) v.minutes = f[2];
  } else if (hourLed) {
    v.hours = f[1];
    if (v.type >= HOUR_TO_MINUTE) v.minutes = f[2];
  } else if (minuteLed) {
    v.minutes = f[2];
  }
  if (hasSeconds(v.type)) {
    v.seconds = f[3];
    v.fraction = f[4];
  }
  v.Valid = true;
  return v;
}

std::int32_t DmIntervalDT::naturalCode() const { return INTERVAL_DT; }

void DmIntervalDT::prepareBind(Parameter& bind) const {
  // Unless the parameter's type is fixed, it adopts this value's qualifier, so encode later gets a
  // matching scale and skips conversion.
  if (bind.typeFlag != TYPE_FLAG_FIXED) bind.scale = static_cast<std::int32_t>(scaleForSvr);
}

sqldb::Result<Written> DmIntervalDT::encodeTo(const Parameter& bind, const ValueSettings& s,
                                              proto::Bytes& out) const {
  // Character and CLOB columns receive the literal text from String(), INTERVAL_DT columns the
  // binary record, and any other column is a conversion error.
  switch (familyOf(bind.colType)) {
    case Family::Character:
    case Family::Clob: return fromString(String(), bind, s, out);
    default:
      if (bind.colType != INTERVAL_DT) break;
      SQLDB_RETURN_IF_ERROR(encode(bind.scale, out));
      return Written{};
  }
  return sqldb::fail(raise(ECGO_DATA_CONVERTION_ERROR,
                           fmt::format("\tday-time interval to type code {}", bind.colType)));
}

// Year-month.

namespace {

std::vector<std::string_view> splitSpaces(std::string_view s) {
  // Splits on single spaces only, so two spaces in a row yield an empty part.
  std::vector<std::string_view> out;
  for (std::size_t at = 0;;) {
    const std::size_t sp = s.find(' ', at);
    out.push_back(s.substr(at, sp == std::string_view::npos ? sp : sp - at));
    if (sp == std::string_view::npos) break;
    at = sp + 1;
  }
  return out;
}

sqldb::Result<void> checkScaleYM(const DmIntervalYM& v, std::int64_t lead) {
  const std::int64_t leading = v.type == MONTH ? v.months : v.years;
  if (digitCount(leading) > lead) return sqldb::fail(invalid("leading field too wide"));
  if (v.type == YEAR_TO_MONTH && (v.months > 11 || v.months < -11)) {
    return sqldb::fail(invalid("months outside -11..11"));
  }
  return sqldb::ok();
}

}  // namespace

// Example: "INTERVAL -'1-6' YEAR TO MONTH" gives YEAR_TO_MONTH with years -1, months -6, lead 1,
// qualifier 1*256 + 16 = 272.
sqldb::Result<DmIntervalYM> NewDmIntervalYMByString(std::string_view original) {
  const std::string text = upperTrimmed(original);
  const auto parts = splitSpaces(text);
  // The value must be the second space-separated word, so it cannot contain spaces.
  if (parts.size() <= 2 || parts[0] != "INTERVAL") return sqldb::fail(invalid("no INTERVAL"));
  if (parts[2].rfind("YEAR", 0) != 0 && parts[2].rfind("MONTH", 0) != 0) {
    return sqldb::fail(invalid("no YEAR or MONTH"));
  }
  // The qualifier runs from the third word to the end of the text.
  const std::size_t qualAt = static_cast<std::size_t>(parts[2].data() - text.data());
  const std::string_view qual = std::string_view(text).substr(qualAt);
  const bool hasYear = qual.find("YEAR") != std::string_view::npos;
  const bool hasMonth = qual.find("MONTH") != std::string_view::npos;
  DmIntervalYM v;
  // TO anywhere in the qualifier needs both YEAR and MONTH.
  if (qual.find("TO") != std::string_view::npos) {
    if (!hasYear || !hasMonth) return sqldb::fail(invalid("TO without YEAR and MONTH"));
    v.type = YEAR_TO_MONTH;
  } else {
    v.type = hasYear ? YEAR : MONTH;
  }

  // The value, quoted, with a sign outside or inside the quotes.
  std::string_view value = parts[1];
  bool negative = false;
  // Runs once before the quotes and once inside them, and either minus makes the value negative.
  auto sign = [&] {
    if (!value.empty() && (value.front() == '-' || value.front() == '+')) {
      negative = negative || value.front() == '-';
      value.remove_prefix(1);
    }
  };
  sign();
  if (value.size() < 2 || value.front() != '\'' || value.back() != '\'') {
    return sqldb::fail(invalid("value not quoted"));
  }
  value = value.substr(1, value.size() - 2);
  sign();
  std::string_view leadText = value, monthText;
  if (v.type == YEAR_TO_MONTH) {
    // Splits at the last '-' past position 0, so an inner sign is not read as the separator.
    // Without a dash the months text stays empty and months stay 0.
    const std::size_t dash = value.rfind('-');
    if (dash != std::string_view::npos && dash > 0) {
      leadText = value.substr(0, dash);
      monthText = value.substr(dash + 1);
    }
  }

  const std::string_view startWord = v.type == MONTH ? "MONTH" : "YEAR";
  const std::size_t startAt = qual.find(startWord) + startWord.size();
  std::int64_t lead = 2;
  // The parenthesis must follow the word directly, with no blank, and "()" is rejected.
  if (startAt < qual.size() && qual[startAt] == '(') {
    const std::size_t close = qual.find(')', startAt);
    if (close == std::string_view::npos || close == startAt + 1) {
      return sqldb::fail(invalid("bad lead precision"));
    }
    const auto n = readInt32(qual.substr(startAt + 1, close - startAt - 1));
    if (!n || *n < 0) return sqldb::fail(invalid("bad lead precision"));
    lead = *n;
  } else if (!leadText.empty()) {
    lead = static_cast<std::int64_t>(leadText.size());
  }
  if (lead >= 10) return sqldb::fail(invalid("lead precision of 10 or more"));
  const auto leading = readInt32(leadText);
  if (!leading) return sqldb::fail(invalid("leading field is not a number"));
  std::int64_t months = 0;
  if (!monthText.empty()) {
    const auto m = readInt32(monthText);
    if (!m) return sqldb::fail(invalid("months are not a number"));
    months = *m;
  }
  // For lead 2 the allowed range is -99..99.
  if (*leading > pow10(lead) - 1 || *leading < -(pow10(lead) - 1)) {
    return sqldb::fail(invalid("leading field out of range"));
  }
  // Unlike day-time values, year-month fields are stored signed, and the one sign applies to both
  // years and months.
  const std::int64_t s = negative ? -1 : 1;
  if (v.type == MONTH) {
    v.months = s * *leading;
  } else {
    v.years = s * *leading;
    v.months = s * months;
  }
  SQLDB_RETURN_IF_ERROR(checkScaleYM(v, lead));
  v.leadScale = lead;
  // Year-month qualifiers always carry seconds precision 0.
  v.scaleForSvr = qualifierOf(v.type, lead, 0);
  v.Valid = true;
  return v;
}

std::string DmIntervalYM::String() const {
  if (!Valid) return "";
  // Negative when either field is negative; padded prints magnitudes, so the sign appears once
  // before the quote.
  const std::string sign = years < 0 || months < 0 ? "-" : "";
  switch (type) {
    case YEAR:
      return fmt::format("INTERVAL {}'{}' YEAR({})", sign, padded(years, leadScale), leadScale);
    case YEAR_TO_MONTH:
      return fmt::format("INTERVAL {}'{}-{}' YEAR({}) TO MONTH", sign, padded(years, leadScale),
                         padded(months, 2), leadScale);
    case MONTH:
      return fmt::format("INTERVAL {}'{}' MONTH({})", sign, padded(months, leadScale), leadScale);
    default: return "INTERVAL ";
  }
}

sqldb::Result<DmIntervalYM> DmIntervalYM::convertTo(std::int32_t qualifier) const {
  const auto target = static_cast<std::uint8_t>((qualifier >> 8) & 0xFF);
  const std::int64_t lp = (qualifier >> 4) & 15;
  // Works in total months: years 1, months 6 gives t = 18.
  const std::int64_t t = years * 12 + months;
  const std::int64_t y = t / 12, r = t % 12;
  DmIntervalYM v;
  v.type = target;
  switch (target) {
    // YEAR rounds at six months away from zero: 18 months gives 2 years, and -18 gives -2.
    case YEAR: v.years = y + (r >= 6 ? 1 : 0) - (r <= -6 ? 1 : 0); break;
    case YEAR_TO_MONTH:
      // C++ division truncates, so the months keep the sign of the total: -18 gives years -1,
      // months -6.
      v.years = y;
      v.months = r;
      break;
    case MONTH: v.months = t; break;
    default: return sqldb::fail(invalid("not a year-month qualifier"));
  }
  // Fails when the leading field is wider than the target's lead precision.
  if (digitCount(target == MONTH ? v.months : v.years) > lp) {
    return sqldb::fail(invalid(fmt::format("leading field wider than {} digits", lp)));
  }
  v.leadScale = lp;
  v.scaleForSvr = qualifier;
  v.Valid = true;
  return v;
}

sqldb::Result<void> DmIntervalYM::encode(std::int32_t scale, proto::Bytes& out) const {
  // The value's own qualifier is checked before any conversion.
  SQLDB_RETURN_IF_ERROR(checkScaleYM(*this, leadScale));
  if (scale == 0) scale = static_cast<std::int32_t>(scaleForSvr);
  DmIntervalYM v = *this;
  if (scale != scaleForSvr) {
    SQLDB_ASSIGN_OR_RETURN(v, convertTo(scale));
  }
  // Writes years, months and qualifier: the 12 bytes that newDmIntervalYMByBytes expects.
  append<std::int32_t>(out, static_cast<std::int32_t>(v.years));
  append<std::int32_t>(out, static_cast<std::int32_t>(v.months));
  append<std::int32_t>(out, scale);
  return sqldb::ok();
}

sqldb::Result<DmIntervalYM> newDmIntervalYMByBytes(proto::ByteView b) {
  if (b.size() != kYMBytes) return sqldb::fail(invalid(fmt::format("{} bytes", b.size())));
  DmIntervalYM v;
  const std::int32_t q = proto::codec::load<std::int32_t>(b.data() + 8);
  v.scaleForSvr = q;
  v.leadScale = (q >> 4) & 15;
  // The subtype is byte 9, the second byte of the qualifier word, which starts at offset 8.
  v.type = b[9];
  const std::int32_t y = proto::codec::load<std::int32_t>(b.data());
  const std::int32_t m = proto::codec::load<std::int32_t>(b.data() + 4);
  // Only fields that belong to the subtype are kept.
  if (v.type == YEAR || v.type == YEAR_TO_MONTH) v.years = y;
  if (v.type == YEAR_TO_MONTH || v.type == MONTH) v.months = m;
  v.Valid = true;
  return v;
}

std::int32_t DmIntervalYM::naturalCode() const { return INTERVAL_YM; }

void DmIntervalYM::prepareBind(Parameter& bind) const {
  if (bind.typeFlag != TYPE_FLAG_FIXED) bind.scale = static_cast<std::int32_t>(scaleForSvr);
}

sqldb::Result<Written> DmIntervalYM::encodeTo(const Parameter& bind, const ValueSettings& s,
                                              proto::Bytes& out) const {
  switch (familyOf(bind.colType)) {
    case Family::Character:
    case Family::Clob: return fromString(String(), bind, s, out);
    default:
      if (bind.colType != INTERVAL_YM) break;
      SQLDB_RETURN_IF_ERROR(encode(bind.scale, out));
      return Written{};
  }
  return sqldb::fail(raise(ECGO_DATA_CONVERTION_ERROR,
                           fmt::format("\tyear-month interval to type code {}", bind.colType)));
}

// Scan and Value of both families.

namespace {

template <typename T>
sqldb::Result<void> scanInterval(T& dest, const sqldb::Value& src,
                                 sqldb::Result<T> (*parse)(std::string_view)) {
  // SQL NULL leaves a default, invalid value; text is parsed; a custom value of the same type is
  // copied; anything else fails.
  if (sqldb::is_null(src)) {
    dest = T{};
    dest.Valid = false;
    return sqldb::ok();
  }
  if (const auto* text = std::get_if<std::string>(&src)) {
    SQLDB_ASSIGN_OR_RETURN(dest, parse(*text));
    return sqldb::ok();
  }
  if (const auto* custom = std::get_if<std::shared_ptr<const sqldb::CustomValue>>(&src)) {
    if (const auto* same = dynamic_cast<const T*>(custom->get())) {
      dest = *same;
      return sqldb::ok();
    }
  }
  return sqldb::fail(raise(UNSUPPORTED_SCAN));
}

template <typename T>
sqldb::Value valueOf(const T& v) {
  // An invalid value maps to Null, and a valid one to a shared copy wrapped as a custom value.
  if (!v.Valid) return sqldb::Null{};
  return std::shared_ptr<const sqldb::CustomValue>(std::make_shared<T>(v));
}

}  // namespace

sqldb::Result<void> DmIntervalDT::Scan(const sqldb::Value& src) {
  return scanInterval<DmIntervalDT>(*this, src, &NewDmIntervalDTByString);
}
sqldb::Value DmIntervalDT::Value() const { return valueOf(*this); }
sqldb::Result<void> DmIntervalYM::Scan(const sqldb::Value& src) {
  return scanInterval<DmIntervalYM>(*this, src, &NewDmIntervalYMByString);
}
sqldb::Value DmIntervalYM::Value() const { return valueOf(*this); }

}  // namespace dm::types
