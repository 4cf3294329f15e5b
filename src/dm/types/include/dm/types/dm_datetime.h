#pragma once
// Date-time values: the field array every date-time conversion goes
// through, the seven bit-packed wire layouts, the general date-time text
// syntax, time-zone shifts, and DmTimestamp.
//
// Wire layouts (little-endian; bit 0 is the low bit of byte 0):
//   DATE          3 bytes  year 0-14 (15-bit, > 9999 reads as year - 32768),
//                          month 15-18, day 19-23
//   TIME          5 bytes  hour 0-4, minute 5-10, second 11-16,
//                          microsecond 17-36
//   DATETIME      8 bytes  DATE bits, hour 24-28, minute 29-34,
//                          second 35-40, microsecond 41-60
//   DATETIME2     9 bytes  DATETIME bits 0-40, nanosecond 41-70
//   TIME_TZ, DATETIME_TZ, DATETIME2_TZ: the layout without zone, then the
//                          zone as int16 minutes (7, 10, 11 bytes)
// A received value is decoded by its length, whatever its column says.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "dm/proto/bytes.h"
#include "dm/types/dm_value.h"
#include "sqldb/result.h"
#include "sqldb/value.h"

namespace dm::types {

// Marks a value without a time zone.
inline constexpr std::int32_t kNoZone = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int32_t kMinYear = -4712;
inline constexpr std::int32_t kMaxYear = 9999;
inline constexpr std::int32_t kMinZone = -779;  // minutes
inline constexpr std::int32_t kMaxZone = 840;

struct DateTimeFields {
  std::int32_t year = 0;
  std::int32_t month = 0;
  std::int32_t day = 0;
  std::int32_t hour = 0;
  std::int32_t minute = 0;
  std::int32_t second = 0;
  std::int32_t nanosecond = 0;
  std::int32_t zone = kNoZone;  // minutes east of UTC
  bool operator==(const DateTimeFields&) const = default;
};

bool isLeapYear(std::int32_t year);
std::int32_t getDaysOfMonth(std::int32_t year, std::int32_t month);
// Year in -4712..9999, month 1..12, day within the month.
bool checkDate(std::int32_t year, std::int32_t month, std::int32_t day);

// Field arithmetic across month and year ends (proleptic Gregorian).
void addMinute(DateTimeFields& f, std::int64_t minutes);
// Shifts the fields from `srcTz` to `destTz` and sets the zone to
// `destTz`; nothing when either is kNoZone or both are equal.
void transformTZ(DateTimeFields& f, std::int32_t srcTz, std::int32_t destTz);

// The value's fields, decoded by its length; an unknown length gives all
// fields 0 and no zone.
DateTimeFields dmdtDecodeFast(proto::ByteView bytes);
// The bulk-row layout: year int16, month, day, hour, minute, second bytes,
// the fraction in bytes 7-9 (and byte 12 of a longer value, then in
// nanoseconds; microseconds otherwise), zone int16 in bytes 10-11.
DateTimeFields dmdtDecodeBdta(proto::ByteView bytes);
// Either decoder, then the database-to-local shift of a local-time-zone
// column (`mask` 4).
DateTimeFields decodeDateTime(proto::ByteView bytes, bool isBdta, std::int32_t mask,
                              std::int16_t ltz, std::int16_t dtz);

// Appends the layout of `code`: a zoned value is first brought to `lTz`,
// a local-time-zone column (`mask` 4) to `dTz`; a value without zone keeps
// its wall-clock fields. A year outside -4712..9999 is
// ECGO_DATETIME_OVERFLOW; a code that is no date-time code writes nothing.
sqldb::Result<void> encodeDateTime(DateTimeFields f, std::int32_t code, std::int32_t mask,
                                   std::int16_t lTz, std::int16_t dTz, proto::Bytes& out);

// The general date-time text syntax: [-]date, time, date time, time zone or
// date time zone, with date Y-M-D (or . or /), time h:m:s[.fraction],
// zone [+-]h[:m]. Returns the code the text has by itself (DATE, TIME,
// DATETIME, TIME_TZ, DATETIME_TZ); ECGO_INVALID_DATETIME_FORMAT otherwise.
sqldb::Result<std::int32_t> toDTFromString(std::string_view text, DateTimeFields& out);

// The plain text form of a value of `code` with `scale` fraction digits,
// in the syntax toDTFromString reads: 2024-05-06 07:08:09.123456 +08:00.
std::string dateTimeText(const DateTimeFields& f, std::int32_t code, std::int32_t scale);

// A point in time as fields in its own zone, and back; a value without
// zone is taken in `ltz` minutes; a month or day below 1 becomes 1.
DateTimeFields toDTFromTime(const sqldb::Timestamp& t);
sqldb::Timestamp toTimeFromDT(const DateTimeFields& f, std::int32_t ltz);
// Whether a point in time (nanoseconds around 1970 in 64 bits) holds the
// value: years 1678 to 2261.
bool fitsTimestamp(const DateTimeFields& f);
// Seconds after the Unix epoch as fields in the process's local zone.
DateTimeFields toDTFromUnix(std::int64_t seconds, std::int32_t nanoseconds);

// A date-time value as read from a column, with the session pattern of its
// kind. Bound as an argument it keeps its own fields: a value without zone
// is written with the same wall-clock time.
class DmTimestamp final : public DmValue {
 public:
  DateTimeFields dt;
  std::int32_t dtype = 0;
  std::int32_t scale = 0;
  std::string oracleFormatPattern;
  std::int32_t oracleDateLanguage = 0;
  bool Valid = false;

  // The point in time; a value without zone is taken as UTC.
  sqldb::Timestamp ToTime() const;
  // The session pattern's text when there is one, else the plain form.
  std::string to_string() const override;
  std::int32_t naturalCode() const override;
  sqldb::Result<Written> encodeTo(const Parameter& bind, const ValueSettings& settings,
                                  proto::Bytes& out) const override;
};

// The session pattern for values of `code` (empty when none is set).
std::string_view sessionPattern(std::int32_t code, const ValueSettings& s);

DmTimestamp newDmTimestampFromBytes(proto::ByteView bytes, const Column& col,
                                    const ValueSettings& s);
// Sets every field of `t` as newDmTimestampFromBytes does.
void fillDmTimestamp(DmTimestamp& t, proto::ByteView bytes, const Column& col,
                     const ValueSettings& s);

}  // namespace dm::types
