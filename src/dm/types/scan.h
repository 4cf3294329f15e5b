#pragma once
// Typed conversions of one received value into a destination of a given
// kind (output parameters, typed scans). A null value gives the kind's zero
// value (and an invalid Null* record).
//
// Integer destinations check ranges exactly: a value outside the
// destination's range, a negative value into an unsigned destination
// included, is ECGO_DATA_OVERFLOW; a source code the conversion does not
// take is ECGO_DATA_CONVERTION_ERROR. Character sources are parsed from
// their unpadded text. TINYINT and BIT are signed 8-bit, BOOLEAN unsigned.

#include <cstdint>
#include <string>

#include "dm/proto/bytes.h"
#include "dm/types/descriptor.h"
#include "dm/types/value_settings.h"
#include "sqldb/result.h"
#include "sqldb/value.h"

namespace dm::types {

sqldb::Result<bool> toBool(const Column& col, ValueBytes bytes, const ValueSettings& s);
sqldb::Result<std::uint8_t> toByte(const Column& col, ValueBytes bytes, const ValueSettings& s);
sqldb::Result<std::int8_t> toInt8(const Column& col, ValueBytes bytes, const ValueSettings& s);
sqldb::Result<std::int16_t> toInt16(const Column& col, ValueBytes bytes, const ValueSettings& s);
sqldb::Result<std::uint16_t> toUInt16(const Column& col, ValueBytes bytes, const ValueSettings& s);
sqldb::Result<std::int32_t> toInt32(const Column& col, ValueBytes bytes, const ValueSettings& s);
sqldb::Result<std::uint32_t> toUInt32(const Column& col, ValueBytes bytes, const ValueSettings& s);
sqldb::Result<std::int64_t> toInt64(const Column& col, ValueBytes bytes, const ValueSettings& s);
sqldb::Result<std::uint64_t> toUInt64(const Column& col, ValueBytes bytes, const ValueSettings& s);
sqldb::Result<float> toFloat32(const Column& col, ValueBytes bytes, const ValueSettings& s);
sqldb::Result<double> toFloat64(const Column& col, ValueBytes bytes, const ValueSettings& s);

// Character codes: the text decoded to UTF-8, a VARCHAR2 value padded with
// blanks to `prec` bytes; BIT/TINYINT/BOOLEAN and the integers: decimal
// text; REAL/DOUBLE: shortest plain text; BINARY/VARBINARY: upper-case
// hexadecimal; DECIMAL, date-time, interval, CLOB: their own text forms;
// other codes: empty text.
sqldb::Result<std::string> toString(const Column& col, ValueBytes bytes, const ValueSettings& s);

// BLOB content, or CLOB text in the session encoding; other codes
// ECGO_DATA_CONVERTION_ERROR.
sqldb::Result<proto::Bytes> toBytes(const Column& col, ValueBytes bytes, const ValueSettings& s);

// Character codes (general date-time syntax) and the date-time codes.
sqldb::Result<sqldb::Timestamp> toTime(const Column& col, ValueBytes bytes, const ValueSettings& s);

sqldb::Result<sqldb::NullInt64> toNullInt64(const Column& col, ValueBytes bytes,
                                            const ValueSettings& s);
sqldb::Result<sqldb::NullString> toNullString(const Column& col, ValueBytes bytes,
                                              const ValueSettings& s);

}  // namespace dm::types
