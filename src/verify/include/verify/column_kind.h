#pragma once
// How a column's values are compared across MySQL and DM. The kind follows
// MySQL's declared type, because the DDL translation chose the DM type from
// it: a MySQL DECIMAL became a DM DECIMAL, a DATETIME a TIMESTAMP, a TEXT a
// CLOB, and each such pair has one canonical form on both sides.

#include <optional>
#include <string_view>

namespace verify {

enum class ColumnKind {
  number,     // integers of any width and sign, exact decimals, YEAR, BIT, booleans
  float32,    // FLOAT: compared at single precision
  float64,    // DOUBLE
  text,       // VARCHAR, TINYTEXT, ENUM, SET
  char_text,  // CHAR: trailing blanks do not count
  binary,     // BINARY, VARBINARY: trailing zero bytes do not count (BINARY pads)
  text_lob,   // TEXT, MEDIUMTEXT, LONGTEXT, JSON: streamed, compared by digest
  blob,       // the BLOB family: streamed, compared by digest
  date,
  time,
  datetime,  // DATETIME, TIMESTAMP: to the microsecond
};

// The kind for MySQL's information_schema DATA_TYPE (lower case), or none
// when the type has no counterpart in the translation (geometry and the
// like): such a column cannot be compared.
std::optional<ColumnKind> kind_for_mysql_type(std::string_view data_type);

// Whether values of the kind are read as large objects.
inline bool is_lob(ColumnKind k) { return k == ColumnKind::text_lob || k == ColumnKind::blob; }

}  // namespace verify
