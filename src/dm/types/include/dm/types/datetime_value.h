#pragma once
// Date-time values (DATE, TIME, DATETIME, DATETIME2 and their _TZ forms):
// the entry points the generic readers and writers call. Text follows
// the session's patterns apply when set, the plain text form otherwise.

#include <string>
#include <string_view>

#include "dm/proto/bytes.h"
#include "dm/types/descriptor.h"
#include "dm/types/value_settings.h"
#include "dm/types/wire_value.h"
#include "sqldb/result.h"
#include "sqldb/value.h"

namespace dm::types {

// Result-set value: a DmTimestamp, whose text is the session pattern's or
// the plain form, for every year the type holds.
sqldb::Result<sqldb::Value> readDateTime(const Column& col, proto::ByteView bytes,
                                         const ValueSettings& settings);
// As readDateTime into `dest`. A DmTimestamp that `dest` alone holds is
// rewritten in place, so reading row after row into the same values
// allocates nothing.
void readDateTimeInto(const Column& col, proto::ByteView bytes, const ValueSettings& settings,
                      sqldb::Value& dest);
// The point in time of a date-time value; ECGO_DATETIME_OVERFLOW for a
// year a point in time cannot hold.
sqldb::Result<sqldb::Timestamp> dateTimeToTime(const Column& col, proto::ByteView bytes,
                                               const ValueSettings& settings);
// The value formatted with the session pattern of its kind.
sqldb::Result<std::string> dateTimeToString(const Column& col, proto::ByteView bytes,
                                            const ValueSettings& settings);
// A text in the general date-time syntax as a point in time.
sqldb::Result<sqldb::Timestamp> dateTimeFromText(std::string_view text,
                                                 const ValueSettings& settings);
// Writes int64 (days or seconds), text or point-in-time values to a
// date-time parameter.
sqldb::Result<Written> writeDateTime(const Parameter& bind, const sqldb::Value& value,
                                     const ValueSettings& settings, proto::Bytes& out);

}  // namespace dm::types
