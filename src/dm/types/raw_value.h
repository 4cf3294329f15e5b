#pragma once
// Internal: the fixed decodings of one value's bytes, shared by the
// result-set reader and the typed conversions.

#include <cstdint>
#include <string_view>

#include "dm/proto/bytes.h"
#include "dm/types/descriptor.h"
#include "dm/types/value_settings.h"
#include "sqldb/result.h"

namespace dm::types::detail {

// A BIT column whose type name is "boolean" in any case reads as a bool.
bool isBooleanBit(const Column& col);

// The first byte of BIT, TINYINT (both signed 8-bit) or BOOLEAN (unsigned);
// an empty value gives 0.
std::int64_t firstByteValue(const Column& col, proto::ByteView bytes);

// SMALLINT, INT or BIGINT as a signed value; ECGO_MSG_CHECK_ERROR when the
// value is shorter than its width.
sqldb::Result<std::int64_t> readInteger(const Column& col, proto::ByteView bytes);

// REAL (widened) or DOUBLE; ECGO_MSG_CHECK_ERROR when short.
sqldb::Result<double> readFloating(const Column& col, proto::ByteView bytes);

// Character bytes decoded from the session encoding. The view lives in the
// connection's shared buffer (or is `bytes` itself for UTF-8) and is valid
// until the next conversion on that connection.
sqldb::Result<std::string_view> decodeChars(proto::ByteView bytes, const ValueSettings& s);

}  // namespace dm::types::detail
