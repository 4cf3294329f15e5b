/*
 * Converts a column value's wire bytes into the typed results a caller scans into: bool, integers
 * of each width, floats, strings, bytes, timestamps and nullable wrappers. Integer conversions run
 * in two stages: numberOf reads the source into a tagged Number, then fitInteger checks it against
 * the destination's range and reports ECGO_DATA_OVERFLOW when it does not fit. Character and CLOB
 * sources are trimmed of trailing blanks by sourceText and parsed as text. A missing value gives
 * the type's zero, an empty result or an invalid nullable. Types with no conversion fail with
 * ECGO_DATA_CONVERTION_ERROR.
 */
#include "dm/types/scan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include <fmt/format.h>

#include "dm/errors/dm_error.h"
#include "dm/proto/text_codec.h"
#include "dm/proto/wire_error.h"
#include "dm/types/datetime_value.h"
#include "dm/types/decimal_value.h"
#include "dm/types/interval_value.h"
#include "dm/types/lob_value.h"
#include "dm/types/number_text.h"
#include "dm/types/raw_value.h"
#include "dm/types/type_code.h"

namespace dm::types {

namespace {

// Padding of a VARCHAR2 text never grows past this, whatever `prec` says.
constexpr std::int32_t kMaxPaddedLength = 65535;

// Names the source type in the error, or its numeric code when typeCodeName has no name for it.
sqldb::Error cannotConvert(const Column& col, std::string_view to) {
  const std::string_view name = typeCodeName(col.colType);
  return raise(
      ECGO_DATA_CONVERTION_ERROR,
      fmt::format("\t{} to {}",
                  name.empty() ? fmt::format("type code {}", col.colType) : std::string(name), to));
}

sqldb::Error overflow(std::string_view to) {
  return raise(ECGO_DATA_OVERFLOW, fmt::format("\tvalue out of range for {}", to));
}

// The unpadded text of a character or CLOB value; `holder` keeps a CLOB's
// text alive.
sqldb::Result<std::string_view> sourceText(const Column& col, proto::ByteView bytes,
                                           const ValueSettings& s, std::string& holder) {
  // A CLOB is fetched into holder so the returned view stays valid after return. Character text is
  // a view from decodeChars.
  if (col.colType == CLOB) {
    SQLDB_ASSIGN_OR_RETURN(holder, clobText(col, bytes, s));
    return trimTrailingBlanks(holder);
  }
  SQLDB_ASSIGN_OR_RETURN(std::string_view text, detail::decodeChars(bytes, s));
  return trimTrailingBlanks(text);
}

sqldb::Result<double> textNumber(const Column& col, proto::ByteView bytes, const ValueSettings& s,
                                 std::string_view to) {
  std::string holder;
  SQLDB_ASSIGN_OR_RETURN(std::string_view text, sourceText(col, bytes, s, holder));
  // Text that parseFloat64 cannot read is a conversion error, not an overflow.
  const std::optional<double> v = parseFloat64(text);
  if (!v) return sqldb::fail(cannotConvert(col, to));
  return *v;
}

// A source value before it is fitted into an integer destination.
struct Number {
  enum class Kind { Signed, Unsigned, Floating } kind;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double f = 0;
};

// Binary bytes as one unsigned big-endian number; bytes before the last 8
// must be zero.
sqldb::Result<std::uint64_t> binaryToInt64(const Column& col, proto::ByteView bytes,
                                           std::string_view to) {
  if (bytes.size() > 8) {
    // For example, 10 bytes starting 00 00 pass this check and keep their last 8, while any
    // non-zero byte before those 8 fails.
    for (std::size_t i = 0; i + 8 < bytes.size(); ++i) {
      if (bytes[i] != 0) return sqldb::fail(cannotConvert(col, to));
    }
    bytes = bytes.subspan(bytes.size() - 8);
  }
  std::uint64_t v = 0;
  // Fewer than 8 bytes read as a smaller number: 00 00 01 02 gives 258, and an empty value gives
  // 0.
  for (const std::uint8_t b : bytes) v = v << 8 | b;
  return v;
}

sqldb::Result<Number> numberOf(const Column& col, proto::ByteView bytes, const ValueSettings& s,
                               std::string_view to) {
  using Kind = Number::Kind;
  // There is no Decimal case, so DECIMAL cannot convert to an integer here, though toFloat64
  // accepts it.
  switch (familyOf(col.colType)) {
    case Family::Character:
    case Family::Clob: {
      SQLDB_ASSIGN_OR_RETURN(double f, textNumber(col, bytes, s, to));
      return Number{Kind::Floating, 0, 0, f};
    }
    case Family::Bit:
    case Family::TinyInt:
    case Family::Boolean: return Number{Kind::Signed, detail::firstByteValue(col, bytes), 0, 0};
    case Family::SmallInt:
    case Family::Int:
    case Family::BigInt: {
      SQLDB_ASSIGN_OR_RETURN(std::int64_t v, detail::readInteger(col, bytes));
      return Number{Kind::Signed, v, 0, 0};
    }
    case Family::Real:
    case Family::Double: {
      SQLDB_ASSIGN_OR_RETURN(double f, detail::readFloating(col, bytes));
      return Number{Kind::Floating, 0, 0, f};
    }
    case Family::Binary: {
      SQLDB_ASSIGN_OR_RETURN(std::uint64_t u, binaryToInt64(col, bytes, to));
      return Number{Kind::Unsigned, 0, u, 0};
    }
    case Family::Blob: {
      // A BLOB is fetched whole, then read like binary bytes.
      SQLDB_ASSIGN_OR_RETURN(proto::Bytes content, blobContent(col, bytes, s));
      SQLDB_ASSIGN_OR_RETURN(std::uint64_t u, binaryToInt64(col, content, to));
      return Number{Kind::Unsigned, 0, u, 0};
    }
    default: return sqldb::fail(cannotConvert(col, to));
  }
}

template <typename T>
sqldb::Result<T> fitInteger(const Number& n, std::string_view to) {
  using Limits = std::numeric_limits<T>;
  switch (n.kind) {
    case Number::Kind::Signed:
      // For an unsigned T a negative value overflows; for a signed T the lower bound is checked.
      // Non-negative values are then checked against the upper bound, so 300 into uint8 or -129
      // into int8 overflows.
      if (std::is_unsigned_v<T> && n.i < 0) return sqldb::fail(overflow(to));
      if (!std::is_unsigned_v<T> && n.i < static_cast<std::int64_t>(Limits::min())) {
        return sqldb::fail(overflow(to));
      }
      if (n.i >= 0 && static_cast<std::uint64_t>(n.i) > static_cast<std::uint64_t>(Limits::max())) {
        return sqldb::fail(overflow(to));
      }
      return static_cast<T>(n.i);
    case Number::Kind::Unsigned:
      // For example, eight 0xFF bytes become -1, which fits int8, while into uint8 they overflow.
      if constexpr (std::is_signed_v<T>) {
        // A signed destination reads the bytes as a two's complement pattern.
        return fitInteger<T>(Number{Number::Kind::Signed, static_cast<std::int64_t>(n.u), 0, 0},
                             to);
      } else {
        if (n.u > static_cast<std::uint64_t>(Limits::max())) return sqldb::fail(overflow(to));
        return static_cast<T>(n.u);
      }
    case Number::Kind::Floating: {
      // Fractions truncate toward zero: 127.9 into int8 gives 127, and -1.5 into uint8 truncates
      // to -1 and overflows.
      const double t = std::trunc(n.f);
      // Bounds as exact doubles: [min, max + 1) holds for every width.
      const double lo = static_cast<double>(Limits::min());
      // digits is 7 for int8 and 8 for uint8, so the bound is 128 or 256. NaN fails both
      // comparisons and reports overflow.
      const double hiExclusive = std::ldexp(1.0, Limits::digits);
      if (!(t >= lo && t < hiExclusive)) return sqldb::fail(overflow(to));
      return static_cast<T>(t);
    }
  }
  // Reached only for a kind outside the three enumerators.
  return sqldb::fail(overflow(to));
}

template <typename T>
sqldb::Result<T> toInteger(const Column& col, ValueBytes bytes, const ValueSettings& s,
                           std::string_view to) {
  // A missing value converts to 0, not to an error.
  if (!bytes) return T{0};
  SQLDB_ASSIGN_OR_RETURN(Number n, numberOf(col, *bytes, s, to));
  return fitInteger<T>(n, to);
}

}  // namespace

// Text goes to textToBool after blank trimming. Integer families are true when non-zero.
sqldb::Result<bool> toBool(const Column& col, ValueBytes value, const ValueSettings& s) {
  if (!value) return false;
  const proto::ByteView bytes = *value;
  switch (familyOf(col.colType)) {
    case Family::Character:
    case Family::Clob: {
      std::string holder;
      SQLDB_ASSIGN_OR_RETURN(std::string_view text, sourceText(col, bytes, s, holder));
      return textToBool(text);
    }
    case Family::Bit:
    case Family::TinyInt:
    case Family::Boolean: return detail::firstByteValue(col, bytes) != 0;
    case Family::SmallInt:
    case Family::Int:
    case Family::BigInt: {
      SQLDB_ASSIGN_OR_RETURN(std::int64_t v, detail::readInteger(col, bytes));
      return v != 0;
    }
    case Family::Real:
    case Family::Double: {
      SQLDB_ASSIGN_OR_RETURN(double v, detail::readFloating(col, bytes));
      return v != 0;  // NaN counts as non-zero
    }
    default: return sqldb::fail(cannotConvert(col, "bool"));
  }
}

sqldb::Result<std::uint8_t> toByte(const Column& c, ValueBytes b, const ValueSettings& s) {
  return toInteger<std::uint8_t>(c, b, s, "uint8");
}
sqldb::Result<std::int8_t> toInt8(const Column& c, ValueBytes b, const ValueSettings& s) {
  return toInteger<std::int8_t>(c, b, s, "int8");
}
sqldb::Result<std::int16_t> toInt16(const Column& c, ValueBytes b, const ValueSettings& s) {
  return toInteger<std::int16_t>(c, b, s, "int16");
}
sqldb::Result<std::uint16_t> toUInt16(const Column& c, ValueBytes b, const ValueSettings& s) {
  return toInteger<std::uint16_t>(c, b, s, "uint16");
}
sqldb::Result<std::int32_t> toInt32(const Column& c, ValueBytes b, const ValueSettings& s) {
  return toInteger<std::int32_t>(c, b, s, "int32");
}
sqldb::Result<std::uint32_t> toUInt32(const Column& c, ValueBytes b, const ValueSettings& s) {
  return toInteger<std::uint32_t>(c, b, s, "uint32");
}
sqldb::Result<std::int64_t> toInt64(const Column& c, ValueBytes b, const ValueSettings& s) {
  return toInteger<std::int64_t>(c, b, s, "int64");
}
sqldb::Result<std::uint64_t> toUInt64(const Column& c, ValueBytes b, const ValueSettings& s) {
  return toInteger<std::uint64_t>(c, b, s, "uint64");
}

sqldb::Result<double> toFloat64(const Column& col, ValueBytes value, const ValueSettings& s) {
  if (!value) return 0.0;
  const proto::ByteView bytes = *value;
  switch (familyOf(col.colType)) {
    case Family::Character:
    case Family::Clob: return textNumber(col, bytes, s, "float64");
    case Family::Bit:
    case Family::TinyInt:
    case Family::Boolean: return static_cast<double>(detail::firstByteValue(col, bytes));
    case Family::SmallInt:
    case Family::Int:
    case Family::BigInt: {
      SQLDB_ASSIGN_OR_RETURN(std::int64_t v, detail::readInteger(col, bytes));
      return static_cast<double>(v);
    }
    case Family::Real:
    case Family::Double: return detail::readFloating(col, bytes);
    case Family::Decimal: return decimalToFloat64(col, bytes, s);
    default: return sqldb::fail(cannotConvert(col, "float64"));
  }
}

// Narrowed from the float64 result, so every source toFloat64 accepts is accepted here.
sqldb::Result<float> toFloat32(const Column& col, ValueBytes value, const ValueSettings& s) {
  SQLDB_ASSIGN_OR_RETURN(double v, toFloat64(col, value, s));
  return static_cast<float>(v);
}

namespace {

sqldb::Result<std::string> stringOf(const Column& col, ValueBytes value, const ValueSettings& s) {
  if (!value) return std::string();
  const proto::ByteView bytes = *value;
  std::string out;
  switch (familyOf(col.colType)) {
    case Family::Character: {
      SQLDB_ASSIGN_OR_RETURN(std::string_view text, detail::decodeChars(bytes, s));
      out.assign(text);
      // `prec` is the server's word: negative or huge pads nothing or the most.
      if (col.colType == VARCHAR2) {
        // Padding compares the raw byte count, not decoded characters. With prec 10 and a 3-byte
        // value, 7 blanks are appended; a negative prec clamps to 0 and pads nothing.
        const auto target = static_cast<std::size_t>(std::clamp(col.prec, 0, kMaxPaddedLength));
        if (bytes.size() < target) out.append(target - bytes.size(), ' ');
      }
      return out;
    }
    case Family::Bit:
    case Family::TinyInt:
    case Family::Boolean: return fmt::format("{}", detail::firstByteValue(col, bytes));
    case Family::SmallInt:
    case Family::Int:
    case Family::BigInt: {
      SQLDB_ASSIGN_OR_RETURN(std::int64_t v, detail::readInteger(col, bytes));
      return fmt::format("{}", v);
    }
    case Family::Real: {
      SQLDB_ASSIGN_OR_RETURN(double v, detail::readFloating(col, bytes));
      // REAL is narrowed back to float before formatting, so it prints with float precision.
      appendPlainFloat32(out, static_cast<float>(v));
      return out;
    }
    case Family::Double: {
      SQLDB_ASSIGN_OR_RETURN(double v, detail::readFloating(col, bytes));
      appendPlainFloat64(out, v);
      return out;
    }
    case Family::Binary: appendHex(out, bytes); return out;
    case Family::Decimal: return decimalToString(col, bytes, s);
    case Family::DateTime: return dateTimeToString(col, bytes, s);
    case Family::Interval: return intervalToString(col, bytes, s);
    case Family::Clob: return clobText(col, bytes, s);
    // Unknown codes give their raw bytes as the string.
    case Family::Unrecognised: out.assign(bytes.begin(), bytes.end()); return out;
    // BLOB, object and cursor codes have no text form.
    default: return sqldb::fail(cannotConvert(col, "string"));
  }
}

// Only BLOB and CLOB have a byte form: a BLOB gives its content, and a CLOB gives its text
// re-encoded into the session charset.
sqldb::Result<proto::Bytes> bytesOf(const Column& col, ValueBytes value, const ValueSettings& s) {
  if (!value) return proto::Bytes{};
  if (col.colType == BLOB) return blobContent(col, *value, s);
  if (col.colType == CLOB) {
    SQLDB_ASSIGN_OR_RETURN(std::string text, clobText(col, *value, s));
    return proto::encodeText(text, s.sessionCharset(), s.text);
  }
  return sqldb::fail(cannotConvert(col, "bytes"));
}

}  // namespace

// The two conversions that allocate what the value's bytes make them: an
// allocation that fails is a malformed-frame error, not an exception.
sqldb::Result<std::string> toString(const Column& col, ValueBytes value, const ValueSettings& s) {
  return proto::guardDecode("value", [&] { return stringOf(col, value, s); });
}

sqldb::Result<proto::Bytes> toBytes(const Column& col, ValueBytes value, const ValueSettings& s) {
  return proto::guardDecode("value", [&] { return bytesOf(col, value, s); });
}

sqldb::Result<sqldb::Timestamp> toTime(const Column& col, ValueBytes value,
                                       const ValueSettings& s) {
  // A missing value gives a default Timestamp.
  if (!value) return sqldb::Timestamp{};
  const Family family = familyOf(col.colType);
  if (family == Family::Character || family == Family::Clob) {
    std::string holder;
    SQLDB_ASSIGN_OR_RETURN(std::string_view text, sourceText(col, *value, s, holder));
    // Text sources are parsed by dateTimeFromText using the settings in s.
    return dateTimeFromText(text, s);
  }
  if (family == Family::DateTime) return dateTimeToTime(col, *value, s);
  return sqldb::fail(cannotConvert(col, "time"));
}

sqldb::Result<sqldb::NullInt64> toNullInt64(const Column& col, ValueBytes value,
                                            const ValueSettings& s) {
  // A missing value gives an invalid NullInt64. Otherwise the int64 rules apply, including
  // overflow errors.
  if (!value) return sqldb::NullInt64{};
  SQLDB_ASSIGN_OR_RETURN(std::int64_t v, toInt64(col, value, s));
  return sqldb::NullInt64{v, true};
}

sqldb::Result<sqldb::NullString> toNullString(const Column& col, ValueBytes value,
                                              const ValueSettings& s) {
  // A missing value gives an invalid NullString. Otherwise the value goes through toString,
  // VARCHAR2 padding included.
  if (!value) return sqldb::NullString{};
  SQLDB_ASSIGN_OR_RETURN(std::string v, toString(col, value, s));
  return sqldb::NullString{std::move(v), true};
}

}  // namespace dm::types
