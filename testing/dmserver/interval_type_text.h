#pragma once
// Interval column types in statement text: INTERVAL YEAR TO MONTH,
// INTERVAL DAY(3) TO SECOND(6), INTERVAL SECOND(2, 3), ...
//
// SQLite's type names allow parentheses only at their end and no TO, so
// dmsim hands the whole type to SQLite as one quoted name, which SQLite
// keeps as the column's declared type (read back by exact_values.h).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dmserver {

struct IntervalTypeText {
  std::string name;  // upper case, blanks collapsed: "INTERVAL DAY(3) TO SECOND(6)"
  std::size_t end = 0;
};

// The interval type whose word INTERVAL ends at `after` in `s`; none when
// no qualifier field follows (an interval literal, or another use of the
// word).
std::optional<IntervalTypeText> interval_type_at(std::string_view s, std::size_t after);

// Likewise a zoned date-time type with a precision, TIME(3) WITH TIME ZONE,
// whose word (TIME, DATETIME or TIMESTAMP, upper case) ends at `after`; none
// unless both the precision and WITH TIME ZONE follow.
std::optional<IntervalTypeText> zoned_type_at(std::string_view s, std::string_view word,
                                              std::size_t after);

}  // namespace dmserver
