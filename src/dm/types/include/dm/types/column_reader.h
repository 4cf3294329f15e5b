#pragma once
// ColumnReader: how the values of one result-set column are read, worked
// out once per result set so that reading a row costs one switch per value.
//
// read() gives exactly what readColumn gives (read_value.h): NULL, the
// integers, the floats and text in a UTF-8 session are written in place
// here (a CHAR value without its blank padding, text and a decimal's exact
// text into the string the destination already holds, a date-time into the
// DmTimestamp it holds); every other kind, and text in any other session
// encoding, goes through readColumn itself.
//
// The session encoding is looked up once, when the reader is made: the
// settings given to read() must be of the same session as those given to
// the constructor.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dm/proto/byte_codec.h"
#include "dm/types/descriptor.h"
#include "dm/types/read_value.h"
#include "dm/types/value_settings.h"
#include "sqldb/result.h"
#include "sqldb/value.h"

namespace dm::types {

class ColumnReader {
 public:
  ColumnReader(Column column, const ValueSettings& settings);

  const Column& column() const { return column_; }

  sqldb::Result<void> read(ValueBytes bytes, const ValueSettings& settings,
                           sqldb::Value& dest) const {
    if (!bytes) {
      dest.emplace<sqldb::Null>();
      return sqldb::ok();
    }
    const std::uint8_t* p = bytes->data();
    const std::size_t n = bytes->size();
    switch (kind_) {
      case Kind::Int16:
        if (n == 2) return put<std::int64_t>(proto::codec::load<std::int16_t>(p), dest);
        break;
      case Kind::Int32:
        if (n == 4) return put<std::int64_t>(proto::codec::load<std::int32_t>(p), dest);
        break;
      case Kind::Int64:
        if (n == 8) return put<std::int64_t>(proto::codec::load<std::int64_t>(p), dest);
        break;
      case Kind::Float32:
        if (n == 4) return put<double>(proto::codec::load<float>(p), dest);
        break;
      case Kind::Float64:
        if (n == 8) return put<double>(proto::codec::load<double>(p), dest);
        break;
      case Kind::Utf8Text:
        return assignText(std::string_view(reinterpret_cast<const char*>(p), n), dest);
      case Kind::Utf8Char: {
        std::size_t len = n;
        while (len > 0 && p[len - 1] == ' ') --len;
        return assignText(std::string_view(reinterpret_cast<const char*>(p), len), dest);
      }
      case Kind::Decimal:
        if (auto r = decimalText(*bytes, dest)) return *r;
        break;
      case Kind::DateTime:
        if (n == width_) return dateTime(*bytes, settings, dest);
        break;
      case Kind::Other: break;
    }
    // Other kinds, and a fixed-size value of the wrong width (its error).
    return readColumn(column_, bytes, settings, dest);
  }

 private:
  enum class Kind : std::uint8_t {
    Other,
    Int16,
    Int32,
    Int64,
    Float32,
    Float64,
    Utf8Text,
    Utf8Char,
    Decimal,
    DateTime
  };

  template <typename T, typename V>
  static sqldb::Result<void> put(V v, sqldb::Value& dest) {
    dest.emplace<T>(static_cast<T>(v));
    return sqldb::ok();
  }

  // As readColumn, an allocation that fails is an error, not an exception.
  static sqldb::Result<void> assignText(std::string_view text, sqldb::Value& dest) {
    return proto::guardDecode("value", [&]() -> sqldb::Result<void> {
      if (auto* held = std::get_if<std::string>(&dest)) {
        // Within the capacity this is a copy only. (Not resize_and_overwrite:
        // GCC 12's leaves the grown string longer than asked, with junk.)
        held->assign(text.data(), text.size());
      } else {
        dest.emplace<std::string>(text);
      }
      return sqldb::ok();
    });
  }

  // The decimal's exact text into the string the destination holds; none
  // for bytes that are no decimal (readColumn gives their error).
  static std::optional<sqldb::Result<void>> decimalText(proto::ByteView bytes, sqldb::Value& dest);

  // A date-time value of the column's width into the DmTimestamp the
  // destination holds (readDateTimeInto).
  sqldb::Result<void> dateTime(proto::ByteView bytes, const ValueSettings& settings,
                               sqldb::Value& dest) const;

  Column column_;
  Kind kind_ = Kind::Other;
  std::size_t width_ = 0;  // of a date-time value
};

}  // namespace dm::types
