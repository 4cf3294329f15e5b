#pragma once
// Durations written as decimal numbers with units, such as "1h30m", "45s",
// "1.5h" or "-2m3.5s": units h, m, s, ms, us (or µs), ns; several may follow
// each other; a lone "0" needs no unit.

#include <chrono>
#include <string>
#include <string_view>

#include "sqldb/result.h"

namespace cli {

// Fails with «time: invalid duration "x"», «time: missing unit in duration
// "x"», «time: unknown unit "u" in duration "x"» or on overflow.
sqldb::Result<std::chrono::nanoseconds> parse_duration(std::string_view text);

// The canonical form: "10h0m0s", "1m30s", "1.5s", "250ms", "0s".
std::string format_duration(std::chrono::nanoseconds d);

}  // namespace cli
