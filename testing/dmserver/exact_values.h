#pragma once
// DECIMAL, date-time and interval columns in dmsim: their DM types from the
// declared type, their wire forms from what SQLite holds, and bound
// arguments of these types back to what SQLite stores.
//
// SQLite keeps these values as text: a decimal's plain digits, a date-time
// in the general syntax ("2024-05-06 07:08:09.123456 +08:00"), an interval
// as its literal ("INTERVAL '1-02' YEAR(1) TO MONTH"). Decimals from bound
// arguments are stored as the bytes of their text so that a numeric column
// affinity cannot turn 38 digits into a double.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dm/proto/bytes.h"
#include "dmserver/column_type.h"

namespace dmserver {

// The type of a DECIMAL/NUMERIC, DATE, TIME, DATETIME/TIMESTAMP (with or
// without TIME ZONE) or INTERVAL declaration (`decl` upper case, trimmed);
// none for any other.
std::optional<ColumnType> exact_column_type(std::string_view decl);

// Whether values of `code` travel in the forms below.
bool is_exact_code(std::int32_t code);

// The wire form of a stored text for a column of `type`; none when the text
// does not read as such a value. `db_timezone` is the zone written for a
// zoned column whose value has none.
std::optional<dm::proto::Bytes> encode_exact(const ColumnType& type, std::string_view text,
                                             std::int16_t db_timezone);

// The text to store for a bound argument of `code` in its wire form; none
// when the bytes are not such a value.
std::optional<std::string> decode_exact(std::int32_t code, std::string_view bytes);

}  // namespace dmserver
