#pragma once
// The length words that open a value in a result row or a parameter row.
// Internal to dm/session.

#include <cstdint>

namespace dm::session::words {

// SQL NULL: no bytes follow.
inline constexpr std::uint16_t kNullValue = 0xFFFE;
// The long form: an i32 length and that many bytes follow.
inline constexpr std::uint16_t kLongValue = 0xFFFF;

}  // namespace dm::session::words
