#pragma once
// Conversion of a column value into a scan destination.
//
// Supported destinations: std::string, NullString, std::int64_t, NullInt64,
// double, bool, Bytes and Value. A NULL into a non-nullable destination, a
// text that is not a number into a numeric one, or a fractional number into
// an integer is an error naming what could not be converted.

#include <cstdint>
#include <string>

#include "sqldb/result.h"
#include "sqldb/value.h"

namespace sqldb {

Result<void> convert_assign(const Value& src, std::string& dest);
Result<void> convert_assign(const Value& src, NullString& dest);
Result<void> convert_assign(const Value& src, std::int64_t& dest);
Result<void> convert_assign(const Value& src, NullInt64& dest);
Result<void> convert_assign(const Value& src, double& dest);
Result<void> convert_assign(const Value& src, bool& dest);
Result<void> convert_assign(const Value& src, Bytes& dest);
Result<void> convert_assign(const Value& src, Value& dest);

// The text form of a non-NULL value (numbers in decimal, booleans as
// "true"/"false", times as "YYYY-MM-DD HH:MM:SS.fffffffff +hh:mm").
std::string value_text(const Value& v);

// Turns an argument into a Value. Integers of every width become int64,
// text-like arguments become text.
template <typename T>
Value to_value(T&& arg) {
  using D = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<D, bool>) {
    return Value(static_cast<bool>(arg));
  } else if constexpr (std::is_integral_v<D>) {
    return Value(static_cast<std::int64_t>(arg));
  } else if constexpr (std::is_floating_point_v<D>) {
    return Value(static_cast<double>(arg));
  } else if constexpr (std::is_convertible_v<T, std::string_view> && !std::is_same_v<D, Value>) {
    return Value(std::string(std::string_view(arg)));
  } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
    return Value(Null{});
  } else {
    return Value(std::forward<T>(arg));
  }
}

}  // namespace sqldb
