#pragma once
// DM type codes: the signed 32-bit `colType` of every column and parameter
// descriptor, and the classification the value converters dispatch on.
//
// Fixed wire widths (little-endian): BIT, TINYINT, BOOLEAN 1; SMALLINT 2;
// INT 4, REAL 4; BIGINT 8, DOUBLE 8; DATE 3; TIME 5; TIME_TZ 7; DATETIME 8;
// DATETIME2 9; DATETIME_TZ 10; DATETIME2_TZ 11; INTERVAL_YM 12;
// INTERVAL_DT 24. Character and binary values are variable length; DECIMAL
// is 1 to 21 bytes; LOBs travel as locators.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dm::types {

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
inline constexpr std::int32_t INTERVAL_YM = 20;
inline constexpr std::int32_t INTERVAL_DT = 21;
inline constexpr std::int32_t TIME_TZ = 22;
inline constexpr std::int32_t DATETIME_TZ = 23;
inline constexpr std::int32_t DATETIME2 = 26;
inline constexpr std::int32_t DATETIME2_TZ = 27;
// The type of a parameter whose value is null (`NULL` is taken by the C
// library's macro).
inline constexpr std::int32_t NULL_TYPE = 28;
inline constexpr std::int32_t UNKNOWN = 54;
inline constexpr std::int32_t ARRAY = 117;
inline constexpr std::int32_t CLASS = 119;
inline constexpr std::int32_t CURSOR = 120;
inline constexpr std::int32_t RECORD = 121;
inline constexpr std::int32_t SARRAY = 122;

// A BLOB with this scale carries an object value.
inline constexpr std::int32_t CLASS_IN_BLOB_SCALE = 5;

// The group of codes a converter treats alike. Every family whose values
// have their own encoding (decimal, date-time, interval, LOB, object) is
// handled by its own file of this folder.
enum class Family {
  Character,    // CHAR, VARCHAR2, VARCHAR
  Binary,       // BINARY, VARBINARY
  Bit,          // BIT
  TinyInt,      // TINYINT
  SmallInt,     // SMALLINT
  Int,          // INT
  BigInt,       // BIGINT
  Real,         // REAL
  Double,       // DOUBLE
  Boolean,      // BOOLEAN
  Decimal,      // DECIMAL
  DateTime,     // DATE, TIME, DATETIME, DATETIME2 and their _TZ forms
  Interval,     // INTERVAL_YM, INTERVAL_DT
  Blob,         // BLOB (with scale 5: an object value)
  Clob,         // CLOB
  Object,       // ARRAY, CLASS, RECORD, SARRAY
  Cursor,       // CURSOR
  Unrecognised  // every other code, NULL_TYPE and UNKNOWN included
};

constexpr Family familyOf(std::int32_t code) {
  switch (code) {
    case CHAR:
    case VARCHAR2:
    case VARCHAR: return Family::Character;
    case BINARY:
    case VARBINARY: return Family::Binary;
    case BIT: return Family::Bit;
    case TINYINT: return Family::TinyInt;
    case SMALLINT: return Family::SmallInt;
    case INT: return Family::Int;
    case BIGINT: return Family::BigInt;
    case REAL: return Family::Real;
    case DOUBLE: return Family::Double;
    case BOOLEAN: return Family::Boolean;
    case DECIMAL: return Family::Decimal;
    case DATE:
    case TIME:
    case DATETIME:
    case DATETIME2:
    case TIME_TZ:
    case DATETIME_TZ:
    case DATETIME2_TZ: return Family::DateTime;
    case INTERVAL_YM:
    case INTERVAL_DT: return Family::Interval;
    case BLOB: return Family::Blob;
    case CLOB: return Family::Clob;
    case ARRAY:
    case CLASS:
    case RECORD:
    case SARRAY: return Family::Object;
    case CURSOR: return Family::Cursor;
    default: return Family::Unrecognised;
  }
}

constexpr bool isCharacter(std::int32_t code) { return familyOf(code) == Family::Character; }

// An object-typed value: the object codes, or a BLOB with scale 5.
constexpr bool isComplexType(std::int32_t code, std::int32_t scale) {
  return familyOf(code) == Family::Object || (code == BLOB && scale == CLASS_IN_BLOB_SCALE);
}

// Width in bytes of one value of a fixed-size code; 0 for variable-size codes.
constexpr std::size_t fixedWidth(std::int32_t code) {
  switch (code) {
    case BIT:
    case TINYINT:
    case BOOLEAN: return 1;
    case SMALLINT: return 2;
    case INT:
    case REAL: return 4;
    case BIGINT:
    case DOUBLE: return 8;
    case DATE: return 3;
    case TIME: return 5;
    case TIME_TZ: return 7;
    case DATETIME: return 8;
    case DATETIME2: return 9;
    case DATETIME_TZ: return 10;
    case DATETIME2_TZ: return 11;
    case INTERVAL_YM: return 12;
    case INTERVAL_DT: return 24;
    default: return 0;
  }
}

// The constant's name ("VARCHAR2"), or "code N" text is left to the caller
// for unrecognised codes (empty here).
std::string_view typeCodeName(std::int32_t code);

}  // namespace dm::types
