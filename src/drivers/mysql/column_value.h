#pragma once
// Turns one column of a MySQL result, received as text, into a Value
// according to the column's type (see driver.h for the mapping).

#include <mysql.h>

#include <string_view>

#include "drivers/mysql/dsn.h"
#include "sqldb/value.h"

namespace drivers::mysql {

sqldb::Value column_value(std::string_view text, const MYSQL_FIELD& field, const Config& cfg);

// Parses "YYYY-MM-DD[ HH:MM:SS[.ffffff]]" in the given location. The zero
// date "0000-00-00..." gives the time value of 0001-01-01 00:00:00 UTC.
std::optional<sqldb::Timestamp> parse_mysql_time(std::string_view text, TimeLocation loc);

}  // namespace drivers::mysql
