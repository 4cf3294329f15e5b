/*
 * Names the int32 type codes that column and parameter descriptors carry, as compile-time
 * constants. The values do not form one run: 4 has no name here, and NULL_TYPE and UNKNOWN sit at
 * 28 and 54, so code should test codes against these names rather than assume a range.
 */
#pragma once
// DM type codes as they travel in column and parameter descriptors.

#include <cstdint>

namespace dmserver::type_code {

inline constexpr std::int32_t CHAR = 0;
inline constexpr std::int32_t VARCHAR2 = 1;
inline constexpr std::int32_t VARCHAR = 2;
inline constexpr std::int32_t BIT = 3;
inline constexpr std::int32_t TINYINT = 5;
inline constexpr std::int32_t SMALLINT = 6;
inline constexpr std::int32_t INT = 7;
inline constexpr std::int32_t BIGINT = 8;
inline constexpr std::int32_t DECIMAL = 9;
inline constexpr std::int32_t REAL = 10;
inline constexpr std::int32_t DOUBLE = 11;
inline constexpr std::int32_t BLOB = 12;
inline constexpr std::int32_t BOOLEAN = 13;
inline constexpr std::int32_t DATE = 14;
inline constexpr std::int32_t TIME = 15;
inline constexpr std::int32_t DATETIME = 16;
inline constexpr std::int32_t BINARY = 17;
inline constexpr std::int32_t VARBINARY = 18;
inline constexpr std::int32_t CLOB = 19;
inline constexpr std::int32_t NULL_TYPE = 28;
inline constexpr std::int32_t UNKNOWN = 54;

}  // namespace dmserver::type_code
