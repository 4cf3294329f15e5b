#pragma once
// Words the MySQL dialect reserves: they name a table, column or alias only
// when written in back-quotes (or, for a column, after a qualifier "t.").

#include <string_view>

namespace sqlconvert::mysql {

// Case-insensitive.
bool is_mysql_reserved(std::string_view word);

}  // namespace sqlconvert::mysql
