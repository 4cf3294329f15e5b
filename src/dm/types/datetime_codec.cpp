// Calendar rules, field arithmetic and the bit-packed date-time layouts.
#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "dm/errors/dm_error.h"
#include "dm/proto/byte_codec.h"
#include "dm/types/descriptor.h"
#include "dm/types/dm_datetime.h"
#include "dm/types/type_code.h"

namespace dm::types {

namespace {

using U128 = unsigned __int128;

// The first n bytes (3 to 9) as one little-endian number: the low eight in
// one load, so a value costs a few instructions, not a shift per byte.
U128 loadLE(proto::ByteView b, std::size_t n) {
  if (n >= 8) {
    U128 v = proto::codec::load<std::uint64_t>(b.data());
    if (n > 8) v |= U128(b[8]) << 64;
    return v;
  }
  // Shorter values are built from the last byte down, so b[0] ends up in the low bits. For n of 8
  // or more the slice must hold at least 8 bytes, and a ninth byte goes into bits 64-71.
  std::uint64_t v = 0;
  for (std::size_t i = n; i-- > 0;) v = (v << 8) | b[i];
  return v;
}

// Writes the low n bytes, least significant first, mirroring loadLE.
void storeLE(U128 v, std::size_t n, proto::Bytes& out) {
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

template <typename V>
std::int32_t bits(V v, int from, int count) {
  return static_cast<std::int32_t>((v >> from) & ((V{1} << count) - 1));
}

std::int32_t int16At(proto::ByteView b, std::size_t at) {
  return static_cast<std::int16_t>(b[at] | (b[at + 1] << 8));
}

// Year is in bits 0-14, month in 15-18 and day in 19-23. A raw year above kMaxYear is turned
// negative by subtracting 32768, undoing packDate's 0x7FFF mask.
template <typename V>
void readDate(V v, DateTimeFields& f) {
  f.year = bits(v, 0, 15);
  if (f.year > kMaxYear) f.year -= 32768;
  f.month = bits(v, 15, 4);
  f.day = bits(v, 19, 5);
}

// From bit at: hour takes 5 bits, minute 6, second 6, then the fraction. The fraction is 30 bits
// of nanoseconds, or 20 bits of microseconds scaled by 1000. Time codes start at bit 0; date-times
// start at bit 24, after the date.
template <typename V>
void readTime(V v, int at, bool nanos, DateTimeFields& f) {
  f.hour = bits(v, at, 5);
  f.minute = bits(v, at + 5, 6);
  f.second = bits(v, at + 11, 6);
  f.nanosecond = nanos ? bits(v, at + 17, 30) : bits(v, at + 17, 20) * 1000;
}

U128 packDate(const DateTimeFields& f) {
  return (U128(static_cast<std::uint32_t>(f.year) & 0x7FFF)) | (U128(f.month & 0xF) << 15) |
         (U128(f.day & 0x1F) << 19);
}

// Microsecond layouts drop anything below 1000 ns. For example, 123456789 ns is stored as 123456
// µs and reads back as 123456000.
U128 packTime(const DateTimeFields& f, int at, bool nanos) {
  const U128 fraction =
      nanos ? U128(f.nanosecond & 0x3FFFFFFF) : U128((f.nanosecond / 1000) & 0xFFFFF);
  return (U128(f.hour & 0x1F) << at) | (U128(f.minute & 0x3F) << (at + 5)) |
         (U128(f.second & 0x3F) << (at + 11)) | (fraction << (at + 17));
}

// Zone minutes as a signed 16-bit value, low byte first. For example, -480 is stored as 0x20 0xFE.
void appendZone(std::int32_t zone, proto::Bytes& out) {
  const auto z = static_cast<std::uint16_t>(static_cast<std::int16_t>(zone));
  out.push_back(static_cast<std::uint8_t>(z));
  out.push_back(static_cast<std::uint8_t>(z >> 8));
}

}  // namespace

// 1900 is not a leap year, but 2000 and 2024 are.
bool isLeapYear(std::int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::int32_t getDaysOfMonth(std::int32_t year, std::int32_t month) {
  static constexpr std::int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Returning 0 for a bad month makes checkDate reject every day of it.
  if (month < 1 || month > 12) return 0;
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

bool checkDate(std::int32_t year, std::int32_t month, std::int32_t day) {
  return year >= kMinYear && year <= kMaxYear && month >= 1 && month <= 12 && day >= 1 &&
         day <= getDaysOfMonth(year, month);
}

void addMinute(DateTimeFields& f, std::int64_t minutes) {
  using namespace std::chrono;
  // Month and day of a TIME value are 0; they count as the first.
  const year_month_day ymd{year{f.year}, month{static_cast<unsigned>(std::max(f.month, 1))},
                           day{static_cast<unsigned>(std::max(f.day, 1))}};
  // Converts to minutes since the epoch day, adds the shift, and splits back with a floor so the
  // time of day stays 0-1439. Seconds and nanoseconds are untouched.
  const std::int64_t total =
      static_cast<std::int64_t>(sys_days{ymd}.time_since_epoch().count()) * 1440 + f.hour * 60 +
      f.minute + minutes;
  std::int64_t dayCount = total / 1440;
  std::int64_t minuteOfDay = total % 1440;
  // Moving 00:10 back by 30 minutes lands on 23:40 of the previous day, even before the epoch
  // where the division truncates toward zero.
  if (minuteOfDay < 0) {
    minuteOfDay += 1440;
    --dayCount;
  }
  const year_month_day moved{sys_days{days{dayCount}}};
  f.year = static_cast<int>(moved.year());
  f.month = static_cast<std::int32_t>(static_cast<unsigned>(moved.month()));
  f.day = static_cast<std::int32_t>(static_cast<unsigned>(moved.day()));
  f.hour = static_cast<std::int32_t>(minuteOfDay / 60);
  f.minute = static_cast<std::int32_t>(minuteOfDay % 60);
}

// Shifts the wall clock by the zone difference. For example, going from zone 0 to +480 adds 480
// minutes, so 23:00 becomes 07:00 on the next day. Nothing changes when either zone is kNoZone or
// the two are equal.
void transformTZ(DateTimeFields& f, std::int32_t srcTz, std::int32_t destTz) {
  if (srcTz == kNoZone || destTz == kNoZone || srcTz == destTz) return;
  addMinute(f, static_cast<std::int64_t>(destTz) - srcTz);
  f.zone = destTz;
}

// The byte count alone picks the layout, matching fixedWidth: 3 is a date, 5 a time, 7 a time plus
// zone, 8 and 10 a microsecond date-time with optional zone, and 9 and 11 a nanosecond date-time
// with optional zone. The zone always follows the packed bytes. Any other size leaves the
// defaults.
DateTimeFields dmdtDecodeFast(proto::ByteView b) {
  DateTimeFields f;
  switch (b.size()) {
    case 3: readDate(loadLE(b, 3), f); break;
    case 5: readTime(loadLE(b, 5), 0, false, f); break;
    case 7:
      readTime(loadLE(b, 5), 0, false, f);
      f.zone = int16At(b, 5);
      break;
    case 8:
    case 10: {
      // Within 64 bits: no 128-bit shifts.
      const auto v = static_cast<std::uint64_t>(loadLE(b, 8));
      readDate(v, f);
      readTime(v, 24, false, f);
      if (b.size() == 10) f.zone = int16At(b, 8);
      break;
    }
    case 9:
    case 11: {
      const U128 v = loadLE(b, 9);
      readDate(v, f);
      readTime(v, 24, true, f);
      if (b.size() == 11) f.zone = int16At(b, 9);
      break;
    }
    default: break;
  }
  return f;
}

// A byte-per-field layout of at least 12 bytes: a 16-bit year, then month through second one byte
// each, a 24-bit fraction in bytes 7-9 and the zone in bytes 10-11. A 13th byte widens the
// fraction to nanoseconds; otherwise the fraction is microseconds. Shorter input leaves the
// defaults.
DateTimeFields dmdtDecodeBdta(proto::ByteView b) {
  DateTimeFields f;
  if (b.size() < 12) return f;
  f.year = int16At(b, 0);
  f.month = b[2];
  f.day = b[3];
  f.hour = b[4];
  f.minute = b[5];
  f.second = b[6];
  std::uint32_t fraction = b[7] | (b[8] << 8) | (b[9] << 16);
  if (b.size() > 12) {
    fraction |= static_cast<std::uint32_t>(b[12]) << 24;
    f.nanosecond = static_cast<std::int32_t>(fraction % 1'000'000'000);
  } else {
    f.nanosecond = static_cast<std::int32_t>(fraction % 1'000'000) * 1000;
  }
  f.zone = int16At(b, 10);
  return f;
}

DateTimeFields decodeDateTime(proto::ByteView bytes, bool isBdta, std::int32_t mask,
                              std::int16_t ltz, std::int16_t dtz) {
  DateTimeFields f = isBdta ? dmdtDecodeBdta(bytes) : dmdtDecodeFast(bytes);
  // Only local-time values are shifted, from the database zone dtz to the local zone ltz.
  if (mask == MASK_LOCAL_TZ) transformTZ(f, dtz, ltz);
  return f;
}

// A zoned value is first normalised to lTz, and for local-time columns then shifted on to dTz. The
// year is checked after both shifts, since a shift can cross a year boundary. A value without a
// zone is written with dTz.
sqldb::Result<void> encodeDateTime(DateTimeFields f, std::int32_t code, std::int32_t mask,
                                   std::int16_t lTz, std::int16_t dTz, proto::Bytes& out) {
  if (f.zone != kNoZone) transformTZ(f, f.zone, lTz);
  if (mask == MASK_LOCAL_TZ) transformTZ(f, f.zone, dTz);
  if (f.year < kMinYear || f.year > kMaxYear) {
    return sqldb::fail(raise(ECGO_DATETIME_OVERFLOW, fmt::format("\tyear {}", f.year)));
  }
  const std::int32_t zone = f.zone == kNoZone ? dTz : f.zone;
  switch (code) {
    case DATE: storeLE(packDate(f), 3, out); break;
    case TIME: storeLE(packTime(f, 0, false), 5, out); break;
    case TIME_TZ:
      storeLE(packTime(f, 0, false), 5, out);
      appendZone(zone, out);
      break;
    case DATETIME:
    case DATETIME_TZ:
      storeLE(packDate(f) | packTime(f, 24, false), 8, out);
      if (code == DATETIME_TZ) appendZone(zone, out);
      break;
    case DATETIME2:
    case DATETIME2_TZ:
      storeLE(packDate(f) | packTime(f, 24, true), 9, out);
      if (code == DATETIME2_TZ) appendZone(zone, out);
      break;
    default: break;
  }
  return sqldb::ok();
}

// The fields give the wall clock at the timestamp's own offset, and zone is that offset truncated
// to whole minutes.
DateTimeFields toDTFromTime(const sqldb::Timestamp& t) {
  using namespace std::chrono;
  const auto local = t.utc + seconds(t.offset_seconds);
  const auto dayPoint = floor<days>(local);
  const year_month_day ymd{dayPoint};
  const hh_mm_ss<nanoseconds> tod{local - dayPoint};
  DateTimeFields f;
  f.year = static_cast<int>(ymd.year());
  f.month = static_cast<std::int32_t>(static_cast<unsigned>(ymd.month()));
  f.day = static_cast<std::int32_t>(static_cast<unsigned>(ymd.day()));
  f.hour = static_cast<std::int32_t>(tod.hours().count());
  f.minute = static_cast<std::int32_t>(tod.minutes().count());
  f.second = static_cast<std::int32_t>(tod.seconds().count());
  f.nanosecond = static_cast<std::int32_t>(tod.subseconds().count());
  f.zone = t.offset_seconds / 60;
  return f;
}

// The inverse of toDTFromTime. A value without a zone is read as being in ltz, and a month or day
// of 0 counts as 1.
sqldb::Timestamp toTimeFromDT(const DateTimeFields& f, std::int32_t ltz) {
  using namespace std::chrono;
  const std::int32_t zone = f.zone == kNoZone ? ltz : f.zone;
  const year_month_day ymd{year{f.year}, month{static_cast<unsigned>(std::max(f.month, 1))},
                           day{static_cast<unsigned>(std::max(f.day, 1))}};
  const auto local = sys_days{ymd} + hours(f.hour) + minutes(f.minute) + seconds(f.second) +
                     nanoseconds(f.nanosecond);
  sqldb::Timestamp t;
  t.utc = time_point_cast<nanoseconds>(local - minutes(zone));
  t.offset_seconds = zone * 60;
  return t;
}

// Uses localtime_r, so the fields and zone follow the process's local time zone at that instant,
// including daylight saving.
DateTimeFields toDTFromUnix(std::int64_t seconds, std::int32_t nanoseconds) {
  const auto when = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&when, &tm);
  DateTimeFields f;
  f.year = tm.tm_year + 1900;
  f.month = tm.tm_mon + 1;
  f.day = tm.tm_mday;
  f.hour = tm.tm_hour;
  f.minute = tm.tm_min;
  f.second = tm.tm_sec;
  f.nanosecond = nanoseconds;
  f.zone = static_cast<std::int32_t>(tm.tm_gmtoff / 60);
  return f;
}

}  // namespace dm::types
