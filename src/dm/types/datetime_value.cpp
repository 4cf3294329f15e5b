/*
 * Moves date-time values between the server's byte form and client values. Reading decodes bytes
 * with the column's mask and the session's local and database zones into DateTimeFields, then
 * wraps them in a DmTimestamp, converts them to a Timestamp, or renders them as text with the
 * pattern sessionPattern picks for the column type, falling back to the general syntax when that
 * pattern is empty. Writing turns an integer count, a string or a Timestamp into fields and
 * encodes them for the bind's type and mask. A DmTimestamp keeps the decoded fields with the
 * column's type, scale and session pattern, so its own text form matches what the column would
 * print.
 */
#include "dm/types/datetime_value.h"

#include <fmt/format.h>

#include <memory>
#include <typeinfo>

#include "dm/errors/dm_error.h"
#include "dm/types/date_format.h"
#include "dm/types/dm_datetime.h"
#include "dm/types/type_code.h"
#include "dm/types/write_value.h"

namespace dm::types {

namespace {

// Days and seconds bound as integers count from midnight of 1900-01-01 at
// UTC+8.
constexpr std::int64_t kDayBase = 2209017600;
// Upper bounds checked before conversion: days for DATE, seconds for DATETIME and DATETIME2.
constexpr std::int64_t kMaxDays = 2958463;
constexpr std::int64_t kMaxSeconds = 255611203200;

sqldb::Error overflow(std::string detail) {
  return raise(ECGO_DATETIME_OVERFLOW, std::move(detail));
}

// An integer bound to DATE counts days, to TIME counts seconds passed unshifted, and to DATETIME
// or DATETIME2 counts seconds shifted by kDayBase; zone-bearing and other codes are refused.
sqldb::Result<DateTimeFields> fieldsOfInteger(std::int64_t x, std::int32_t code) {
  switch (code) {
    case DATE: {
      if (x > kMaxDays) return sqldb::fail(overflow(fmt::format("\t{} days", x)));
      // Days become seconds first, so x = 1 gives 86400 - kDayBase; the year check afterwards
      // catches counts too far below zero, which the kMaxDays test does not.
      DateTimeFields f = toDTFromUnix(x * 86400 - kDayBase, 0);
      if (f.year < kMinYear || f.year > kMaxYear) {
        return sqldb::fail(overflow(fmt::format("\t{} days", x)));
      }
      return f;
    }
    case TIME: return toDTFromUnix(x, 0);
    case DATETIME:
    case DATETIME2:
      if (x > kMaxSeconds) return sqldb::fail(overflow(fmt::format("\t{} seconds", x)));
      return toDTFromUnix(x - kDayBase, 0);
    default:
      return sqldb::fail(
          raise(ECGO_DATA_CONVERTION_ERROR, fmt::format("\tinteger to type code {}", code)));
  }
}

sqldb::Result<DateTimeFields> fieldsOfText(std::string_view text, std::int32_t code,
                                           const ValueSettings& s) {
  // The session pattern for the bind's type wins; the general syntax is used only when it is
  // empty.
  const std::string_view pattern = sessionPattern(code, s);
  if (!pattern.empty()) return parseDateTime(text, pattern, s.OracleDateLanguage);
  DateTimeFields f;
  SQLDB_RETURN_IF_ERROR(toDTFromString(text, f));
  return f;
}

sqldb::Result<Written> encodeFields(const DateTimeFields& f, const Parameter& bind,
                                    const ValueSettings& s, proto::Bytes& out) {
  SQLDB_RETURN_IF_ERROR(
      encodeDateTime(f, bind.colType, bind.mask, s.localTimezone, s.DbTimezone, out));
  return Written{};
}

sqldb::Error beyondTimestamp(const DateTimeFields& f) {
  return raise(ECGO_DATETIME_OVERFLOW,
               fmt::format("\tyear {} has no point in time; read the value as text", f.year));
}

}  // namespace

// Inclusive years 1678 to 2261; outside them the Timestamp readers fail with beyondTimestamp.
bool fitsTimestamp(const DateTimeFields& f) { return f.year >= 1678 && f.year <= 2261; }

// An empty view means no session pattern for that code, which every caller takes as the general
// syntax.
std::string_view sessionPattern(std::int32_t code, const ValueSettings& s) {
  switch (code) {
    case DATE: return s.FormatDate;
    case TIME: return s.FormatTime;
    case DATETIME:
    case DATETIME2: return s.FormatTimestamp;
    case TIME_TZ: return s.FormatTimeTZ;
    case DATETIME_TZ:
    case DATETIME2_TZ: return s.FormatTimestampTZ;
    default: return {};
  }
}

sqldb::Result<sqldb::Value> readDateTime(const Column& col, proto::ByteView bytes,
                                         const ValueSettings& s) {
  return sqldb::Result<sqldb::Value>(
      std::in_place, std::in_place_type<std::shared_ptr<const sqldb::CustomValue>>,
      std::make_shared<DmTimestamp>(newDmTimestampFromBytes(bytes, col, s)));
}

void readDateTimeInto(const Column& col, proto::ByteView bytes, const ValueSettings& s,
                      sqldb::Value& dest) {
  // typeid must match exactly, so a type derived from DmTimestamp is replaced rather than reused,
  // as is any other held value.
  auto* held = std::get_if<std::shared_ptr<const sqldb::CustomValue>>(&dest);
  // Only this value refers to it, and it was made here (not const): no
  // one else can see the change.
  if (held != nullptr && held->use_count() == 1 && typeid(**held) == typeid(DmTimestamp)) {
    fillDmTimestamp(*const_cast<DmTimestamp*>(static_cast<const DmTimestamp*>(held->get())),
                    bytes, col, s);
    return;
  }
  dest.emplace<std::shared_ptr<const sqldb::CustomValue>>(
      std::make_shared<DmTimestamp>(newDmTimestampFromBytes(bytes, col, s)));
}

// Refuses years outside fitsTimestamp, then converts with the session's local zone.
sqldb::Result<sqldb::Timestamp> dateTimeToTime(const Column& col, proto::ByteView bytes,
                                               const ValueSettings& s) {
  const DateTimeFields f =
      decodeDateTime(bytes, col.isBdta, col.mask, s.localTimezone, s.DbTimezone);
  if (!fitsTimestamp(f)) return sqldb::fail(beyondTimestamp(f));
  return toTimeFromDT(f, s.localTimezone);
}

sqldb::Result<std::string> dateTimeToString(const Column& col, proto::ByteView bytes,
                                            const ValueSettings& s) {
  const DateTimeFields f =
      decodeDateTime(bytes, col.isBdta, col.mask, s.localTimezone, s.DbTimezone);
  // The column type picks the pattern and its scale sets the fraction digits in either form.
  const std::string_view pattern = sessionPattern(col.colType, s);
  if (pattern.empty()) return dateTimeText(f, col.colType, col.scale);
  return formatDateTime(f, pattern, col.scale, s.OracleDateLanguage);
}

// Always the general syntax, unlike bound text in fieldsOfText, which follows the session pattern.
sqldb::Result<sqldb::Timestamp> dateTimeFromText(std::string_view text, const ValueSettings& s) {
  DateTimeFields f;
  SQLDB_RETURN_IF_ERROR(toDTFromString(text, f));
  if (!fitsTimestamp(f)) return sqldb::fail(beyondTimestamp(f));
  return toTimeFromDT(f, s.localTimezone);
}

// Only int64, string and Timestamp alternatives are accepted; a double or anything else is a
// conversion error.
sqldb::Result<Written> writeDateTime(const Parameter& bind, const sqldb::Value& value,
                                     const ValueSettings& s, proto::Bytes& out) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) {
    SQLDB_ASSIGN_OR_RETURN(DateTimeFields f, fieldsOfInteger(*i, bind.colType));
    return encodeFields(f, bind, s, out);
  }
  if (const auto* text = std::get_if<std::string>(&value)) {
    SQLDB_ASSIGN_OR_RETURN(DateTimeFields f, fieldsOfText(*text, bind.colType, s));
    return encodeFields(f, bind, s, out);
  }
  if (const auto* t = std::get_if<sqldb::Timestamp>(&value)) {
    return encodeFields(toDTFromTime(*t), bind, s, out);
  }
  return sqldb::fail(
      raise(ECGO_DATA_CONVERTION_ERROR, fmt::format("\tto type code {}", bind.colType)));
}

// Converts with a zero offset, not the session's local zone that dateTimeToTime uses.
sqldb::Timestamp DmTimestamp::ToTime() const { return toTimeFromDT(dt, 0); }

// A failed pattern format is dropped and the general syntax printed instead.
std::string DmTimestamp::to_string() const {
  if (!oracleFormatPattern.empty()) {
    auto text = formatDateTime(dt, oracleFormatPattern, scale, oracleDateLanguage);
    if (text) return std::move(*text);
  }
  return dateTimeText(dt, dtype, scale);
}

std::int32_t DmTimestamp::naturalCode() const { return DATETIME; }

sqldb::Result<Written> DmTimestamp::encodeTo(const Parameter& bind, const ValueSettings& s,
                                             proto::Bytes& out) const {
  switch (familyOf(bind.colType)) {
    case Family::DateTime: return encodeFields(dt, bind, s, out);
    case Family::Character:
    case Family::Clob: {
      // Text binds get nine fraction digits as DATETIME2, or DATETIME2_TZ when the fields hold a
      // zone, e.g. "2024-03-05 10:20:30.000000000 +08:00", then pass through fromString.
      const std::int32_t code = dt.zone == kNoZone ? DATETIME2 : DATETIME2_TZ;
      return fromString(dateTimeText(dt, code, 9), bind, s, out);
    }
    default:
      return sqldb::fail(raise(ECGO_DATA_CONVERTION_ERROR,
                               fmt::format("\ttimestamp to type code {}", bind.colType)));
  }
}

void fillDmTimestamp(DmTimestamp& t, proto::ByteView bytes, const Column& col,
                     const ValueSettings& s) {
  t.dt = decodeDateTime(bytes, col.isBdta, col.mask, s.localTimezone, s.DbTimezone);
  t.dtype = col.colType;
  t.scale = col.scale;
  // Row after row the pattern is the same: compared, not copied again.
  const std::string_view pattern = sessionPattern(col.colType, s);
  if (t.oracleFormatPattern != pattern) t.oracleFormatPattern.assign(pattern);
  t.oracleDateLanguage = s.OracleDateLanguage;
  // Valid is set only after every field has been filled.
  t.Valid = true;
}

DmTimestamp newDmTimestampFromBytes(proto::ByteView bytes, const Column& col,
                                    const ValueSettings& s) {
  DmTimestamp t;
  fillDmTimestamp(t, bytes, col, s);
  return t;
}

}  // namespace dm::types
