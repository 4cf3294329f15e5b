#pragma once
// Numeric literals in statement text that SQLite cannot keep exactly.
//
// SQLite reads a literal with a point or an exponent, or an integer beyond
// 64 bits, as a double: 15 significant digits. A DECIMAL(38, x) written by
// such a literal would read back changed, so dmsim stores these literals
// as the bytes of their text, as it stores bound DECIMAL arguments (a blob
// escapes the column's numeric affinity).

#include <optional>
#include <string>
#include <string_view>

namespace dmserver {

// The SQLite text for the numeric literal `token` (digits, an optional
// point and exponent; `negative`: a unary minus stood before it): a blob
// literal of its text when SQLite would round it, else none.
std::optional<std::string> exact_number_literal(std::string_view token, bool negative);

// The end of the numeric literal starting at `i` in `s`: digits, points,
// letters (an exponent, or whatever SQLite is to refuse) and an exponent's
// sign.
std::size_t number_end(std::string_view s, std::size_t i);

}  // namespace dmserver
