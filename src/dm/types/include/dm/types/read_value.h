#pragma once
// Values read back from the server, decoded on demand from the received
// window.

#include <string_view>

#include "dm/proto/bytes.h"
#include "dm/types/descriptor.h"
#include "dm/types/value_settings.h"
#include "sqldb/result.h"
#include "sqldb/value.h"

namespace dm::types {

// The value of a result-set column as the generic layer receives it:
//   NULL                         -> Null, whatever the code
//   CHAR, VARCHAR2, VARCHAR      -> text decoded from the session encoding
//                                   to UTF-8, as received (no padding)
//   BINARY, VARBINARY            -> Bytes as received
//   BIT                          -> bool when typeName is "boolean" (any
//                                   case), else the signed 8-bit integer
//   TINYINT (signed 8-bit), SMALLINT, INT, BIGINT -> int64
//   REAL (widened), DOUBLE       -> double
//   BOOLEAN                      -> bool (first byte != 0)
//   DECIMAL, date-time, interval, LOB and object codes -> their own files
//                                   (BLOB and CLOB: the whole content, or
//                                   with lobLocator a DmBlob / DmClob over
//                                   the locator)
//   any other code               -> text made of the bytes as received
// A fixed-size value shorter than its width is ECGO_MSG_CHECK_ERROR.
// Integers, floats and booleans allocate nothing; text and bytes allocate
// only the returned value.
sqldb::Result<sqldb::Value> readValue(const Column& col, ValueBytes bytes,
                                      const ValueSettings& settings);

// The value of a result-set column as a row reader hands it over, written
// into `dest`: readValue, with a CHAR value without its blank padding, and
// a fixed-size value of any width but its own ECGO_MSG_CHECK_ERROR naming
// the column. Text is assigned into the string `dest` already holds, so a
// reader that fills the same destinations row after row allocates nothing
// for NULLs, integers, floats and text that fits what the string held
// before. On failure `dest` is left as it was.
sqldb::Result<void> readColumn(const Column& col, ValueBytes bytes, const ValueSettings& settings,
                               sqldb::Value& dest);
// The width readColumn requires of a value of `col`: its fixed size, the
// bulk form's for a date-time of a bulk block; 0 when any width will do.
std::size_t valueWidth(const Column& col);

// The text of a CHAR, VARCHAR2 or VARCHAR value without a copy: decoded
// into the connection's shared conversion buffer (or `bytes` itself in a
// UTF-8 session), valid until the next text conversion on that connection
// or, for UTF-8, while the received window is. Other codes are
// ECGO_DATA_CONVERTION_ERROR.
sqldb::Result<std::string_view> readTextView(const Column& col, proto::ByteView bytes,
                                             const ValueSettings& settings);

// The value of an output parameter delivered to a destination that takes
// any value (or to none when `hasDestination` is false): text for
// character codes (VARCHAR2 padded to prec), bool or int8 for BIT, int64
// for the integers, double for REAL and DOUBLE, bool for BOOLEAN,
// upper-case hexadecimal text for BINARY and VARBINARY; the driver's own
// objects for DECIMAL, LOBs, intervals and date-times; ARRAY and CLASS
// values only with a destination. CURSOR (opened by the statement layer),
// the other object codes and unrecognised codes are
// ECGO_UNSUPPORTED_OUTPARAM_TYPE.
sqldb::Result<sqldb::Value> readOutputValue(const Column& col, ValueBytes bytes,
                                            const ValueSettings& settings, bool hasDestination);

}  // namespace dm::types
