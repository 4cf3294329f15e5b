#pragma once
// Values that cross the generic layer: statement arguments and column values.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace sqldb {

using Bytes = std::vector<std::uint8_t>;

// A point in time with the UTC offset of the zone it was written in.
struct Timestamp {
  std::chrono::sys_time<std::chrono::nanoseconds> utc;  // the instant
  std::int32_t offset_seconds = 0;                      // local = utc + offset
  bool operator==(const Timestamp&) const = default;
};

// Base of driver-specific value objects (decimals, intervals, large objects,
// user-defined types) that a driver accepts as arguments or returns as column
// values. Drivers recognise their own kinds with dynamic_cast.
class CustomValue {
 public:
  virtual ~CustomValue() = default;
  // A readable form, used when a value has to be shown or scanned as text.
  virtual std::string to_string() const = 0;
};

struct Null {
  bool operator==(const Null&) const = default;
};

// One value. std::string holds text; Bytes holds binary data.
using Value = std::variant<Null, std::int64_t, double, bool, std::string, Bytes, Timestamp,
                           std::shared_ptr<const CustomValue>>;

inline bool is_null(const Value& v) { return std::holds_alternative<Null>(v); }

// The driver-specific value of kind T that `v` holds, or nullptr.
template <typename T>
const T* custom_as(const Value& v) {
  const auto* custom = std::get_if<std::shared_ptr<const CustomValue>>(&v);
  return custom ? dynamic_cast<const T*>(custom->get()) : nullptr;
}

// An argument as the driver sees it: its 1-based position, an optional name
// and the value.
struct NamedValue {
  int ordinal = 0;
  std::string name;
  Value value;
};

// The target of a nullable integer scan.
struct NullInt64 {
  std::int64_t value = 0;
  bool valid = false;  // false when the column was NULL
};

// The target of a nullable text scan.
struct NullString {
  std::string value;
  bool valid = false;
};

}  // namespace sqldb
