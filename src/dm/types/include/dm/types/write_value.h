#pragma once
// Argument values turned into the bytes that go on the wire for one
// parameter, by the parameter's bind descriptor (descriptor.h,
// bindInParam).
//
// writeValue replaces `out` (its capacity is kept, so a caller that reuses
// one buffer for all arguments allocates nothing once warm; the from*
// converters append to it) and says whether the parameter is null, inline (`out` is the value) or
// sent off the row by a binder. Failures are DmErrors:
//   ECGO_DATA_CONVERTION_ERROR  the value kind cannot go to the code, or a
//                               number text cannot be read
//   ECGO_DATA_OVERFLOW          a range check failed
//   ECGO_INVALID_BFILE_STR      a BFILE text is not "dir:file"
//   ECGO_UNSUPPORTED_INPARAM_TYPE  a value of no supported kind
//   ECGO_UNSUPPORTED_TYPE       decimal, date-time, interval, LOB and object
//                               encodings not built yet
// and the text codec's errors for text the session encoding cannot hold.
//
// Fixed encodings (little-endian): BIT, BOOLEAN one byte 1/0; TINYINT,
// SMALLINT, INT, BIGINT two's complement of 1, 2, 4, 8 bytes; REAL and
// DOUBLE the IEEE bits; character codes the text in the session encoding;
// BINARY and VARBINARY the bytes.

#include <cstdint>
#include <string_view>

#include "dm/proto/bytes.h"
#include "dm/types/descriptor.h"
#include "dm/types/value_settings.h"
#include "dm/types/wire_value.h"
#include "sqldb/result.h"
#include "sqldb/value.h"

namespace dm::types {

// Text and byte strings this long or longer choose CLOB / BLOB.
inline constexpr std::size_t kInlineLimit = 8188;

// The code `value` chooses for a parameter by itself: NULL_TYPE for null
// (and for an empty text bound where the server expects a number, a
// date-time or an interval), TINYINT for bool, BIGINT for int64, DOUBLE for
// double, VARCHAR/CLOB for text, VARBINARY/BLOB for bytes, DATETIME for a
// point in time, the kind's own code for the driver's value objects.
// ECGO_UNSUPPORTED_INPARAM_TYPE for any other custom value.
sqldb::Result<std::int32_t> naturalCode(const sqldb::Value& value, const Parameter& server);

// Writes `value` for the parameter `bind`. A DmValue object may adjust
// `bind` first (see dm_value.h), hence the non-const descriptor.
sqldb::Result<Written> writeValue(Parameter& bind, const sqldb::Value& value,
                                  const ValueSettings& settings, proto::Bytes& out);

// The converters by application value kind.
sqldb::Result<Written> fromBool(bool v, const Parameter& bind, const ValueSettings& s,
                                proto::Bytes& out);
sqldb::Result<Written> fromInt64(std::int64_t v, const Parameter& bind, const ValueSettings& s,
                                 proto::Bytes& out);
sqldb::Result<Written> fromFloat32(float v, const Parameter& bind, const ValueSettings& s,
                                   proto::Bytes& out);
sqldb::Result<Written> fromFloat64(double v, const Parameter& bind, const ValueSettings& s,
                                   proto::Bytes& out);
sqldb::Result<Written> fromString(std::string_view v, const Parameter& bind, const ValueSettings& s,
                                  proto::Bytes& out);
sqldb::Result<Written> fromBytes(proto::ByteView v, const Parameter& bind, const ValueSettings& s,
                                 proto::Bytes& out);
class DmDecimal;
// A decimal to any code: character codes get its exact text, integers its
// integer part after an exact range check, DECIMAL its own digits.
sqldb::Result<Written> fromDecimal(const DmDecimal& v, const Parameter& bind,
                                   const ValueSettings& s, proto::Bytes& out);
sqldb::Result<Written> fromTime(const sqldb::Timestamp& v, const Parameter& bind,
                                const ValueSettings& s, proto::Bytes& out);

// Range checks on a double (NaN passes); ECGO_DATA_OVERFLOW outside.
sqldb::Result<void> checkTinyint(double x);
sqldb::Result<void> checkSmallint(double x);
sqldb::Result<void> checkInt(double x);
sqldb::Result<void> checkBigint(double x);
sqldb::Result<void> checkReal(double x);

// The 8 bytes of x big-endian; only the last `prec` when 1 <= prec <= 7.
void ToBinary(std::int64_t x, std::int32_t prec, proto::Bytes& out);

// After trimming white space, exactly one ':' with at most 128 bytes before
// it and 256 after it.
bool isValidBFileStr(std::string_view text);

// The text of a point in time: "2024-05-06 07:08:09.5 +08:00" (fraction
// without trailing zeros, left out when zero), in its own offset.
std::string timeText(const sqldb::Timestamp& t);

}  // namespace dm::types
