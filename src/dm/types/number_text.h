#pragma once
// Text forms of numbers, booleans and binary data that the value
// converters share. Stateless.

#include <optional>
#include <string>
#include <string_view>

#include "dm/proto/bytes.h"

namespace dm::types {

// A number text read as a binary float with a 64-bit mantissa: optional
// sign, digits with an optional fraction; "0x", "0b", "0o" select
// hexadecimal, binary and octal mantissas; an exponent "e" (decimal
// mantissas) or "p" (power of two); "inf" with an optional sign. No white
// space is allowed. None when the text is not such a number.
std::optional<long double> parseBigFloat(std::string_view text);

// A decimal number text as the nearest double: optional sign, digits,
// fraction, exponent; "inf", "infinity" and "nan" in any case. None when
// the text is not such a number.
std::optional<double> parseFloat64(std::string_view text);

// The shortest decimal text that reads back as the same value, in plain
// notation (no exponent). NaN and infinities give "NaN", "Inf", "-Inf".
void appendPlainFloat64(std::string& out, double v);
void appendPlainFloat32(std::string& out, float v);

// After trimming white space: "0" false, "1" true, otherwise true exactly
// when the text is "true" in any case.
bool textToBool(std::string_view text);

// Two upper-case hexadecimal digits per byte, high nibble first.
void appendHex(std::string& out, proto::ByteView bytes);

// Hexadecimal text as bytes: white space trimmed, a "0x"/"0X" prefix
// dropped, an odd digit count gets a leading 0. A text with a character
// that is not a hexadecimal digit is taken as its own bytes (after the
// prefix was dropped). Replaces `out`.
void hexTextToBytes(std::string_view text, proto::Bytes& out);

// Removes trailing blanks (0x20).
std::string_view trimTrailingBlanks(std::string_view text);

}  // namespace dm::types
