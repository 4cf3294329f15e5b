#pragma once
// Date-time values in the bulk row layout: fields byte by byte instead of
// the bit-packed forms of the row layout.
//
//   i16 year | month | day | hour | minute | second | fraction bytes 7-9 |
//   i16 zone (bytes 10-11) | DATETIME2 and DATETIME2_TZ: byte 12
//
// The 12-byte form carries microseconds in bytes 7-9; the 13-byte form of
// the nanosecond types carries nanoseconds, bytes 7-9 the low 24 bits and
// byte 12 the high 8.

#include <cstdint>

#include "dm/proto/bytes.h"

namespace dmserver {

// The bulk form of `ordinary`, a value of date-time `code` in its row-layout
// form. A value without a zone of its own carries `db_timezone`: the zone
// the server reads such a value in.
dm::proto::Bytes bulk_date_time(std::int32_t code, dm::proto::ByteView ordinary,
                                std::int16_t db_timezone);

}  // namespace dmserver
