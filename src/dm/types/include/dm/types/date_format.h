#pragma once
// Session date-time patterns: a pattern such as "YYYY-MM-DD HH24:MI:SS.FF6"
// is cut into elements (year, month names and numbers, day, hours, minutes,
// seconds, fraction, zone hours and minutes, the AM/PM marker) and literal
// texts, and formats or parses a date-time field array with them.
//
// Language 0 writes month names as "5月" and the marker as "上午"/"下午";
// any other language uses English names.

#include <cstdint>
#include <string>
#include <string_view>

#include "dm/types/dm_datetime.h"
#include "sqldb/result.h"

namespace dm::types {

// `scale` is the fraction digit count of an FF element without its own.
sqldb::Result<std::string> formatDateTime(const DateTimeFields& f, std::string_view pattern,
                                          std::int32_t scale, std::int32_t language);
// Fields absent from the pattern take today's date and midnight, no zone.
// A field out of range, an impossible day or text left over is
// ECGO_INVALID_DATETIME_VALUE; text that does not fit the pattern
// ECGO_INVALID_DATETIME_FORMAT.
sqldb::Result<DateTimeFields> parseDateTime(std::string_view text, std::string_view pattern,
                                            std::int32_t language);

}  // namespace dm::types
