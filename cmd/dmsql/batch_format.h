#pragma once
// Result sets as tab-separated text, the way `mysql --batch` prints them:
// one line of column names, then one line per row, fields separated by a
// tab. NULL prints as "NULL"; a tab, line feed, carriage return, backslash
// or NUL byte inside a name or value prints as "\t", "\n", "\r", "\\" or
// "\0" (sqldb::append_field_escaped). Text values are written as their
// bytes, binary values (BLOB, BINARY, VARBINARY) as "0x" and upper-case
// hexadecimal digits, booleans as 1 or 0, everything else in its text form
// (numbers in decimal, times with their UTC offset, an object value as its
// nested members).

#include <span>
#include <string>
#include <string_view>

#include "sqldb/value.h"

namespace dmsql {

// Appends one value as a field.
void append_value(std::string& line, const sqldb::Value& value);

// Replaces `line` with the header line (line feed included).
void format_header(std::string& line, std::span<const std::string> columns);

// Replaces `line` with one row's line (line feed included).
void format_row(std::string& line, std::span<const sqldb::Value> row);

}  // namespace dmsql
