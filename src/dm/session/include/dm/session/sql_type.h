#pragma once
// Statement types: the signed 16-bit retSqlType at offset 20 of an
// execution or prepare response, numbered as the server numbers them. Only
// the types whose responses carry something of their own are handled by
// the decoders; the others are named for the servers that send them.

#include <cstdint>

namespace dm::session {

inline constexpr std::int16_t kSqlExplain = 149;    // body: i32-long plan text
inline constexpr std::int16_t kSqlOther = 150;      // nothing more
inline constexpr std::int16_t kSqlSetSchema = 153;  // body: i32-long schema name
inline constexpr std::int16_t kSqlDdl = 154;        // nothing more
inline constexpr std::int16_t kSqlInsert = 157;     // 157..159: counts, ids, batch errors
inline constexpr std::int16_t kSqlUpdate = 158;
inline constexpr std::int16_t kSqlDelete = 159;
inline constexpr std::int16_t kSqlSelect = 160;       // columns and rows
inline constexpr std::int16_t kSqlProcedure = 162;    // columns and rows, when any
inline constexpr std::int16_t kSqlSetTimezone = 165;  // body: i16 local time zone
inline constexpr std::int16_t kSqlSetIsoLevel = 166;  // body: i16 level, u8 read-only
inline constexpr std::int16_t kSqlFormatDate = 251;   // 251..255: u8-long format text
inline constexpr std::int16_t kSqlFormatTime = 252;
inline constexpr std::int16_t kSqlFormatTimestamp = 253;
inline constexpr std::int16_t kSqlFormatTimestampTZ = 254;
inline constexpr std::int16_t kSqlFormatTimeTZ = 255;
inline constexpr std::int16_t kSqlDateLanguage = 256;  // body: i8 language

// The statement types whose responses carry columns and rows.
constexpr bool carries_rows(std::int16_t sql_type) {
  return sql_type == kSqlSelect || sql_type == kSqlProcedure;
}
// The statement types whose responses carry update counts and generated ids.
constexpr bool carries_counts(std::int16_t sql_type) {
  return sql_type >= kSqlInsert && sql_type <= kSqlDelete;
}

}  // namespace dm::session
