/*
 * Maps a MySQL DATA_TYPE name to the ColumnKind used to compare its values, by exact,
 * case-sensitive match. time, datetime and timestamp are checked first, then a fixed table of 31
 * names is scanned linearly. An unknown name yields no kind.
 */
#include "verify/column_kind.h"

#include <array>
#include <utility>

namespace verify {

std::optional<ColumnKind> kind_for_mysql_type(std::string_view data_type) {
  using K = ColumnKind;
  // The entry count is part of the array's type, so adding a name means raising it too.
  static constexpr std::array<std::pair<std::string_view, K>, 31> kinds{{
      {"tinyint", K::number},    {"smallint", K::number}, {"mediumint", K::number},
      {"int", K::number},        {"integer", K::number},  {"bigint", K::number},
      {"decimal", K::number},    {"dec", K::number},      {"numeric", K::number},
      {"year", K::number},       {"bit", K::number},      {"bool", K::number},
      {"boolean", K::number},    {"float", K::float32},   {"double", K::float64},
      {"varchar", K::text},      {"tinytext", K::text},   {"enum", K::text},
      {"set", K::text},          {"char", K::char_text},  {"binary", K::binary},
      {"varbinary", K::binary},  {"text", K::text_lob},   {"mediumtext", K::text_lob},
      {"longtext", K::text_lob}, {"json", K::text_lob},   {"tinyblob", K::blob},
      {"blob", K::blob},         {"mediumblob", K::blob}, {"longblob", K::blob},
      {"date", K::date},
  }};
  if (data_type == "time") return K::time;
  if (data_type == "datetime" || data_type == "timestamp") return K::datetime;
  for (const auto& [name, kind] : kinds) {
    if (name == data_type) return kind;
  }
  return std::nullopt;
}

}  // namespace verify
